/*
 * Builds and combines pixel sets kept as bands of rows that share the same x-intervals. Shapes are
 * scanned into row spans, which a builder merges into bands; combining cuts two regions into
 * strips at all their band edges and merges the intervals strip by strip. The code here adds bands
 * in ascending row order through one append step, which keeps the list canonical: sorted, without
 * empty bands, and with equal neighbours joined. Equality and the binary searches depend on that
 * form, so code that changes bands must preserve it.
 */
#include "platform/gfx/region.h"

#include <algorithm>
#include <climits>

#include "platform/gfx/scan_internal.h"

namespace morva::gfx {

namespace {

using Spans = std::vector<Region::Span>;

// Keeps the band list canonical: no empty bands, and a band that continues
// the previous one with the same spans extends it instead.
void AppendBand(std::vector<Region::Band>& out, int32_t y0, int32_t y1, Spans&& spans) {
  // Callers append in ascending row order, as only the last band is looked at. Rows [0, 5)
  // followed by [5, 9) with equal spans become one band [0, 9).
  if (y0 >= y1 || spans.empty()) return;
  if (!out.empty() && out.back().y1 == y0 && out.back().spans == spans) {
    out.back().y1 = y1;
    return;
  }
  out.push_back({y0, y1, std::move(spans)});
}

bool Apply(Region::Op op, bool a, bool b) {
  switch (op) {
    case Region::Op::And:
      return a && b;
    case Region::Op::Or:
      return a || b;
    case Region::Op::Xor:
      return a != b;
    case Region::Op::Diff:
      return a && !b;
    case Region::Op::Copy:
      return a;
  }
  return false;
}

// One row's spans of `a` op `b`; both inputs sorted, disjoint, not touching.
Spans CombineSpans(const Spans& a, const Spans& b, Region::Op op) {
  Spans out;
  size_t ia = 0, ib = 0;  // endpoint indices: even = span start, odd = span end
  const size_t na = a.size() * 2, nb = b.size() * 2;
  auto at = [](const Spans& s, size_t i) { return i & 1 ? s[i / 2].x1 : s[i / 2].x0; };
  bool inside = false;
  int32_t start = 0;
  while (ia < na || ib < nb) {
    int32_t x = INT32_MAX;
    if (ia < na) x = std::min(x, at(a, ia));
    if (ib < nb) x = std::min(x, at(b, ib));
    // Endpoints at the same x are consumed together before the test. For [0, 5) Or [5, 9) the
    // result therefore stays inside at 5 and comes out as the single span [0, 9).
    if (ia < na && at(a, ia) == x) ++ia;
    if (ib < nb && at(b, ib) == x) ++ib;
    // An odd index means the start of a span has been passed but not its end. After the last
    // endpoint both are even, which is outside for every operation, so no span is left open.
    const bool now = Apply(op, (ia & 1) != 0, (ib & 1) != 0);
    if (now && !inside) {
      start = x;
    } else if (!now && inside) {
      out.push_back({start, x});
    }
    inside = now;
  }
  return out;
}

// Sorted, merged spans of one row; drops empty ones.
Spans NormaliseRow(Spans row) {
  std::sort(row.begin(), row.end(),
            [](const Region::Span& p, const Region::Span& q) { return p.x0 < q.x0; });
  Spans out;
  for (const Region::Span& s : row) {
    if (s.x0 >= s.x1) continue;
    // Touching spans merge too: [3, 5) and [5, 8) become [3, 8).
    if (!out.empty() && s.x0 <= out.back().x1)
      out.back().x1 = std::max(out.back().x1, s.x1);
    else
      out.push_back(s);
  }
  return out;
}

// Collects the rows of a scan into canonical bands.
class BandBuilder {
 public:
  // Expects rows in ascending order and, within a row, spans by ascending x0, since it compares
  // only with the last span. The maximum keeps [0, 10) whole when [2, 4) follows.
  void Add(int32_t y, int32_t x0, int32_t x1) {
    if (y != row_y_ || !has_row_) {
      Flush();
      row_y_ = y;
      has_row_ = true;
    }
    if (!row_.empty() && row_.back().x1 >= x0)
      row_.back().x1 = std::max(row_.back().x1, x1);
    else
      row_.push_back({x0, x1});
  }
  // The last row is still pending when the scan ends, so it is flushed before the bands are moved
  // out.
  std::vector<Region::Band> Finish() {
    Flush();
    return std::move(bands_);
  }

