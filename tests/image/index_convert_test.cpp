/*
 * Checks the conversions that turn bitmaps into 8-bit index pictures: averaging true colour to
 * grey, building a destination with a grey or copied table, matching palette colours, and
 * smoothing in place. Most pictures are built by hand so that the expected bytes can be worked out
 * on paper. Row order matters: the grey conversion is compared in memory order, the palette copy
 * through TopRow, which counts from the top of the picture.
 */
#include "image/index_convert.h"

#include <gtest/gtest.h>

#include <vector>

#include "picture_corpus.h"

namespace morva::image {
namespace {

using testing::PicturesDir;

// A one-row true-colour picture holding `pixels` (as stored, little-endian).
Dib TrueColourRow(int bits, const std::vector<uint32_t>& pixels, bool bit_fields = false,
                  std::array<uint32_t, 3> masks = {}) {
  auto dib = CreateDib(int32_t(pixels.size()), 1, bits);
  EXPECT_TRUE(dib);
  dib->bit_fields = bit_fields;
  dib->masks = masks;
  uint8_t* p = dib->bits.data();
  // Writes the low byte first and only bits / 8 bytes per value, so at 24 bits 0x1F140A is stored
  // as 0A 14 1F: blue 10, green 20, red 31.
  for (uint32_t v : pixels)
    for (int b = 0; b < bits / 8; ++b) *p++ = uint8_t(v >> (8 * b));
  return *dib;
}

// Cuts the converted row to the picture's width, so the padding that fills a bitmap row to a
// multiple of four bytes stays out of the comparison.
std::vector<uint8_t> GreyRow(const Dib& src) {
  auto dst = CreateIndexBitmap(true, src.width, 1);
  EXPECT_TRUE(dst);
  EXPECT_TRUE(TrueColourToGrey(src, *dst));
  return {dst->bits.begin(), dst->bits.begin() + src.width};
}

// Means are cut, not rounded: 0x7C00 gives red 248, and 248 / 3 = 82. Bits outside the masks count
// for nothing, so 0xFF000000 and, at 5-5-5, 0x8000 both come out as 0.
TEST(TrueColourToGrey, WorkedValuesPerDepth) {
  // 32 bits, default masks: white is 255, pure red 85.
  EXPECT_EQ(GreyRow(TrueColourRow(32, {0xFFFFFF, 0xFF0000, 0x0000FF, 0xFF000000})),
            (std::vector<uint8_t>{255, 85, 85, 0}));
  // 16 bits 5-5-5: all bits set is (248 + 248 + 248) / 3.
  EXPECT_EQ(GreyRow(TrueColourRow(16, {0x7FFF, 0x7C00, 0x8000})), (std::vector<uint8_t>{248, 82, 0}));
  // 5-6-5 masks: green keeps six bits.
  EXPECT_EQ(GreyRow(TrueColourRow(16, {0xFFFF, 0x07E0}, true, {0xF800, 0x7E0, 0x1F})),
            (std::vector<uint8_t>{(248 + 252 + 248) / 3, 84}));
  // 24 bits: (b + g + r) / 3, stored blue first.
  EXPECT_EQ(GreyRow(TrueColourRow(24, {0x1F140A, 0xFFFFFF})), (std::vector<uint8_t>{20, 255}));
  // Channels wider than a byte keep their top eight bits.
  EXPECT_EQ(GreyRow(TrueColourRow(32, {0x3FFFFFFF, 0x3FF00000}, true,
                                   {0x3FF00000, 0x000FFC00, 0x000003FF})),
            (std::vector<uint8_t>{255, 85}));
  // Narrow masks widen by shifting: 2-3-1 all set is (192 + 224 + 128) / 3.
  EXPECT_EQ(GreyRow(TrueColourRow(16, {0x3F}, true, {0x30, 0xE, 0x1})), (std::vector<uint8_t>{181}));
}

TEST(TrueColourToGrey, KeepsMemoryRowOrderAndRefusesOtherShapes) {
  auto src = CreateDib(2, -3, 24);  // top-down
  ASSERT_TRUE(src);
  for (int32_t row = 0; row < 3; ++row)
    for (int i = 0; i < 6; ++i) src->MemoryRow(row)[i] = uint8_t(30 * (row + 1));
  auto dst = CreateIndexBitmap(true, 2, 3);
  ASSERT_TRUE(dst);
  ASSERT_TRUE(TrueColourToGrey(*src, *dst));
  // The source is top-down and the destination bottom-up, yet memory row 0 must land in memory row
  // 0: the conversion takes rows as they lie and does not flip them.
  for (int32_t row = 0; row < 3; ++row)
    EXPECT_EQ(dst->bits[size_t(row) * size_t(dst->Stride())], 30 * (row + 1)) << row;

  // One has the right size but palette depth, the other the right depth but a column too few. Both
  // must be refused before the destination is written.
  auto eight = CreateDib(2, 3, 8);
  auto narrow = CreateDib(1, 3, 24);
  const std::vector<uint8_t> before = dst->bits;
  EXPECT_FALSE(TrueColourToGrey(*eight, *dst));
  EXPECT_FALSE(TrueColourToGrey(*narrow, *dst));
  EXPECT_EQ(dst->bits, before);
}

TEST(CreateIndexBitmap, GreyOrCopiedTableOfAllEntries) {
  const auto grey = CreateIndexBitmap(true, 5, 3);
  ASSERT_TRUE(grey);
  EXPECT_GT(grey->height, 0);  // bottom-up
  EXPECT_EQ(grey->rgb_table[77], (gfx::Rgb{77, 77, 77}));
  EXPECT_EQ(grey->colours_used, 256);

  const std::vector<gfx::Rgb> table = {{1, 2, 3}, {4, 5, 6}};
  const auto copied = CreateIndexBitmap(false, 5, 3, table);
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->rgb_table[1], (gfx::Rgb{4, 5, 6}));
  EXPECT_EQ(copied->rgb_table[2], (gfx::Rgb{}));
  EXPECT_EQ(copied->colours_used, 256);
  EXPECT_FALSE(CreateIndexBitmap(true, 0, 3));
}

TEST(BlockCopyToIndex, ValuesKeptUprightWithTheFirstEntryOfEachColour) {
  auto src = CreateDib(3, -2, 8);  // top-down
  ASSERT_TRUE(src);
  // Entries 1 and 2 are equal, so matching by colour sends both values to entry 1.
  src->colours = {{0, 0, 0}, {10, 20, 30}, {10, 20, 30}, {200, 0, 0}};
  const uint8_t values[2][3] = {{1, 2, 3}, {3, 0, 77}};
  for (int r = 0; r < 2; ++r)
    for (int x = 0; x < 3; ++x) src->MemoryRow(r)[x] = values[r][x];
  auto dst = CreateIndexBitmap(false, 3, 2, src->colours);
  ASSERT_TRUE(BlockCopyToIndex(*src, *dst));
  // Entry 2 repeats entry 1; 77 lies beyond the table and shows as black.
  EXPECT_EQ(std::vector<uint8_t>(dst->TopRow(0), dst->TopRow(0) + 3), (std::vector<uint8_t>{1, 1, 3}));
  EXPECT_EQ(std::vector<uint8_t>(dst->TopRow(1), dst->TopRow(1) + 3), (std::vector<uint8_t>{3, 0, 0}));

  // Into a grey table each colour becomes its nearest grey.
  auto grey = CreateIndexBitmap(true, 3, 2);
  ASSERT_TRUE(BlockCopyToIndex(*src, *grey));
  // Grey matching rounds, unlike the cut mean of TrueColourToGrey: (200, 0, 0) becomes 67, where
  // cutting 66.67 would give 66.
  EXPECT_EQ(grey->TopRow(0)[0], 20);
  EXPECT_EQ(grey->TopRow(1)[0], 67);  // (200 + 0 + 0) / 3, rounded to nearest
}

TEST(BlockCopyToIndex, UnpacksOneAndFourBitRows) {
  auto one = CreateDib(10, 1, 1);
  ASSERT_TRUE(one);
  one->colours = {{0, 0, 0}, {255, 255, 255}};
  one->bits[0] = 0b10110000;
  one->bits[1] = 0b01000000;
  auto dst = CreateIndexBitmap(false, 10, 1, one->colours);
  ASSERT_TRUE(BlockCopyToIndex(*one, *dst));
  EXPECT_EQ(std::vector<uint8_t>(dst->TopRow(0), dst->TopRow(0) + 10),
            (std::vector<uint8_t>{1, 0, 1, 1, 0, 0, 0, 0, 0, 1}));

  auto four = CreateDib(3, 1, 4);
  ASSERT_TRUE(four);
  for (int i = 0; i < 16; ++i) four->colours.push_back({uint8_t(i), uint8_t(i), uint8_t(i + 1)});
  // The high half of a byte is the left pixel: 0xF3 gives 15 then 3, and the low half of 0x70 lies
  // past the width of 3.
  four->bits[0] = 0xF3;
  four->bits[1] = 0x70;
  auto dst4 = CreateIndexBitmap(false, 3, 1, four->colours);
  ASSERT_TRUE(BlockCopyToIndex(*four, *dst4));
  EXPECT_EQ(std::vector<uint8_t>(dst4->TopRow(0), dst4->TopRow(0) + 3), (std::vector<uint8_t>{15, 3, 7}));
}

TEST(ConvertToIndexImage, TrueColourAlwaysGreyEightBitsOnlyWhenForced) {
  const auto rgb = ReadBitmapFile(PicturesDir() + "/bmp/bmpsuite_g_rgb24.bmp").dib;
  const auto pal = ReadBitmapFile(PicturesDir() + "/bmp/bmpsuite_g_pal8-0.bmp").dib;
  ASSERT_TRUE(rgb && pal);
  for (bool force : {false, true}) {
    const auto grey = ConvertToIndexImage(*rgb, force);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->table, gfx::IndexImage::Table::PaletteIndices);
    // Bottom-up source, bottom-up result: memory rows line up.
    const uint8_t* s = rgb->MemoryRow(5) + 3 * 40;
    EXPECT_EQ(grey->bits[5 * size_t(grey->Stride()) + 40], (s[0] + s[1] + s[2]) / 3);
  }
  const auto own = ConvertToIndexImage(*pal, false);
  const auto forced = ConvertToIndexImage(*pal, true);
  ASSERT_TRUE(own && forced);
  int own_differs = 0, forced_differs = 0;
  for (int32_t y = 0; y < pal->AbsHeight(); ++y)
    for (int32_t x = 0; x < pal->width; ++x) {
      // IndexAt takes a memory row and TopRow a row from the top, so y is mirrored for this
      // bottom-up source.
      const uint8_t v = pal->IndexAt(x, pal->AbsHeight() - 1 - y);
      own_differs += own->TopRow(y)[x] != v;
      const gfx::Rgb c = pal->colours[v];
      const int mean = (c.r + c.g + c.b) / 3;
      // One step of slack, because this mean is cut while the nearest grey is rounded.
      forced_differs += std::abs(forced->TopRow(y)[x] - mean) > 1;
    }
  EXPECT_EQ(own_differs, 0);
  EXPECT_EQ(forced_differs, 0);
}

