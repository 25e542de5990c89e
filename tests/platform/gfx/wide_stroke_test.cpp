// Wide pens: the row-by-row union must be exactly the pixels of the general
// scan of every band plus every disc, for any path, width, clip and mix.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/gfx/dc.h"
#include "platform/gfx/draw_internal.h"

namespace morva::gfx {
namespace {

using internal::RowSpans;

// The tests pick a kind with rng() % kKinds, so kKinds must stay last: a new shape goes before it
// and needs its own case in RandomPath.
enum class PathKind { Scattered, Curve, Zigzag, Huge, kKinds };

// One pick in 41 gives 16380 to 16389, ten give 2 to 10, ten give 2 to 61 and the other twenty
// give 2 to 300. The result is never below 2.
int32_t RandomWidth(std::mt19937& rng) {
  // Small widths have the most rounding cases, large ones the most overlap;
  // a few straddle the largest width with a span table.
  const uint32_t pick = rng() % 41;
  if (pick == 0) return int32_t(16380 + rng() % 10);
  if (pick <= 10) return int32_t(2 + rng() % 9);
  if (pick <= 20) return int32_t(2 + rng() % 60);
  return int32_t(2 + rng() % 299);
}

// Paths around `box`: loose points, dense flattened curves (short segments,
// repeats), sharp back-and-forth turns, and coordinates far off the surface.
std::vector<Point> RandomPath(std::mt19937& rng, PathKind kind, const Rect& box) {
  const int32_t w = box.Width(), h = box.Height();
  // Gives a value from half a span before lo to half a span past its far end. For lo 0 and span 96
  // that is -48 to 143, so paths often leave the box. The span must be positive, or the modulo
  // divides by zero.
  auto around = [&](int32_t lo, int32_t span) {
    return lo - span / 2 + int32_t(rng() % uint32_t(2 * span));
  };
  std::vector<Point> pts;
  switch (kind) {
    case PathKind::Scattered: {
      const int n = 1 + int(rng() % 7);
      for (int i = 0; i < n; ++i) pts.push_back({around(box.left, w), around(box.top, h)});
      // Repeating a point puts a segment of zero length inside the path.
      if (n > 2 && rng() % 3 == 0) pts[2] = pts[1];
      break;
    }
    case PathKind::Curve: {
      double x[4], y[4];
      for (int k = 0; k < 4; ++k) {
        x[k] = around(box.left, w);
        y[k] = around(box.top, h);
      }
      // Gives 5 to 64 points on one cubic curve. After rounding, neighbours can fall on the same
      // pixel.
      const int n = 4 + int(rng() % 60);
      for (int i = 0; i <= n; ++i) {
        const double t = double(i) / n, s = 1 - t;
        const double bx = s * s * s * x[0] + 3 * s * s * t * x[1] + 3 * s * t * t * x[2] + t * t * t * x[3];
        const double by = s * s * s * y[0] + 3 * s * s * t * y[1] + 3 * s * t * t * y[2] + t * t * t * y[3];
        pts.push_back({int32_t(std::lround(bx)), int32_t(std::lround(by))});
      }
      break;
    }
    case PathKind::Zigzag: {
      Point p{around(box.left, w), around(box.top, h)};
      const int n = 2 + int(rng() % 12);
      const int step = 1 + int(rng() % 12);
      for (int i = 0; i < n; ++i) {
        pts.push_back(p);
        // With step 3 each coordinate moves by -3 to 3, so the path can turn straight back or stay
        // where it is.
        p.x += int32_t(rng() % uint32_t(2 * step + 1)) - step;
        p.y += int32_t(rng() % uint32_t(2 * step + 1)) - step;
      }
      break;
    }
    case PathKind::Huge: {
      const int32_t far = 1 << 30;
      pts.push_back({around(box.left, w), around(box.top, h)});
      // The modulus is 2^31, and the subtraction is done in 64 bits so that y can go negative,
      // from -2^30 to 2^30 - 1.
      pts.push_back({rng() % 2 ? far : -far, int32_t(int64_t(rng() % (2u * uint32_t(far))) - far)});
      pts.push_back({around(box.left, w), around(box.top, h)});
      break;
    }
    case PathKind::kKinds:
      break;
  }
  return pts;
}

// Width is 1 to 160 and height 1 to 120, so the rectangle is never empty, which RandomPath needs
// for its modulo.
Rect RandomLimits(std::mt19937& rng) {
  const int32_t l = int32_t(rng() % 40) - 20, t = int32_t(rng() % 40) - 20;
  return {l, t, l + 1 + int32_t(rng() % 160), t + 1 + int32_t(rng() % 120)};
}

TEST(WideStrokeTest, SpansAreTheReferenceUnionSortedAndDisjoint) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 4000; ++round) {
    const Rect lim = RandomLimits(rng);
    const auto kind = PathKind(rng() % int(PathKind::kKinds));
    const std::vector<Point> pts = RandomPath(rng, kind, lim);
    const bool closed = rng() % 3 == 0;
    const int32_t width = RandomWidth(rng);

    RowSpans fast;
    // Failures are collected in a flag because an ASSERT inside the callback would leave only the
    // callback, not the test.
    bool ordered = true;
    internal::WideStrokeSpans(pts, closed, width, lim, [&](int32_t y, int32_t x0, int32_t x1) {
      if (x0 >= x1 || y < lim.top || y >= lim.bottom || x0 < lim.left || x1 > lim.right)
        ordered = false;
      if (!fast.empty()) {
        const auto& [py, ps] = fast.back();
        // Spans are half-open, so on one row [2,5) followed by [5,8) also fails: spans that touch
        // must arrive as one.
        if (y < py || (y == py && x0 <= ps.x1)) ordered = false;
      }
      fast.push_back({y, {x0, x1}});
    });
    RowSpans slow;
    internal::WideStrokeSpansByScan(pts, closed, width, lim, [&](int32_t y, int32_t x0, int32_t x1) {
      slow.push_back({y, {x0, x1}});
    });
    ASSERT_TRUE(ordered) << "round " << round;
    ASSERT_TRUE(Region::FromRowSpans(std::move(fast)) == Region::FromRowSpans(std::move(slow)))
        << "round " << round << " width " << width << " kind " << int(kind) << " points "
        << pts.size() << " closed " << closed;
  }
}

