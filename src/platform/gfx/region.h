// Regions: sets of pixels built from rectangles, ellipses and polygons and
// combined, used as clip regions. Stored as bands of rows with the same
// sorted, disjoint, half-open x-intervals.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "platform/gfx/types.h"

namespace morva::gfx {

class Region {
 public:
  struct Span {
    int32_t x0, x1;  // [x0, x1)
    friend bool operator==(const Span&, const Span&) = default;
  };
  struct Band {
    int32_t y0, y1;  // rows [y0, y1)
    std::vector<Span> spans;
  };
  enum class Op { And, Or, Xor, Diff, Copy };

  Region() = default;  // empty
  static Region FromRect(const Rect& r);
  // The same pixels a filled ellipse with the null pen covers.
  static Region FromEllipse(const Rect& r);
  // The same pixels a filled polygon with the null pen covers.
  static Region FromPolygon(std::span<const Point> points, FillMode mode);
  // Builds from arbitrary (possibly overlapping, unsorted) row spans.
  static Region FromRowSpans(std::vector<std::pair<int32_t, Span>> row_spans);

  static Region Combine(const Region& a, const Region& b, Op op);

  bool IsEmpty() const { return bands_.empty(); }
  Rect Bounds() const;
  bool Contains(Point p) const;
  void Offset(int32_t dx, int32_t dy);
  const std::vector<Band>& Bands() const { return bands_; }
  friend bool operator==(const Region& a, const Region& b);

  // Every maximal row span: f(y, x0, x1) with [x0, x1).
  template <typename F>
  void ForEachSpan(F&& f) const {
    for (const Band& b : bands_)
      for (int32_t y = b.y0; y < b.y1; ++y)
        for (const Span& s : b.spans) f(y, s.x0, s.x1);
  }

 private:
  std::vector<Band> bands_;  // sorted by y, non-overlapping, no empty bands
};

}  // namespace morva::gfx
