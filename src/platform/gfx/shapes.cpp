/*
 * Draws polygons, rectangles and ellipses with the context's pen and brush, and fills rectangles
 * and regions with a brush passed in. Each call gives up early without a target, a solid style it
 * can use or a non-empty draw limit, then resolves colours into Painters and hands them half-open
 * row spans. Where brush and pen would overlap, Mix::Copy lets the pen go last; other mixes need
 * the outline as a Region cut out of the fill, so that no pixel is mixed by both.
 */
#include <climits>

#include "platform/gfx/dc.h"
#include "platform/gfx/draw_internal.h"

namespace morva::gfx {

using namespace internal;

namespace {

// Half-open columns [a, b) of one row; a reversed pair also counts as empty, so callers can
// intersect runs without checking the order.
struct Run {
  int64_t a = 0;
  int64_t b = 0;
  bool Empty() const { return a >= b; }
};

Run EllipseRun(const Rect& box, int64_t y) {
  Run r;
  if (!EllipseRow(box, y, &r.a, &r.b)) return {};
  return r;
}

// The ellipse without its one-pixel ring: pixels whose row neighbours and
// column neighbours are all in the ellipse too.
Run InteriorRun(const Rect& box, int64_t y) {
  // Each ellipse row is a single run, so trimming one pixel at both ends and intersecting with the
  // rows above and below tests all four neighbours. With c = [2, 8), up = [3, 7) and down = [1, 9)
  // the result is [3, 7).
  const Run c = EllipseRun(box, y);
  if (c.Empty()) return {};
  const Run up = EllipseRun(box, y - 1);
  const Run down = EllipseRun(box, y + 1);
  if (up.Empty() || down.Empty()) return {};
  return {std::max({c.a + 1, up.a, down.a}), std::min({c.b - 1, up.b, down.b})};
}

int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

// Returns false only for fewer than two points; having nothing to paint still counts as success.
bool Dc::Polygon(std::span<const Point> points) {
  if (points.size() < 2) return false;
  if (!target_) return true;
  const Rect lim = DrawLimits(*this);
  if (lim.IsEmpty()) return true;
  // Two points enclose no area, so they get an outline but never a fill.
  const bool fill = brush_.style == Brush::Style::Solid && points.size() >= 3;
  const bool outline = pen_.style == Pen::Style::Solid;
  if (!fill && !outline) return true;
  Painter brush(*this, ResolveColour(brush_.colour), mix_);
  Painter pen(*this, ResolveColour(pen_.colour), mix_);
  if (mix_ == Mix::Copy) {
    // Copying the outline over the fill is the same as keeping them apart.
    if (fill)
      ScanPolygon(points, fill_mode_, lim,
                  [&](int32_t y, int32_t x0, int32_t x1) { brush.Span(y, x0, x1); });
    if (!outline) return true;
    if (pen_.width > 1) {
      WideStrokeSpans(points, true, pen_.width, lim,
                      [&](int32_t y, int32_t x0, int32_t x1) { pen.Span(y, x0, x1); });
    } else {
      const auto paint = [&](int32_t y, int32_t x0, int32_t x1) { pen.Span(y, x0, x1); };
      for (size_t i = 0; i < points.size(); ++i)
        CosmeticLine(points[i], points[i + 1 == points.size() ? 0 : i + 1], lim, paint);
      CosmeticOutlineOfOnePoint(points, lim, paint);
    }
    return true;
  }
  // Gathering the outline into one set first means pixels shared by neighbouring edges are mixed
  // once, not once per edge.
  const Region edge = outline ? OutlineSet(points, true, pen_, lim) : Region();
  if (fill) {
    RowSpans spans;
    ScanPolygon(points, fill_mode_, lim,
                [&](int32_t y, int32_t x0, int32_t x1) { spans.push_back({y, {x0, x1}}); });
    // Without a pen the edge is an empty region, and the difference leaves the whole fill.
    brush.Fill(Region::Combine(Region::FromRowSpans(std::move(spans)), edge, Region::Op::Diff));
  }
  pen.Fill(edge);
  return true;
}

void Dc::Rectangle(const Rect& r) {
  const Rect box = Normalised(r);
  if (box.IsEmpty() || !target_) return;
  const Rect lim = DrawLimits(*this);
  if (lim.IsEmpty()) return;
  const bool fill = brush_.style == Brush::Style::Solid;
  const bool outline = pen_.style == Pen::Style::Solid;
  Painter brush(*this, ResolveColour(brush_.colour), mix_);
  // r1 and b1 are the last column and row inside the box, not exclusive ends.
  const int64_t l = box.left, t = box.top, r1 = int64_t(box.right) - 1, b1 = int64_t(box.bottom) - 1;
  if (!outline) {
    // Without a pen the right column and bottom row stay out too.
    if (!fill) return;
    const int64_t y1 = std::min<int64_t>(b1, lim.bottom);
    for (int64_t y = std::max<int64_t>(t, lim.top); y < y1; ++y) brush.Span(y, l, r1);
    return;
  }
  Painter pen(*this, ResolveColour(pen_.colour), mix_);
  // A thin frame is split into spans that never overlap, so this path serves every mix mode
  // without building regions.
  if (pen_.width <= 1) {
    const int64_t y1 = std::min<int64_t>(box.bottom, lim.bottom);
    for (int64_t y = std::max<int64_t>(t, lim.top); y < y1; ++y) {
      if (y == t || y == b1) {
        pen.Span(y, l, box.right);
        continue;
      }
      pen.Span(y, l, l + 1);
      // In a box one pixel wide both sides are the same column, which must not be mixed twice.
      if (r1 > l) pen.Span(y, r1, box.right);
      if (fill) brush.Span(y, l + 1, r1);
    }
    return;
  }
  // The stroke is centred on the box's outermost pixels: a box {0, 0, 10, 5} gives corners from
  // (0, 0) to (9, 4).
  const Point path[4] = {{box.left, box.top},
                         {int32_t(r1), box.top},
                         {int32_t(r1), int32_t(b1)},
                         {box.left, int32_t(b1)}};
  // At least one pixel must lie between opposite edges: a box three wide at 0 has r1 = 2 and inner
  // column 1.
  const bool has_inner = fill && r1 - l > 1 && b1 - t > 1;
  const Rect inner =
      has_inner ? Intersect({box.left + 1, box.top + 1, int32_t(r1), int32_t(b1)}, lim) : Rect{};
  if (mix_ == Mix::Copy) {
    for (int32_t y = inner.top; y < inner.bottom; ++y) brush.Span(y, inner.left, inner.right);
    WideStrokeSpans(path, true, pen_.width, lim,
                    [&](int32_t y, int32_t x0, int32_t x1) { pen.Span(y, x0, x1); });
    return;
  }
  const Region edge = WideStroke(path, true, pen_.width, lim);
  // A wide pen reaches into the inner box, so its pixels are taken out of the fill before mixing.
  if (!inner.IsEmpty()) brush.Fill(Region::Combine(Region::FromRect(inner), edge, Region::Op::Diff));
  pen.Fill(edge);
}

// A wide pen draws the ring between the ellipse grown by its outer half and
// the interior of the ellipse shrunk by its inner half (odd widths centred,
// even widths one more outside on the top/left, as for lines); width 1 is the
// ellipse's own ring. The brush fills what the ring leaves inside.
void Dc::Ellipse(const Rect& r) {
  const Rect box = Normalised(r);
  if (box.IsEmpty() || !target_) return;
  const Rect lim = DrawLimits(*this);
  if (lim.IsEmpty()) return;
  const bool fill = brush_.style == Brush::Style::Solid;
  const bool outline = pen_.style == Pen::Style::Solid;
  Painter brush(*this, ResolveColour(brush_.colour), mix_);
  if (!outline) {
    if (!fill) return;
    const Rect small{box.left, box.top, box.right - 1, box.bottom - 1};
    ScanEllipse(small, lim, [&](int32_t y, int32_t x0, int32_t x1) { brush.Span(y, x0, x1); });
    return;
  }
  Painter pen(*this, ResolveColour(pen_.colour), mix_);
  const int64_t w = std::max<int32_t>(pen_.width, 1);
  // Width 4 gives 2 and 1: the outer box grows by 2 at left and top and by 1 at right and bottom,
  // while the inner box shrinks by 1 and 2.
  const int64_t out_lt = w / 2, in_lt = (w - 1) / 2;
  // Growing a box near the 32-bit limits could overflow, so the sums are done in 64 bits and
  // saturated.
  const Rect outer{Clamp32(box.left - out_lt), Clamp32(box.top - out_lt),
                   Clamp32(box.right + in_lt), Clamp32(box.bottom + in_lt)};
  const int64_t il = int64_t(box.left) + in_lt, it = int64_t(box.top) + in_lt;
  const int64_t ir = int64_t(box.right) - out_lt, ib = int64_t(box.bottom) - out_lt;
  const bool has_inner = il < ir && it < ib;
  // The narrowing casts lose nothing: a non-empty inner box lies within the original one.
  const Rect inner = has_inner ? Rect{int32_t(il), int32_t(it), int32_t(ir), int32_t(ib)} : Rect{};
  const int64_t y1 = std::min<int64_t>(outer.bottom, lim.bottom);
  for (int64_t y = std::max<int64_t>(outer.top, lim.top); y < y1; ++y) {
    const Run in = has_inner ? InteriorRun(inner, y) : Run{};
    const Run ring = EllipseRun(outer, y);
    if (fill && !in.Empty()) brush.Span(y, in.a, in.b);
    if (ring.Empty()) continue;
    // Near the top and bottom, or when the pen leaves no inner box, the ring covers the whole row.
    if (in.Empty()) {
      pen.Span(y, ring.a, ring.b);
    } else {
      // The pen takes only what lies either side of the interior, so brush and pen never meet:
      // ring [0, 20) around [3, 17) gives [0, 3) and [17, 20).
      pen.Span(y, ring.a, std::min(ring.b, in.a));
      pen.Span(y, std::max(ring.a, in.b), ring.b);
    }
  }
}

// Ignores the context's own pen, brush and mix mode, and covers the full box, including the last
// column and row that Rectangle leaves out when it has no pen.
void Dc::FillRect(const Rect& r, const Brush& brush) {
  if (brush.style != Brush::Style::Solid || !target_) return;
  const Rect box = Intersect(Normalised(r), DrawLimits(*this));
  if (box.IsEmpty()) return;
  Painter paint(*this, ResolveColour(brush.colour), Mix::Copy);
  for (int32_t y = box.top; y < box.bottom; ++y) paint.Span(y, box.left, box.right);
}

void Dc::FillRegion(const Region& region, const Brush& brush) {
  if (brush.style != Brush::Style::Solid || !target_ || region.IsEmpty()) return;
  const Rect lim = DrawLimits(*this);
  if (lim.IsEmpty()) return;
  Painter paint(*this, ResolveColour(brush.colour), Mix::Copy);
  for (const Region::Band& band : region.Bands()) {
    // Only rows are cut to the limits here; a band wholly outside gets y0 >= y1 and is skipped.
    const int32_t y0 = std::max(band.y0, lim.top), y1 = std::min(band.y1, lim.bottom);
    for (int32_t y = y0; y < y1; ++y)
      for (const Region::Span& s : band.spans) paint.Span(y, s.x0, s.x1);
  }
}

}  // namespace morva::gfx