// The same primitive through the device, fast and reference, on noisy
// surfaces with random clip regions and every mix.
TEST(WideStrokeTest, DrawingMatchesReferenceUnderClipAndMix) {
  constexpr int kW = 96, kH = 72;
  std::mt19937 rng(7);
  auto a = Surface::Create(kW, kH);
  auto b = Surface::Create(kW, kH);
  const Rect box{0, 0, kW, kH};
  for (int round = 0; round < 1000; ++round) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) a->Row(y)[x] = uint8_t(rng());
    // Both surfaces start the round with the same noise, so any later difference comes from the
    // drawing.
    for (int y = 0; y < kH; ++y) std::memcpy(b->Row(y), a->Row(y), kW);
    std::optional<Region> clip;
    if (rng() % 2) {
      Region r;
      for (int k = 0; k < 3; ++k) {
        const int32_t x = int32_t(rng() % kW), y = int32_t(rng() % kH);
        const Rect piece{x, y, x + 1 + int32_t(rng() % 50), y + 1 + int32_t(rng() % 40)};
        const Region part = rng() % 2 ? Region::FromRect(piece) : Region::FromEllipse(piece);
        // Or is taken two times in three. Xor can cut holes where pieces overlap, so the clip is
        // often no plain rectangle.
        r = Region::Combine(r, part, rng() % 3 ? Region::Op::Or : Region::Op::Xor);
      }
      clip = std::move(r);
    }
    const Mix mix = Mix(rng() % 3);
    const int32_t width = RandomWidth(rng);
    const auto kind = PathKind(rng() % int(PathKind::kKinds));
    std::vector<Point> pts = RandomPath(rng, kind, box);
    const int primitive = int(rng() % 5);
    // A Bezier path needs one start point plus three per curve. Five points are cut to 4, seven
    // stay 7, and three leave only the start.
    if (primitive == 3) pts.resize(1 + 3 * ((pts.size() - 1) / 3));
    // All random values are drawn before this lambda, so both calls issue exactly the same
    // drawing.
    auto draw = [&](Surface* s) {
      Dc dc(s);
      if (clip) dc.SelectClip(&*clip);
      dc.SetMix(mix);
      dc.SetPen(Pen::Solid(width, PaletteIndexColour(uint32_t(round % 200))));
      dc.SetBrush(Brush::Solid(PaletteIndexColour(3)));
      switch (primitive) {
        case 0:
          dc.MoveTo(pts.front());
          dc.LineTo(pts.back());
          break;
        case 1: (void)dc.Polyline(pts); break;
        case 2: (void)dc.Polygon(pts); break;
        case 3: (void)dc.PolyBezier(pts); break;
        default: dc.Rectangle({pts.front().x, pts.front().y, pts.back().x, pts.back().y}); break;
      }
    };
    draw(a.get());
    {
      // The inner block ends the reference setting before the next round draws into the first
      // surface.
      internal::ScopedWideStrokeReference reference;
      draw(b.get());
    }
    for (int y = 0; y < kH; ++y)
      ASSERT_EQ(std::memcmp(a->Row(y), b->Row(y), kW), 0)
          << "round " << round << " row " << y << " primitive " << primitive << " mix "
          << int(mix) << " width " << width;
  }
}

}  // namespace
}  // namespace morva::gfx
