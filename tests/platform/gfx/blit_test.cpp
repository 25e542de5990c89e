/*
 * Checks copying, stretching, image painting, filling and pixel access on 8-bit indexed surfaces.
 * Small surfaces are built from literal rows, drawn on through a Dc, and dumped back into nested
 * vectors for comparison. Hand-worked tables fix the rules for negative extents, scaling and
 * colour lookup; overlapping and clipped calls are compared with the same call on an independent
 * clone. The fuzz tests at the end feed extreme coordinates and compare stretches pixel by pixel
 * with a model that computes each pixel separately.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>
#include <vector>

#include "platform/gfx/dc.h"

namespace morva::gfx {
namespace {

using Pixels = std::vector<std::vector<int>>;

// The first row sets the width, so there must be at least one row and none may be longer than the
// first. Values are cut to their low 8 bits.
std::unique_ptr<Surface> Make(const Pixels& rows) {
  auto s = Surface::Create(int32_t(rows[0].size()), int32_t(rows.size()));
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) s->Row(int32_t(y))[x] = uint8_t(rows[y][x]);
  return s;
}

std::unique_ptr<Surface> Filled(int32_t w, int32_t h, uint8_t v) {
  auto s = Surface::Create(w, h);
  for (int32_t y = 0; y < h; ++y) std::fill(s->Row(y), s->Row(y) + w, v);
  return s;
}

// Every pixel a distinct value (for surfaces up to 256 pixels).
std::unique_ptr<Surface> Numbered(int32_t w, int32_t h) {
  auto s = Surface::Create(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) s->Row(y)[x] = uint8_t(y * w + x);
  return s;
}

// The standard fixes mt19937's output, so a seed gives the same pixels on every run; the cast
// keeps the low 8 bits of each draw.
std::unique_ptr<Surface> Random(int32_t w, int32_t h, std::mt19937& rng) {
  auto s = Surface::Create(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) s->Row(y)[x] = uint8_t(rng());
  return s;
}

// Values are widened to int so that a failed comparison prints numbers instead of characters.
Pixels Dump(const Surface& s) {
  Pixels p(size_t(s.Height()), std::vector<int>(size_t(s.Width())));
  for (int32_t y = 0; y < s.Height(); ++y)
    for (int32_t x = 0; x < s.Width(); ++x) p[size_t(y)][size_t(x)] = s.Row(y)[x];
  return p;
}

std::unique_ptr<Surface> Clone(const Surface& s) { return Make(Dump(s)); }

constexpr int _ = 0;  // an untouched destination pixel

TEST(CopyFrom, EachOpCombinesIndices) {
  // These two values give a different result for each op: 0xCA copied, 0x96 for xor, 0x48 for and,
  // 0xDE for or, 0x35 for the inverted source. A mix-up between ops therefore can't pass. The mask
  // on ~s is needed because the complement is computed as an int.
  const int s = 0xCA, d = 0x5C;
  const struct {
    CopyOp op;
    int expected;
  } cases[] = {{CopyOp::SrcCopy, s},
               {CopyOp::SrcInvert, s ^ d},
               {CopyOp::SrcAnd, s & d},
               {CopyOp::SrcPaint, s | d},
               {CopyOp::NotSrcCopy, ~s & 0xFF}};
  for (const auto& c : cases) {
    auto dst = Filled(4, 3, uint8_t(d));
    auto src = Filled(2, 2, uint8_t(s));
    Dc dc(dst.get());
    EXPECT_TRUE(dc.CopyFrom(1, 1, 2, 2, *src, 0, 0, c.op));
    const int e = c.expected;
    EXPECT_EQ(Dump(*dst), (Pixels{{d, d, d, d}, {d, e, e, d}, {d, e, e, d}})) << int(c.op);
  }
}

// Destination pixels whose source falls outside stay untouched, and the rest keep their alignment.
// With source origin (-1, -2), destination (1, 2) reads source (0, 0), so only the last two pixels
// of the bottom row change. A copy that misses the source completely still returns true.
TEST(CopyFrom, SourceOutsideItsBoundsIsNeverRead) {
  auto src = Numbered(3, 3);
  const struct {
    int32_t dx, dy, w, h, sx, sy;
    Pixels expected;
  } cases[] = {
      {0, 0, 3, 3, 1, 1, {{4, 5, _}, {7, 8, _}, {_, _, _}}},
      {0, 0, 3, 3, -1, -2, {{_, _, _}, {_, _, _}, {_, 0, 1}}},
      {1, 0, 5, 1, 0, 2, {{_, 6, 7}, {_, _, _}, {_, _, _}}},
      // A negative extent covers the pixels before the origin, on both sides.
      {2, 2, -2, -2, 3, 3, {{4, 5, _}, {7, 8, _}, {_, _, _}}},
      {0, 0, 3, 3, 3, 0, {{_, _, _}, {_, _, _}, {_, _, _}}},
  };
  for (const auto& c : cases) {
    auto dst = Filled(3, 3, _);
    Dc dc(dst.get());
    EXPECT_TRUE(dc.CopyFrom(c.dx, c.dy, c.w, c.h, *src, c.sx, c.sy));
    EXPECT_EQ(Dump(*dst), c.expected) << c.dx << "," << c.dy << " " << c.w << "x" << c.h;
  }
}

// False is reserved here for a Dc without a surface; calls that merely draw nothing succeed, as
// the tests around this one show.
TEST(CopyFrom, WithoutTargetFails) {
  auto src = Numbered(2, 2);
  Dc dc(nullptr);
  EXPECT_FALSE(dc.CopyFrom(0, 0, 2, 2, *src, 0, 0));
  EXPECT_FALSE(dc.StretchFrom(0, 0, 2, 2, *src, 0, 0, 1, 1));
}

TEST(CopyFrom, OverlappingSelfCopyReadsTheSourceFirst) {
  const struct {
    // The shifts cover each direction in which a row or pixel order could overwrite source pixels
    // before they are read. The block starts at (2, 2) and is 5x4, so every shifted copy still
    // fits the 9x7 surface.
    int32_t ddx, ddy;
  } shifts[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {2, 1}, {-2, 1}, {2, -1}, {-1, -2}, {0, 0}};
  for (CopyOp op : {CopyOp::SrcCopy, CopyOp::SrcInvert}) {
    for (const auto& sh : shifts) {
      for (bool clipped : {false, true}) {
        auto s = Numbered(9, 7);
        auto want = Clone(*s);
        Dc ref(want.get());
        Dc dc(s.get());
        if (clipped) {
          // Several spans per row: the later spans must still see old pixels.
          for (Dc* d : {&ref, &dc}) {
            d->IntersectClipRect({0, 0, 9, 7});
            // Removing column 3 splits each row into two spans, and the hole at (6, 2) splits row
            // 2 into three.
            d->ExcludeClipRect({3, 0, 4, 7});
            d->ExcludeClipRect({6, 2, 7, 3});
          }
        }
        // The reference call reads from this separate copy, so overlap can't affect it, whatever
        // order it works in.
        auto before = Clone(*want);
        ASSERT_TRUE(ref.CopyFrom(2 + sh.ddx, 2 + sh.ddy, 5, 4, *before, 2, 2, op));
        ASSERT_TRUE(dc.CopyFrom(2 + sh.ddx, 2 + sh.ddy, 5, 4, *s, 2, 2, op));
        EXPECT_EQ(Dump(*s), Dump(*want))
            << sh.ddx << "," << sh.ddy << " op " << int(op) << " clipped " << clipped;
      }
    }
  }
}

TEST(StretchFrom, OverlappingSelfStretchReadsTheSourceFirst) {
  // In turn: enlarging over the source, shrinking into it, flipping columns in place, flipping
  // rows with a one-row offset, and an unscaled shift by one column. In the third case origin 6
  // with extent -6 covers columns 1 to 6, exactly the source columns.
  const struct {
    int32_t dx, dy, dw, dh, sx, sy, sw, sh;
  } cases[] = {{0, 0, 8, 6, 1, 1, 4, 3},
               {1, 1, 4, 3, 0, 0, 8, 6},
               {6, 0, -6, 5, 1, 1, 6, 5},
               {0, 4, 7, -4, 0, 0, 7, 4},
               {1, 0, 6, 6, 0, 0, 6, 6}};
  for (const auto& c : cases) {
    auto s = Numbered(9, 7);
    auto want = Clone(*s);
    auto before = Clone(*s);
    Dc ref(want.get());
    ASSERT_TRUE(ref.StretchFrom(c.dx, c.dy, c.dw, c.dh, *before, c.sx, c.sy, c.sw, c.sh));
    Dc dc(s.get());
    ASSERT_TRUE(dc.StretchFrom(c.dx, c.dy, c.dw, c.dh, *s, c.sx, c.sy, c.sw, c.sh));
    EXPECT_EQ(Dump(*s), Dump(*want)) << c.dx << "," << c.dy << " " << c.dw << "x" << c.dh;
  }
}

// Destination pixel k of D reads source pixel (2k + 1) * S / (2D), rounded down. Going from 4 to 2
// reads 1 and 3, which gives 6, 8, 14 and 16; going from 3 to 2 reads columns 0 and 2.
TEST(StretchFrom, ScalingRepeatsOrDropsWholeRowsAndColumns) {
  auto src = Make({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
  const struct {
    int32_t dw, dh, sw, sh;
    Pixels expected;
  } cases[] = {
      // 2x up: each source pixel twice.
      {4, 4, 2, 2, {{1, 1, 2, 2}, {1, 1, 2, 2}, {5, 5, 6, 6}, {5, 5, 6, 6}}},
      // 1/2 down: the pixel under each destination centre survives.
      {2, 2, 4, 4, {{6, 8}, {14, 16}}},
      {2, 1, 3, 4, {{9, 11}}},
      {3, 2, 4, 1, {{1, 3, 4}, {1, 3, 4}}},
      {1, 1, 4, 4, {{11}}},
  };
  for (const auto& c : cases) {
    const int32_t w = int32_t(c.expected[0].size()), h = int32_t(c.expected.size());
    auto dst = Filled(w, h, _);
    Dc dc(dst.get());
    EXPECT_TRUE(dc.StretchFrom(0, 0, c.dw, c.dh, *src, 0, 0, c.sw, c.sh));
    EXPECT_EQ(Dump(*dst), c.expected) << c.dw << "x" << c.dh << " from " << c.sw << "x" << c.sh;
  }
}

// In the last case origin 2 with extent -3 covers columns 0 to 2, counted from the right. Columns
// 2, 1 and 0 are steps 0, 1 and 2, which read source columns 0, 1 and 1, so the row becomes 2, 2,
// 1.
TEST(StretchFrom, NegativeExtentsFollowTheOriginRules) {
  auto src = Make({{1, 2}, {3, 4}});
  const struct {
    int32_t dx, dy, dw, dh, sx, sy, sw, sh;
    Pixels expected;
  } cases[] = {
      // Mirrored destination: the origin pixel and the ones before it.
      {2, 0, -2, 2, 0, 0, 2, 2, {{_, 2, 1}, {_, 4, 3}, {_, _, _}}},
      {0, 1, 2, -2, 0, 0, 2, 2, {{3, 4, _}, {1, 2, _}, {_, _, _}}},
      {1, 1, -2, -2, 0, 0, 2, 2, {{4, 3, _}, {2, 1, _}, {_, _, _}}},
      // Mirrored source, same rule.
      {0, 0, 2, 2, 1, 1, -2, -2, {{4, 3, _}, {2, 1, _}, {_, _, _}}},
      {0, 0, 2, 2, 1, 0, -2, 2, {{2, 1, _}, {4, 3, _}, {_, _, _}}},
      // Nothing mirrored: both spans end just before their origins.
      {2, 2, -2, -2, 2, 2, -2, -2, {{1, 2, _}, {3, 4, _}, {_, _, _}}},
      {1, 1, -2, -2, 1, 1, -2, -2, {{1, _, _}, {_, _, _}, {_, _, _}}},
      // x negative on both sides while y is mirrored: origin included on x too.
      {1, 0, -2, 2, 1, 1, -2, -2, {{3, 4, _}, {1, 2, _}, {_, _, _}}},
      // Mirrored and scaled.
      {2, 0, -3, 1, 0, 0, 2, 1, {{2, 2, 1}, {_, _, _}, {_, _, _}}},
  };
  for (const auto& c : cases) {
    auto dst = Filled(3, 3, _);
    Dc dc(dst.get());
    EXPECT_TRUE(dc.StretchFrom(c.dx, c.dy, c.dw, c.dh, *src, c.sx, c.sy, c.sw, c.sh));
    EXPECT_EQ(Dump(*dst), c.expected)
        << c.dx << "," << c.dy << " " << c.dw << "x" << c.dh << " from " << c.sx << "," << c.sy
        << " " << c.sw << "x" << c.sh;
  }
}

// Property: a mirrored copy is the reversed source, and a mirrored stretch is
// the reversed plain stretch.
TEST(StretchFrom, MirroredCopyEqualsReversedSource) {
  std::mt19937 rng(20240611);
  for (int iter = 0; iter < 60; ++iter) {
    const int32_t w = 1 + int32_t(rng() % 13), h = 1 + int32_t(rng() % 11);
    const int32_t dw = 1 + int32_t(rng() % 17), dh = 1 + int32_t(rng() % 15);
    auto src = Random(w, h, rng);
    auto plain = Filled(dw, dh, 0);
    Dc(plain.get()).StretchFrom(0, 0, dw, dh, *src, 0, 0, w, h);
    // Bit 0 flips x and bit 1 flips y; 0 is left out because it would repeat the plain stretch. A
    // flipped axis starts at its last pixel, since the origin belongs to a mirrored span: origin
    // dw - 1 with extent -dw covers 0 to dw - 1.
    for (int flags = 1; flags < 4; ++flags) {
      const bool fx = flags & 1, fy = flags & 2;
      auto via_dst = Filled(dw, dh, 0);
      auto via_src = Filled(dw, dh, 0);
      ASSERT_TRUE(Dc(via_dst.get())
                      .StretchFrom(fx ? dw - 1 : 0, fy ? dh - 1 : 0, fx ? -dw : dw, fy ? -dh : dh,
                                   *src, 0, 0, w, h));
      ASSERT_TRUE(Dc(via_src.get())
                      .StretchFrom(0, 0, dw, dh, *src, fx ? w - 1 : 0, fy ? h - 1 : 0, fx ? -w : w,
                                   fy ? -h : h));
      for (int32_t y = 0; y < dh; ++y)
        for (int32_t x = 0; x < dw; ++x) {
          const uint8_t want = plain->Row(fy ? dh - 1 - y : y)[fx ? dw - 1 - x : x];
          ASSERT_EQ(via_dst->Row(y)[x], want) << iter << " flags " << flags;
          ASSERT_EQ(via_src->Row(y)[x], want) << iter << " flags " << flags;
        }
    }
  }
}

// --- index images ---

IndexImage ImageFromTopRows(const Pixels& rows, bool bottom_up, IndexImage::Table table) {
  // The sign of the height selects the storage order: positive is bottom-up, negative top-down.
  // Writing through TopRow hides that order, so the same rows give the same picture either way.
  const int32_t w = int32_t(rows[0].size()), h = int32_t(rows.size());
  auto img = table == IndexImage::Table::PaletteIndices
                 ? IndexImage::CreatePaletteIndexed(w, bottom_up ? h : -h)
                 : IndexImage::CreateGrey(w, bottom_up ? h : -h);
  // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and so
  // don't compile in a function that returns one.
  EXPECT_TRUE(img.has_value());
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) img->TopRow(y)[x] = uint8_t(rows[size_t(y)][size_t(x)]);
  return *img;
}

TEST(IndexImage, CreationAndRowOrder) {
  EXPECT_FALSE(IndexImage::CreateGrey(0, 1));
  EXPECT_FALSE(IndexImage::CreateGrey(1, 0));
  EXPECT_FALSE(IndexImage::CreateGrey(-1, 1));
  // INT32_MIN has no positive counterpart in 32 bits, so its absolute height can't be formed. In
  // the next line, padding a row of INT32_MAX pixels would overflow the stride.
  EXPECT_FALSE(IndexImage::CreateGrey(1, INT32_MIN));
  EXPECT_FALSE(IndexImage::CreateGrey(INT32_MAX, 1));
  EXPECT_FALSE(IndexImage::CreateWithTable(1, 1, nullptr, 2));

  auto bu = IndexImage::CreateGrey(5, 3);
  ASSERT_TRUE(bu);
  // Rows are padded: 5 pixels take 8 bytes, so three rows take 24 and the top row of a bottom-up
  // image starts at 2 * 8 = 16.
  EXPECT_EQ(bu->Stride(), 8);
  EXPECT_EQ(bu->bits.size(), 24u);
  EXPECT_EQ(bu->rgb_table[77], (Rgb{77, 77, 77}));
  EXPECT_EQ(bu->TopRow(0), bu->bits.data() + 16);  // the top row is stored last
  EXPECT_EQ(bu->TopRow(2), bu->bits.data());
  EXPECT_EQ(bu->TopRow(3), nullptr);
  EXPECT_EQ(bu->TopRow(-1), nullptr);

  auto td = IndexImage::CreatePaletteIndexed(5, -3);
  ASSERT_TRUE(td);
  EXPECT_EQ(td->AbsHeight(), 3);
  EXPECT_EQ(td->table, IndexImage::Table::PaletteIndices);
  EXPECT_EQ(td->TopRow(0), td->bits.data());
  EXPECT_EQ(td->TopRow(2), td->bits.data() + 16);

  const Rgb colours[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  auto t = IndexImage::CreateWithTable(2, 2, colours, 3);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->colours_used, 3);
  EXPECT_EQ(t->rgb_table[2], (Rgb{7, 8, 9}));
  EXPECT_EQ(t->rgb_table[3], Rgb{});
}

TEST(PaintIndexImage, BottomUpAndTopDownPaintAlike) {
  std::mt19937 rng(7);
  for (int iter = 0; iter < 40; ++iter) {
    const int32_t w = 1 + int32_t(rng() % 9), h = 1 + int32_t(rng() % 9);
    Pixels rows(size_t(h), std::vector<int>(size_t(w), 0));
    // Staying below 236 keeps each value a valid palette index, so the upright check further down
    // can expect exactly 10 plus the value.
    for (auto& r : rows)
      for (int& v : r) v = int(rng() % 236);
    const IndexImage bu = ImageFromTopRows(rows, true, IndexImage::Table::PaletteIndices);
    const IndexImage td = ImageFromTopRows(rows, false, IndexImage::Table::PaletteIndices);
    // A random sub-rectangle, possibly mirrored and scaled; for the
    // bottom-up image its rows count from the bottom.
    const int32_t sw = 1 + int32_t(rng() % uint32_t(w)), sh = 1 + int32_t(rng() % uint32_t(h));
    const int32_t sx = int32_t(rng() % uint32_t(w - sw + 1));
    const int32_t sy_top = int32_t(rng() % uint32_t(h - sh + 1));
    const int32_t dw = (1 + int32_t(rng() % 12)) * (rng() % 3 == 0 ? -1 : 1);
    const int32_t dh = (1 + int32_t(rng() % 12)) * (rng() % 3 == 0 ? -1 : 1);
    // A mirrored span includes its origin, so origin 12 with the largest extent, -12, covers 1 to
    // 12 and stays on the 14-pixel surface.
    const int32_t dx = dw < 0 ? 12 : 0, dy = dh < 0 ? 12 : 0;
    auto a = Filled(14, 14, 1);
    auto b = Filled(14, 14, 1);
    // Converts a row counted from the top into one counted from the bottom. With h = 5, sy_top = 1
    // and sh = 2, the start is 2: bottom-up rows 2 and 3 are top-down rows 2 and 1.
    EXPECT_EQ(Dc(a.get()).PaintIndexImage(dx, dy, dw, dh, bu, sx, h - sy_top - sh, sw, sh),
              std::abs(dh));
    EXPECT_EQ(Dc(b.get()).PaintIndexImage(dx, dy, dw, dh, td, sx, sy_top, sw, sh), std::abs(dh));
    ASSERT_EQ(Dump(*a), Dump(*b)) << iter;
    // Unscaled, the picture appears upright.
    if (dw == sw && dh == sh) {
      for (int32_t y = 0; y < sh; ++y)
        for (int32_t x = 0; x < sw; ++x)
          ASSERT_EQ(a->Row(y)[x], 10 + rows[size_t(sy_top + y)][size_t(sx + x)]);
    }
  }
}

TEST(PaintIndexImage, BottomUpSourceRowsCountFromTheBottom) {
  const IndexImage bu =
      ImageFromTopRows({{0, 1, 2}, {3, 4, 5}, {6, 7, 8}}, true, IndexImage::Table::PaletteIndices);
  auto dst = Filled(3, 2, _);
  Dc dc(dst.get());
  // Source row 0 is the picture's bottom row.
  EXPECT_EQ(dc.PaintIndexImage(0, 0, 3, 1, bu, 0, 0, 3, 1), 1);
  // Source row 2 from the bottom is the picture's top row, {0, 1, 2}; starting at column 1 gives 1
  // and 2, shown as 11 and 12.
  EXPECT_EQ(dc.PaintIndexImage(0, 1, 2, 1, bu, 1, 2, 2, 1), 1);
  EXPECT_EQ(Dump(*dst), (Pixels{{16, 17, 18}, {11, 12, _}}));
}

TEST(PaintIndexImage, PaletteIndicesShowAsLogicalEntries) {
  const IndexImage img =
      ImageFromTopRows({{0, 5, 235, 236, 255}}, false, IndexImage::Table::PaletteIndices);
  auto dst = Filled(5, 1, _);
  Dc dc(dst.get());
  dc.PaintIndexImage(0, 0, 5, 1, img, 0, 0, 5, 1);
  // Logical entry n appears as device index 10 + n, so 235 becomes 245. Indices 236 and 255 lie
  // past the last entry and fall back to entry 0, shown as 10.
  EXPECT_EQ(Dump(*dst), (Pixels{{10, 15, 245, 10, 10}}));

  // Beyond the selected palette's entries: entry 0.
  const LogicalPalette four(std::vector<Rgb>(4, Rgb{1, 1, 1}));
  dc.SelectPalette(&four);
  dc.PaintIndexImage(0, 0, 5, 1, img, 0, 0, 5, 1);
  EXPECT_EQ(Dump(*dst), (Pixels{{10, 10, 10, 10, 10}}));
}

TEST(PaintIndexImage, RgbTableShowsTheNearestDeviceEntry) {
  const Rgb table[5] = {{250, 0, 0}, {255, 255, 250}, {1, 1, 1}, {0x80, 0x80, 0x81}, {9, 99, 199}};
  auto img = IndexImage::CreateWithTable(5, 1, table, 5);
  ASSERT_TRUE(img);
  for (uint8_t x = 0; x < 5; ++x) img->TopRow(0)[x] = x;

  auto dst = Filled(5, 1, _);
  Dc plain(dst.get());
  plain.PaintIndexImage(0, 0, 5, 1, *img, 0, 0, 5, 1);
  // Without a device only the static colours; 9,99,199 is nearest 0x008080.
  EXPECT_EQ(Dump(*dst), (Pixels{{249, 255, 0, 248, 6}}));

  DevicePalette device;
  // Animated entry 3 is device index 13. Its colour is one step per channel from {9, 99, 199}, so
  // that pixel moves from static entry 6 to 13 while the others keep their static matches.
  device.SetAnimated(3, std::vector<Rgb>{{10, 100, 200}});
  Dc with_device(dst.get(), &device);
  with_device.PaintIndexImage(0, 0, 5, 1, *img, 0, 0, 5, 1);
  EXPECT_EQ(Dump(*dst), (Pixels{{249, 255, 0, 248, 13}}));
}

TEST(PaintIndexImage, StretchedAndMirrored) {
  const IndexImage img =
      ImageFromTopRows({{1, 2}, {3, 4}}, true, IndexImage::Table::PaletteIndices);
  auto dst = Filled(4, 4, _);
  Dc dc(dst.get());
  // The image is stored bottom-up, yet the result has {1, 2} on top: storage order alone doesn't
  // flip the picture, only the negative width reverses its columns.
  EXPECT_EQ(dc.PaintIndexImage(3, 0, -4, 4, img, 0, 0, 2, 2), 4);
  EXPECT_EQ(Dump(*dst),
            (Pixels{{12, 12, 11, 11}, {12, 12, 11, 11}, {14, 14, 13, 13}, {14, 14, 13, 13}}));
  dst = Filled(4, 4, _);
  Dc dc2(dst.get());
  EXPECT_EQ(dc2.PaintIndexImage(0, 1, 2, -2, img, 0, 0, 2, 2), 2);
  EXPECT_EQ(Dump(*dst), (Pixels{{13, 14, _, _}, {11, 12, _, _}, {_, _, _, _}, {_, _, _, _}}));
}

TEST(PaintIndexImage, MalformedImagesPaintNothing) {
  auto dst = Filled(2, 2, _);
  Dc dc(dst.get());
  IndexImage img = *IndexImage::CreatePaletteIndexed(2, 2);
  EXPECT_EQ(dc.PaintIndexImage(0, 0, 2, 2, img, 0, 0, 0, 2), 0);
  IndexImage short_bits = img;
  // Five bytes would hold the four pixels without padding, so the check has to count padded rows
  // for this image to be refused.
  short_bits.bits.resize(5);
  EXPECT_EQ(dc.PaintIndexImage(0, 0, 2, 2, short_bits, 0, 0, 2, 2), 0);
  IndexImage bad = img;
  bad.height = INT32_MIN;
  EXPECT_EQ(dc.PaintIndexImage(0, 0, 2, 2, bad, 0, 0, 2, 2), 0);
  bad.height = 2;
  bad.width = -2;
  EXPECT_EQ(dc.PaintIndexImage(0, 0, 2, 2, bad, 0, 0, 2, 2), 0);
  EXPECT_EQ(Dump(*dst), (Pixels{{_, _}, {_, _}}));
}

// --- fills and pixels ---

TEST(PatternBlt, OpsOnIndices) {
  const int v = 0x36;
  // Palette entry 5 resolves to device index 10 + 5, and the ops combine that index, not a colour:
  // 0x36 xor 0x0F gives 0x39.
  const int brush = 10 + 5;
  const struct {
    PatternOp op;
    int expected;
  } cases[] = {{PatternOp::Blackness, 0},
               {PatternOp::Whiteness, 255},
               {PatternOp::DestInvert, 255 - v},
               {PatternOp::PatCopy, brush},
               {PatternOp::PatInvert, v ^ brush}};
  for (const auto& c : cases) {
    auto dst = Filled(4, 3, uint8_t(v));
    Dc dc(dst.get());
    dc.SetBrush(Brush::Solid(PaletteIndexColour(5)));
    dc.PatternBlt(3, 3, -2, -2, c.op);  // covers [1, 3) on both axes
    const int e = c.expected;
    EXPECT_EQ(Dump(*dst), (Pixels{{v, v, v, v}, {v, e, e, v}, {v, e, e, v}})) << int(c.op);
  }
  auto dst = Filled(2, 2, uint8_t(v));
  Dc dc(dst.get());
  // A hollow brush makes PatCopy a no-op, and a zero width makes even Blackness one, so both calls
  // leave the surface as it was.
  dc.SetBrush(Brush::Hollow());
  dc.PatternBlt(0, 0, 2, 2, PatternOp::PatCopy);
  dc.PatternBlt(0, 0, 0, 2, PatternOp::Blackness);
  EXPECT_EQ(Dump(*dst), (Pixels{{v, v}, {v, v}}));
}

TEST(InvertRect, InvertsIndicesTwiceIsIdentity) {
  auto dst = Numbered(4, 3);
  const Pixels before = Dump(*dst);
  Dc dc(dst.get());
  // Right and bottom are exclusive, so columns 1 and 2 of rows 0 and 1 change: 1 becomes 254 and 6
  // becomes 249.
  dc.InvertRect({1, 0, 3, 2});
  EXPECT_EQ(Dump(*dst), (Pixels{{0, 254, 253, 3}, {4, 250, 249, 7}, {8, 9, 10, 11}}));
  dc.InvertRect({3, 2, 1, 0});  // the same pixels, given corner-swapped
  EXPECT_EQ(Dump(*dst), before);
}

TEST(Pixels, GetPixelColoursAndSetPixelResolves) {
  auto dst = Make({{0, 7, 10, 245, 255}});
  Dc plain(dst.get());
  EXPECT_EQ(plain.GetPixel(0, 0), kBlackColour);
  EXPECT_EQ(plain.GetPixel(1, 0), RgbColour(0xC0, 0xC0, 0xC0));
  // Unrealised animated entries without a device: a grey ramp.
  EXPECT_EQ(plain.GetPixel(2, 0), RgbColour(0, 0, 0));
  EXPECT_EQ(plain.GetPixel(3, 0), RgbColour(255, 255, 255));
  EXPECT_EQ(plain.GetPixel(4, 0), kWhiteColour);
  EXPECT_EQ(plain.GetPixel(5, 0), kInvalidColour);
  EXPECT_EQ(plain.GetPixel(-1, 0), kInvalidColour);
  EXPECT_EQ(plain.GetPixel(0, 1), kInvalidColour);
  EXPECT_EQ(plain.GetPixel(INT32_MIN, INT32_MAX), kInvalidColour);

  DevicePalette device;
  device.SetAnimated(0, std::vector<Rgb>{{0x11, 0x22, 0x33}});
  Dc dc(dst.get(), &device);
  EXPECT_EQ(dc.GetPixel(2, 0), RgbColour(0x11, 0x22, 0x33));
  EXPECT_EQ(dc.GetPixel(1, 0), RgbColour(0xC0, 0xC0, 0xC0));

  dc.SetMix(Mix::Xor);  // single pixels ignore the mix mode
  // The colour differs from animated entry 0 by one step of blue, so it resolves to index 10. The
  // next call writes 17 over 7; under Xor that pixel would have become 22.
  dc.SetPixel(0, 0, RgbColour(0x11, 0x22, 0x34));
  dc.SetPixel(1, 0, PaletteIndexColour(7));
  dc.SetPixel(7, 0, kWhiteColour);
  EXPECT_EQ(Dump(*dst), (Pixels{{10, 17, 10, 245, 255}}));

  // Clipping hides pixels from reading too: column 0 is on the surface but now reads as invalid,
  // and writing it leaves the 10 in place.
  dc.IntersectClipRect({1, 0, 5, 1});
  EXPECT_EQ(dc.GetPixel(0, 0), kInvalidColour);
  dc.SetPixel(0, 0, kWhiteColour);
  EXPECT_EQ(dst->Row(0)[0], 10);
}

TEST(Changes, EveryDrawingCallMarksTheSurface) {
  auto dst = Filled(4, 4, 0);
  auto src = Numbered(2, 2);
  const IndexImage img = ImageFromTopRows({{1}}, true, IndexImage::Table::PaletteIndices);
  Dc dc(dst.get());
  const std::function<void()> calls[] = {
      [&] { (void)dc.CopyFrom(0, 0, 2, 2, *src, 0, 0); },
      [&] { (void)dc.StretchFrom(0, 0, 4, 4, *src, 0, 0, 2, 2); },
      [&] { (void)dc.PaintIndexImage(0, 0, 1, 1, img, 0, 0, 1, 1); },
      [&] { dc.PatternBlt(0, 0, 1, 1, PatternOp::DestInvert); },
      [&] {
        dc.InvertRect({0, 0, 2, 2});
      },
      [&] { dc.SetPixel(1, 1, kWhiteColour); },
  };
  for (size_t i = 0; i < std::size(calls); ++i) {
    // Only a difference is required, so a call may raise the count by more than one.
    const uint32_t before = dst->ChangeCount();
    calls[i]();
    EXPECT_NE(dst->ChangeCount(), before) << i;
  }
}

// --- clipping ---

struct Op {
  const char* name;
  std::function<void(Dc&, Surface& self)> run;
};

// Built on first use and then shared, so callers must treat it as fixed input.
const IndexImage& TestImage() {
  static const IndexImage img =
      ImageFromTopRows({{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}}, true,
                       IndexImage::Table::PaletteIndices);
  return img;
}

std::vector<Op> ClipOps(const Surface& other) {
  // Entries that read other hold it by reference, so that surface must outlive the list. Many
  // calls overhang the 9x9 target on purpose: "stretch" covers columns -3 to 10 and rows -1 to 9,
  // upside down.
  return {
      {"copy", [&](Dc& dc, Surface&) { (void)dc.CopyFrom(-2, -1, 12, 10, other, 0, 0); }},
      {"self copy", [](Dc& dc, Surface& s) { (void)dc.CopyFrom(1, 2, 9, 9, s, 0, 0); }},
      {"xor copy",
       [&](Dc& dc, Surface&) { (void)dc.CopyFrom(0, 0, 9, 9, other, 0, 0, CopyOp::SrcInvert); }},
      {"stretch",
       [&](Dc& dc, Surface&) { (void)dc.StretchFrom(-3, 9, 14, -11, other, 1, 1, 3, 4); }},
      {"self stretch", [](Dc& dc, Surface& s) { (void)dc.StretchFrom(0, 0, 9, 9, s, 2, 2, 4, 4); }},
      {"paint",
       [](Dc& dc, Surface&) { (void)dc.PaintIndexImage(8, 0, -9, 9, TestImage(), 0, 0, 5, 3); }},
      {"pattern", [](Dc& dc, Surface&) { dc.PatternBlt(-5, 1, 20, 7, PatternOp::Whiteness); }},
      {"invert",
       [](Dc& dc, Surface&) {
         // The width of this rectangle, 2^32 - 1, doesn't fit in 32 bits, so clamping to the
         // surface must happen without computing it in an int32_t.
         dc.InvertRect({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
       }},
      {"pixels",
       [](Dc& dc, Surface&) {
         for (int32_t y = -1; y < 10; ++y)
           for (int32_t x = -1; x < 10; ++x)
             dc.SetPixel(x, y, PaletteIndexColour(uint32_t(x + y + 20)));
       }},
  };
}

// Inside the clip region a clipped call draws what the unclipped one does;
// outside it nothing changes.
TEST(Clipping, NothingChangesOutsideTheClipRegion) {
  std::mt19937 rng(99);
  auto other = Random(9, 9, rng);
  auto base = Numbered(9, 9);
  for (const Op& op : ClipOps(*other)) {
    auto unclipped = Clone(*base);
    Dc free_dc(unclipped.get());
    op.run(free_dc, *unclipped);

    auto clipped = Clone(*base);
    Dc dc(clipped.get());
    // The rectangles leave a frame with a hole and a missing column: x from 1 to 7 and y from 1 to
    // 6, without the block at 3 to 4 by 2 to 4 and without column 6. Some rows therefore split
    // into three spans.
    dc.IntersectClipRect({1, 1, 8, 7});
    dc.ExcludeClipRect({3, 2, 5, 5});
    dc.ExcludeClipRect({6, 0, 7, 9});
    // Both runs start from equal pixels. For the self copies, the inside pixels agree only if the
    // clipped run also reads its source before overwriting it.
    op.run(dc, *clipped);
    for (int32_t y = 0; y < 9; ++y)
      for (int32_t x = 0; x < 9; ++x) {
        const bool inside = dc.Clip()->Contains({x, y});
        const Surface& want = inside ? *unclipped : *base;
        ASSERT_EQ(clipped->Row(y)[x], want.Row(y)[x])
            << op.name << " at " << x << "," << y << (inside ? " inside" : " outside");
      }

    // An empty clip region must block everything; treating it like no clip at all would draw the
    // full result here.
    auto nothing = Clone(*base);
    Dc empty_clip(nothing.get());
    empty_clip.IntersectClipRect({0, 0, 0, 0});
    op.run(empty_clip, *nothing);
    EXPECT_EQ(Dump(*nothing), Dump(*base)) << op.name;
  }
}

// --- fuzz: huge, negative and degenerate input against a per-pixel model ---

__extension__ typedef unsigned __int128 U128;

// What destination pixel (x, y) of a stretched copy shows, from first
// principles, or -1 when the copy leaves it alone.
int ModelPixel(int64_t x, int64_t y, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
               const Surface& src, int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return -1;
  // An axis is mirrored when exactly one of its two extents is negative. The flag any spans both
  // axes: one mirrored axis makes negative spans on the other include their origin as well.
  const bool mx = (dw < 0) != (sw < 0), my = (dh < 0) != (sh < 0);
  const bool any = mx || my;
  // Turns origin and extent into a half-open range. Origin 2 with extent -2 gives 1 to 2 if
  // something is mirrored, otherwise 0 to 1. The 64-bit type matters, as INT32_MIN + INT32_MIN
  // does not fit in 32 bits.
  auto span = [&](int64_t o, int64_t e, int64_t* lo, int64_t* hi) {
    if (e > 0) {
      *lo = o, *hi = o + e;
    } else if (any) {
      *lo = o + e + 1, *hi = o + 1;
    } else {
      *lo = o + e, *hi = o;
    }
  };
  auto sample = [&](int64_t d, int32_t o, int32_t e, int32_t so, int32_t se, bool mirrored,
                    int64_t* s) {
    int64_t dlo, dhi, slo, shi;
    span(o, e, &dlo, &dhi);
    span(so, se, &slo, &shi);
    if (d < dlo || d >= dhi) return false;
    // Mirroring reverses the destination step, not the source position found from it. The two
    // differ when a centre falls on a pixel boundary: shrinking 4 pixels to 1 reads source pixel 2
    // mirrored or not, whereas reversing the source position would read 1.
    const int64_t k = mirrored ? dhi - 1 - d : d - dlo;
    // Centre of destination pixel k, in source pixels: (k + 0.5) * S / D.
    const U128 num = U128(2 * k + 1) * U128(shi - slo);
    *s = slo + int64_t(num / U128(2 * (dhi - dlo)));
    return true;
  };
  int64_t px, py;
  if (!sample(x, dx, dw, sx, sw, mx, &px) || !sample(y, dy, dh, sy, sh, my, &py)) return -1;
  if (px < 0 || py < 0 || px >= src.Width() || py >= src.Height()) return -1;
  return src.Row(int32_t(py))[px];
}

// A third of the draws are small values from -9 to 9, which often hit the surface; the others come
// from the table of limits and powers of two, where sums and products overflow.
int32_t Nasty(std::mt19937& rng) {
  static const int32_t values[] = {
      INT32_MIN, INT32_MIN + 1, -(1 << 30), -1000,         -7,       -3, -2, -1, 0, 1, 2, 3, 5, 7,
      8,         1000,          1 << 30,    INT32_MAX - 1, INT32_MAX};
  if (rng() % 3 == 0) return int32_t(rng() % 19) - 9;
  return values[rng() % std::size(values)];
}

// Stretched copies, and the same geometry painted from a top-down index
// image holding the source's values (as palette indices below 236).
TEST(Fuzz, StretchesMatchThePerPixelModelAndStayInBounds) {
  std::mt19937 rng(424242);
  auto src = Random(7, 5, rng);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) src->Row(y)[x] = uint8_t(src->Row(y)[x] % 236);
  const IndexImage img = ImageFromTopRows(Dump(*src), false, IndexImage::Table::PaletteIndices);
  for (int iter = 0; iter < 3000; ++iter) {
    // Declarators are evaluated left to right, so a seed gives the same geometry with every
    // compiler; as arguments of one call the draws could happen in any order.
    const int32_t dx = Nasty(rng), dy = Nasty(rng), dw = Nasty(rng), dh = Nasty(rng);
    const int32_t sx = Nasty(rng), sy = Nasty(rng), sw = Nasty(rng), sh = Nasty(rng);
    // 0xEE is 238, above every source value after the reduction to 0..235, so a wrongly copied
    // pixel can't pass for an untouched one.
    auto dst = Filled(6, 8, 0xEE);
    Dc dc(dst.get());
    // Four iterations cover each pairing: copy, clipped copy, paint, clipped paint.
    const bool clipped = iter % 2 == 1;
    const bool paint = iter % 4 >= 2;
    if (clipped) dc.ExcludeClipRect({2, 3, 4, 5});
    if (paint)
      (void)dc.PaintIndexImage(dx, dy, dw, dh, img, sx, sy, sw, sh);
    else
      ASSERT_TRUE(dc.StretchFrom(dx, dy, dw, dh, *src, sx, sy, sw, sh));
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 6; ++x) {
        int want = ModelPixel(x, y, dx, dy, dw, dh, *src, sx, sy, sw, sh);
        // Painting sends palette indices through the animated range, so the model's source value
        // needs the same offset; plain copies transfer it unchanged.
        if (want >= 0 && paint) want += kFirstAnimatedIndex;
        if (want < 0 || (clipped && x >= 2 && x < 4 && y >= 3 && y < 5)) want = 0xEE;
        ASSERT_EQ(dst->Row(y)[x], want)
            << "iter " << iter << (paint ? " paint " : " copy ") << dx << "," << dy << " " << dw
            << "x" << dh << " from " << sx << "," << sy << " " << sw << "x" << sh << " at " << x
            << "," << y;
      }
  }
}

TEST(Fuzz, OtherOperationsSurviveHugeInput) {
  std::mt19937 rng(777);
  // The surface carries over from one iteration to the next and also serves as the source of the
  // copies. Its contents have no expected value; the checks cover only results that hold for any
  // pixels.
  auto dst = Numbered(6, 5);
  const IndexImage& img = TestImage();
  for (int iter = 0; iter < 3000; ++iter) {
    Dc dc(dst.get());
    if (iter % 3 == 0) dc.IntersectClipRect({Nasty(rng), Nasty(rng), Nasty(rng), Nasty(rng)});
    switch (iter % 6) {
      case 0:
        (void)dc.CopyFrom(Nasty(rng), Nasty(rng), Nasty(rng), Nasty(rng), *dst, Nasty(rng),
                          Nasty(rng), CopyOp(rng() % 5));
        break;
      case 1:
        (void)dc.StretchFrom(Nasty(rng), Nasty(rng), Nasty(rng), Nasty(rng), *dst, Nasty(rng),
                             Nasty(rng), Nasty(rng), Nasty(rng), CopyOp(rng() % 5));
        break;
      case 2: {
        const int32_t dx = Nasty(rng), dy = Nasty(rng), dw = Nasty(rng), dh = Nasty(rng);
        const int32_t rows =
            dc.PaintIndexImage(dx, dy, dw, dh, img, Nasty(rng), Nasty(rng), Nasty(rng), Nasty(rng));
        ASSERT_GE(rows, 0);
        break;
      }
      case 3:
        dc.PatternBlt(Nasty(rng), Nasty(rng), Nasty(rng), Nasty(rng), PatternOp(rng() % 5));
        break;
      case 4:
        dc.InvertRect({Nasty(rng), Nasty(rng), Nasty(rng), Nasty(rng)});
        break;
      case 5: {
        const int32_t x = Nasty(rng), y = Nasty(rng);
        dc.SetPixel(x, y, kWhiteColour);
        const Colour c = dc.GetPixel(x, y);
        const bool on =
            x >= 0 && y >= 0 && x < 6 && y < 5 && (!dc.Clip() || dc.Clip()->Contains({x, y}));
        // A pixel just written must read back as a colour exactly when it lies on the surface and
        // inside the clip, if there is one.
        ASSERT_EQ(c == kInvalidColour, !on) << x << "," << y;
        break;
      }
    }
  }
}

}  // namespace
}  // namespace morva::gfx
