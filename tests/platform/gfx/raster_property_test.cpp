// Properties of the rasteriser over seeded random input.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/gfx/dc.h"

namespace morva::gfx {
namespace {

// Fills row by row through Row, so it assumes nothing about how rows follow each other in memory.
std::unique_ptr<Surface> Blank(int w, int h, uint8_t fill) {
  auto s = Surface::Create(w, h);
  for (int y = 0; y < h; ++y) std::memset(s->Row(y), fill, size_t(w));
  return s;
}

// The bounds come from a alone, so b must be at least as large; the callers here compare surfaces
// of equal size.
bool SamePixels(const Surface& a, const Surface& b) {
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.Row(y), b.Row(y), size_t(a.Width())) != 0) return false;
  return true;
}

// Random primitives over a coordinate range, so the same draw can be
// repeated on several surfaces.
struct Shape {
  // kKinds must stay last: it is the number of kinds, and Random uses it as the modulus.
  enum Kind { Line, Polyline, Polygon, Bezier, Rectangle, Ellipse, FillRect, FillRegion, kKinds };
  Kind kind;
  std::vector<Point> points;
  Rect rect;
  Pen pen;
  bool hollow;
  FillMode mode;

  static Shape Random(std::mt19937& rng, int64_t lo, int64_t hi) {
    std::uniform_int_distribution<int64_t> c(lo, hi);
    // Values are drawn in 64 bits and then clamped, so a range wider than int32_t often hits the
    // limits. For -2^32 to 2^32 about half of all coordinates become INT32_MIN or INT32_MAX.
    auto coord = [&] { return int32_t(std::clamp<int64_t>(c(rng), INT32_MIN, INT32_MAX)); };
    Shape s;
    s.kind = Kind(rng() % kKinds);
    // A Bezier gets 1, 4 or 7 points, a start plus three for each curve. Other kinds get 0 to 8,
    // so calls with too few points are covered too.
    const int n = s.kind == Bezier ? 1 + 3 * int(rng() % 3) : int(rng() % 9);
    for (int i = 0; i < n; ++i) s.points.push_back({coord(), coord()});
    // Repeated vertices and zero-length edges are worth hitting.
    if (n > 2 && rng() % 4 == 0) s.points[1] = s.points[0];
    // The corners are not sorted, so empty and inverted rectangles occur as well.
    s.rect = {coord(), coord(), coord(), coord()};
    const int32_t widths[] = {0, 1, 2, 3, 4, 5, 8};
    s.pen = rng() % 8 == 0 ? Pen::NullPen() : Pen::Solid(widths[rng() % 7], kWhiteColour);
    s.hollow = rng() % 5 == 0;
    s.mode = rng() % 2 ? FillMode::Alternate : FillMode::Winding;
    return s;
  }

  // Sets pen, brush and fill mode itself but leaves mix and clip to the caller, so one shape can
  // be drawn under different mixes and clips and then compared.
  void Draw(Dc& dc) const {
    dc.SetPen(pen);
    dc.SetBrush(hollow ? Brush::Hollow() : Brush::Solid(kWhiteColour));
    dc.SetFillMode(mode);
    switch (kind) {
      case Line:
        if (points.size() >= 2) {
          dc.MoveTo(points[0]);
          dc.LineTo(points[1]);
        }
        break;
      case Polyline:
        (void)dc.Polyline(points);
        break;
      case Polygon:
        (void)dc.Polygon(points);
        break;
      case Bezier:
        (void)dc.PolyBezier(points);
        break;
      case Rectangle:
        dc.Rectangle(rect);
        break;
      case Ellipse:
        dc.Ellipse(rect);
        break;
      case FillRect:
        dc.FillRect(rect, dc.CurrentBrush());
        break;
      case FillRegion: {
        // Rectangles only: a huge polygon's region takes 2^17 bands to build.
        Region r = Region::FromRect(rect);
        // Xor of two overlapping rectangles cuts out their common part, which gives regions with
        // several bands or a hole.
        if (points.size() >= 2)
          r = Region::Combine(r, Region::FromRect({points[0].x, points[0].y, points[1].x, points[1].y}),
                              Region::Op::Xor);
        dc.FillRegion(r, dc.CurrentBrush());
        break;
      }
      case kKinds:
        break;
    }
  }
};

