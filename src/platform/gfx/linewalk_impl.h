// Included by dc.h only.
#pragma once
#include <cstdint>
#include <cstdlib>

namespace morva::gfx {

template <typename F>
void WalkLine(Point from, Point to, F&& visit) {
  // Widened before subtracting, because the difference of two 32-bit coordinates can overflow 32
  // bits.
  const int64_t dx = int64_t(to.x) - from.x;
  const int64_t dy = int64_t(to.y) - from.y;
  const int64_t adx = dx < 0 ? -dx : dx;
  const int64_t ady = dy < 0 ? -dy : dy;
  const bool x_major = adx >= ady;
  const int64_t major = x_major ? adx : ady;
  const int64_t minor = x_major ? ady : adx;
  if (major == 0) return;
  const int64_t sx = dx < 0 ? -1 : 1;
  const int64_t sy = dy < 0 ? -1 : 1;
  for (int64_t k = 0; k < major; ++k) {
    // k·minor/major rounded, exact halves toward the start.
    const int64_t num = 2 * k * minor - major;
    // Dividing with round-up keeps an exact half at the lower offset: with major 4 and minor 2,
    // steps 0 to 3 give offsets 0, 0, 1, 1.
    const int64_t off = num <= 0 ? 0 : (num + 2 * major - 1) / (2 * major);
    const int64_t px = x_major ? k : off;
    const int64_t py = x_major ? off : k;
    visit(Point{int32_t(from.x + sx * px), int32_t(from.y + sy * py)});
  }
}

}  // namespace morva::gfx
