/*
 * Turns 8-bit index surfaces into 32-bit pixels by looking each index up in a snapshot of the
 * device palette, one to one or scaled into a rectangle. The conversion functions keep no state;
 * the presenter remembers the surface, output, placement, change count and palette table of its
 * last call and skips work when they still match. Its scaled and unscaled paths share that memory,
 * so switching between them forces a full conversion. Skipping relies on the caller leaving the
 * output buffer's pixels alone between calls.
 */
#include "platform/gfx/present.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace morva::gfx {

namespace {

// Eight pixels per step from one 64-bit load: the lookups are independent,
// so they overlap in the pipeline, and there is no per-pixel branch.
void ConvertRowClipped(const uint8_t* __restrict src, const uint32_t* __restrict table,
                       uint32_t* __restrict out, int32_t n) {
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    uint64_t v;
    // memcpy allows any alignment of the source; on a little-endian machine the leftmost pixel
    // lands in the low byte, which the shifts below rely on.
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
  // The up to seven pixels left over: with n = 19 the loop above covers 0..15 and this one 16..18.
  for (; x < n; ++x) out[x] = table[src[x]];
}

}  // namespace

void ConvertToArgb(const Surface& src, const DeviceTableSnapshot& table, uint32_t* out,
                   int32_t out_width, int32_t out_height, ptrdiff_t out_stride, int32_t src_x,
                   int32_t src_y) {
  // A negative source offset is refused rather than clipped, which also keeps the subtractions
  // below from overflowing.
  if (!out || src_x < 0 || src_y < 0) return;
  const int32_t w = std::min(src.Width() - src_x, out_width);
  const int32_t h = std::min(src.Height() - src_y, out_height);
  if (w <= 0 || h <= 0) return;
  // Rows may not overlap, and every row start must stay 32-bit aligned.
  if (out_stride < ptrdiff_t(w) * 4 || out_stride % 4 != 0) return;
  const uint32_t* t = table.argb.data();
  // The stride counts bytes, so rows are stepped on a byte pointer.
  auto* base = reinterpret_cast<uint8_t*>(out);
  for (int32_t y = 0; y < h; ++y)
    ConvertRowClipped(src.Row(src_y + y) + src_x, t,
                      reinterpret_cast<uint32_t*>(base + ptrdiff_t(y) * out_stride), w);
}

OutputRect FitInside(int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return {};
  // Width-limited unless the height limits first (dw/sw against dh/sh).
  int64_t w = dw, h = int64_t(sh) * dw / sw;
  // Cross-multiplied to compare the ratios without division. A 640x480 picture in 1920x1080 gives
  // 921600 > 691200, so the height limits: h = 1080, w = 640 * 1080 / 480 = 1440, centred at x =
  // 240, y = 0.
  if (int64_t(dw) * sh > int64_t(dh) * sw) {
    h = dh;
    w = int64_t(sw) * dh / sh;
  }
  return {int32_t((dw - w) / 2), int32_t((dh - h) / 2), int32_t(w), int32_t(h)};
}

void ConvertScaledToArgb(const Surface& src, const DeviceTableSnapshot& table, uint32_t* out,
                         int32_t out_width, int32_t out_height, ptrdiff_t out_stride,
                         OutputRect at) {
  if (!out || at.width <= 0 || at.height <= 0 || src.Width() <= 0 || src.Height() <= 0) return;
  // Only the part of the rectangle inside the output is written.
  const int32_t x0 = std::max(0, at.x), y0 = std::max(0, at.y);
  const int32_t x1 = std::min(out_width, at.x + at.width);
  const int32_t y1 = std::min(out_height, at.y + at.height);
  if (x0 >= x1 || y0 >= y1) return;
  // The stride must reach column x1, not just the rectangle's width, because each row is addressed
  // from the output's left edge.
  if (out_stride < ptrdiff_t(x1) * 4 || out_stride % 4 != 0) return;
  const int64_t sw = src.Width(), sh = src.Height();
  // The source column under each output pixel's centre.
  std::vector<int32_t> column(size_t(x1 - x0));
  // Counted from at.x even when the left part is cut off, so clipping never shifts the picture.
  // With 4 source columns over 8 pixels, offsets 0, 1, 2 and 7 give 4/16 = 0, 12/16 = 0, 20/16 = 1
  // and 60/16 = 3; the result stays below sw.
  for (int32_t x = x0; x < x1; ++x)
    column[size_t(x - x0)] = int32_t(((2 * int64_t(x - at.x) + 1) * sw) / (2 * int64_t(at.width)));
  const uint32_t* t = table.argb.data();
  auto* base = reinterpret_cast<uint8_t*>(out);
  // No source row is -1, so the first pass always converts and sets previous_out before a copy can
  // read it.
  int32_t previous_row = -1;
  uint32_t* previous_out = nullptr;
  for (int32_t y = y0; y < y1; ++y) {
    const auto sy = int32_t(((2 * int64_t(y - at.y) + 1) * sh) / (2 * int64_t(at.height)));
    uint32_t* row_out = reinterpret_cast<uint32_t*>(base + ptrdiff_t(y) * out_stride) + x0;
    if (sy == previous_row) {
      // A repeated source row: the row above already holds its pixels.
      std::memcpy(row_out, previous_out, size_t(x1 - x0) * 4);
      continue;
    }
    const uint8_t* row_in = src.Row(sy);
    const int32_t* c = column.data();
    for (int32_t i = 0, n = x1 - x0; i < n; ++i) row_out[i] = t[row_in[c[i]]];
    previous_row = sy;
    previous_out = row_out;
  }
}