// Joins three random rectangles and cuts out a fourth, so the clip may have several parts, a hole,
// or nothing in it. Coordinates reach 4 beyond the surface on each side.
Region RandomClip(std::mt19937& rng, int size) {
  std::uniform_int_distribution<int> c(-4, size + 4);
  Region clip;
  for (int i = 0; i < 3; ++i)
    clip = Region::Combine(clip, Region::FromRect({c(rng), c(rng), c(rng), c(rng)}), Region::Op::Or);
  return Region::Combine(clip, Region::FromRect({c(rng), c(rng), c(rng), c(rng)}),
                         Region::Op::Diff);
}

TEST(RasterPropertyTest, PolygonsSharingAnEdgeTileWithoutOverlapOrHole) {
  std::mt19937 rng(5);
  constexpr int N = 40;
  std::uniform_int_distribution<int> c(0, N);
  for (int iter = 0; iter < 300; ++iter) {
    // A random, possibly self-crossing path cuts the square in two.
    const int top = c(rng), bottom = c(rng);
    std::vector<Point> path = {{top, 0}};
    const int inner = int(rng() % 6);
    for (int i = 0; i < inner; ++i) path.push_back({c(rng), c(rng)});
    path.push_back({bottom, N});
    std::vector<Point> left = {{0, 0}};
    left.insert(left.end(), path.begin(), path.end());
    left.push_back({0, N});
    std::vector<Point> right = {{N, 0}, {N, N}};
    // The right polygon walks the shared path backwards, so each shared edge is also tested with
    // its end points swapped; rounding that depended on direction would leave gaps or overlaps.
    right.insert(right.end(), path.rbegin(), path.rend());
    // Alternate is required because the path may cross itself. It counts crossings as odd or even,
    // so a loop of the path belongs to exactly one side, whereas under Winding both polygons could
    // claim it.
    const Region a = Region::FromPolygon(left, FillMode::Alternate);
    const Region b = Region::FromPolygon(right, FillMode::Alternate);
    ASSERT_TRUE(Region::Combine(a, b, Region::Op::And).IsEmpty()) << iter;
    ASSERT_EQ(Region::Combine(a, b, Region::Op::Or), Region::FromRect({0, 0, N, N})) << iter;
  }
}

TEST(RasterPropertyTest, FilledPolygonIsItsRegion) {
  std::mt19937 rng(6);
  for (int iter = 0; iter < 300; ++iter) {
    // Points reach 5 pixels beyond the 32 × 32 surface, so clipping at its edges is covered.
    std::uniform_int_distribution<int> c(-5, 37);
    std::vector<Point> pts(3 + rng() % 8);
    for (Point& p : pts) p = {c(rng), c(rng)};
    const FillMode mode = iter % 2 ? FillMode::Winding : FillMode::Alternate;
    auto s = Blank(32, 32, 0);
    Dc dc(s.get());
    // An outline would colour pixels outside the region, so only the fill is drawn.
    dc.SetPen(Pen::NullPen());
    dc.SetBrush(Brush::Solid(kWhiteColour));
    dc.SetFillMode(mode);
    ASSERT_TRUE(dc.Polygon(pts));
    const Region r = Region::FromPolygon(pts, mode);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        ASSERT_EQ(s->Row(y)[x] == kWhiteIndex, r.Contains({x, y})) << iter << " " << x << "," << y;
  }
}

TEST(RasterPropertyTest, ClippedDrawingMatchesUnclippedInsideAndLeavesOutsideAlone) {
  std::mt19937 rng(7);
  constexpr int N = 40;
  // Not and Xor depend on the pixel already there, so a pixel drawn a different number of times
  // under the clip shows up as well as a missing one.
  const Mix mixes[] = {Mix::Copy, Mix::Not, Mix::Xor};
  for (int iter = 0; iter < 1500; ++iter) {
    const Shape shape = Shape::Random(rng, -10, N + 10);
    const Region clip = RandomClip(rng, N);
    const Mix mix = mixes[iter % 3];
    auto free_s = Blank(N, N, 77);
    auto clip_s = Blank(N, N, 77);
    Dc free_dc(free_s.get()), clip_dc(clip_s.get());
    free_dc.SetMix(mix);
    clip_dc.SetMix(mix);
    clip_dc.SelectClip(&clip);
    shape.Draw(free_dc);
    shape.Draw(clip_dc);
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        // Inside the clip the unclipped drawing is the reference; outside, the background value 77
        // must survive.
        const uint8_t want = clip.Contains({x, y}) ? free_s->Row(y)[x] : 77;
        ASSERT_EQ(clip_s->Row(y)[x], want) << "iter " << iter << " kind " << shape.kind << " at "
                                           << x << "," << y;
      }
  }
}

