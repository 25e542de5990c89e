/*
 * Creates zero-filled 8-bit surfaces, returning null for a side outside 1..kMaxSide or when the
 * pixel memory cannot be had.
 */
#include "platform/gfx/surface.h"

#include <cstring>
#include <new>

namespace morva::gfx {

namespace {
// 32768 × 32768 is far beyond any screen and keeps every offset in 32 bits.
constexpr int32_t kMaxSide = 32768;
}

std::unique_ptr<Surface> Surface::Create(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  // Rounds each row up to a multiple of four bytes: width 5 gives (5 + 3) & ~3 = 8.
  const ptrdiff_t stride = (ptrdiff_t(width) + 3) & ~ptrdiff_t(3);
  std::unique_ptr<uint8_t[]> px(new (std::nothrow) uint8_t[size_t(stride) * size_t(height)]);
  if (!px) return nullptr;
  std::memset(px.get(), 0, size_t(stride) * size_t(height));
  return std::unique_ptr<Surface>(new Surface(width, height, stride, std::move(px)));
}

}  // namespace morva::gfx
