#include <cmath>
#include <cstdlib>

#include "platform/gfx/dc.h"
#include "platform/gfx/draw_internal.h"

namespace morva::gfx {

namespace internal {

namespace {

int64_t Sign(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

uint64_t ISqrt(uint64_t v) {
  uint64_t r = uint64_t(std::sqrt(static_cast<long double>(v)));
  while (r > 0 && r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

// The disc a round pen leaves at a vertex: pixel centres closer to the pen's
// centre than half its width. Odd widths centre on the pixel, even widths half
// a pixel up and left of it, which puts the extra pixel on the top/left side;
// either way no pixel centre lies exactly on the circle.
void Disc(Point p, int32_t width, const Rect& lim, SpanSink sink) {
  const int64_t w = width;
  const int64_t cx = 2 * int64_t(p.x) - 1 + (width & 1);  // doubled centre
  const int64_t cy = 2 * int64_t(p.y) - 1 + (width & 1);
  const int64_t j0 = std::max<int64_t>(FloorDiv<int64_t>(cy - w, 2) + 1, lim.top);
  const int64_t j1 = std::min<int64_t>(CeilDiv<int64_t>(cy + w, 2), lim.bottom);
  const uint64_t w2 = uint64_t(w) * uint64_t(w);
  for (int64_t j = j0; j < j1; ++j) {
    const int64_t dy = 2 * j - cy;
    const uint64_t dy2 = uint64_t(dy) * uint64_t(dy);
    if (dy2 >= w2) continue;
    int64_t t = int64_t(ISqrt(w2 - dy2 - 1));
    if (((t ^ cx) & 1) != 0) --t;
    if (t < 0) continue;
    const int64_t x0 = std::max<int64_t>((cx - t) / 2, lim.left);
    const int64_t x1 = std::min<int64_t>((cx + t) / 2 + 1, lim.right);
    if (x0 < x1) sink(int32_t(j), int32_t(x0), int32_t(x1));
  }
}

bool Outside(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t margin, const Rect& lim) {
  return std::max(x0, x1) + margin < lim.left || std::min(x0, x1) - margin >= lim.right ||
         std::max(y0, y1) + margin < lim.top || std::min(y0, y1) - margin >= lim.bottom;
}

}  // namespace

void CosmeticLine(Point a, Point b, const Rect& limits, SpanSink sink) {
  if (limits.IsEmpty()) return;
  const int64_t dx = int64_t(b.x) - a.x;
  const int64_t dy = int64_t(b.y) - a.y;
  const int64_t adx = std::llabs(dx), ady = std::llabs(dy);
  if (adx == 0 && ady == 0) return;
  // One pixel per step of the longer axis; the other axis rounds to nearest,
  // exact halves going to the upper (or left) pixel whatever the direction.
  const bool x_major = adx >= ady;
  const int64_t big = x_major ? adx : ady;
  const int64_t small = x_major ? ady : adx;
  const int64_t s_major = Sign(x_major ? dx : dy);
  const int64_t s_minor = Sign(x_major ? dy : dx);
  // offset(k) = floor((2·k·small + c) / (2·big)): c = big rounds halves up,
  // big - 1 rounds them down.
  const int64_t c = s_minor > 0 ? big - 1 : big;
  const int64_t a_major = x_major ? a.x : a.y;
  const int64_t a_minor = x_major ? a.y : a.x;
  const int64_t major_lo = x_major ? limits.left : limits.top;
  const int64_t major_hi = x_major ? limits.right : limits.bottom;
  const int64_t minor_lo = x_major ? limits.top : limits.left;
  const int64_t minor_hi = x_major ? limits.bottom : limits.right;

  // Steps whose major coordinate is inside the limits.
  int64_t k0 = s_major > 0 ? major_lo - a_major : a_major - major_hi + 1;
  int64_t k1 = s_major > 0 ? major_hi - a_major : a_major - major_lo + 1;
  k0 = std::max<int64_t>(k0, 0);
  k1 = std::min<int64_t>(k1, big);
  if (k0 >= k1) return;
  // The minor offset never decreases along the line: find, exactly, the
  // steps where it enters and leaves the limits.
  if (small == 0) {
    if (a_minor < minor_lo || a_minor >= minor_hi) return;
  } else {
    const int64_t o_lo = s_minor > 0 ? minor_lo - a_minor : a_minor - minor_hi + 1;
    const int64_t o_hi = s_minor > 0 ? minor_hi - a_minor : a_minor - minor_lo + 1;
    auto first_step = [&](int64_t o) {
      const Int128 k = CeilDiv<Int128>(Int128(2 * big) * o - c, Int128(2 * small));
      return int64_t(std::clamp<Int128>(k, -1, Int128(big) + 1));
    };
    k0 = std::max(k0, first_step(o_lo));
    k1 = std::min(k1, first_step(o_hi));
    if (k0 >= k1) return;
  }
  const int64_t two_big = 2 * big, two_small = 2 * small;
  const Int128 num = Int128(two_small) * k0 + c;
  const int64_t off = int64_t(num / two_big);
  int64_t err = int64_t(num - Int128(off) * two_big);
  int64_t major = a_major + s_major * k0;
  int64_t minor = a_minor + s_minor * off;
  if (!x_major) {
    for (int64_t k = k0; k < k1; ++k) {
      sink(int32_t(major), int32_t(minor), int32_t(minor + 1));
      major += s_major;
      err += two_small;
      if (err >= two_big) {
        err -= two_big;
        minor += s_minor;
      }
    }
    return;
  }
  // Horizontal runs of one row go out as one span.
  int64_t run_start = major;
  int64_t run_row = minor;
  auto flush = [&](int64_t last) {
    sink(int32_t(run_row), int32_t(std::min(run_start, last)),
         int32_t(std::max(run_start, last) + 1));
  };
  for (int64_t k = k0; k < k1; ++k) {
    if (minor != run_row) {
      flush(major - s_major);
      run_start = major;
      run_row = minor;
    }
    major += s_major;
    err += two_small;
    if (err >= two_big) {
      err -= two_big;
      minor += s_minor;
    }
  }
  flush(major - s_major);
}

void WideStrokeSpansByScan(std::span<const Point> points, bool closed, int32_t width,
                           const Rect& limits, SpanSink collect) {
  if (limits.IsEmpty() || points.empty() || width <= 0) return;
  // Even widths shift with their discs, so no pixel centre lies on an edge.
  const int64_t base = (width & 1) ? 0 : -kFixOne / 2;
  const double half = double(width) * double(kFixOne) / 2.0;
  const int64_t margin = int64_t(width) + 2;
  std::vector<FixPoint> quads;
  std::vector<uint32_t> sizes;
  const size_t n = points.size();
  const size_t segments = closed ? n : n - 1;
  for (size_t i = 0; i < segments; ++i) {
    const Point p = points[i];
    const Point q = points[i + 1 == n ? 0 : i + 1];
    if (p == q || Outside(p.x, p.y, q.x, q.y, margin, limits)) continue;
    const double dx = double(int64_t(q.x) - p.x);
    const double dy = double(int64_t(q.y) - p.y);
    const double len = std::hypot(dx, dy);
    const double nx = -dy / len * half;
    const double ny = dx / len * half;
    const double ax = double(int64_t(p.x) * kFixOne + base), ay = double(int64_t(p.y) * kFixOne + base);
    const double bx = double(int64_t(q.x) * kFixOne + base), by = double(int64_t(q.y) * kFixOne + base);
    // Same turning sense for every band, so nonzero winding gives their union.
    quads.push_back({std::llround(ax + nx), std::llround(ay + ny)});
    quads.push_back({std::llround(bx + nx), std::llround(by + ny)});
    quads.push_back({std::llround(bx - nx), std::llround(by - ny)});
    quads.push_back({std::llround(ax - nx), std::llround(ay - ny)});
    sizes.push_back(4);
  }
  ScanContours(quads, sizes, FillMode::Winding, limits, collect);
  for (size_t i = 0; i < n; ++i) {
    const Point p = points[i];
    if (i > 0 && points[i - 1] == p) continue;
    if (Outside(p.x, p.y, p.x, p.y, margin, limits)) continue;
    Disc(p, width, limits, collect);
  }
}

Region WideStroke(std::span<const Point> points, bool closed, int32_t width,
                  const Rect& limits) {
  RowSpans spans;
  WideStrokeSpans(points, closed, width, limits,
                  [&](int32_t y, int32_t x0, int32_t x1) { spans.push_back({y, {x0, x1}}); });
  return Region::FromRowSpans(std::move(spans));
}

void CosmeticOutlineOfOnePoint(std::span<const Point> points, const Rect& limits, SpanSink sink) {
  if (points.empty()) return;
  const Point p = points.front();
  for (const Point& q : points)
    if (q != p) return;
  if (p.x >= limits.left && p.x < limits.right && p.y >= limits.top && p.y < limits.bottom)
    sink(p.y, p.x, p.x + 1);
}

Region OutlineSet(std::span<const Point> points, bool closed, const Pen& pen,
                  const Rect& limits) {
  if (pen.style == Pen::Style::Null || points.empty()) return {};
  if (pen.width > 1) return WideStroke(points, closed, pen.width, limits);
  RowSpans spans;
  auto collect = [&](int32_t y, int32_t x0, int32_t x1) { spans.push_back({y, {x0, x1}}); };
  const size_t n = points.size();
  const size_t segments = closed ? n : n - 1;
  for (size_t i = 0; i < segments; ++i)
    CosmeticLine(points[i], points[i + 1 == n ? 0 : i + 1], limits, collect);
  if (closed) CosmeticOutlineOfOnePoint(points, limits, collect);
  return Region::FromRowSpans(std::move(spans));
}

}  // namespace internal

using namespace internal;

void Dc::LineTo(Point p) {
  const Point from = std::exchange(position_, p);
  if (pen_.style == Pen::Style::Null || !target_ || from == p) return;
  const Rect lim = DrawLimits(*this);
  if (lim.IsEmpty()) return;
  Painter paint(*this, ResolveColour(pen_.colour), mix_);
  if (pen_.width <= 1) {
    // One line never visits a pixel twice, so every mix can paint directly.
    CosmeticLine(from, p, lim, [&](int32_t y, int32_t x0, int32_t x1) { paint.Span(y, x0, x1); });
    return;
  }
  const Point pts[2] = {from, p};
  if (mix_ == Mix::Copy)
    WideStrokeSpans(pts, false, pen_.width, lim,
                    [&](int32_t y, int32_t x0, int32_t x1) { paint.Span(y, x0, x1); });
  else
    paint.Fill(WideStroke(pts, false, pen_.width, lim));
}

bool Dc::Polyline(std::span<const Point> points) {
  if (points.size() < 2) return false;
  if (pen_.style == Pen::Style::Null || !target_) return true;
  const Rect lim = DrawLimits(*this);
  if (lim.IsEmpty()) return true;
  if (std::all_of(points.begin(), points.end(), [&](Point q) { return q == points[0]; }))
    return true;
  Painter paint(*this, ResolveColour(pen_.colour), mix_);
  if (mix_ == Mix::Copy) {
    auto span = [&](int32_t y, int32_t x0, int32_t x1) { paint.Span(y, x0, x1); };
    if (pen_.width > 1) {
      WideStrokeSpans(points, false, pen_.width, lim, span);
    } else {
      for (size_t i = 0; i + 1 < points.size(); ++i) CosmeticLine(points[i], points[i + 1], lim, span);
    }
    return true;
  }
  // Crossings and overlaps must invert once: paint the set, not the segments.
  paint.Fill(OutlineSet(points, false, pen_, lim));
  return true;
}

}  // namespace morva::gfx
