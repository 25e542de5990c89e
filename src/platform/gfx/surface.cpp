#include "platform/gfx/surface.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace morva::gfx {

namespace {
// 32768 × 32768 is far beyond any screen and keeps every offset in 32 bits.
constexpr int32_t kMaxSide = 32768;
}

std::unique_ptr<Surface> Surface::Create(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  const ptrdiff_t stride = (ptrdiff_t(width) + 3) & ~ptrdiff_t(3);
  std::unique_ptr<uint8_t[]> px(new (std::nothrow) uint8_t[size_t(stride) * size_t(height)]);
  if (!px) return nullptr;
  std::memset(px.get(), 0, size_t(stride) * size_t(height));
  return std::unique_ptr<Surface>(new Surface(width, height, stride, std::move(px)));
}

namespace {

Rect Union(const Rect& a, const Rect& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

}  // namespace

void Surface::MarkChanged(const Rect& r) {
  const Rect b = Bounds();
  const Rect clipped{std::max(r.left, b.left), std::max(r.top, b.top),
                     std::min(r.right, b.right), std::min(r.bottom, b.bottom)};
  if (clipped.IsEmpty()) return;
  const uint32_t after = changes_.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (marked_size_ == kRemembered) {
    marked_[1].rect = Union(marked_[0].rect, marked_[1].rect);
    marked_[1].from = marked_[0].from;
    std::move(marked_.begin() + 1, marked_.end(), marked_.begin());
    --marked_size_;
  }
  marked_[marked_size_++] = {after, after, clipped};
}

Rect Surface::ChangedSince(uint32_t seen) const {
  const uint32_t now = ChangeCount();
  if (now == seen) return {};
  // Counts wrap: a count is after `seen` when it is fewer changes back from
  // now than `seen` is.
  const uint32_t behind = now - seen;
  const auto after_seen = [&](uint32_t count) { return now - count < behind; };
  if (whole_changed_.load(std::memory_order_acquire) &&
      after_seen(whole_changed_at_.load(std::memory_order_acquire)))
    return Bounds();
  // Every change after `seen` must be remembered.
  if (marked_size_ == 0 || after_seen(marked_[0].from - 1)) return Bounds();
  Rect u{};
  bool any = false;
  for (size_t i = 0; i < marked_size_; ++i) {
    if (!after_seen(marked_[i].to)) continue;
    u = any ? Union(u, marked_[i].rect) : marked_[i].rect;
    any = true;
  }
  return u;
}

Rect CopyChangedPixels(const Surface& from, Surface& to) {
  const int32_t w = std::min(from.Width(), to.Width());
  const int32_t h = std::min(from.Height(), to.Height());
  if (from.Width() != to.Width() || from.Height() != to.Height()) {
    for (int32_t y = 0; y < h; ++y) std::memcpy(to.Row(y), from.Row(y), size_t(w));
    return to.Bounds();
  }
  Rect changed{};
  bool any = false;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* a = from.Row(y);
    uint8_t* b = to.Row(y);
    // Most rows of most frames are either untouched or differ early; the
    // library compare is the fastest way through the untouched ones.
    if (std::memcmp(a, b, size_t(w)) == 0) continue;
    int32_t first = 0;
    for (; first + 8 <= w; first += 8) {
      uint64_t u, v;
      std::memcpy(&u, a + first, 8);
      std::memcpy(&v, b + first, 8);
      if (u != v) break;
    }
    while (a[first] == b[first]) ++first;  // a difference exists from here on
    int32_t last = w;                       // one past the last difference
    for (; last - 8 > first; last -= 8) {
      uint64_t u, v;
      std::memcpy(&u, a + last - 8, 8);
      std::memcpy(&v, b + last - 8, 8);
      if (u != v) break;
    }
    while (a[last - 1] == b[last - 1]) --last;
    std::memcpy(b + first, a + first, size_t(last - first));
    changed = any ? Union(changed, Rect{first, y, last, y + 1}) : Rect{first, y, last, y + 1};
    any = true;
  }
  return changed;
}

}  // namespace morva::gfx
