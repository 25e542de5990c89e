#include <climits>
#include <cmath>
#include <vector>

#include "platform/gfx/dc.h"
#include "platform/gfx/draw_internal.h"

namespace morva::gfx {

using namespace internal;

namespace {

struct P2 {
  double x, y;
};
struct Box {
  double left, top, right, bottom;
};
P2 Mid(P2 a, P2 b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

class Flattener {
 public:
  // `view` is what may be seen, already grown by the pen's reach.
  Flattener(const Box& view, std::vector<Point>* out) : view_(view), out_(out) {}

  void Curve(P2 p0, P2 p1, P2 p2, P2 p3, int depth) {
    const double minx = std::min({p0.x, p1.x, p2.x, p3.x}), maxx = std::max({p0.x, p1.x, p2.x, p3.x});
    const double miny = std::min({p0.y, p1.y, p2.y, p3.y}), maxy = std::max({p0.y, p1.y, p2.y, p3.y});
    // The curve stays in its control points' hull: a piece that cannot be
    // seen is replaced by its chord, which cannot be seen either.
    const bool hidden = maxx < view_.left || minx > view_.right || maxy < view_.top ||
                        miny > view_.bottom;
    // The curve strays from its chord by at most 3/4 of the larger second
    // difference; a quarter pixel keeps every segment within half a pixel.
    const double ax = p0.x - 2 * p1.x + p2.x, ay = p0.y - 2 * p1.y + p2.y;
    const double bx = p1.x - 2 * p2.x + p3.x, by = p1.y - 2 * p2.y + p3.y;
    const double dev2 = std::max(ax * ax + ay * ay, bx * bx + by * by) * (9.0 / 16.0);
    if (hidden || dev2 <= 1.0 / 16.0 || depth >= kMaxDepth) {
      Emit(p3);
      return;
    }
    const P2 a = Mid(p0, p1), b = Mid(p1, p2), c = Mid(p2, p3);
    const P2 d = Mid(a, b), e = Mid(b, c), m = Mid(d, e);
    Curve(p0, a, d, m, depth + 1);
    Curve(m, e, c, p3, depth + 1);
  }

  void Emit(P2 p) {
    const Point q{int32_t(std::clamp<double>(std::nearbyint(p.x), INT32_MIN, INT32_MAX)),
                  int32_t(std::clamp<double>(std::nearbyint(p.y), INT32_MIN, INT32_MAX))};
    if (out_->empty() || out_->back() != q) out_->push_back(q);
  }

 private:
  // Halving 2^33-pixel curves to a quarter-pixel deviation takes about 20
  // levels; the cap only guards against non-finite input.
  static constexpr int kMaxDepth = 40;
  Box view_;
  std::vector<Point>* out_;
};

}  // namespace

bool Dc::PolyBezier(std::span<const Point> points) {
  if (points.empty() || (points.size() - 1) % 3 != 0) return false;
  if (points.size() == 1 || pen_.style == Pen::Style::Null || !target_) return true;
  const Rect lim = DrawLimits(*this);
  if (lim.IsEmpty()) return true;
  const double reach = double(std::max<int32_t>(pen_.width, 1)) + 2;
  const Box view{lim.left - reach, lim.top - reach, lim.right + reach, lim.bottom + reach};
  std::vector<Point> flat;
  flat.push_back(points[0]);
  Flattener f(view, &flat);
  auto to = [](Point p) { return P2{double(p.x), double(p.y)}; };
  for (size_t i = 0; i + 3 < points.size(); i += 3) {
    f.Curve(to(points[i]), to(points[i + 1]), to(points[i + 2]), to(points[i + 3]), 0);
  }
  if (flat.size() >= 2) (void)Polyline(flat);
  return true;
}

}  // namespace morva::gfx
