// An 8-bit surface of device indices: a window's drawing surface or an
// off-screen bitmap.
#pragma once
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/types.h"

namespace morva::gfx {

// Where a surface changed, band by band: each band of kRows rows keeps the
// columns its changes touched, so curves drawn all over a picture make a
// few thin strips to convert rather than one rectangle round them all.
class ChangeBands {
 public:
  static constexpr int32_t kRows = 16;
  struct Span {
    int32_t left = 0, right = 0;  // columns [left, right); empty when left >= right
  };

  ChangeBands() = default;
  // No change yet on a surface `height` rows high.
  explicit ChangeBands(int32_t height) : spans_(size_t(std::max(height, 0) + kRows - 1) / kRows) {}
  static ChangeBands All(int32_t width, int32_t height);

  // `r` must lie inside the surface the bands were made for.
  void Add(const Rect& r);
  void AddRow(int32_t y, int32_t left, int32_t right);
  void Merge(const ChangeBands& other);
  bool Empty() const;
  Rect Bounds() const;
  // Each band's rectangle, rows cut to `height`, neighbours with the same
  // columns joined into one.
  std::vector<Rect> Rects(int32_t height) const;
  const std::vector<Span>& Spans() const { return spans_; }

 private:
  std::vector<Span> spans_;
};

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
  // changes nothing) or `bands` (made for this surface's height), so a
  // presenter can convert that part alone. ChangedSince tells what changed
  // after the count `seen`: what was marked since, or the whole surface when
  // a change without a place came since or `seen` is older than what is
  // remembered. Marking with a place and asking must be serialised by the
  // caller (the lock that guards the surface's pixels between threads).
  void MarkChanged(const Rect& r);
  void MarkChanged(ChangeBands bands);
  ChangeBands ChangedSince(uint32_t seen) const;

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
    uint32_t from = 0, to = 0;  // the change counts it covers, both included
    ChangeBands bands;
  };
  static constexpr size_t kRemembered = 8;
  std::array<Marked, kRemembered> marked_{};
  size_t marked_size_ = 0;
};

// Makes `to` hold what `from` holds, writing only the rows that differ, and
// returns, band by band, the columns of every pixel that differed (empty
// when none did). Surfaces of different sizes: the part both cover is
// copied and the whole of `to` is returned.
ChangeBands CopyChangedPixels(const Surface& from, Surface& to);

}  // namespace morva::gfx