bool SoftwarePresenter::PresentScaled(const Surface& src, const DevicePalette& device,
                                      uint32_t* out, int32_t out_width, int32_t out_height,
                                      ptrdiff_t out_stride, OutputRect at) {
  if (!out) return false;
  // A new buffer or rectangle needs its bars repainted; a different surface in the same place only
  // needs the picture converted again.
  const bool fresh = !valid_ || !last_scaled_ || last_out_ != out || !(last_at_ == at);
  const bool table_changed = device.SnapshotIfChanged(fresh ? 0 : table_.version, &table_);
  const uint32_t changes = src.ChangeCount();
  if (!fresh && !table_changed && last_surface_ == &src && surface_changes_ == changes)
    return false;
  if (fresh) {
    // The bars: black once, never touched by a conversion afterwards.
    auto* base = reinterpret_cast<uint8_t*>(out);
    // Runs after the snapshot, which fills argb[0]. That entry is static, so palette animation
    // never makes the bars stale.
    for (int32_t y = 0; y < out_height; ++y)
      std::fill_n(reinterpret_cast<uint32_t*>(base + ptrdiff_t(y) * out_stride), out_width,
                  table_.argb[0]);
  }
  ConvertScaledToArgb(src, table_, out, out_width, out_height, out_stride, at);
  surface_changes_ = changes;
  last_surface_ = &src;
  last_out_ = out;
  last_at_ = at;
  last_scaled_ = true;
  valid_ = true;
  return true;
}

bool SoftwarePresenter::Present(const Surface& src, const DevicePalette& device, uint32_t* out,
                                int32_t out_width, int32_t out_height, ptrdiff_t out_stride,
                                int32_t src_x, int32_t src_y) {
  if (!out) return false;
  // Versions are never 0, so asking against 0 always copies.
  const bool table_changed = device.SnapshotIfChanged(valid_ ? table_.version : 0, &table_);
  // Read before converting: a change made meanwhile shows at the next call.
  const uint32_t changes = src.ChangeCount();
  if (valid_ && !last_scaled_ && !table_changed && last_surface_ == &src && last_out_ == out &&
      surface_changes_ == changes && last_x_ == src_x && last_y_ == src_y)
    return false;
  ConvertToArgb(src, table_, out, out_width, out_height, out_stride, src_x, src_y);
  last_x_ = src_x;
  last_y_ = src_y;
  surface_changes_ = changes;
  last_surface_ = &src;
  last_out_ = out;
  last_scaled_ = false;
  valid_ = true;
  return true;
}

// Converts only the bands in `part` when the last call left the same view in the same buffer.
// `part` must cover everything changed since that call: the change count is recorded as handled,
// so an area left out stays stale until a later call covers it. `written` receives the rectangles
// converted, in output pixels, and stays empty when nothing was done.
void SoftwarePresenter::PresentPart(const Surface& src, const DevicePalette& device,
                                    uint32_t* out, int32_t out_width, int32_t out_height,
                                    ptrdiff_t out_stride, int32_t src_x, int32_t src_y,
                                    const ChangeBands& part, std::vector<OutputRect>& written) {
  written.clear();
  const OutputRect whole{0, 0, out_width, out_height};
  if (!out) return;
  const bool same_place = valid_ && !last_scaled_ && last_surface_ == &src && last_out_ == out &&
                          last_x_ == src_x && last_y_ == src_y;
  // Here at least one of the conditions Present tests has failed too, so it converts the whole
  // view and records the new place.
  if (!same_place) {
    if (Present(src, device, out, out_width, out_height, out_stride, src_x, src_y))
      written.push_back(whole);
    return;
  }
  const bool table_changed = device.SnapshotIfChanged(table_.version, &table_);
  const uint32_t changes = src.ChangeCount();
  // A palette change recolours pixels the surface never reported as changed, so the bands cannot
  // describe it and the whole view is redone.
  if (table_changed) {
    ConvertToArgb(src, table_, out, out_width, out_height, out_stride, src_x, src_y);
    surface_changes_ = changes;
    written.push_back(whole);
    return;
  }
  if (surface_changes_ == changes) return;
  surface_changes_ = changes;
  auto* base = reinterpret_cast<uint8_t*>(out);
  for (const Rect& r : part.Rects(src.Height())) {
    // The part in output pixels, cut to what the output and surface show.
    const int64_t x0 = std::max<int64_t>(int64_t(r.left) - src_x, 0);
    const int64_t y0 = std::max<int64_t>(int64_t(r.top) - src_y, 0);
    // With src_x = 100, a 640-wide surface and a 150-wide output, a band from 80 to 300 becomes x0
    // = max(-20, 0) = 0 and x1 = min(200, 150, 540) = 150.
    const int64_t x1 = std::min<int64_t>({int64_t(r.right) - src_x, out_width,
                                          int64_t(src.Width()) - src_x});
    const int64_t y1 = std::min<int64_t>({int64_t(r.bottom) - src_y, out_height,
                                          int64_t(src.Height()) - src_y});
    if (x0 >= x1 || y0 >= y1) continue;
    // The output pointer moves to the band's corner and the source offset by the same amount,
    // while the stride stays that of the full output.
    uint32_t* corner = reinterpret_cast<uint32_t*>(base + ptrdiff_t(y0) * out_stride) + x0;
    ConvertToArgb(src, table_, corner, int32_t(x1 - x0), int32_t(y1 - y0), out_stride,
                  int32_t(src_x + x0), int32_t(src_y + y0));
    written.push_back({int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)});
  }
}

}  // namespace morva::gfx
