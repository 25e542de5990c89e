/*
 * Turns the 236 palette colours into the bytes of a palette file and back, and moves those bytes
 * to and from disk. Export encodes and hands the result to an atomic write. Import checks the
 * size, reads, and decodes into a copy that replaces the caller's colours only on success. Failure
 * texts are built in two steps: the decoder gives only the end of a sentence ("is empty"), and
 * import puts the file's name in front.
 */
#include "settings/palette_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/profile.h"

namespace morva::settings {

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kEntryFlag = 1;

std::string Named(const fs::path& path) { return "The palette file " + path.string(); }

}  // namespace

std::vector<uint8_t> EncodePaletteFile(const palette::Colours& colours) {
  std::vector<uint8_t> out(std::begin(kPaletteFileMagic), std::end(kPaletteFileMagic));
  // Low byte first: 944 is 0x3B0, so the bytes are B0 03 00 00.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(kPaletteFileLength >> shift));
  for (const palette::Colour& c : colours) {
    out.insert(out.end(), c.begin(), c.end());
    out.push_back(kEntryFlag);
  }
  return out;
}

bool DecodePaletteFile(std::span<const uint8_t> bytes, palette::Colours& colours, std::string* why) {
  const auto fail = [why](std::string text) {
    if (why) *why = std::move(text);
    return false;
  };
  if (bytes.empty()) return fail("is empty");
  // The mark is tested before the size, so a marked file that happens to be 768 bytes long is
  // never taken for a colour table.
  if (bytes.size() >= sizeof kPaletteFileMagic &&
      std::equal(std::begin(kPaletteFileMagic), std::end(kPaletteFileMagic), bytes.begin())) {
    if (bytes.size() < kPaletteFileHeader) return fail("is cut short: it ends inside its header");
    const uint32_t length = uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 |
                            uint32_t(bytes[7]) << 24;
    // A length above 944 counts as 944, and bytes after the entries are ignored.
    const std::size_t n = std::min<std::size_t>(length, kPaletteFileLength);
    const std::size_t held = bytes.size() - kPaletteFileHeader;
    if (held < n)
      return fail("is cut short: it says it holds " + std::to_string(n) + " bytes of colours but has only " +
                  std::to_string(held));
    // The entries as the file lays them out, over the colours there are.
    std::vector<uint8_t> image = EncodePaletteFile(colours);
    // A length may end inside an entry: 6 replaces entry 0 and the red and green of entry 1, whose
    // blue keeps its old value.
    std::copy_n(bytes.begin() + kPaletteFileHeader, n, image.begin() + kPaletteFileHeader);
    for (int i = 0; i < palette::kEntries; ++i)
      for (int c = 0; c < palette::kChannels; ++c) colours[i][c] = image[kPaletteFileHeader + 4 * i + c];
    return true;
  }
  if (bytes.size() == kSixBitTableBytes) {
    // 256 triples of 6 bits spread over the 236 entries. Red is read from
    // the third byte, green from the first and blue from the second, as the
    // original program reads such tables, so a file shows the same colours
    // in both.
    for (int i = 0; i < palette::kEntries; ++i) {
      // Stays inside the table: entry 100 reads triple 108, and the last entry, 235, reads triple
      // 253.
      const std::size_t j = std::size_t(i) * 256 / 237;
      // Scales 0..63 to 0..252. The cast keeps the low eight bits, so 64 wraps to 0.
      colours[i][0] = uint8_t(bytes[3 * j + 2] * 4);
      colours[i][1] = uint8_t(bytes[3 * j + 0] * 4);
      colours[i][2] = uint8_t(bytes[3 * j + 1] * 4);
    }
    return true;
  }
  return fail("is not a palette file: it does not begin with the palette file mark and is not a "
              "768-byte colour table (it has " +
              std::to_string(bytes.size()) + " bytes)");
}

bool ImportPaletteFile(const fs::path& path, palette::Colours& colours, std::string* message) {
  const auto fail = [&](const std::string& text) {
    if (message) *message = Named(path) + " " + text + ".";
    return false;
  };
  std::error_code ec;
  if (fs::is_directory(path, ec)) return fail("is a folder");
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return fail("cannot be read: " + ec.message());
  if (size > kMaxPaletteFileBytes)
    return fail("is not a palette file: it is far too large (" + std::to_string(size) + " bytes)");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::string("cannot be opened: ") + std::strerror(errno));
  // The spare byte shows that a file grew after its size was asked: a 768-byte table then arrives
  // as 769 bytes and is refused.
  std::vector<uint8_t> bytes(std::size_t(size) + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  // Reaching the end before the buffer is full sets the fail bit on every normal read, so only the
  // bad bit counts as an error.
  if (in.bad()) return fail("cannot be read");
  // What was read, which may differ from the size asked before if the file changed.
  bytes.resize(std::size_t(in.gcount()));
  if (bytes.size() > kMaxPaletteFileBytes) return fail("is not a palette file: it is far too large");
  // Starts from the current colours because a short marked file leaves the later entries as they
  // were.
  palette::Colours read = colours;
  std::string why;
  if (!DecodePaletteFile(bytes, read, &why)) return fail(why);
  colours = read;
  return true;
}

bool ExportPaletteFile(const fs::path& path, const palette::Colours& colours, std::string* message) {
  const std::vector<uint8_t> bytes = EncodePaletteFile(colours);
  if (platform::WriteFileAtomically(
          path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
    return true;
  if (message) *message = Named(path) + " could not be written.";
  return false;
}

}  // namespace morva::settings
