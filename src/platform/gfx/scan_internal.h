// Scan conversion shared by the region builders and the drawing calls, so a
// filled shape and the region of the same shape are the same pixels.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/gfx/region.h"
#include "platform/gfx/types.h"

namespace morva::gfx::internal {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

template <typename T>
T FloorDiv(T a, T b) {  // b > 0
  T q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}
template <typename T>
T CeilDiv(T a, T b) {  // b > 0
  T q = a / b;
  if (a % b != 0 && a > 0) ++q;
  return q;
}

// A non-owning callable reference; keeps the scan core out of the headers.
template <typename Sig>
class FunctionRef;
template <typename R, typename... A>
class FunctionRef<R(A...)> {
 public:
  template <typename F>
  FunctionRef(F&& f)  // NOLINT: implicit on purpose
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, A... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(a...);
        }) {}
  R operator()(A... a) const { return call_(obj_, a...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

// Receives [x0, x1) of row y; rows arrive in increasing order, the spans of
// one row sorted and disjoint.
using SpanSink = FunctionRef<void(int32_t y, int32_t x0, int32_t x1)>;

// Sub-pixel fixed point: wide-pen outlines have corners between pixels.
// Pixel (x, y) has its centre at the integer point (x, y).
constexpr int kFixShift = 8;
constexpr int64_t kFixOne = int64_t(1) << kFixShift;
struct FixPoint {
  int64_t x = 0;
  int64_t y = 0;
};
inline FixPoint ToFix(Point p) { return {int64_t(p.x) * kFixOne, int64_t(p.y) * kFixOne}; }

// Shapes built without a surface (regions) stay inside this box, far beyond
// any surface, so a huge polygon cannot make millions of bands.
constexpr int32_t kRegionLimit = 1 << 16;
inline Rect RegionLimits() { return {-kRegionLimit, -kRegionLimit, kRegionLimit, kRegionLimit}; }

// Fills closed contours (each implicitly closed) by sampling pixel centres:
// a centre exactly on a left or top edge is inside, on a right or bottom edge
// outside. Only rows and columns inside `limits` are visited and emitted.
void ScanContours(std::span<const FixPoint> points, std::span<const uint32_t> contour_sizes,
                  FillMode mode, const Rect& limits, SpanSink sink);
void ScanPolygon(std::span<const Point> points, FillMode mode, const Rect& limits,
                 SpanSink sink);

// The pixels of the ellipse inscribed in `box` (normalised): those whose
// centres lie inside or on the ideal ellipse touching the box's outer edges.
// Every row of it is one run; false when row y holds none.
bool EllipseRow(const Rect& box, int64_t y, int64_t* x0, int64_t* x1);
void ScanEllipse(const Rect& box, const Rect& limits, SpanSink sink);

// Swaps reversed edges, as the original device did for boxes.
inline Rect Normalised(const Rect& r) {
  Rect n = r;
  if (n.right < n.left) std::swap(n.left, n.right);
  if (n.bottom < n.top) std::swap(n.top, n.bottom);
  return n;
}

inline Rect Intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.IsEmpty()) return {};
  return r;
}

}  // namespace morva::gfx::internal
