/*
 * Allocates 8-bit pixel surfaces and keeps a short memory of where each was changed, so a reader
 * holding an old change count can learn which columns of which 16-row bands to redo. Marking bumps
 * the count and stores the bands under it; ChangedSince merges the entries newer than the caller's
 * count, or answers with the whole surface when its memory does not reach back that far.
 * CopyChangedPixels finds such bands by comparing two surfaces, but leaves marking the destination
 * to its caller.
 */
#include "platform/gfx/surface.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace morva::gfx {

namespace {
// 32768 × 32768 is far beyond any screen and keeps every offset in 32 bits.
constexpr int32_t kMaxSide = 32768;
}

std::unique_ptr<Surface> Surface::Create(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  // Rows are padded to a multiple of 4 bytes: width 5 gives (5 + 3) & ~3 = 8.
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

// An empty span is replaced, not extended: taking the minimum with its default left of 0 would
// drag every first change to column 0.
void Widen(ChangeBands::Span& s, int32_t left, int32_t right) {
  if (left >= right) return;
  if (s.left >= s.right) {
    s = {left, right};
  } else {
    s.left = std::min(s.left, left);
    s.right = std::max(s.right, right);
  }
}

// The first and one past the last byte where two rows of `n` bytes differ;
// they must differ somewhere. Eight bytes a step, then byte by byte.
int32_t FirstDifference(const uint8_t* a, const uint8_t* b, int32_t n) {
  // The word loop stops at a differing block or with under 8 bytes left. The byte loop after it
  // has no bound of its own, so equal rows would run past the end.
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t u, v;
    std::memcpy(&u, a + i, 8);
    std::memcpy(&v, b + i, 8);
    if (u != v) break;
  }
  while (a[i] == b[i]) ++i;
  return i;
}

int32_t EndOfDifference(const uint8_t* a, const uint8_t* b, int32_t n) {
  int32_t i = n;
  for (; i >= 8; i -= 8) {
    uint64_t u, v;
    std::memcpy(&u, a + i - 8, 8);
    std::memcpy(&v, b + i - 8, 8);
    if (u != v) break;
  }
  while (a[i - 1] == b[i - 1]) --i;
  return i;
}

}  // namespace

ChangeBands ChangeBands::All(int32_t width, int32_t height) {
  ChangeBands b(height);
  for (Span& s : b.spans_) s = {0, width};
  return b;
}

void ChangeBands::Add(const Rect& r) {
  if (r.IsEmpty() || r.top < 0 || r.left < 0) return;
  // Bottom is exclusive, so the last row touched is bottom - 1: rows [10, 33) reach bands 0 to 2,
  // while [10, 32) stops at band 1.
  const size_t last = std::min(spans_.size(), size_t((int64_t(r.bottom) - 1) / kRows) + 1);
  for (size_t i = size_t(r.top / kRows); i < last; ++i) Widen(spans_[i], r.left, r.right);
}

void ChangeBands::AddRow(int32_t y, int32_t left, int32_t right) {
  // Negative rows are refused before dividing, since -5 / 16 truncates to 0 and would land in the
  // first band.
  if (y < 0 || size_t(y / kRows) >= spans_.size()) return;
  Widen(spans_[size_t(y / kRows)], left, right);
}

void ChangeBands::Merge(const ChangeBands& other) {
  if (spans_.size() < other.spans_.size()) spans_.resize(other.spans_.size());
  for (size_t i = 0; i < other.spans_.size(); ++i)
    Widen(spans_[i], other.spans_[i].left, other.spans_[i].right);
}

bool ChangeBands::Empty() const {
  return std::all_of(spans_.begin(), spans_.end(), [](const Span& s) { return s.left >= s.right; });
}

// Rows are whole bands, so the bottom can pass the surface's height: a change in row 18 of a
// 20-row surface gives rows 16 to 32.
Rect ChangeBands::Bounds() const {
  Rect u{};
  bool any = false;
  for (size_t i = 0; i < spans_.size(); ++i) {
    const Span& s = spans_[i];
    if (s.left >= s.right) continue;
    const Rect r{s.left, int32_t(i) * kRows, s.right, int32_t(i + 1) * kRows};
    u = any ? Union(u, r) : r;
    any = true;
  }
  return u;
}

std::vector<Rect> ChangeBands::Rects(int32_t height) const {
  std::vector<Rect> out;
  for (size_t i = 0; i < spans_.size(); ++i) {
    const Span& s = spans_[i];
    const int32_t top = int32_t(i) * kRows;
    if (s.left >= s.right || top >= height) continue;
    const int32_t bottom = std::min(height, top + kRows);
    // At height 40, three bands with equal columns become one rectangle of rows 0 to 40.
    if (!out.empty() && out.back().bottom == top && out.back().left == s.left &&
        out.back().right == s.right)
      out.back().bottom = bottom;
    else
      out.push_back({s.left, top, s.right, bottom});
  }
  return out;
}

