/*
 * Converts contours and ellipses into horizontal pixel spans, passed to a sink within given
 * limits. Contours become edges sorted by first row; a list of active edges moves down the rows,
 * and sorted crossings with a winding count decide where spans begin and end. Ellipses are solved
 * separately for each row. All results are exact integers, and spans reach the sink by ascending
 * row and, within a row, from left to right without touching.
 */
#include <algorithm>
#include <cmath>

#include "platform/gfx/scan_internal.h"

namespace morva::gfx::internal {

namespace {

// One non-horizontal edge, walked row by row. The column of the first pixel
// centre at or right of the crossing is q + (r > 0): q and r are the exact
// quotient and remainder (over den), stepped without division.
struct Edge {
  // The edge takes part in rows [row_first, row_end), already cut to the limits.
  int64_t row_first;
  int64_t row_end;
  int64_t q, r;
  // Whole and fractional column step per row, with rs over den. A slope of -1.5 is stored as qs =
  // -2 and rs = den / 2, so remainders are never negative.
  int64_t qs, rs;
  int64_t den;
  int dir;
};

struct Crossing {
  int64_t x;
  int dir;
};

}  // namespace

void ScanContours(std::span<const FixPoint> points, std::span<const uint32_t> contour_sizes,
                  FillMode mode, const Rect& limits, SpanSink sink) {
  if (limits.IsEmpty()) return;
  std::vector<Edge> edges;
  size_t base = 0;
  for (uint32_t n : contour_sizes) {
    // A size that runs past the points ends the reading; contours before it are still drawn.
    if (n > points.size() - base) break;
    for (uint32_t k = 0; k < n; ++k) {
      FixPoint a = points[base + k];
      FixPoint b = points[base + (k + 1 == n ? 0 : k + 1)];
      // A horizontal edge crosses no row, and its zero height would make the divisor zero.
      if (a.y == b.y) continue;
      int dir = 1;
      if (a.y > b.y) {
        std::swap(a, b);
        dir = -1;
      }
      // Rows whose centre lies in [a.y, b.y): top edges in, bottom edges out.
      const int64_t first = std::max<int64_t>(CeilDiv(a.y, kFixOne), limits.top);
      const int64_t end = std::min<int64_t>(CeilDiv(b.y, kFixOne), limits.bottom);
      if (first >= end) continue;
      const int64_t d = b.y - a.y;
      const int64_t dx = b.x - a.x;
      Edge e;
      e.row_first = first;
      e.row_end = end;
      e.den = kFixOne * d;
      e.dir = dir;
      const int64_t yc = first * kFixOne;
      // The crossing at the centre of the first row, scaled by den; the products can outgrow 64
      // bits. For an edge from pixel (0, 0) to (3, 2), row 1 crosses at 1.5, so q = 1, r = den / 2
      // and the column is 2.
      const Int128 m = Int128(a.x) * d + Int128(yc - a.y) * dx;
      const Int128 q = FloorDiv<Int128>(m, e.den);
      e.q = int64_t(q);
      e.r = int64_t(m - q * e.den);
      const int64_t step = kFixOne * dx;
      e.qs = FloorDiv<int64_t>(step, e.den);
      e.rs = step - e.qs * e.den;
      edges.push_back(e);
    }
    base += n;
  }
  if (edges.empty()) return;
  std::sort(edges.begin(), edges.end(),
            [](const Edge& a, const Edge& b) { return a.row_first < b.row_first; });

  std::vector<Edge> active;
  std::vector<Crossing> crossings;
  size_t next = 0;
  int64_t y = edges.front().row_first;
  while (next < edges.size() || !active.empty()) {
    // With no active edge, jumps over the empty rows to the next edge.
    if (active.empty()) y = std::max(y, edges[next].row_first);
    while (next < edges.size() && edges[next].row_first == y) active.push_back(edges[next++]);
    crossings.clear();
    for (const Edge& e : active) crossings.push_back({e.q + (e.r > 0 ? 1 : 0), e.dir});
    std::sort(crossings.begin(), crossings.end(),
              [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
    int wind = 0;
    bool inside = false;
    int64_t start = 0;
    for (size_t i = 0; i < crossings.size();) {
      const int64_t x = crossings[i].x;
      while (i < crossings.size() && crossings[i].x == x) wind += crossings[i++].dir;
      // For two nested squares drawn in the same direction the count inside the inner one is 2:
      // Alternate leaves a hole there, the other mode fills it.
      const bool now = mode == FillMode::Alternate ? (wind & 1) != 0 : wind != 0;
      if (now && !inside) {
        start = x;
      } else if (!now && inside) {
        // Columns are clipped only on output, since edges left of the limits must still count
        // towards the winding.
        const int64_t x0 = std::max<int64_t>(start, limits.left);
        const int64_t x1 = std::min<int64_t>(x, limits.right);
        if (x0 < x1) sink(int32_t(y), int32_t(x0), int32_t(x1));
      }
      inside = now;
    }
    ++y;
    size_t kept = 0;
    for (Edge& e : active) {
      // Finished edges go before the step; the others are packed to the front in place.
      if (e.row_end <= y) continue;
      e.q += e.qs;
      e.r += e.rs;
      // Both r and rs are below den, so one carry is enough.
      if (e.r >= e.den) {
        e.r -= e.den;
        ++e.q;
      }
      active[kept++] = e;
    }
    active.resize(kept);
  }
}

void ScanPolygon(std::span<const Point> points, FillMode mode, const Rect& limits,
                 SpanSink sink) {
  if (points.size() < 3 || points.size() > UINT32_MAX) return;
  std::vector<FixPoint> fix;
  fix.reserve(points.size());
  for (Point p : points) fix.push_back(ToFix(p));
  const uint32_t sizes[1] = {uint32_t(points.size())};
  ScanContours(fix, sizes, mode, limits, sink);
}

// Finds the largest doubled offset X that fits the row and turns it into a half-open span. In a 4
// × 4 box at the origin, row 0 has X = 2, lowered to 1 by parity, giving [1, 3); row 1 has X = 3,
// giving [0, 4).
bool EllipseRow(const Rect& box, int64_t y, int64_t* x0, int64_t* x1) {
  const int64_t w = box.Width();
  const int64_t h = box.Height();
  if (w <= 0 || h <= 0 || y < box.top || y >= box.bottom) return false;
  // Doubled offsets from the centre keep everything integral: a pixel's
  // centre is inside when X²/w² + Y²/h² <= 1.
  const int64_t yy = 2 * y + 1 - (int64_t(box.top) + box.bottom);
  const uint64_t ay = uint64_t(yy < 0 ? -yy : yy);
  const UInt128 h2 = UInt128(uint64_t(h)) * uint64_t(h);
  // Inside the box ay is less than h, so the unsigned difference cannot wrap.
  const UInt128 rhs = UInt128(uint64_t(w)) * uint64_t(w) * (h2 - UInt128(ay) * ay);
  auto fits = [&](int64_t x) { return UInt128(uint64_t(x)) * uint64_t(x) * h2 <= rhs; };
  const long double est = static_cast<long double>(w) *
                          std::sqrt(static_cast<long double>(uint64_t(h) - ay) *
                                    static_cast<long double>(uint64_t(h) + ay)) /
                          static_cast<long double>(h);
  // The floating-point root is only a starting guess; the two loops below correct it with exact
  // integers.
  int64_t x = std::clamp<int64_t>(int64_t(est), 0, w);
  while (x > 0 && !fits(x)) --x;
  while (x < w && fits(x + 1)) ++x;
  // X has the parity of w + 1 at pixel centres.
  if (((x ^ (w + 1)) & 1) != 0) --x;
  // An even width has no pixel centre at X = 0, so a row near a narrow tip can be empty: a box 2
  // wide and 10 high has none in row 0.
  if (x < 0) return false;
  const int64_t sum = int64_t(box.left) + box.right - 1;
  *x0 = (sum - x) / 2;
  *x1 = (sum + x) / 2 + 1;
  return true;
}

void ScanEllipse(const Rect& box, const Rect& limits, SpanSink sink) {
  if (box.IsEmpty() || limits.IsEmpty()) return;
  // Only rows within both the box and the limits are visited, so a tall ellipse costs no more than
  // its visible part.
  const int64_t top = std::max<int64_t>(box.top, limits.top);
  const int64_t bottom = std::min<int64_t>(box.bottom, limits.bottom);
  for (int64_t y = top; y < bottom; ++y) {
    int64_t a = 0, b = 0;
    if (!EllipseRow(box, y, &a, &b)) continue;
    a = std::max<int64_t>(a, limits.left);
    b = std::min<int64_t>(b, limits.right);
    if (a < b) sink(int32_t(y), int32_t(a), int32_t(b));
  }
}

}  // namespace morva::gfx::internal
