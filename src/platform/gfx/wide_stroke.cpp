// Wide pens as the union of their pieces, merged row by row: each vertex
// disc from a per-width span table, but only on the rows where it can leave
// two discs already in the union, and each segment's band only on the rows
// where it can reach beyond the discs at its two ends. A flattened curve has
// many short segments whose discs overlap almost entirely; painting every
// piece, or scanning all bands as one polygon, did the same work many times.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/gfx/draw_internal.h"

namespace morva::gfx::internal {

namespace {

thread_local bool t_use_reference = false;

uint64_t ISqrt(uint64_t v) {
  uint64_t r = uint64_t(std::sqrt(static_cast<long double>(v)));
  while (r > 0 && r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

// std::llround without the library call, for |x| < 2^62: halves away from
// zero. The fraction left by truncation is exact in double.
int64_t RoundHalfAway(double x) {
  const int64_t t = int64_t(x);
  const double f = x - double(t);
  return t + (f >= 0.5 ? 1 : 0) - (f <= -0.5 ? 1 : 0);
}

// floor(m / den) and the remainder in [0, den); den > 0. Small operands
// take a floating estimate corrected exactly, which is much cheaper than an
// integer division.
[[gnu::always_inline]] inline void DivFloor(Int128 m, int64_t den, int64_t* q, int64_t* r) {
  constexpr Int128 kSmall = Int128(1) << 52;
  if (m > -kSmall && m < kSmall && den < (int64_t(1) << 52)) {
    const int64_t mm = int64_t(m);
    int64_t qq = int64_t(double(mm) / double(den));
    int64_t rr = mm - qq * den;
    while (rr < 0) {
      --qq;
      rr += den;
    }
    while (rr >= den) {
      ++qq;
      rr -= den;
    }
    *q = qq;
    *r = rr;
    return;
  }
  const Int128 qq = FloorDiv<Int128>(m, den);
  *q = int64_t(qq);
  *r = int64_t(m - qq * den);
}

// Sorted disjoint spans of each row in [top, bottom). Most rows of a stroke
// hold one or two runs; a row that needs more moves to a vector of its own,
// taken from a pool kept across calls.
class RowUnion {
  static constexpr int kInline = 4;
  struct Row {
    int32_t n;  // -1: in pool_[spill]
    int32_t spill;
    Region::Span s[kInline];
  };

 public:
  void Reset(int32_t top, int32_t bottom) {
    top_ = top;
    count_ = bottom - top;
    if (rows_.size() < size_t(count_)) rows_.resize(size_t(count_));
    for (int32_t i = 0; i < count_; ++i) rows_[size_t(i)].n = 0;
    used_ = 0;
  }

  // x0 < x1; y inside the rows given to Reset. Nearly every call meets a
  // row holding one run that it overlaps.
  void Add(int32_t y, int32_t x0, int32_t x1) {
    Row& row = rows_[size_t(y - top_)];
    if (row.n == 1 && x0 <= row.s[0].x1 && x1 >= row.s[0].x0) [[likely]] {
      row.s[0].x0 = std::min(row.s[0].x0, x0);
      row.s[0].x1 = std::max(row.s[0].x1, x1);
      return;
    }
    AddSlow(row, x0, x1);
  }

  [[gnu::noinline]] void AddSlow(Row& row, int32_t x0, int32_t x1) {
    if (row.n < 0) {
      AddTo(pool_[size_t(row.spill)], x0, x1);
      return;
    }
    int i = 0;
    while (i < row.n && row.s[i].x1 < x0) ++i;
    int j = i;
    int32_t a = x0, b = x1;
    while (j < row.n && row.s[j].x0 <= x1) {
      a = std::min(a, row.s[j].x0);
      b = std::max(b, row.s[j].x1);
      ++j;
    }
    const int n = row.n - (j - i) + 1;
    if (n > kInline) {
      if (used_ == pool_.size()) pool_.emplace_back();
      std::vector<Region::Span>& v = pool_[used_];
      v.assign(row.s, row.s + row.n);
      AddTo(v, x0, x1);
      row.spill = int32_t(used_++);
      row.n = -1;
      return;
    }
    if (j == i) {
      for (int k = row.n; k > i; --k) row.s[k] = row.s[k - 1];
    } else {
      for (int k = j; k < row.n; ++k) row.s[i + 1 + (k - j)] = row.s[k];
    }
    row.s[i] = {a, b};
    row.n = n;
  }

  void Emit(SpanSink sink) const {
    for (int32_t i = 0; i < count_; ++i) {
      const Row& row = rows_[size_t(i)];
      const int32_t y = top_ + i;
      if (row.n >= 0) {
        for (int k = 0; k < row.n; ++k) sink(y, row.s[k].x0, row.s[k].x1);
      } else {
        for (const Region::Span& sp : pool_[size_t(row.spill)]) sink(y, sp.x0, sp.x1);
      }
    }
  }

 private:
  static void AddTo(std::vector<Region::Span>& v, int32_t x0, int32_t x1) {
    auto first = std::lower_bound(v.begin(), v.end(), x0,
                                  [](const Region::Span& s, int32_t x) { return s.x1 < x; });
    auto last = first;
    int32_t a = x0, b = x1;
    while (last != v.end() && last->x0 <= x1) {
      a = std::min(a, last->x0);
      b = std::max(b, last->x1);
      ++last;
    }
    if (first == last) {
      v.insert(first, {a, b});
      return;
    }
    *first = {a, b};
    v.erase(first + 1, last);
  }

  int32_t top_ = 0;
  int32_t count_ = 0;
  std::vector<Row> rows_;
  std::vector<std::vector<Region::Span>> pool_;
  size_t used_ = 0;
};

// The round pen's disc, as the reference draws it, as offsets from the
// column floor(cx / 2) of its doubled centre column cx, per doubled vertical
// offset k from the centre: pixels [c + lo, c + hi), empty when none.
class DiscTable {
 public:
  static constexpr int32_t kMaxWidth = 1 << 14;

  void Build(int32_t width) {
    if (width == width_) return;
    width_ = width;
    span_.resize(size_t(width));
    const uint64_t w2 = uint64_t(width) * uint64_t(width);
    const int64_t parity = (width & 1) ? 0 : 1;  // of the doubled centre column
    for (int32_t k = 0; k < width; ++k) {
      int64_t t = int64_t(ISqrt(w2 - uint64_t(k) * uint64_t(k) - 1));
      if (((t ^ parity) & 1) != 0) --t;
      // With cx = 2c + parity and t = 2h + parity the reference's run is
      // [(cx - t) / 2, (cx + t) / 2 + 1) = [c - h, c + h + parity + 1).
      const int32_t h = int32_t((t - parity) / 2);
      span_[size_t(k)] = t < 0 ? Region::Span{0, 0} : Region::Span{-h, int32_t(h + parity + 1)};
    }
  }
  const Region::Span* Spans() const { return span_.data(); }

 private:
  int32_t width_ = 0;
  std::vector<Region::Span> span_;
};

// Per-row crossing extremes of one band, reused across calls.
struct BandRows {
  std::vector<int64_t> lo, hi;
  std::vector<uint8_t> count;
};

struct Scratch {
  RowUnion rows;
  DiscTable disc;
  std::vector<Point> verts;
  std::vector<std::pair<size_t, size_t>> halves;
  BandRows band;
};

constexpr int32_t kWholeDiscWidth = 16;

// Rounding allowance when bounds in floating point become rows; far above
// the error of doubles at any 32-bit coordinate.
constexpr double kRowSlack = 1e-4;

// Rows [r0, r1) that may hold pixels of disc v outside discs a and b (all
// of radius rad, centres at the points plus `off`): the open disc v minus the
// other two, split at v's centre row. Its extreme rows lie at circle tops and
// bottoms or where two circles, or a circle and the centre row, meet; each
// such point counts when it borders the leftover (with a tolerance that only
// admits more). Returns the number of ranges.
int LeftoverRows(Point pv, Point pa, Point pb, int32_t width, double off, int64_t (&out)[2][2]) {
  if (pv == pa || pv == pb) return 0;  // the same disc as a parent
  auto apart = [&](Point p) {
    const int64_t dx = int64_t(p.x) - pv.x, dy = int64_t(p.y) - pv.y;
    return Int128(dx) * dx + Int128(dy) * dy >= Int128(width) * width;
  };
  // Narrow discs cost less to add whole than to bound; parents that cannot
  // meet v's disc leave all of it.
  if (width <= kWholeDiscWidth || (apart(pa) && apart(pb))) {
    out[0][0] = INT64_MIN;
    out[0][1] = INT64_MAX;
    return 1;
  }
  const double rad = double(width) / 2.0;
  struct C {
    double x, y;
  };
  // Relative to v's centre, so only distances near the radius are compared.
  const C c[3] = {{0, 0},
                  {double(int64_t(pa.x) - pv.x), double(int64_t(pa.y) - pv.y)},
                  {double(int64_t(pb.x) - pv.x), double(int64_t(pb.y) - pv.y)}};
  const double r2 = rad * rad;
  const double tol = 1e-7 * r2 + 1e-7;
  auto d2 = [&](C p, int k) { return (p.x - c[k].x) * (p.x - c[k].x) + (p.y - c[k].y) * (p.y - c[k].y); };
  // On the leftover's closure when on circle `on` (or the centre row: -1).
  auto borders = [&](C p, int on, int also) {
    for (int k = 0; k < 3; ++k) {
      if (k == on || k == also) continue;
      if (k == 0 ? d2(p, 0) > r2 + tol : d2(p, k) < r2 - tol) return false;
    }
    return true;
  };
  double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  const double cy = 0;
  auto take = [&](C p) {
    if (p.y <= cy + 1e-9) {
      lo[0] = std::min(lo[0], p.y);
      hi[0] = std::max(hi[0], p.y);
    }
    if (p.y >= cy - 1e-9) {
      lo[1] = std::min(lo[1], p.y);
      hi[1] = std::max(hi[1], p.y);
    }
  };
  for (int k = 0; k < 3; ++k) {
    for (double s : {-rad, rad}) {
      const C p{c[k].x, c[k].y + s};
      if (borders(p, k, -1)) take(p);
    }
    const double dy = cy - c[k].y;
    if (dy * dy <= r2) {
      const double hx = std::sqrt(r2 - dy * dy);
      for (double s : {-hx, hx}) {
        const C p{c[k].x + s, cy};
        if (borders(p, k, -1)) take(p);
      }
    }
  }
  for (int k = 0; k < 3; ++k) {
    for (int l = k + 1; l < 3; ++l) {
      const double dx = c[l].x - c[k].x, dy = c[l].y - c[k].y;
      const double dd = dx * dx + dy * dy;
      if (dd == 0 || dd > 4 * r2) continue;
      const double h = std::sqrt(std::max(0.0, r2 / dd - 0.25));
      const C mid{c[k].x + dx / 2, c[k].y + dy / 2};
      for (double s : {-h, h}) {
        const C p{mid.x - dy * s, mid.y + dx * s};
        if (borders(p, k, l)) take(p);
      }
    }
  }
  int count = 0;
  for (int half = 0; half < 2; ++half) {
    if (lo[half] > hi[half]) continue;
    const double centre = double(pv.y) + off;
    out[count][0] = int64_t(std::ceil(centre + lo[half] - kRowSlack));
    out[count][1] = int64_t(std::floor(centre + hi[half] + kRowSlack)) + 1;
    ++count;
  }
  if (count == 2 && out[1][0] <= out[0][1]) {
    out[0][1] = std::max(out[0][1], out[1][1]);
    count = 1;
  }
  return count;
}

Scratch& ThreadScratch() {
  thread_local Scratch s;
  return s;
}

// One edge of a band: the column of the first pixel centre at or right of
// its crossing with row y is q + (r > 0), q and r the exact quotient and
// remainder of m(y) over den, stepped by qs, rs per row.
// Left unset until Prepare: a band keeps four on the stack per segment.
struct BandEdge {
  int64_t ax, ay;      // upper end
  int64_t d, dx;       // lower end minus upper end
  int64_t first, end;  // rows [first, end)
  int64_t qs, rs, den;

  // False for a horizontal edge, which crosses no row.
  bool Prepare(FixPoint p, FixPoint q) {
    if (p.y == q.y) return false;
    if (p.y > q.y) std::swap(p, q);
    ax = p.x;
    ay = p.y;
    d = q.y - p.y;
    dx = q.x - p.x;
    first = CeilDiv(p.y, kFixOne);
    end = CeilDiv(q.y, kFixOne);
    den = kFixOne * d;
    DivFloor(Int128(kFixOne) * dx, den, &qs, &rs);
    return true;
  }
  void At(int64_t y, int64_t* q, int64_t* r) const {
    DivFloor(Int128(ax) * d + Int128(y * kFixOne - ay) * dx, den, q, r);
  }
};

// Adds the band's own pixels on rows [y0, y1), exactly as a polygon scan of
// its four corners would find them. The band is convex and every band turns
// the same way, so its pixels in a row are the run between its two
// crossings. Each edge is walked on its own, its state kept in registers.
void AddBandRows(const BandEdge* edges, int n, int64_t y0, int64_t y1, const Rect& lim,
                 BandRows& tmp, RowUnion& rows) {
  y0 = std::max<int64_t>(y0, lim.top);
  y1 = std::min<int64_t>(y1, lim.bottom);
  if (y0 >= y1) return;
  const size_t count = size_t(y1 - y0);
  if (tmp.lo.size() < count) {
    tmp.lo.resize(count);
    tmp.hi.resize(count);
    tmp.count.resize(count);
  }
  std::fill_n(tmp.count.begin(), count, uint8_t(0));
  for (int k = 0; k < n; ++k) {
    const BandEdge& e = edges[k];
    const int64_t first = std::max(e.first, y0), end = std::min(e.end, y1);
    if (first >= end) continue;
    int64_t q, r;
    e.At(first, &q, &r);
    const int64_t qs = e.qs, rs = e.rs, den = e.den;
    for (int64_t y = first; y < end; ++y) {
      const int64_t x = q + (r > 0 ? 1 : 0);
      const size_t i = size_t(y - y0);
      if (tmp.count[i]++ == 0) {
        tmp.lo[i] = tmp.hi[i] = x;
      } else {
        tmp.lo[i] = std::min(tmp.lo[i], x);
        tmp.hi[i] = std::max(tmp.hi[i], x);
      }
      q += qs;
      r += rs;
      if (r >= den) {
        r -= den;
        ++q;
      }
    }
  }
  // A convex outline crosses a row twice; more crossings would need a
  // concave band, which rounding a rectangle's corners cannot make.
  for (size_t i = 0; i < count; ++i) {
    if (tmp.count[i] < 2) continue;
    const int64_t lo = std::max<int64_t>(tmp.lo[i], lim.left);
    const int64_t hi = std::min<int64_t>(tmp.hi[i], lim.right);
    if (lo < hi) rows.Add(int32_t(y0 + int64_t(i)), int32_t(lo), int32_t(hi));
  }
}

bool Outside(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t margin, const Rect& lim) {
  return std::max(x0, x1) + margin < lim.left || std::min(x0, x1) - margin >= lim.right ||
         std::max(y0, y1) + margin < lim.top || std::min(y0, y1) - margin >= lim.bottom;
}

}  // namespace

ScopedWideStrokeReference::ScopedWideStrokeReference() : saved_(t_use_reference) {
  t_use_reference = true;
}
ScopedWideStrokeReference::~ScopedWideStrokeReference() { t_use_reference = saved_; }

void WideStrokeSpans(std::span<const Point> points, bool closed, int32_t width,
                     const Rect& limits, SpanSink sink) {
  if (limits.IsEmpty() || points.empty() || width <= 0) return;
  const int64_t w = width;
  const int64_t margin = w + 2;
  int64_t xmin = INT64_MAX, xmax = INT64_MIN, ymin = INT64_MAX, ymax = INT64_MIN;
  for (Point p : points) {
    xmin = std::min<int64_t>(xmin, p.x);
    xmax = std::max<int64_t>(xmax, p.x);
    ymin = std::min<int64_t>(ymin, p.y);
    ymax = std::max<int64_t>(ymax, p.y);
  }
  const int64_t top = std::max<int64_t>(ymin - margin, limits.top);
  const int64_t bottom = std::min<int64_t>(ymax + margin, limits.bottom);
  if (top >= bottom || xmax + margin < limits.left || xmin - margin >= limits.right) return;
  // Widths and heights far beyond any screen would need huge tables: those
  // take the exact scan, merged into disjoint spans.
  if (t_use_reference || width > DiscTable::kMaxWidth || bottom - top > (int64_t(1) << 17)) {
    if (t_use_reference) {
      WideStrokeSpansByScan(points, closed, width, limits, sink);
      return;
    }
    RowSpans spans;
    WideStrokeSpansByScan(points, closed, width, limits, [&](int32_t y, int32_t x0, int32_t x1) {
      spans.push_back({y, {x0, x1}});
    });
    Region::FromRowSpans(std::move(spans)).ForEachSpan(sink);
    return;
  }
  Scratch& scratch = ThreadScratch();
  RowUnion& rows = scratch.rows;
  DiscTable& table = scratch.disc;
  table.Build(width);
  rows.Reset(int32_t(top), int32_t(bottom));

  // Doubled centres: odd widths centre on the pixel, even widths half a pixel
  // up and left, for discs and bands alike.
  const int64_t shift2 = (width & 1) ? 0 : -1;
  const size_t n = points.size();
  const Region::Span* disc = table.Spans();
  auto add_disc_rows = [&](Point p, int64_t r0, int64_t r1) {
    if (Outside(p.x, p.y, p.x, p.y, margin, limits)) return;
    const int64_t cx = 2 * int64_t(p.x) + shift2;
    const int64_t cy = 2 * int64_t(p.y) + shift2;
    const int64_t j0 = std::max<int64_t>({FloorDiv<int64_t>(cy - w, 2) + 1, top, r0});
    const int64_t j1 = std::min<int64_t>({CeilDiv<int64_t>(cy + w, 2), bottom, r1});
    const int64_t c = cx >> 1;
    if (c - w >= limits.left && c + w < limits.right) {
      // Wholly inside the limits across: no clipping per row.
      const int32_t c32 = int32_t(c);
      for (int64_t j = j0; j < j1; ++j) {
        const int64_t dy = 2 * j - cy;
        const Region::Span sp = disc[dy < 0 ? -dy : dy];
        if (sp.x0 < sp.x1) rows.Add(int32_t(j), c32 + sp.x0, c32 + sp.x1);
      }
      return;
    }
    for (int64_t j = j0; j < j1; ++j) {
      const int64_t dy = 2 * j - cy;
      const Region::Span sp = disc[dy < 0 ? -dy : dy];
      const int64_t x0 = std::max<int64_t>(c + sp.x0, limits.left);
      const int64_t x1 = std::min<int64_t>(c + sp.x1, limits.right);
      if (sp.x0 < sp.x1 && x0 < x1) rows.Add(int32_t(j), int32_t(x0), int32_t(x1));
    }
  };
  // Only the two end discs go in whole. Every other disc lies within the
  // discs of its two parents (the ends of the halving step that chose it)
  // except on its leftover rows; the parents are in the union themselves, by
  // the same rule one level up, so adding those rows keeps the union exact.
  std::vector<Point>& verts = scratch.verts;
  verts.clear();
  for (size_t i = 0; i < n; ++i)
    if (i == 0 || points[i - 1] != points[i]) verts.push_back(points[i]);
  const size_t m = verts.size();
  const double rad = double(width) / 2.0;
  const double off = (width & 1) ? 0.0 : -0.5;
  add_disc_rows(verts[0], INT64_MIN, INT64_MAX);
  if (m > 1) add_disc_rows(verts[m - 1], INT64_MIN, INT64_MAX);
  std::vector<std::pair<size_t, size_t>>& todo = scratch.halves;
  todo.clear();
  if (m > 2) todo.push_back({0, m - 1});
  while (!todo.empty()) {
    const auto [lo, hi] = todo.back();
    todo.pop_back();
    const size_t mid = lo + (hi - lo) / 2;
    int64_t ranges[2][2];
    const int count = LeftoverRows(verts[mid], verts[lo], verts[hi], width, off, ranges);
    for (int k = 0; k < count; ++k) add_disc_rows(verts[mid], ranges[k][0], ranges[k][1]);
    if (mid - lo > 1) todo.push_back({lo, mid});
    if (hi - mid > 1) todo.push_back({mid, hi});
  }

  const Rect band_lim{limits.left, int32_t(top), limits.right, int32_t(bottom)};
  const int64_t base = (width & 1) ? 0 : -kFixOne / 2;
  const double half = double(width) * double(kFixOne) / 2.0;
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
    const FixPoint quad[4] = {{RoundHalfAway(ax + nx), RoundHalfAway(ay + ny)},
                              {RoundHalfAway(bx + nx), RoundHalfAway(by + ny)},
                              {RoundHalfAway(bx - nx), RoundHalfAway(by - ny)},
                              {RoundHalfAway(ax - nx), RoundHalfAway(ay - ny)}};
    // A band pixel outside both end discs lies at distance at least
    // sqrt(rad² - len²/4) from the segment's line (and the band's rounded
    // corners stray by under 0.003 px): only the rows of those two thin
    // slivers along the long sides can add anything.
    const double e = 0.05;
    const double h_min = std::sqrt(std::max(0.0, rad * rad - len * len / 4.0)) - e;
    const double uy = dy / len, ny_unit = dx / len;
    const double py = double(p.y) + off;
    int64_t ranges[2][2];
    for (int side = 0; side < 2; ++side) {
      const double sgn = side == 0 ? 1.0 : -1.0;
      double lo = INFINITY, hi = -INFINITY;
      for (double t : {-e, len + e}) {
        for (double h : {h_min, rad + e}) {
          const double y = py + t * uy + sgn * h * ny_unit;
          lo = std::min(lo, y);
          hi = std::max(hi, y);
        }
      }
      ranges[side][0] = int64_t(std::ceil(lo - kRowSlack));
      ranges[side][1] = int64_t(std::floor(hi + kRowSlack)) + 1;
    }
    BandEdge edges[4];
    int count = 0;
    for (int k = 0; k < 4; ++k)
      if (edges[count].Prepare(quad[k], quad[(k + 1) & 3])) ++count;
    if (ranges[0][0] > ranges[1][0]) std::swap(ranges[0], ranges[1]);
    if (ranges[1][0] <= ranges[0][1]) {
      AddBandRows(edges, count, ranges[0][0], std::max(ranges[0][1], ranges[1][1]), band_lim,
                  scratch.band, rows);
    } else {
      AddBandRows(edges, count, ranges[0][0], ranges[0][1], band_lim, scratch.band, rows);
      AddBandRows(edges, count, ranges[1][0], ranges[1][1], band_lim, scratch.band, rows);
    }
  }
  rows.Emit(sink);
}

}  // namespace morva::gfx::internal