void Surface::MarkChanged(const Rect& r) {
  const Rect b = Bounds();
  const Rect clipped{std::max(r.left, b.left), std::max(r.top, b.top),
                     std::min(r.right, b.right), std::min(r.bottom, b.bottom)};
  if (clipped.IsEmpty()) return;
  ChangeBands bands(height_);
  bands.Add(clipped);
  MarkChanged(std::move(bands));
}

void Surface::MarkChanged(ChangeBands bands) {
  if (bands.Empty()) return;
  const uint32_t after = changes_.fetch_add(1, std::memory_order_acq_rel) + 1;
  // The second entry absorbs the oldest, including its `from`, before the shift overwrites slot 0;
  // the freed last slot takes the new mark.
  if (marked_size_ == kRemembered) {
    marked_[1].bands.Merge(marked_[0].bands);
    marked_[1].from = marked_[0].from;
    std::move(marked_.begin() + 1, marked_.end(), marked_.begin());
    --marked_size_;
  }
  marked_[marked_size_++] = {after, after, std::move(bands)};
}

ChangeBands Surface::ChangedSince(uint32_t seen) const {
  const uint32_t now = ChangeCount();
  if (now == seen) return ChangeBands(height_);
  // Counts wrap: a count is after `seen` when it is fewer changes back from
  // now than `seen` is.
  const uint32_t behind = now - seen;
  // Unsigned subtraction survives the wrap: with now = 2 and seen = 0xFFFFFFFE, behind is 4, so
  // count 0xFFFFFFFF (3 back) is after `seen` and `seen` itself (4 back) is not.
  const auto after_seen = [&](uint32_t count) { return now - count < behind; };
  if (whole_changed_.load(std::memory_order_acquire) &&
      after_seen(whole_changed_at_.load(std::memory_order_acquire)))
    return ChangeBands::All(width_, height_);
  // Every change after `seen` must be remembered.
  if (marked_size_ == 0 || after_seen(marked_[0].from - 1)) return ChangeBands::All(width_, height_);
  ChangeBands u(height_);
  for (size_t i = 0; i < marked_size_; ++i)
    if (after_seen(marked_[i].to)) u.Merge(marked_[i].bands);
  return u;
}

ChangeBands CopyChangedPixels(const Surface& from, Surface& to) {
  const int32_t w = std::min(from.Width(), to.Width());
  const int32_t h = std::min(from.Height(), to.Height());
  if (from.Width() != to.Width() || from.Height() != to.Height()) {
    for (int32_t y = 0; y < h; ++y) std::memcpy(to.Row(y), from.Row(y), size_t(w));
    return ChangeBands::All(to.Width(), to.Height());
  }
  // The library's compare and copy do the bulk; a row is looked into only
  // where that can widen the columns its band has so far, so a frame that
  // changes everything costs about a copy.
  ChangeBands changed(h);
  int32_t band = -1, left = 0, right = 0;  // the band being gathered
  const auto flush = [&] {
    if (band >= 0 && left < right) changed.AddRow(band * ChangeBands::kRows, left, right);
  };
  for (int32_t y = 0; y < h; ++y) {
    // The finished band must be flushed before its number and columns are reset; the initial -1
    // makes the first row enter here with nothing to flush.
    if (y / ChangeBands::kRows != band) {
      flush();
      band = y / ChangeBands::kRows;
      left = right = 0;
    }
    const uint8_t* a = from.Row(y);
    uint8_t* b = to.Row(y);
    if (std::memcmp(a, b, size_t(w)) == 0) continue;
    if (left >= right) {
      left = FirstDifference(a, b, w);
      right = EndOfDifference(a, b, w);
    } else {
      // Only columns outside [left, right) are compared, and the memcmp guarantees the difference
      // that the search relies on. With [40, 60) gathered, a row differing at 10 and 50 moves left
      // to 10 and keeps right.
      if (left > 0 && std::memcmp(a, b, size_t(left)) != 0) left = FirstDifference(a, b, left);
      if (right < w && std::memcmp(a + right, b + right, size_t(w - right)) != 0)
        right = right + EndOfDifference(a + right, b + right, w - right);
    }
    // The copy comes after the searches, which need the old bytes of `to`.
    std::memcpy(b, a, size_t(w));
  }
  // No later row triggers the flush of the last band.
  flush();
  return changed;
}

}  // namespace morva::gfx