uint8_t Px(const std::vector<uint8_t>& p, int x, int y) { return p[size_t(y) * 8 + size_t(x)]; }

TEST(SmoothIndexImage, InPlaceColumnByColumn) {
  // 5 × 5 (rows 8 bytes apart): one bright pixel at (2, 0).
  std::vector<uint8_t> p(8 * 5, 0);
  p[2] = 90;
  // Each new value is the sum of the 3 × 3 block around it divided by nine and cut, stored before
  // the next pixel is read: 90 / 9 = 10, 10 / 9 = 1, 101 / 9 = 11, 22 / 9 = 2. Another scan order,
  // or working from a copy, changes these numbers.
  SmoothIndexImage(p, 5, 5);
  // Column 1 first: (1,1) sees 90; (1,2) already sees the smoothed (1,1).
  EXPECT_EQ(Px(p, 1, 1), 10);
  EXPECT_EQ(Px(p, 1, 2), 1);
  EXPECT_EQ(Px(p, 2, 1), 11);  // 90 + 10 + 1
  EXPECT_EQ(Px(p, 2, 2), 2);   // 10 + 1 + 11
  EXPECT_EQ(Px(p, 2, 0), 90);  // first row untouched
  // Were column 3 smoothed too, (3, 1) would become (90 + 11 + 2) / 9 = 11 instead of staying 0.
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(Px(p, 3, y), 0);  // the rightmost two columns stay
    EXPECT_EQ(Px(p, 0, y), 0);
  }
}

TEST(SmoothIndexImage, BordersAndSmallOrShortImagesUnchanged) {
  for (auto [w, h] : {std::pair{3, 9}, std::pair{9, 3}, std::pair{1, 1}, std::pair{0, 5}}) {
    // With padded rows, 3 × 9 and 9 × 3 each take 36 bytes, so it is the dimensions and not a
    // short buffer that leave them unchanged.
    std::vector<uint8_t> p(64, 0);
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 13);
    const auto before = p;
    SmoothIndexImage(p, w, h);
    EXPECT_EQ(p, before) << w << "x" << h;
  }
  std::vector<uint8_t> small(10, 200);  // too small for 8 × 8
  small[0] = 0;
  const auto before = small;
  SmoothIndexImage(small, 8, 8);
  EXPECT_EQ(small, before);

  // A uniform image stays uniform: the mean of equal values is that value.
  auto img = CreateIndexBitmap(true, 7, 6);
  ASSERT_TRUE(img);
  std::fill(img->bits.begin(), img->bits.end(), uint8_t(123));
  SmoothIndexImage(*img);
  for (uint8_t v : img->bits) EXPECT_EQ(v, 123);
}

}  // namespace
}  // namespace morva::image
