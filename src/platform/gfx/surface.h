// An 8-bit surface of device indices: a window's drawing surface or an
// off-screen bitmap.
#pragma once
#include <array>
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
  // A change without a rectangle may have touched any pixel.
  void MarkChanged() {
    const uint32_t after = changes_.fetch_add(1, std::memory_order_acq_rel) + 1;
    whole_changed_at_.store(after, std::memory_order_release);
    whole_changed_.store(true, std::memory_order_release);
  }
  uint32_t ChangeCount() const { return changes_.load(std::memory_order_acquire); }

  // A change known to lie inside `r` (clipped to the surface; an empty one
  // changes nothing), so a presenter can convert that part alone.
  // ChangedSince tells what changed after the count `seen`: the union of the
  // rectangles marked since, or the whole surface when a change without a
  // rectangle came since or `seen` is older than what is remembered.
  // Marking with a rectangle and asking must be serialised by the caller
  // (the lock that guards the surface's pixels between threads).
  void MarkChanged(const Rect& r);
  Rect ChangedSince(uint32_t seen) const;

 private:
  Surface(int32_t w, int32_t h, ptrdiff_t stride, std::unique_ptr<uint8_t[]> px)
      : width_(w), height_(h), stride_(stride), pixels_(std::move(px)) {}
  int32_t width_;
  int32_t height_;
  ptrdiff_t stride_;
  std::unique_ptr<uint8_t[]> pixels_;
  std::atomic<uint32_t> changes_{0};
  std::atomic<uint32_t> whole_changed_at_{0};
  std::atomic<bool> whole_changed_{false};
  // The last rectangles marked, oldest first; when full the oldest two
  // merge, which only makes an old answer larger, never wrong.
  struct Marked {
    uint32_t from, to;  // the change counts it covers, both included
    Rect rect;
  };
  static constexpr size_t kRemembered = 8;
  std::array<Marked, kRemembered> marked_{};
  size_t marked_size_ = 0;
};

// Makes `to` hold what `from` holds, writing only the pixels that differ,
// and returns the smallest rectangle holding every pixel that differed
// (empty when none did). Surfaces of different sizes: the part both cover
// is copied and the whole of `to` is returned.
Rect CopyChangedPixels(const Surface& from, Surface& to);

}  // namespace morva::gfx
