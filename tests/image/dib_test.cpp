/*
 * Checks the bitmap reader on corpus files and on files built in memory, then the packed form a
 * picture is handed on in. Corpus tests give ReadBitmapFile a path, while synthetic ones fill a
 * BmpSpec, turn it into bytes with MakeBmp and pass those to DecodeBitmapFile. Both routes end in
 * a result with either a picture or an error, and the tests compare size, error, colours or
 * palette indices. The packed tests send a picture through PackDib and DibFromPackedPicture and
 * expect the same bits back. The tests share no changing state, so they can run in any order.
 */
#include "image/dib.h"

#include <gtest/gtest.h>

#include <vector>

#include "image/import.h"
#include "picture_corpus.h"

namespace morva::image {
namespace {

using testing::ColourAt;
using testing::Corpus;
using testing::PicturesDir;
using Bytes = std::vector<uint8_t>;

// Appends the low byte first and drops anything above 16 bits: 0x1234 becomes 0x34, 0x12. Put32
// builds on this, low half first.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// The defaults give a 4 × 2, 8-bit, uncompressed picture with no table and no rows. That is enough
// for header checks, but a test that expects a picture has to supply the rows itself.
struct BmpSpec {
  int32_t width = 4, height = 2;
  uint16_t planes = 1, bits = 8;
  uint32_t compression = kBiRgb, colours_used = 0;
  uint32_t header_size = 40;
  std::vector<uint32_t> table;  // 0x00RRGGBB
  Bytes rows;                   // or compressed data
};

// A bitmap file laid out as the format has it; the rows follow the table.
Bytes MakeBmp(const BmpSpec& s) {
  Bytes info;
  Put32(info, s.header_size);
  Put32(info, uint32_t(s.width));
  Put32(info, uint32_t(s.height));
  Put16(info, s.planes);
  Put16(info, s.bits);
  Put32(info, s.compression);
  Put32(info, uint32_t(s.rows.size()));
  Put32(info, 0);
  Put32(info, 0);
  Put32(info, s.colours_used);
  Put32(info, 0);
  // The eleven fields above come to 40 bytes. A larger header_size is padded with zeros, so size
  // 70 gets 30 extra bytes and the offset below stays right.
  info.resize(s.header_size, 0);
  // Rows start after the 14-byte file header, the information header and four bytes per colour:
  // with a 40-byte header and two colours, 14 + 40 + 8 = 62.
  const uint32_t off = 14 + uint32_t(info.size()) + uint32_t(s.table.size()) * 4;
  Bytes f = {'B', 'M'};
  Put32(f, off + uint32_t(s.rows.size()));
  Put32(f, 0);
  Put32(f, off);
  f.insert(f.end(), info.begin(), info.end());
  // Low byte first turns 0x00RRGGBB into blue, green, red, zero, the order a bitmap colour table
  // uses.
  for (uint32_t c : s.table) Put32(f, c);
  f.insert(f.end(), s.rows.begin(), s.rows.end());
  return f;
}

// ------------------------------------------------------------ the corpus

TEST(BitmapCorpus, GoodFilesLoadAtTheirSizeAndBadOnesNeverFault) {
  const auto entries = Corpus("bmp");
  // Without this a missing or nearly empty corpus would leave the loop below with little to check.
  ASSERT_GT(entries.size(), 100u);
  int good = 0;
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    const BitmapResult r = ReadBitmapFile(e.Path());
    if (e.status == "good") {
      ++good;
      ASSERT_TRUE(r.dib.has_value()) << "error " << int(r.error);
      EXPECT_EQ(r.dib->width, e.width);
      EXPECT_EQ(r.dib->AbsHeight(), e.height);
      EXPECT_EQ(r.dib->bits.size(), r.dib->RowBytes() * size_t(r.dib->AbsHeight()));
    }
    // Holds for every entry whatever its status: a picture comes with no error and within the
    // pixel limit, and a refusal names its reason.
    if (r.dib) {
      EXPECT_EQ(r.error, BitmapError::None);
      EXPECT_LE(int64_t(r.dib->width) * r.dib->AbsHeight(), kMaxPicturePixels);
    } else {
      EXPECT_NE(r.error, BitmapError::None);
    }
  }
  // Pins the number of good entries, so it has to change whenever a good file is added, removed or
  // given another status.
  EXPECT_EQ(good, 52);
}

TEST(BitmapCorpus, BadFilesAreRefusedForTheRightReason) {
  const struct {
    const char* name;
    BitmapError error;
  } cases[] = {
      {"bmpsuite_b_badbitcount.bmp", BitmapError::Unsupported},
      {"bmpsuite_b_badheadersize.bmp", BitmapError::BadHeader},
      {"bmpsuite_b_badwidth.bmp", BitmapError::TooLarge},
      {"bmpsuite_b_reallybig.bmp", BitmapError::TooLarge},
      {"bmpsuite_b_rletopdown.bmp", BitmapError::BadCompression},
      {"bmpsuite_b_shortfile.bmp", BitmapError::Truncated},
      {"gdkpixbuf_cve-2015-4491.bmp", BitmapError::TooLarge},
      {"imagers_Bad_height.bmp", BitmapError::TooLarge},
      {"imagers_Bad_width.bmp", BitmapError::TooLarge},
      {"gdkpixbuf_randmod_bmp-line-overflow.bmp", BitmapError::BadHeader},
      {"bmpsuite_x_ba-bm.bmp", BitmapError::NotABitmap},
      {"bmpsuite_q_pal2.bmp", BitmapError::Unsupported},
      {"bmpsuite_q_rgb24png.bmp", BitmapError::Unsupported},
      {"bmpsuite_q_pal1huff.bmp", BitmapError::Unsupported},
      {"imagers_rgb24rle24.bmp", BitmapError::Unsupported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BitmapResult r = ReadBitmapFile(PicturesDir() + "/bmp/" + c.name);
    EXPECT_FALSE(r.dib.has_value());
    EXPECT_EQ(r.error, c.error);
  }
  // A missing file and a folder both count as unreadable, which is a different answer from a file
  // whose contents are not a bitmap.
  EXPECT_EQ(ReadBitmapFile(PicturesDir() + "/bmp/none-such.bmp").error, BitmapError::Unreadable);
  EXPECT_EQ(ReadBitmapFile(PicturesDir() + "/bmp").error, BitmapError::Unreadable);
}

// The suite draws one picture in many encodings: encodings of the same
// colours must give the same pixels.
TEST(BitmapCorpus, EncodingsOfOnePictureAgreePixelForPixel) {
  const std::vector<std::vector<const char*>> groups = {
      {"bmpsuite_g_pal8-0.bmp", "bmpsuite_g_pal8rle.bmp", "bmpsuite_g_pal8v5.bmp",
       "bmpsuite_q_pal8os2v2.bmp", "bmpsuite_q_pal8os2v2-40sz.bmp", "bmpsuite_q_pal8oversizepal.bmp"},
      {"bmpsuite_g_rgb24.bmp", "bmpsuite_g_rgb32.bmp", "bmpsuite_g_rgb32bfdef.bmp",
       "bmpsuite_q_rgb32-xbgr.bmp", "bmpsuite_q_rgb32fakealpha.bmp", "bmpsuite_q_rgb32h52.bmp",
       "bmpsuite_q_rgb24prof.bmp"},
      {"bmpsuite_g_rgb16.bmp", "bmpsuite_g_rgb16bfdef.bmp"},
      {"imagers_Info_R8_G8_B8.bmp", "imagers_Info_R8_G8_B8_Top_Down.bmp",
       "imagers_Info_A8_R8_G8_B8_Top_Down.bmp"},
      {"bmpsuite_g_pal4.bmp", "bmpsuite_q_pal4rlecut.bmp"},
  };
  for (const auto& group : groups) {
    // The first file of a group is the reference for the rest, so a wrong decode of it shows up as
    // differences in all the others.
    const auto first = ReadBitmapFile(PicturesDir() + "/bmp/" + group[0]).dib;
    ASSERT_TRUE(first.has_value()) << group[0];
    for (size_t i = 1; i < group.size(); ++i) {
      SCOPED_TRACE(group[i]);
      const auto other = ReadBitmapFile(PicturesDir() + "/bmp/" + group[i]).dib;
      ASSERT_TRUE(other.has_value());
      ASSERT_EQ(other->width, first->width);
      ASSERT_EQ(other->AbsHeight(), first->AbsHeight());
      int differing = 0;
      // Colours are compared rather than raw bits, since the files of a group differ in pixel
      // format and row order. Differences are counted instead of failing at the first one, because
      // one file below is allowed some.
      for (int32_t y = 0; y < first->AbsHeight(); ++y)
        for (int32_t x = 0; x < first->width; ++x)
          differing += !(ColourAt(*first, x, y) == ColourAt(*other, x, y));
      // The cut RLE leaves part of the picture undefined; the others are exact.
      if (std::string(group[i]).find("rlecut") != std::string::npos)
        EXPECT_LT(differing, first->width * first->AbsHeight() / 2);
      else
        EXPECT_EQ(differing, 0);
    }
  }
}

TEST(BitmapCorpus, HeaderFormsKeepTheirDetails) {
  const auto core = ReadBitmapFile(PicturesDir() + "/bmp/imagers_Core_8_Bit.bmp").dib;
  ASSERT_TRUE(core);
  EXPECT_EQ(core->bit_count, 8);
  EXPECT_EQ(core->colours.size(), 256u);

  const auto pal4 = ReadBitmapFile(PicturesDir() + "/bmp/bmpsuite_g_pal4.bmp").dib;
  ASSERT_TRUE(pal4);
  EXPECT_EQ(pal4->colours.size(), 12u);  // colours-used

  const auto masks = ReadBitmapFile(PicturesDir() + "/bmp/bmpsuite_g_rgb16-565.bmp").dib;
  ASSERT_TRUE(masks);
  EXPECT_TRUE(masks->bit_fields);
  // Masks are kept in the order red, green, blue: the top five bits, the middle six and the low
  // five of a 16-bit pixel.
  EXPECT_EQ(masks->masks, (std::array<uint32_t, 3>{0xF800, 0x7E0, 0x1F}));

  const auto v5 = ReadBitmapFile(PicturesDir() + "/bmp/pillow_rgb32bf-abgr.bmp").dib;
  ASSERT_TRUE(v5);
  // Red sits in the top byte here and the lowest byte belongs to no mask, so a reader that assumed
  // the usual blue-first layout would fail.
  EXPECT_EQ(v5->masks, (std::array<uint32_t, 3>{0xFF000000, 0xFF0000, 0xFF00}));

  const auto top_down = ReadBitmapFile(PicturesDir() + "/bmp/imagers_Info_8_Bit_Top_Down.bmp").dib;
  ASSERT_TRUE(top_down);
  // The sign of the height is kept and marks top-down rows, which is why sizes elsewhere are
  // worked out from AbsHeight.
  EXPECT_LT(top_down->height, 0);
}

// -------------------------------------------------------- synthetic files

TEST(BitmapFile, HeadersAreCheckedBeforeAnythingIsAllocated) {
  // All cases but the last have no row data, so a header fault reported as Truncated would mean
  // the checks ran in the wrong order. INT32_MIN matters because its absolute value does not fit
  // in 32 bits. In the 16384 × 16384 case the pixel count is what breaks the limit. The last case
  // needs two rows of four bytes and has seven.
  const struct {
    const char* what;
    BmpSpec spec;
    BitmapError error;
  } cases[] = {
      {"planes 0", {.planes = 0}, BitmapError::BadHeader},
      {"header size 70", {.header_size = 70}, BitmapError::BadHeader},
      {"2 bits", {.bits = 2}, BitmapError::Unsupported},
      {"64 bits", {.bits = 64}, BitmapError::Unsupported},
      {"jpeg inside", {.compression = 4}, BitmapError::Unsupported},
      {"rle8 at 4 bits", {.bits = 4, .compression = kBiRle8}, BitmapError::BadCompression},
      {"rle4 at 8 bits", {.bits = 8, .compression = kBiRle4}, BitmapError::BadCompression},
      {"bit fields at 24 bits", {.bits = 24, .compression = kBiBitFields}, BitmapError::BadCompression},
      {"width 0", {.width = 0}, BitmapError::TooLarge},
      {"height 0", {.height = 0}, BitmapError::TooLarge},
      {"height INT32_MIN", {.height = INT32_MIN}, BitmapError::TooLarge},
      {"side over the limit", {.width = kMaxPictureSide + 1, .height = 1}, BitmapError::TooLarge},
      {"pixels over the limit", {.width = 16384, .height = 16384}, BitmapError::TooLarge},
      {"rows missing", {.rows = Bytes(7, 0)}, BitmapError::Truncated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BitmapResult r = DecodeBitmapFile(MakeBmp(c.spec));
    EXPECT_FALSE(r.dib.has_value());
    EXPECT_EQ(r.error, c.error);
  }
  // The signature is right, but three bytes cannot hold the 14-byte file header.
  EXPECT_EQ(DecodeBitmapFile(Bytes{'B', 'M', 0}).error, BitmapError::NotABitmap);
  Bytes cut = MakeBmp({});
  // Keeps the file header and only half of the 40-byte information header.
  cut.resize(14 + 20);
  EXPECT_EQ(DecodeBitmapFile(cut).error, BitmapError::BadHeader);
}

// With colours_used at 0 an 8-bit picture would have 256 colours, but the rows start at byte 62
// and the headers end at 54, which leaves room for (62 - 54) / 4 = 2. Reading on would take row
// data for colours. The single pixel is padded to a four-byte row.
TEST(BitmapFile, ShortColourTableEndsWhereTheRowsBegin) {
  BmpSpec s;
  s.width = 1;
  s.height = 1;
  s.table = {0x112233, 0x445566};
  s.rows = {1, 0, 0, 0};
  const auto dib = DecodeBitmapFile(MakeBmp(s)).dib;
  ASSERT_TRUE(dib);
  ASSERT_EQ(dib->colours.size(), 2u);
  EXPECT_EQ(dib->colours[1], (gfx::Rgb{0x44, 0x55, 0x66}));
  EXPECT_EQ(dib->IndexAt(0, 0), 1);
}

// `data` holds the raw codes and goes into the file as its rows. The height is positive, so the
// first memory row is the bottom line of the picture, and `expected` starts there.
struct RleCase {
  const char* what;
  uint16_t bits;
  int32_t width, height;
  Bytes data;
  std::vector<uint8_t> expected;  // index per pixel, memory rows in order
};

class BitmapRle : public ::testing::TestWithParam<RleCase> {};

TEST_P(BitmapRle, DecodesToPlainRows) {
  const RleCase& c = GetParam();
  BmpSpec s;
  s.width = c.width;
  s.height = c.height;
  s.bits = c.bits;
  s.compression = c.bits == 8 ? kBiRle8 : kBiRle4;
  // A full table of 256 or 16 black entries. The colours do not matter, since only indices are
  // compared.
  s.table.assign(size_t(1) << c.bits, 0);
  s.rows = c.data;
  const BitmapResult r = DecodeBitmapFile(MakeBmp(s));
  ASSERT_TRUE(r.dib) << int(r.error);
  std::vector<uint8_t> got;
  // Takes one index per pixel, so `expected` must have exactly width × height entries, including
  // the zeros of pixels no code reached.
  for (int32_t row = 0; row < c.height; ++row)
    for (int32_t x = 0; x < c.width; ++x) got.push_back(r.dib->IndexAt(x, row));
  EXPECT_EQ(got, c.expected);
}

// A pair is a count and a value; a count of 0 makes the second byte a code: 0 ends the line, 1
// ends the picture, 2 moves by the two bytes that follow, and 3 or more gives that many literal
// pixels, padded to an even byte count. In the delta case, {1, 4} sets pixel 0 to 4 and leaves x
// at 1; {0, 2, 2, 1} moves two right and one row on, to x = 3; {1, 6} then fills the last of the
// eight pixels. Whatever is skipped stays 0.
INSTANTIATE_TEST_SUITE_P(
    Codes, BitmapRle,
    ::testing::Values(
        RleCase{"runs and end of line", 8, 4, 2, {2, 7, 2, 9, 0, 0, 4, 3, 0, 1},
                {7, 7, 9, 9, 3, 3, 3, 3}},
        RleCase{"odd literal padded", 8, 4, 2, {0, 3, 1, 2, 3, 0, 0, 0, 1, 5, 0, 1},
                {1, 2, 3, 0, 5, 0, 0, 0}},
        RleCase{"delta leaves zeros", 8, 4, 2, {1, 4, 0, 2, 2, 1, 1, 6, 0, 1}, {4, 0, 0, 0, 0, 0, 0, 6}},
        RleCase{"run past the row end is dropped", 8, 2, 2, {5, 8, 0, 0, 1, 1, 0, 1}, {8, 8, 1, 0}},
        RleCase{"rows past the top are dropped", 8, 1, 1, {1, 2, 0, 0, 1, 3, 0, 0, 1, 4}, {2}},
        RleCase{"data ending early keeps what came", 8, 2, 2, {2, 5, 0}, {5, 5, 0, 0}},
        RleCase{"huge delta goes nowhere", 8, 2, 2, {0, 2, 255, 255, 1, 9, 0, 1}, {0, 0, 0, 0}},
        RleCase{"rle4 runs alternate nibbles", 4, 5, 1, {5, 0x12, 0, 1}, {1, 2, 1, 2, 1}},
        RleCase{"rle4 odd literal", 4, 4, 1, {0, 3, 0x34, 0x50, 0, 1}, {3, 4, 5, 0}}),
    [](const ::testing::TestParamInfo<RleCase>& param_info) {
      // Test names may not hold blanks, so "rle4 odd literal" becomes rle4_odd_literal. Names must
      // also be unique, so two cases may not differ in punctuation alone.
      std::string n = param_info.param.what;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// ----------------------------------------------------- packed pictures

TEST(PackedPicture, ColourTableSizeFollowsTheHeaderForm) {
  // Makes the header alone, with no table or rows behind it. The 12-byte form has 16-bit sizes and
  // no compression or colour count, so those two arguments are ignored for it.
  auto header = [](uint32_t size, uint16_t bits, uint32_t compression, uint32_t used) {
    Bytes h;
    Put32(h, size);
    if (size == 12) {
      Put16(h, 1);
      Put16(h, 1);
      Put16(h, 1);
      Put16(h, bits);
      return h;
    }
    Put32(h, 1);
    Put32(h, 1);
    Put16(h, 1);
    Put16(h, bits);
    Put32(h, compression);
    Put32(h, 0);
    Put32(h, 0);
    Put32(h, 0);
    Put32(h, used);
    Put32(h, 0);
    h.resize(size, 0);
    return h;
  };
  // Table entries take three bytes after a 12-byte header and four after the longer ones: 256 × 3
  // = 768, but 16 × 4 = 64. Bit fields count as three masks of four bytes, also with a 124-byte
  // header. Only the low 16 bits of the colour count are used, so 0x10005 means 5 colours, or 20
  // bytes, and 0x10000 means 0, which stands for the full 256.
  const struct {
    Bytes h;
    uint32_t size;
  } cases[] = {
      {header(12, 8, 0, 0), 768},
      {header(12, 1, 0, 0), 6},
      {header(40, 4, kBiRgb, 0), 64},
      {header(40, 8, kBiRgb, 12), 48},
      {header(40, 16, kBiBitFields, 0), 12},
      {header(40, 24, kBiRgb, 0), 0},
      {header(40, 24, kBiRgb, 3), 12},
      {header(40, 8, kBiRgb, 0x10000), 1024},  // 16 bits: the count wraps to 0
      {header(40, 8, kBiRgb, 0x10005), 20},
      {header(124, 32, kBiBitFields, 0), 12},
  };
  for (const auto& c : cases) EXPECT_EQ(ColourTableSize(c.h), c.size);
  // Three bytes do not even hold the size field, so there is no answer rather than a size of 0.
  EXPECT_FALSE(ColourTableSize(Bytes{40, 0, 0}).has_value());
}

TEST(PackedPicture, FourAndOneBitPicturesAreCopiedInFull) {
  for (int bits : {1, 4}) {
    SCOPED_TRACE(bits);
    // A width of 13 does not fill its last byte at 1 or 4 bits, so a byte count that rounds down
    // would lose the end of each row.
    auto dib = CreateDib(13, 3, bits);
    ASSERT_TRUE(dib);
    // Fills padding bytes as well as pixels. The odd step 37 gives no value twice within 256
    // bytes, so a shifted or repeated row would show.
    for (size_t i = 0; i < dib->bits.size(); ++i) dib->bits[i] = uint8_t(i * 37 + 11);
    dib->colours = {{1, 2, 3}, {4, 5, 6}};
    const PackedPicture packed = PackDib(*dib);
    const auto back = DibFromPackedPicture(packed.bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bits, dib->bits);
    EXPECT_EQ(back->bit_count, bits);
    // At least two, because the table may come back filled up to the full size for the bit depth.
    ASSERT_GE(back->colours.size(), 2u);
    EXPECT_EQ(back->colours[1], (gfx::Rgb{4, 5, 6}));
  }
}

TEST(PackedPicture, BitFieldsAndTruncatedBlocks) {
  // The negative height asks for top-down rows, and the sign has to survive packing along with the
  // masks.
  auto dib = CreateDib(3, -2, 16);
  ASSERT_TRUE(dib);
  dib->bit_fields = true;
  dib->masks = {0xF800, 0x7E0, 0x1F};
  PackedPicture packed = PackDib(*dib);
  const auto back = DibFromPackedPicture(packed.bytes);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->bit_fields);
  EXPECT_EQ(back->masks, dib->masks);
  EXPECT_EQ(back->height, -2);
  // One byte less leaves the block too short for its last row, and the whole picture is refused
  // rather than returned in part.
  packed.bytes.pop_back();
  EXPECT_FALSE(DibFromPackedPicture(packed.bytes).has_value());
  EXPECT_FALSE(DibFromPackedPicture({}).has_value());
}

}  // namespace
}  // namespace morva::image