// Starts from index 0, where one Not or one Xor with white gives the same result as a white Copy.
// A pixel touched twice, for instance where outline meets fill or two segments join, would return
// to 0 and differ.
TEST(RasterPropertyTest, InvertingMixesTouchEveryPixelOfAShapeExactlyOnce) {
  std::mt19937 rng(8);
  constexpr int N = 32;
  for (int iter = 0; iter < 1500; ++iter) {
    const Shape shape = Shape::Random(rng, -6, N + 6);
    auto copy_s = Blank(N, N, 0);
    auto not_s = Blank(N, N, 0);
    auto xor_s = Blank(N, N, 0);
    Dc copy_dc(copy_s.get()), not_dc(not_s.get()), xor_dc(xor_s.get());
    not_dc.SetMix(Mix::Not);
    xor_dc.SetMix(Mix::Xor);
    shape.Draw(copy_dc);  // pen and brush are both white: the union of both
    shape.Draw(not_dc);
    shape.Draw(xor_dc);
    // Plain fills ignore the mix mode.
    if (shape.kind == Shape::FillRect || shape.kind == Shape::FillRegion) continue;
    ASSERT_TRUE(SamePixels(*copy_s, *not_s)) << "iter " << iter << " kind " << shape.kind;
    ASSERT_TRUE(SamePixels(*copy_s, *xor_s)) << "iter " << iter << " kind " << shape.kind;
    // A second inverting draw must undo the first, which also requires both draws to touch the
    // same pixels.
    shape.Draw(not_dc);
    ASSERT_TRUE(SamePixels(*not_s, *Blank(N, N, 0))) << iter;
  }
}

TEST(RasterPropertyTest, FuzzHugeNegativeAndDegenerateInput) {
  std::mt19937 rng(9);
  constexpr int N = 24;
  // The ranges go from shapes around the surface to coordinates far beyond it; the last exceeds
  // int32_t and relies on the clamp in Random.
  const int64_t ranges[] = {16, 1 << 16, 1 << 30, int64_t(1) << 32};
  for (int iter = 0; iter < 1200; ++iter) {
    const int64_t r = ranges[iter % 4];
    Shape shape = Shape::Random(rng, -r, r);
    // Replaces the pen with a width from 0 to 99 two times in three, and otherwise with the
    // largest possible width.
    if (iter % 7 == 0) shape.pen = Pen::Solid(int32_t(rng() % 3 ? rng() % 100 : INT32_MAX), kWhiteColour);
    // Widths from 0 down to -4. This comes second, so it wins when both conditions hold.
    if (iter % 11 == 0) shape.pen = Pen::Solid(-int32_t(rng() % 5), kWhiteColour);
    const Region clip = RandomClip(rng, N);
    auto s = Blank(N, N, 77);
    Dc dc(s.get());
    dc.SetMix(Mix(iter % 3));
    dc.SelectClip(&clip);
    shape.Draw(dc);
    // There is no reference picture for such input, so the check is that drawing finishes and
    // nothing outside the clip changes.
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x)
        if (!clip.Contains({x, y})) {
          ASSERT_EQ(s->Row(y)[x], 77) << iter;
        }
    // Region builders and algebra on the same input; huge shapes make up to
    // 2^17 bands each, so only a few rounds.
    if (iter % 100 != 0) continue;
    // The points are used whatever the shape's kind, so the builder may get an empty list or fewer
    // than three points.
    Region a = Region::FromPolygon(shape.points, shape.mode);
    const Region b = Region::FromEllipse(shape.rect);
    // The offsets can be any 32-bit value, far larger than the surface and of either sign.
    a.Offset(int32_t(rng()), int32_t(rng()));
    const Region c = Region::Combine(a, b, Region::Op(iter % 5));
    (void)c.Bounds();
  }
}

}  // namespace
}  // namespace morva::gfx
