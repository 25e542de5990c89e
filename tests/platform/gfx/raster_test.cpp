/*
 * Draws through a Dc onto a small palette surface and judges the bytes left in it. A Canvas joins
 * surface and context; a test sets pen, brush, mix or fill mode, draws, then compares Picture with
 * a picture written out by Rows. Long clipped lines are held against an integer model instead, and
 * a Bezier against densely sampled points. Pen, mix and current position stay in the Dc from one
 * call to the next, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/dc.h"

namespace morva::gfx {
namespace {

constexpr uint8_t kPen = kWhiteIndex;  // what kWhiteColour resolves to
constexpr Colour kBrushColour = PaletteIndexColour(0);
// Must differ from 0 and from kPen, because Picture tells background, pen and brush apart by value
// alone.
constexpr uint8_t kBrush = DeviceIndexOfEntry(0);

// The surface is declared before the context because members are initialised in that order and the
// Dc is built from surface.get().
struct Canvas {
  explicit Canvas(int w = 8, int h = 8) : surface(Surface::Create(w, h)), dc(surface.get()) {
    dc.SetPen(Pen::Solid(0, kWhiteColour));
    dc.SetBrush(Brush::Solid(kBrushColour));
  }
  uint8_t At(int x, int y) const { return surface->Row(y)[x]; }
  // '.' background, '#' pen, 'o' brush.
  std::string Picture() const {
    std::string out;
    for (int y = 0; y < surface->Height(); ++y) {
      for (int x = 0; x < surface->Width(); ++x) {
        const uint8_t v = At(x, y);
        out += v == 0 ? '.' : v == kPen ? '#' : v == kBrush ? 'o' : '?';
      }
      out += '\n';
    }
    return out;
  }
  std::unique_ptr<Surface> surface;
  Dc dc;
};

std::string Rows(std::initializer_list<const char*> rows) {
  std::string out;
  for (const char* r : rows) (out += r) += '\n';
  return out;
}

// ---- one-pixel lines ----

struct LineCase {
  Point from, to;
  std::string picture;
};

TEST(RasterLineTest, PixelsOfEveryOctantWithTies) {
  // Pairs run one segment both ways to show that a tie is settled by position, not direction. From
  // (0,0) to (4,2) the ideal y at x = 1 is 0.5 and row 0 is lit; coming back, x = 1 gets row 0
  // again. What changes is the unlit end: (4,2) first, then (0,0).
  const LineCase cases[] = {
      // Halves go to the upper pixel, whichever way the line runs.
      {{0, 0}, {4, 2}, Rows({"##......", "..##....", "........"})},
      {{4, 2}, {0, 0}, Rows({".#......", "..##....", "....#..."})},
      {{0, 2}, {4, 0}, Rows({"...#....", ".##.....", "#......."})},
      {{4, 0}, {0, 2}, Rows({"...##...", ".##.....", "........"})},
      // ...and to the left pixel for steep lines.
      {{0, 0}, {2, 4}, Rows({"#.......", "#.......", ".#......", ".#......", "........"})},
      {{2, 4}, {0, 0}, Rows({"........", "#.......", ".#......", ".#......", "..#....."})},
      {{2, 0}, {0, 4}, Rows({"..#.....", ".#......", ".#......", "#.......", "........"})},
      {{0, 4}, {2, 0}, Rows({"........", ".#......", ".#......", "#.......", "#......."})},
      // Diagonals, horizontals, verticals: the end point is never lit.
      {{1, 1}, {4, 4}, Rows({"........", ".#......", "..#.....", "...#....", "........"})},
      {{4, 1}, {1, 4}, Rows({"........", "....#...", "...#....", "..#.....", "........"})},
      {{5, 0}, {1, 0}, Rows({"..####.."})},
      {{1, 0}, {1, 3}, Rows({".#......", ".#......", ".#......", "........"})},
      {{0, 0}, {7, 3}, Rows({"##......", "..##....", "....##..", "......#."})},
  };
  for (const LineCase& c : cases) {
    Canvas cv(8, int(std::count(c.picture.begin(), c.picture.end(), '\n')));
    cv.dc.MoveTo(c.from);
    cv.dc.LineTo(c.to);
    EXPECT_EQ(cv.Picture(), c.picture) << c.from.x << "," << c.from.y << " -> " << c.to.x << ","
                                       << c.to.y;
    EXPECT_EQ(cv.dc.CurrentPosition(), c.to);
  }
}

// 64 bits are too few here: differences reach about 2^32, and twice the product of two such values
// is about 2^65.
__extension__ typedef __int128 I128;

// Exact nearest pixel on the minor axis, halves toward the smaller coordinate.
bool OracleLit(Point a, Point b, int64_t x, int64_t y) {
  const I128 dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
  const I128 adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  const bool x_major = adx >= ady;
  // k counts steps from a along the longer axis in the direction of travel. k = 0 is the start
  // pixel and k = big the end point, which the next test shuts out together with zero-length
  // lines, where big is 0.
  const I128 k = x_major ? (x - a.x) * (dx < 0 ? -1 : 1) : (y - a.y) * (dy < 0 ? -1 : 1);
  const I128 big = x_major ? adx : ady;
  if (big == 0 || k < 0 || k >= big) return false;
  // Minor coordinate m is chosen iff |m - ideal| is smallest, ideal = a + d·k/big.
  const I128 m = x_major ? y : x;
  const I128 a_min = x_major ? a.y : a.x;
  const I128 d_min = x_major ? dy : dx;
  // 2·big·(m - ideal) = 2·big·(m - a) - 2·d·k
  auto err2 = [&](I128 v) { return 2 * big * (v - a_min) - 2 * d_min * k; };
  const auto e = err2(m);
  if (e > big || e < -big) return false;
  if (e == big) return false;          // the half below loses to the upper one
  return true;                          // e == -big: this is the upper of a tie
}

TEST(RasterLineTest, MatchesExactNearestPixelModelAndClipsExactly) {
  std::mt19937 rng(77);
  const int32_t spans[] = {6, 40, 100000, INT32_MAX};
  for (int iter = 0; iter < 600; ++iter) {
    const int32_t r = spans[iter % 4];
    std::uniform_int_distribution<int64_t> c(-int64_t(r) - 1, int64_t(r));
    // Centres the range near the middle of the 20×20 canvas. Span 6 gives coordinates from 3 to
    // 16, wholly inside; with INT32_MAX the added 10 can leave the int32 range, hence the 64-bit
    // draw and the clamp.
    auto coord = [&] { return int32_t(std::clamp<int64_t>(c(rng) + 10, INT32_MIN, INT32_MAX)); };
    const Point a{coord(), coord()}, b{coord(), coord()};
    Canvas cv(20, 20);
    cv.dc.MoveTo(a);
    cv.dc.LineTo(b);
    // The oracle looks at one pixel at a time and knows nothing of the canvas, so a clipped line
    // must light the very pixels the unclipped line would.
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x)
        ASSERT_EQ(cv.At(x, y) == kPen, OracleLit(a, b, x, y))
            << a.x << "," << a.y << " -> " << b.x << "," << b.y << " at " << x << "," << y;
  }
}

TEST(RasterLineTest, ZeroLengthAndNullPenDrawNothingButMove) {
  Canvas cv;
  cv.dc.MoveTo({3, 3});
  cv.dc.LineTo({3, 3});
  cv.dc.SetPen(Pen::NullPen());
  cv.dc.LineTo({6, 6});
  EXPECT_EQ(cv.dc.CurrentPosition(), (Point{6, 6}));
  cv.dc.SetPen(Pen::Solid(5, kWhiteColour));
  // The position is already (6,6), so this line has no length. Even a pen 5 wide leaves no dot
  // here, unlike a polygon with its corners on one point.
  cv.dc.LineTo({6, 6});
  EXPECT_EQ(cv.Picture(), Canvas().Picture());
  EXPECT_EQ(cv.surface->ChangeCount(), 0u);
  cv.dc.LineTo({0, 6});
  EXPECT_GT(cv.surface->ChangeCount(), 0u);
}

TEST(RasterLineTest, PolylineLeavesLastVertexUnlitAndNotInvertsOnce) {
  Canvas cv;
  const Point pts[] = {{0, 1}, {5, 1}, {5, 4}, {2, 4}};
  ASSERT_TRUE(cv.dc.Polyline(pts));
  EXPECT_EQ(cv.Picture(), Rows({"........", "######..", ".....#..", ".....#..", "...###..",
                                "........", "........", "........"}));
  EXPECT_EQ(cv.dc.CurrentPosition(), (Point{0, 0}));
  // Doubling back over itself: every pixel still inverts exactly once.
  Canvas n;
  // Not turns the 0 of a fresh surface into the pen value, so a pixel inverted once reads '#' and
  // one inverted twice is back to '.'.
  n.dc.SetMix(Mix::Not);
  // Pixels 3 to 6 of the top row lie on both the way out and the way back. The last vertex (2,1)
  // is lit after all, because the segment from (2,0) to (2,5) passes over it.
  const Point back[] = {{0, 0}, {7, 0}, {2, 0}, {2, 5}, {2, 1}};
  ASSERT_TRUE(n.dc.Polyline(back));
  EXPECT_EQ(n.Picture(), Rows({"########", "..#.....", "..#.....", "..#.....", "..#.....",
                               "..#.....", "........", "........"}));
  EXPECT_FALSE(n.dc.Polyline(std::span<const Point>(back, 1)));
  EXPECT_FALSE(n.dc.Polyline({}));
}

// ---- filled shapes ----

TEST(RasterShapeTest, PolygonFillRulesOnAStar) {
  const Point star[] = {{4, 0}, {7, 7}, {0, 3}, {8, 3}, {1, 7}};
  Canvas alt, wind;
  for (Canvas* c : {&alt, &wind}) c->dc.SetPen(Pen::NullPen());
  wind.dc.SetFillMode(FillMode::Winding);
  ASSERT_TRUE(alt.dc.Polygon(star));
  ASSERT_TRUE(wind.dc.Polygon(star));
  EXPECT_EQ(alt.At(4, 4), 0);  // the pentagon in the middle is crossed twice
  EXPECT_EQ(wind.At(4, 4), kBrush);
  EXPECT_EQ(alt.At(4, 1), kBrush);
  // An odd number of crossings means an odd winding number, which can't be zero, so the alternate
  // fill must be a subset of the winding fill.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if (alt.At(x, y) == kBrush) {
        EXPECT_EQ(wind.At(x, y), kBrush);
      }
}

TEST(RasterShapeTest, PolygonOutlineCoversEveryVertexAndFillStaysInside) {
  Canvas cv;
  const Point tri[] = {{1, 1}, {6, 1}, {1, 6}};
  ASSERT_TRUE(cv.dc.Polygon(tri));
  // The fill's right edge runs through the outline's pixel centres: no gap.
  EXPECT_EQ(cv.Picture(), Rows({"........", ".######.", ".#ooo#..", ".#oo#...", ".#o#....",
                                ".##.....", ".#......", "........"}));
  Canvas two;
  const Point seg[] = {{1, 1}, {5, 3}};
  // The polygon closes by running back from (5,3) to (1,1). Each pass leaves out its own end, so
  // together they light both, and on the tied columns 2 and 4 they pick the same pixels.
  ASSERT_TRUE(two.dc.Polygon(seg));  // outline only, both ends lit
  EXPECT_EQ(two.Picture(), Rows({"........", ".##.....", "...##...", ".....#..", "........",
                                 "........", "........", "........"}));
  EXPECT_FALSE(two.dc.Polygon(std::span<const Point>(seg, 1)));
}

// All corners on one point (Flow's first polygon): the outline lights that
// pixel under every mix, as a closed polygon covers its vertices; off the
// surface nothing is drawn.
TEST(RasterShapeTest, OutlineOfOnePointLightsItsPixel) {
  struct Case {
    Mix mix;
    int corners;
    Point at;
    bool lit;
  };
  for (const Case c : {Case{Mix::Copy, 3, {4, 2}, true}, Case{Mix::Copy, 2, {0, 0}, true},
                       Case{Mix::Not, 4, {7, 7}, true}, Case{Mix::Copy, 3, {8, 3}, false},
                       Case{Mix::Not, 3, {-1, 3}, false}}) {
    SCOPED_TRACE(::testing::Message() << c.at.x << "," << c.at.y << " corners " << c.corners);
    Canvas cv;
    cv.dc.SetMix(c.mix);
    const std::vector<Point> pts(size_t(c.corners), c.at);
    ASSERT_TRUE(cv.dc.Polygon(pts));
    int lit = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) lit += cv.At(x, y) != 0;
    // Under Not this also catches repeated inversion: the four coinciding corners at (7,7) must
    // flip the pixel once, since an even number of flips would return it to 0.
    EXPECT_EQ(lit, c.lit ? 1 : 0);
    if (c.lit) {
      EXPECT_NE(cv.At(c.at.x, c.at.y), 0);
    }
  }
}

TEST(RasterShapeTest, RectangleBorderAndNullPen) {
  Canvas cv;
  cv.dc.Rectangle({1, 1, 6, 5});
  EXPECT_EQ(cv.Picture(), Rows({"........", ".#####..", ".#ooo#..", ".#ooo#..", ".#####..",
                                "........", "........", "........"}));
  Canvas rev;
  rev.dc.Rectangle({6, 5, 1, 1});
  EXPECT_EQ(rev.Picture(), cv.Picture());
  Canvas null;
  null.dc.SetPen(Pen::NullPen());
  // Without a pen the box loses its last column and row: the brush fills columns 1 to 4 and rows 1
  // to 3.
  null.dc.Rectangle({1, 1, 6, 5});
  EXPECT_EQ(null.Picture(), Rows({"........", ".oooo...", ".oooo...", ".oooo...", "........",
                                  "........", "........", "........"}));
  Canvas thin;
  thin.dc.SetMix(Mix::Not);
  // Left and right border fall on the same column here, top and bottom on the same row in the next
  // call; a second inversion would wipe them out.
  thin.dc.Rectangle({2, 1, 3, 4});  // one column wide: inverted once
  thin.dc.Rectangle({4, 1, 7, 2});
  EXPECT_EQ(thin.Picture(), Rows({"........", "..#.###.", "..#.....", "..#.....", "........",
                                  "........", "........", "........"}));
  Canvas none;
  none.dc.Rectangle({3, 3, 3, 7});
  none.dc.SetBrush(Brush::Hollow());
  none.dc.SetPen(Pen::NullPen());
  none.dc.Rectangle({0, 0, 8, 8});
  EXPECT_EQ(none.Picture(), Canvas().Picture());
}

TEST(RasterShapeTest, SmallEllipses) {
  Canvas cv;
  cv.dc.Ellipse({0, 0, 6, 6});
  EXPECT_EQ(cv.Picture(), Rows({".####...", "#oooo#..", "#oooo#..", "#oooo#..", "#oooo#..",
                                ".####...", "........", "........"}));
  Canvas flat;
  flat.dc.Ellipse({1, 1, 8, 4});
  EXPECT_EQ(flat.Picture(), Rows({"........", "..#####.", ".#ooooo#", "..#####.", "........",
                                  "........", "........", "........"}));
  Canvas null;
  null.dc.SetPen(Pen::NullPen());
  null.dc.Ellipse({0, 0, 7, 7});  // the 6x6 ellipse, brush only
  EXPECT_EQ(null.Picture(), Rows({".oooo...", "oooooo..", "oooooo..", "oooooo..", "oooooo..",
                                  ".oooo...", "........", "........"}));
  EXPECT_EQ(null.dc.Clip(), std::nullopt);
  Canvas zero;
  zero.dc.Ellipse({2, 2, 2, 7});
  zero.dc.Ellipse({2, 5, 7, 5});
  EXPECT_EQ(zero.Picture(), Canvas().Picture());
}

// ---- wide pens ----

TEST(RasterWidePenTest, CentringOfWidths) {
  struct Case {
    int width;
    int first_row, last_row;  // rows a horizontal line at y = 8 covers
  };
  // A stroke covers width/2 pixels before the centre line and (width - 1)/2 after it, in integer
  // division. Width 4 at y = 8 reaches 2 up and 1 down, rows 6 to 9; the extra pixel of an even
  // width falls above or to the left.
  const Case cases[] = {{2, 7, 8}, {3, 7, 9}, {4, 6, 9}, {5, 6, 10}};
  for (const Case& c : cases) {
    Canvas h(20, 20);
    h.dc.SetPen(Pen::Solid(c.width, kWhiteColour));
    h.dc.MoveTo({3, 8});
    h.dc.LineTo({15, 8});
    Canvas v(20, 20);
    v.dc.SetPen(Pen::Solid(c.width, kWhiteColour));
    v.dc.MoveTo({8, 3});
    v.dc.LineTo({8, 15});
    for (int k = 0; k < 20; ++k) {
      const bool in = k >= c.first_row && k <= c.last_row;
      EXPECT_EQ(h.At(9, k) == kPen, in) << "width " << c.width << " row " << k;
      EXPECT_EQ(v.At(k, 9) == kPen, in) << "width " << c.width << " column " << k;
    }
    // Round caps reach half the width past both ends, on the centre line.
    const int reach_before = c.width / 2, reach_after = (c.width - 1) / 2;
    EXPECT_EQ(h.At(3 - reach_before, 8), kPen) << c.width;
    EXPECT_EQ(h.At(2 - reach_before, 8), 0) << c.width;
    EXPECT_EQ(h.At(15 + reach_after, 8), kPen) << c.width;
    EXPECT_EQ(h.At(16 + reach_after, 8), 0) << c.width;
  }
}

TEST(RasterWidePenTest, DotsAndFrames) {
  Canvas dot(9, 9);
  dot.dc.SetPen(Pen::Solid(5, kWhiteColour));
  const Point p[] = {{4, 4}, {4, 4}, {4, 4}};
  ASSERT_TRUE(dot.dc.Polygon(p));
  EXPECT_EQ(dot.Picture(), Rows({".........", ".........", "...###...", "..#####..", "..#####..",
                                 "..#####..", "...###...", ".........", "........."}));
  // A 3-pixel frame straddles the box edge; the brush never lies under it.
  Canvas frame(10, 10);
  frame.dc.SetPen(Pen::Solid(3, kWhiteColour));
  // The border's centre lines are columns 2 and 8. A width of 3 covers 1 to 3 and 7 to 9, which
  // leaves the brush columns 4 to 6.
  frame.dc.Rectangle({2, 2, 9, 9});
  EXPECT_EQ(frame.Picture(), Rows({"..........", ".#########", ".#########", ".#########",
                                   ".###ooo###", ".###ooo###", ".###ooo###", ".#########",
                                   ".#########", ".#########"}));
  // Width 5 joins are round: the outermost corner pixel stays clear.
  Canvas round(14, 14);
  round.dc.SetPen(Pen::Solid(5, kWhiteColour));
  round.dc.SetBrush(Brush::Hollow());
  // Centre lines at 3 and 9 with a width of 5 cover 1 to 5 and 7 to 11, so the single pixel (6,6)
  // stays open in the middle.
  round.dc.Rectangle({3, 3, 10, 10});
  EXPECT_EQ(round.At(1, 1), 0);
  EXPECT_EQ(round.At(2, 1), kPen);
  EXPECT_EQ(round.At(1, 2), kPen);
  EXPECT_EQ(round.At(11, 11), 0);
  EXPECT_EQ(round.At(10, 11), kPen);
  EXPECT_EQ(round.At(6, 6), 0);
  EXPECT_EQ(round.At(6, 5), kPen);
}

// ---- curves ----

TEST(RasterBezierTest, CountsEndpointsAndPosition) {
  Canvas cv(16, 16);
  cv.dc.MoveTo({9, 9});
  const Point curve[] = {{1, 14}, {1, 1}, {14, 1}, {14, 14}};
  EXPECT_FALSE(cv.dc.PolyBezier(std::span<const Point>(curve, 3)));
  EXPECT_FALSE(cv.dc.PolyBezier(std::span<const Point>(curve, 2)));
  EXPECT_FALSE(cv.dc.PolyBezier({}));
  ASSERT_TRUE(cv.dc.PolyBezier(curve));
  EXPECT_EQ(cv.dc.CurrentPosition(), (Point{9, 9}));
  EXPECT_EQ(cv.At(1, 14), kPen);
  EXPECT_EQ(cv.At(14, 14), 0);  // a polyline's last vertex
  EXPECT_EQ(cv.At(14, 13), kPen);
  EXPECT_EQ(cv.At(7, 4), kPen);  // the apex at t = 1/2 is (7.5, 4.25)
  // Every lit pixel lies near the true curve and the curve has no gaps.
  std::vector<std::pair<double, double>> samples;
  // Cubic weights applied to x values 1, 1, 14, 14 and y values 14, 1, 1, 14. The samples lie far
  // closer together than the one-pixel tolerance used below.
  for (int i = 0; i <= 2000; ++i) {
    const double t = i / 2000.0, u = 1 - t;
    samples.push_back({u * u * u * 1 + 3 * u * u * t * 1 + 3 * u * t * t * 14 + t * t * t * 14,
                       u * u * u * 14 + 3 * u * u * t * 1 + 3 * u * t * t * 1 + t * t * t * 14});
  }
  // One direction of the comparison: a lit pixel must have a sample within distance d. The later
  // loop goes the other way and asks for a lit pixel next to a sample, which finds gaps.
  auto near = [&](double x, double y, double d) {
    for (auto [sx, sy] : samples)
      if ((sx - x) * (sx - x) + (sy - y) * (sy - y) <= d * d) return true;
    return false;
  };
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if (cv.At(x, y) == kPen) {
        EXPECT_TRUE(near(x, y, 1.0)) << x << "," << y;
      }
  for (auto [sx, sy] : samples) {
    bool lit = false;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (cv.At(x, y) == kPen && std::abs(x - sx) <= 1.0 && std::abs(y - sy) <= 1.0) lit = true;
    // Samples with both coordinates at 13.5 or more are let off, since the end pixel (14,14) stays
    // dark.
    if (sx < 13.5 || sy < 13.5) {
      EXPECT_TRUE(lit) << sx << "," << sy;
    }
  }
  // A straight curve is its chord.
  Canvas line(16, 4), chord(16, 4);
  const Point straight[] = {{0, 1}, {5, 1}, {10, 1}, {15, 1}};
  ASSERT_TRUE(line.dc.PolyBezier(straight));
  chord.dc.MoveTo({0, 1});
  chord.dc.LineTo({15, 1});
  EXPECT_EQ(line.Picture(), chord.Picture());
}

// ---- fills ----

TEST(RasterFillTest, FillRectAndRegionIgnoreMixAndPen) {
  Canvas cv;
  cv.dc.SetMix(Mix::Not);
  cv.dc.SetPen(Pen::NullPen());
  // The reversed corners give columns 2 to 5 and rows 1 to 4. The null pen doesn't cost a column
  // and a row here as it does for Rectangle.
  cv.dc.FillRect({6, 5, 2, 1}, Brush::Solid(kWhiteColour));
  cv.dc.FillRect({0, 0, 8, 8}, Brush::Hollow());
  const Region r = Region::Combine(Region::FromRect({0, 6, 3, 8}), Region::FromRect({5, 7, 8, 8}),
                                   Region::Op::Or);
  // The 'o' pixels show that the mix is ignored: on a zero background Not would give '#', the same
  // as the white fill above.
  cv.dc.FillRegion(r, Brush::Solid(kBrushColour));
  EXPECT_EQ(cv.Picture(), Rows({"........", "..####..", "..####..", "..####..", "..####..",
                                "........", "ooo.....", "ooo..ooo"}));
}

}  // namespace
}  // namespace morva::gfx
