// Helpers shared by the line, shape and curve files of this folder.
#pragma once
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "platform/gfx/dc.h"
#include "platform/gfx/raster_internal.h"
#include "platform/gfx/region.h"
#include "platform/gfx/scan_internal.h"

namespace morva::gfx::internal {

using RowSpans = std::vector<std::pair<int32_t, Region::Span>>;

// What a drawing call may touch: the surface, narrowed to the clip bounds.
inline Rect DrawLimits(const Dc& dc) {
  const Surface* s = dc.Target();
  if (!s) return {};
  const Rect bounds = s->Bounds();
  return dc.Clip() ? Intersect(bounds, dc.Clip()->Bounds()) : bounds;
}

// Paints spans with one colour and mix, clipped; marks the surface changed
// once, when something visible was written.
class Painter {
 public:
  Painter(const Dc& dc, uint8_t index, Mix mix) : dc_(dc), index_(index), mix_(mix) {}
  ~Painter() {
    if (painted_) dc_.Target()->MarkChanged();
  }
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  void Span(int64_t y, int64_t x0, int64_t x1) {
    Surface* s = dc_.Target();
    ForEachVisibleSpan(dc_, y, x0, x1, [&](int32_t a, int32_t b) {
      PaintSpanClipped(*s, int32_t(y), a, b, index_, mix_);
      painted_ = true;
    });
  }
  void Fill(const Region& r) { r.ForEachSpan([&](int32_t y, int32_t a, int32_t b) { Span(y, a, b); }); }

 private:
  const Dc& dc_;
  uint8_t index_;
  Mix mix_;
  bool painted_ = false;
};

// The pixels of a one-pixel line from `a` up to, not including, `b`, inside
// `limits`, as runs [x0, x1) of row y.
void CosmeticLine(Point a, Point b, const Rect& limits, SpanSink sink);

// A closed one-pixel outline whose corners all lie on one point: that
// pixel, inside `limits`, since a closed outline covers its vertices.
void CosmeticOutlineOfOnePoint(std::span<const Point> points, const Rect& limits, SpanSink sink);

// The pixels of a wide pen's path: every segment's band plus a disc at every
// vertex (round caps and joins), restricted to `limits`, as sorted disjoint
// spans row by row.
void WideStrokeSpans(std::span<const Point> points, bool closed, int32_t width,
                     const Rect& limits, SpanSink sink);
// The same pixel set by a general polygon scan of all bands plus every disc
// painted whole: slow, kept as the reference the fast path must equal. Its
// spans overlap, so only a copying mix may paint them as they come.
void WideStrokeSpansByScan(std::span<const Point> points, bool closed, int32_t width,
                           const Rect& limits, SpanSink sink);

// While alive, this thread's wide pens take the reference path (baselines
// for benchmarks and comparisons).
class ScopedWideStrokeReference {
 public:
  ScopedWideStrokeReference();
  ~ScopedWideStrokeReference();
  ScopedWideStrokeReference(const ScopedWideStrokeReference&) = delete;
  ScopedWideStrokeReference& operator=(const ScopedWideStrokeReference&) = delete;

 private:
  bool saved_;
};
// The same pixels without duplicates.
Region WideStroke(std::span<const Point> points, bool closed, int32_t width, const Rect& limits);

// The outline of a polyline or closed polygon with the pen, restricted to
// `limits`, as one pixel set.
Region OutlineSet(std::span<const Point> points, bool closed, const Pen& pen, const Rect& limits);

}  // namespace morva::gfx::internal