 private:
  void Flush() {
    if (has_row_) AppendBand(bands_, row_y_, row_y_ + 1, std::move(row_));
    // Clearing is needed even after the move above: when AppendBand only extends the previous band
    // it leaves the spans in place, and they would leak into the next row.
    row_.clear();
    has_row_ = false;
  }
  std::vector<Region::Band> bands_;
  Spans row_;
  int32_t row_y_ = 0;
  bool has_row_ = false;
};

}  // namespace

Region Region::FromRect(const Rect& r) {
  const Rect n = internal::Normalised(r);
  Region out;
  if (n.IsEmpty()) return out;
  out.bands_.push_back({n.top, n.bottom, {{n.left, n.right}}});
  return out;
}

Region Region::FromEllipse(const Rect& r) {
  // The null pen leaves the right column and bottom row out, as for rectangles.
  Rect box = internal::Normalised(r);
  // The 64-bit subtraction cannot wrap at the lowest coordinate, and the maximum keeps a box of
  // zero width at zero instead of -1.
  box.right = int32_t(std::max<int64_t>(int64_t(box.right) - 1, box.left));
  box.bottom = int32_t(std::max<int64_t>(int64_t(box.bottom) - 1, box.top));
  BandBuilder bb;
  internal::ScanEllipse(box, internal::RegionLimits(),
                        [&](int32_t y, int32_t x0, int32_t x1) { bb.Add(y, x0, x1); });
  Region out;
  out.bands_ = bb.Finish();
  return out;
}

Region Region::FromPolygon(std::span<const Point> points, FillMode mode) {
  BandBuilder bb;
  internal::ScanPolygon(points, mode, internal::RegionLimits(),
                        [&](int32_t y, int32_t x0, int32_t x1) { bb.Add(y, x0, x1); });
  Region out;
  out.bands_ = bb.Finish();
  return out;
}

Region Region::FromRowSpans(std::vector<std::pair<int32_t, Span>> row_spans) {
  // Gives the builder the order it needs: [8, 12) and [0, 9) on the same row arrive as [0, 9), [8,
  // 12) and merge to [0, 12).
  std::sort(row_spans.begin(), row_spans.end(), [](const auto& p, const auto& q) {
    return p.first != q.first ? p.first < q.first : p.second.x0 < q.second.x0;
  });
  BandBuilder bb;
  for (const auto& [y, s] : row_spans)
    if (s.x0 < s.x1) bb.Add(y, s.x0, s.x1);
  Region out;
  out.bands_ = bb.Finish();
  return out;
}

// Settles cases with an empty operand directly, then combines strip by strip. Row ranges [0, 10)
// and [5, 15) give the edges 0, 5, 10, 15 and thus three strips.
Region Region::Combine(const Region& a, const Region& b, Op op) {
  switch (op) {
    case Op::Copy:
      return a;
    case Op::And:
      if (a.IsEmpty() || b.IsEmpty()) return Region();
      break;
    case Op::Or:
    case Op::Xor:
      if (a.IsEmpty()) return b;
      if (b.IsEmpty()) return a;
      break;
    case Op::Diff:
      if (a.IsEmpty() || b.IsEmpty()) return a;
      break;
  }
  // Every row between two consecutive band edges has fixed spans in both.
  std::vector<int32_t> ys;
  ys.reserve((a.bands_.size() + b.bands_.size()) * 2);
  for (const Band& band : a.bands_) ys.insert(ys.end(), {band.y0, band.y1});
  for (const Band& band : b.bands_) ys.insert(ys.end(), {band.y0, band.y1});
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  static const Spans kNone;
  Region out;
  size_t ia = 0, ib = 0;
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    const int32_t y0 = ys[k], y1 = ys[k + 1];
    while (ia < a.bands_.size() && a.bands_[ia].y1 <= y0) ++ia;
    while (ib < b.bands_.size() && b.bands_[ib].y1 <= y0) ++ib;
    // A band that starts at or before y0 and ends after it covers the whole strip, because its own
    // edges are among the cuts. In a gap between bands the empty list stands in.
    const Spans& sa =
        ia < a.bands_.size() && a.bands_[ia].y0 <= y0 ? a.bands_[ia].spans : kNone;
    const Spans& sb =
        ib < b.bands_.size() && b.bands_[ib].y0 <= y0 ? b.bands_[ib].spans : kNone;
    // Strips with no result are dropped here, and strips cut apart without need are joined again.
    AppendBand(out.bands_, y0, y1, CombineSpans(sa, sb, op));
  }
  return out;
}

