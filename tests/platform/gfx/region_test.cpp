/*
 * Checks the set arithmetic of Region against brute force on a 24×24 grid of booleans, and its
 * limits with cases worked out by hand. RandomRegion builds the inputs, ToGrid reads a region's
 * spans back into a grid, and the same operator applied pixel by pixel gives the expected result.
 * ExpectCanonical checks how the bands are stored, apart from the pixels they cover. Rectangles
 * are half-open: left and top are inside, right and bottom outside.
 */
#include "platform/gfx/region.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <random>
#include <vector>

namespace morva::gfx {
namespace {

constexpr int kN = 24;
using Grid = std::array<std::array<bool, kN>, kN>;

Grid ToGrid(const Region& r) {
  Grid g{};
  r.ForEachSpan([&](int32_t y, int32_t x0, int32_t x1) {
    for (int32_t x = x0; x < x1; ++x) {
      // EXPECT doesn't stop the function, so the same condition guards the write below; a span
      // outside the grid fails the test without writing past the array.
      EXPECT_TRUE(y >= 0 && y < kN && x >= 0 && x < kN);
      if (y >= 0 && y < kN && x >= 0 && x < kN) g[size_t(y)][size_t(x)] = true;
    }
  });
  return g;
}

// Bands sorted, disjoint, non-empty, spans sorted and separated, and no two
// adjacent bands with the same spans.
void ExpectCanonical(const Region& r) {
  // A failed ASSERT returns from this helper alone; the calling test goes on.
  const auto& bands = r.Bands();
  for (size_t i = 0; i < bands.size(); ++i) {
    const auto& b = bands[i];
    ASSERT_LT(b.y0, b.y1);
    ASSERT_FALSE(b.spans.empty());
    for (size_t k = 0; k < b.spans.size(); ++k) {
      ASSERT_LT(b.spans[k].x0, b.spans[k].x1);
      if (k > 0) {
        // Strictly less, so spans that merely touch must have been joined: {0,4} and {4,8} have to
        // appear as {0,8}. Bands may touch, but then their spans must differ.
        ASSERT_LT(b.spans[k - 1].x1, b.spans[k].x0);
      }
    }
    if (i > 0) {
      ASSERT_LE(bands[i - 1].y1, b.y0);
      if (bands[i - 1].y1 == b.y0) {
        ASSERT_NE(bands[i - 1].spans, b.spans);
      }
    }
  }
}

Region RandomRegion(std::mt19937& rng) {
  std::uniform_int_distribution<int> c(0, kN);
  Region r;
  const int n = 1 + int(rng() % 4);
  for (int i = 0; i < n; ++i) {
    // The four numbers are independent, so reversed and empty rectangles can turn up too. An edge
    // may equal kN because right and bottom are exclusive.
    const Region piece = Region::FromRect({c(rng), c(rng), c(rng), c(rng)});
    r = Region::Combine(r, piece, (rng() & 1) ? Region::Op::Or : Region::Op::Xor);
  }
  return r;
}

TEST(RegionTest, CombineMatchesPixelModel) {
  std::mt19937 rng(1234);
  const Region::Op ops[] = {Region::Op::And, Region::Op::Or, Region::Op::Xor, Region::Op::Diff,
                            Region::Op::Copy};
  for (int iter = 0; iter < 400; ++iter) {
    const Region a = RandomRegion(rng);
    const Region b = RandomRegion(rng);
    const Grid ga = ToGrid(a), gb = ToGrid(b);
    for (Region::Op op : ops) {
      const Region c = Region::Combine(a, b, op);
      ExpectCanonical(c);
      const Grid gc = ToGrid(c);
      for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x) {
          const bool pa = ga[size_t(y)][size_t(x)], pb = gb[size_t(y)][size_t(x)];
          bool want = false;
          switch (op) {
            case Region::Op::And: want = pa && pb; break;
            case Region::Op::Or: want = pa || pb; break;
            case Region::Op::Xor: want = pa != pb; break;
            case Region::Op::Diff: want = pa && !pb; break;
            case Region::Op::Copy: want = pa; break;
          }
          ASSERT_EQ(gc[size_t(y)][size_t(x)], want) << iter << " " << x << "," << y;
          // Contains is held to the same expectation as ForEachSpan, so the two ways of reading a
          // region must agree.
          ASSERT_EQ(c.Contains({x, y}), want);
        }
    }
  }
}

TEST(RegionTest, EqualPixelSetsCompareEqualWhateverTheBuildOrder) {
  // Two halves joined side by side and on top of each other give one rect.
  const Region whole = Region::FromRect({2, 3, 10, 9});
  // Side by side, spans 2 to 6 and 6 to 10 must fuse into one; stacked, bands 3 to 5 and 5 to 9
  // must, because their spans are equal.
  const Region lr = Region::Combine(Region::FromRect({2, 3, 6, 9}), Region::FromRect({6, 3, 10, 9}),
                                    Region::Op::Or);
  const Region tb = Region::Combine(Region::FromRect({2, 3, 10, 5}), Region::FromRect({2, 5, 10, 9}),
                                    Region::Op::Or);
  EXPECT_EQ(lr, whole);
  EXPECT_EQ(tb, whole);
  EXPECT_EQ(whole.Bands().size(), 1u);
  EXPECT_FALSE(whole == Region::FromRect({2, 3, 10, 8}));
  EXPECT_TRUE(Region::Combine(whole, whole, Region::Op::Xor).IsEmpty());
  EXPECT_TRUE(Region::Combine(whole, whole, Region::Op::Diff).IsEmpty());
}

TEST(RegionTest, RectsAreNormalisedAndEmptyRectsEmpty) {
  EXPECT_EQ(Region::FromRect({10, 9, 2, 3}), Region::FromRect({2, 3, 10, 9}));
  EXPECT_TRUE(Region::FromRect({4, 4, 4, 9}).IsEmpty());
  EXPECT_TRUE(Region().IsEmpty());
  EXPECT_EQ(Region().Bounds(), Rect{});
  // Its width is 2^32 - 1, which doesn't fit an int32. INT32_MAX as an exclusive right edge leaves
  // that last column outside.
  const Rect huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  EXPECT_EQ(Region::FromRect(huge).Bounds(), huge);
  EXPECT_TRUE(Region::FromRect(huge).Contains({0, 0}));
  EXPECT_FALSE(Region::FromRect(huge).Contains({INT32_MAX, 0}));
}

TEST(RegionTest, BoundsAndContains) {
  const Region r = Region::Combine(Region::FromRect({1, 1, 4, 3}), Region::FromRect({6, 5, 9, 7}),
                                   Region::Op::Or);
  EXPECT_EQ(r.Bounds(), (Rect{1, 1, 9, 7}));
  EXPECT_TRUE(r.Contains({1, 1}));
  EXPECT_FALSE(r.Contains({4, 1}));  // right edge out
  EXPECT_FALSE(r.Contains({1, 3}));  // bottom edge out
  EXPECT_FALSE(r.Contains({5, 4}));
  EXPECT_TRUE(r.Contains({8, 6}));
}

TEST(RegionTest, FromRowSpansMergesOverlapsAndAdjacentRows) {
  // Row 3 joins {0,2}, {1,4}, {4,6} and {6,8} to {0,8}; row 4 gives {0,8} as well, so both form
  // one band from 3 to 5. Row 5 has just the empty {3,3} and vanishes, and row 7 stands alone.
  std::vector<std::pair<int32_t, Region::Span>> spans = {
      {4, {5, 8}}, {3, {0, 2}}, {3, {1, 4}}, {4, {0, 4}}, {5, {3, 3}}, {3, {4, 6}},
      {4, {4, 5}}, {7, {0, 1}}, {3, {6, 8}},
  };
  const Region r = Region::FromRowSpans(spans);
  ExpectCanonical(r);
  ASSERT_EQ(r.Bands().size(), 2u);
  EXPECT_EQ(r.Bands()[0].y0, 3);
  EXPECT_EQ(r.Bands()[0].y1, 5);
  EXPECT_EQ(r.Bands()[0].spans, (std::vector<Region::Span>{{0, 8}}));
  EXPECT_EQ(r.Bands()[1].y0, 7);
  EXPECT_TRUE(Region::FromRowSpans({}).IsEmpty());
}

TEST(RegionTest, OffsetMovesAndSaturatesAtTheCoordinateRange) {
  Region r = Region::FromRect({0, 0, 4, 2});
  r.Offset(3, -5);
  EXPECT_EQ(r, Region::FromRect({3, -5, 7, -3}));
  Region edge = Region::FromRect({INT32_MAX - 4, 0, INT32_MAX, 2});
  // The left edge moves by 2 while the right one is already at the limit, so the width shrinks
  // from 4 to 2. The next move pins both edges at INT32_MAX and nothing remains.
  edge.Offset(2, 0);
  EXPECT_EQ(edge, Region::FromRect({INT32_MAX - 2, 0, INT32_MAX, 2}));
  edge.Offset(INT32_MAX, 0);
  EXPECT_TRUE(edge.IsEmpty());
}

TEST(RegionTest, PolygonFillRules) {
  // A five-pointed star: the centre is inside under winding only.
  const Point star[] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
  const Region alt = Region::FromPolygon(star, FillMode::Alternate);
  const Region wind = Region::FromPolygon(star, FillMode::Winding);
  ExpectCanonical(alt);
  ExpectCanonical(wind);
  EXPECT_FALSE(alt.Contains({10, 11}));
  EXPECT_TRUE(wind.Contains({10, 11}));
  EXPECT_TRUE(alt.Contains({10, 4}));
  EXPECT_TRUE(Region::Combine(alt, wind, Region::Op::Diff).IsEmpty());
  // Square: left/top edges in, right/bottom out.
  const Point sq[] = {{1, 1}, {5, 1}, {5, 4}, {1, 4}};
  EXPECT_EQ(Region::FromPolygon(sq, FillMode::Alternate), Region::FromRect({1, 1, 5, 4}));
  const Point two[] = {{1, 1}, {5, 5}};
  EXPECT_TRUE(Region::FromPolygon(two, FillMode::Alternate).IsEmpty());
  EXPECT_TRUE(Region::FromPolygon({}, FillMode::Winding).IsEmpty());
}

TEST(RegionTest, EllipseIsSymmetricAndInsideItsBox) {
  for (int w = 1; w <= 9; ++w)
    for (int h = 1; h <= 9; ++h) {
      const Region e = Region::FromEllipse({2, 3, 2 + w, 3 + h});
      ExpectCanonical(e);
      // The ellipse covers one column and one row less than its box, so a side of 1 leaves
      // nothing.
      if (w == 1 || h == 1) {
        EXPECT_TRUE(e.IsEmpty());
        continue;
      }
      // The null-pen size: one smaller each way.
      const Rect b = e.Bounds();
      EXPECT_TRUE(b.left >= 2 && b.top >= 3 && b.right <= 1 + w && b.bottom <= 2 + h && !e.IsEmpty())
          << w << "x" << h;
      for (int y = 3; y < 2 + h; ++y)
        for (int x = 2; x < 1 + w; ++x) {
          // Columns run from 2 to w, so x mirrors to 2 + w - x; for w = 4, column 2 pairs with 4
          // and 3 with itself. Rows start one further down, hence 4 + h - y.
          EXPECT_EQ(e.Contains({x, y}), e.Contains({2 + w - x, y}))
              << w << "x" << h << " at " << x << "," << y;
          EXPECT_EQ(e.Contains({x, y}), e.Contains({x, 4 + h - y}));
        }
    }
  EXPECT_EQ(Region::FromEllipse({12, 11, 2, 3}), Region::FromEllipse({2, 3, 12, 11}));
}

TEST(RegionTest, HugeShapesStayBounded) {
  // Differences between these corners exceed an int32, and one band for each row would mean about
  // four billion bands.
  const Point tri[] = {{INT32_MIN, INT32_MIN}, {INT32_MAX, 0}, {0, INT32_MAX}};
  const Region r = Region::FromPolygon(tri, FillMode::Winding);
  ExpectCanonical(r);
  EXPECT_TRUE(r.Contains({0, 0}));
  const Region e = Region::FromEllipse({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
  EXPECT_TRUE(e.Contains({0, 0}));
  EXPECT_TRUE(e.Contains({1000, -1000}));
}

}  // namespace
}  // namespace morva::gfx
