#include "platform/gfx/present.h"

#include <algorithm>
#include <cstring>

namespace morva::gfx {

namespace {

// Eight pixels per step from one 64-bit load: the lookups are independent,
// so they overlap in the pipeline, and there is no per-pixel branch.
void ConvertRowClipped(const uint8_t* __restrict src, const uint32_t* __restrict table,
                       uint32_t* __restrict out, int32_t n) {
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    uint64_t v;
    std::memcpy(&v, src + x, 8);
    const uint32_t a0 = table[v & 0xFF];
    const uint32_t a1 = table[(v >> 8) & 0xFF];
    const uint32_t a2 = table[(v >> 16) & 0xFF];
    const uint32_t a3 = table[(v >> 24) & 0xFF];
    const uint32_t a4 = table[(v >> 32) & 0xFF];
    const uint32_t a5 = table[(v >> 40) & 0xFF];
    const uint32_t a6 = table[(v >> 48) & 0xFF];
    const uint32_t a7 = table[v >> 56];
    out[x + 0] = a0;
    out[x + 1] = a1;
    out[x + 2] = a2;
    out[x + 3] = a3;
    out[x + 4] = a4;
    out[x + 5] = a5;
    out[x + 6] = a6;
    out[x + 7] = a7;
  }
  for (; x < n; ++x) out[x] = table[src[x]];
}

}  // namespace

void ConvertToArgb(const Surface& src, const DeviceTableSnapshot& table, uint32_t* out,
                   int32_t out_width, int32_t out_height, ptrdiff_t out_stride) {
  if (!out) return;
  const int32_t w = std::min(src.Width(), out_width);
  const int32_t h = std::min(src.Height(), out_height);
  if (w <= 0 || h <= 0) return;
  // Rows may not overlap, and every row start must stay 32-bit aligned.
  if (out_stride < ptrdiff_t(w) * 4 || out_stride % 4 != 0) return;
  const uint32_t* t = table.argb.data();
  auto* base = reinterpret_cast<uint8_t*>(out);
  for (int32_t y = 0; y < h; ++y)
    ConvertRowClipped(src.Row(y), t, reinterpret_cast<uint32_t*>(base + ptrdiff_t(y) * out_stride),
                      w);
}

bool SoftwarePresenter::Present(const Surface& src, const DevicePalette& device, uint32_t* out,
                                int32_t out_width, int32_t out_height, ptrdiff_t out_stride) {
  if (!out) return false;
  // Versions are never 0, so asking against 0 always copies.
  const bool table_changed = device.SnapshotIfChanged(valid_ ? table_.version : 0, &table_);
  // Read before converting: a change made meanwhile shows at the next call.
  const uint32_t changes = src.ChangeCount();
  if (valid_ && !table_changed && last_surface_ == &src && last_out_ == out &&
      surface_changes_ == changes)
    return false;
  ConvertToArgb(src, table_, out, out_width, out_height, out_stride);
  surface_changes_ = changes;
  last_surface_ = &src;
  last_out_ = out;
  valid_ = true;
  return true;
}

}  // namespace morva::gfx