Rect Region::Bounds() const {
  if (bands_.empty()) return {};
  // Sorted bands give the top and bottom directly, but any band may reach furthest left or right.
  // Taking front and back relies on no band being empty.
  Rect r{INT32_MAX, bands_.front().y0, INT32_MIN, bands_.back().y1};
  for (const Band& b : bands_) {
    r.left = std::min(r.left, b.spans.front().x0);
    r.right = std::max(r.right, b.spans.back().x1);
  }
  return r;
}

// Finds the first band ending below the row, then the first span ending right of the column, and
// checks their starts. With spans [0, 4) and [8, 12), x = 5 finds the second and fails on 5 < 8.
bool Region::Contains(Point p) const {
  auto it = std::upper_bound(bands_.begin(), bands_.end(), p.y,
                             [](int32_t v, const Band& b) { return v < b.y1; });
  if (it == bands_.end() || p.y < it->y0) return false;
  auto sp = std::upper_bound(it->spans.begin(), it->spans.end(), p.x,
                             [](int32_t v, const Span& s) { return v < s.x1; });
  return sp != it->spans.end() && p.x >= sp->x0;
}

void Region::Offset(int32_t dx, int32_t dy) {
  if (bands_.empty() || (dx == 0 && dy == 0)) return;
  const Rect b = Bounds();
  const bool fits = int64_t(b.left) + dx >= INT32_MIN && int64_t(b.right) + dx <= INT32_MAX &&
                    int64_t(b.top) + dy >= INT32_MIN && int64_t(b.bottom) + dy <= INT32_MAX;
  // If the bounds fit, every edge fits, and a plain shift keeps the canonical form.
  if (fits) {
    for (Band& band : bands_) {
      band.y0 += dy;
      band.y1 += dy;
      for (Span& s : band.spans) {
        s.x0 += dx;
        s.x1 += dx;
      }
    }
    return;
  }
  // Whatever moves past the coordinate range is lost.
  auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  std::vector<Band> old = std::move(bands_);
  bands_.clear();
  for (Band& band : old) {
    Spans row;
    for (const Span& s : band.spans)
      row.push_back({clamp(int64_t(s.x0) + dx), clamp(int64_t(s.x1) + dx)});
    // Clamping can flatten a span or band to nothing or make neighbouring bands equal, so the list
    // is rebuilt through the normalising steps.
    AppendBand(bands_, clamp(int64_t(band.y0) + dy), clamp(int64_t(band.y1) + dy),
               NormaliseRow(std::move(row)));
  }
}

// Comparing band by band is enough because equal pixel sets have the same canonical bands.
bool operator==(const Region& a, const Region& b) {
  if (a.bands_.size() != b.bands_.size()) return false;
  for (size_t i = 0; i < a.bands_.size(); ++i) {
    const Region::Band& p = a.bands_[i];
    const Region::Band& q = b.bands_[i];
    if (p.y0 != q.y0 || p.y1 != q.y1 || p.spans != q.spans) return false;
  }
  return true;
}

}  // namespace morva::gfx
