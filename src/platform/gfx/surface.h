// An 8-bit surface of device indices: a window's drawing surface or an
// off-screen bitmap.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/gfx/types.h"

namespace morva::gfx {

class Surface {
 public:
  // Null when the size is not positive, too large, or memory runs out.
  static std::unique_ptr<Surface> Create(int32_t width, int32_t height);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  Rect Bounds() const { return {0, 0, width_, height_}; }
  ptrdiff_t Stride() const { return stride_; }
  uint8_t* Row(int32_t y) { return pixels_.get() + y * stride_; }
  const uint8_t* Row(int32_t y) const { return pixels_.get() + y * stride_; }
  uint8_t* Data() { return pixels_.get(); }
  const uint8_t* Data() const { return pixels_.get(); }

  // Bumped by every drawing call that may have changed pixels, so a presenter
  // can skip a conversion when neither this nor the colour table moved.
  void MarkChanged() { changes_.fetch_add(1, std::memory_order_release); }
  uint32_t ChangeCount() const { return changes_.load(std::memory_order_acquire); }

 private:
  Surface(int32_t w, int32_t h, ptrdiff_t stride, std::unique_ptr<uint8_t[]> px)
      : width_(w), height_(h), stride_(stride), pixels_(std::move(px)) {}
  int32_t width_;
  int32_t height_;
  ptrdiff_t stride_;
  std::unique_ptr<uint8_t[]> pixels_;
  std::atomic<uint32_t> changes_{0};
};

}  // namespace morva::gfx
