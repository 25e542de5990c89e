// ".PAL" files: the bytes Export writes, their round trip, the 768-byte
// colour table, and every file that is no palette refused with its name.
#include "settings/palette_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "settings/settings_fixture.h"

namespace morva::settings {
namespace {

namespace fs = std::filesystem;
using testing::SettingsTest;

// Gives each entry a different colour so that a shifted entry is noticed: entry 10 is {10, 245,
// 70}. The third component wraps above 255, so entry 37 has 259 - 256 = 3.
palette::Colours Sample() {
  palette::Colours c{};
  for (int i = 0; i < palette::kEntries; ++i) c[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
  return c;
}

// Lets encoded bytes be compared with what Read returns. Copying by range keeps zero bytes, such
// as the very first one of the file.
std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The stream is closed when the function returns, so buffered bytes are written out before a test
// opens the file again.
void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Buffer iterators take each byte unchanged, where formatted input would skip white space. A file
// that cannot be opened gives an empty string.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PaletteFile, EncodesMagicLengthAndEntriesWithFlagOne) {
  const std::vector<uint8_t> b = EncodePaletteFile(Sample());
  // 4 magic bytes + 4 length bytes + 236 entries of 4 bytes = 952. The length word below, B0 03 00
  // 00 with the lowest byte first, is 0x3B0 = 944, so it counts the entries without the header.
  ASSERT_EQ(b.size(), 952u);
  EXPECT_EQ((std::vector<uint8_t>(b.begin(), b.begin() + 8)),
            (std::vector<uint8_t>{0x00, 0x42, 0x00, 0x42, 0xB0, 0x03, 0x00, 0x00}));
  // Entry 10 begins at 8 + 4 * 10 = 48. Its fourth byte is not part of the colour; the encoder
  // writes 1 there.
  EXPECT_EQ((std::vector<uint8_t>(b.begin() + 8 + 4 * 10, b.begin() + 8 + 4 * 11)),
            (std::vector<uint8_t>{10, 245, 70, 1}));
  EXPECT_EQ(b.back(), 1);
}

TEST_F(SettingsTest, PaletteFileRoundTripsByteForByte) {
  const fs::path file = root_ / "Scratch.PAL";
  std::string message;
  ASSERT_TRUE(ExportPaletteFile(file, Sample(), &message)) << message;
  const std::string written = Read(file);
  EXPECT_EQ(written, Bytes(EncodePaletteFile(Sample())));
  palette::Colours read{};
  ASSERT_TRUE(ImportPaletteFile(file, read, &message)) << message;
  EXPECT_EQ(read, Sample());
  // Exported again, the same bytes.
  ASSERT_TRUE(ExportPaletteFile(file, read, &message));
  EXPECT_EQ(Read(file), written);
}

TEST(PaletteFile, SixBitTableSpreadsOverAllEntries) {
  std::vector<uint8_t> table(768);
  // 256 rows of three bytes with no magic in front. Components stop at 63, which the decoder
  // multiplies by 4 to give at most 252.
  for (int j = 0; j < 256; ++j) table[3 * j] = uint8_t(j & 63), table[3 * j + 1] = 1, table[3 * j + 2] = 63;
  palette::Colours c{};
  ASSERT_TRUE(DecodePaletteFile(table, c, nullptr));
  for (int i = 0; i < palette::kEntries; ++i) {
    // Spreads 256 rows over 236 entries with a divisor of 237. Entry 100 takes row 25600 / 237 =
    // 108, whose first byte 108 & 63 = 44 becomes 176. Entry 235 takes row 253, so the last two
    // rows are unused.
    const int j = i * 256 / 237;
    // Red from the third byte, green from the first, blue from the second.
    EXPECT_EQ(c[i], (palette::Colour{252, uint8_t((j & 63) * 4), 4})) << i;
  }
}

TEST(PaletteFile, MarkedFormReadsAsManyBytesAsItsLengthSays) {
  struct Case {
    const char* name;
    // What the header claims, which may differ from the number of bytes appended.
    uint32_t length;
    std::size_t data;  // bytes after the header
    bool ok;
    // The stated length, limited to 944, divided by 4: a length of 40 replaces 10 entries.
    int entriesReplaced;
  };
  const Case cases[] = {
      {"whole", 944, 944, true, 236},
      {"longer length, limited to 944", 5000, 5000, true, 236},
      {"short length replaces only its entries", 40, 40, true, 10},
      {"length 0 changes nothing", 0, 0, true, 0},
      {"cut short", 944, 900, false, 0},
      {"header only half there", 944, 0, false, 0},
  };
  for (const Case& tc : cases) {
    std::vector<uint8_t> b(std::begin(kPaletteFileMagic), std::end(kPaletteFileMagic));
    // The row is picked by its name, so a change to that text in the table has to be repeated
    // here, or the row would get a complete header.
    if (std::string(tc.name) != "header only half there")
      for (int s = 0; s < 32; s += 8) b.push_back(uint8_t(tc.length >> s));
    else
      b.push_back(0xB0);
    // Each group of four is 200, 200, 200 and the flag 1, so the entries decoded from it all have
    // the same colour.
    for (std::size_t k = 0; k < tc.data; ++k) b.push_back(k % 4 == 3 ? 1 : 200);
    palette::Colours c = Sample();
    std::string why;
    EXPECT_EQ(DecodePaletteFile(b, c, &why), tc.ok) << tc.name;
    if (!tc.ok) {
      EXPECT_NE(why.find("cut short"), std::string::npos) << tc.name << ": " << why;
      // A refused file must leave the caller's colours as they were, so a short file may not leave
      // its first entries behind in c.
      EXPECT_EQ(c, Sample()) << tc.name;
      continue;
    }
    const palette::Colour replaced{200, 200, 200};
    for (int i = 0; i < palette::kEntries; ++i)
      EXPECT_EQ(c[i], i < tc.entriesReplaced ? replaced : Sample()[i]) << tc.name << " " << i;
  }
}

TEST_F(SettingsTest, FilesThatAreNoPaletteAreRefusedWithTheirNameAndChangeNothing) {
  struct Case {
    const char* file;
    std::string bytes;
    const char* says;
  };
  // 767 and 769 lie on either side of the one size taken as a plain table. The huge file has no
  // magic either, but is reported as too large, so the size limit takes precedence. The cut file
  // keeps 500 of its 952 bytes.
  const std::vector<Case> cases = {
      {"empty.PAL", "", "is empty"},
      {"769.PAL", std::string(769, '\x01'), "is not a palette file"},
      {"767.PAL", std::string(767, '\x01'), "is not a palette file"},
      {"text.PAL", "JASC-PAL\r\n0100\r\n256\r\n", "is not a palette file"},
      {"cut.PAL", Bytes(EncodePaletteFile(Sample())).substr(0, 500), "cut short"},
      {"huge.PAL", std::string(kMaxPaletteFileBytes + 1, '\0'), "too large"},
  };
  for (const Case& tc : cases) {
    const fs::path path = root_ / tc.file;
    Write(path, tc.bytes);
    palette::Colours c = Sample();
    std::string message;
    EXPECT_FALSE(ImportPaletteFile(path, c, &message)) << tc.file;
    EXPECT_NE(message.find(path.string()), std::string::npos) << message;
    EXPECT_NE(message.find(tc.says), std::string::npos) << message;
    EXPECT_EQ(c, Sample()) << tc.file;
  }
  palette::Colours c = Sample();
  std::string message;
  EXPECT_FALSE(ImportPaletteFile(root_ / "missing.PAL", c, &message));
  EXPECT_NE(message.find("missing.PAL"), std::string::npos);
  EXPECT_FALSE(ImportPaletteFile(root_, c, &message));
  EXPECT_NE(message.find("is a folder"), std::string::npos);
  EXPECT_EQ(c, Sample());
}

TEST_F(SettingsTest, AnExportThatCannotBeWrittenSaysWhere) {
  std::string message;
  // Export does not create a missing parent folder; it fails and names the full path.
  EXPECT_FALSE(ExportPaletteFile(root_ / "no such folder" / "a.PAL", Sample(), &message));
  EXPECT_NE(message.find("no such folder/a.PAL"), std::string::npos) << message;
  // A folder of that name stays a folder with what it holds.
  fs::create_directories(root_ / "taken.PAL" / "inside");
  EXPECT_FALSE(ExportPaletteFile(root_ / "taken.PAL", Sample(), &message));
  EXPECT_TRUE(fs::is_directory(root_ / "taken.PAL" / "inside"));
}

TEST_F(SettingsTest, AFailedExportKeepsTheFileThatWasThere) {
  const fs::path folder = root_ / "locked";
  fs::create_directories(folder);
  const fs::path file = folder / "Mine.PAL";
  // Written while the folder still allows it. Mine.PAL itself stays writable later, but nothing
  // can be created in the locked folder. Export is expected to fail there, so it may not fall back
  // to truncating the old file in place.
  Write(file, "old");
  ::chmod(folder.c_str(), 0500);
  std::string message;
  // Kept in a variable so that the permissions are put back before a check can end the test; a
  // folder left locked would hinder cleaning up.
  const bool ok = ExportPaletteFile(file, Sample(), &message);
  ::chmod(folder.c_str(), 0700);
  // Root ignores permission bits, so the export would succeed and the checks below would not
  // apply.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  EXPECT_FALSE(ok);
  EXPECT_NE(message.find(file.string()), std::string::npos);
  EXPECT_EQ(Read(file), "old");
}

}  // namespace
}  // namespace morva::settings
