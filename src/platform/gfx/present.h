// Turning an 8-bit surface into the screen's 32-bit pixels.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/gfx/palette.h"
#include "platform/gfx/surface.h"

namespace morva::gfx {

// Converts `src` (or the part that fits, from (src_x, src_y) on) into `out`,
// a 32-bit image of `out_width` × `out_height` pixels, `out_stride` bytes per
// row, each pixel the table entry of its index. The hottest loop of the
// program.
void ConvertToArgb(const Surface& src, const DeviceTableSnapshot& table, uint32_t* out,
                   int32_t out_width, int32_t out_height, ptrdiff_t out_stride,
                   int32_t src_x = 0, int32_t src_y = 0);

// Converts `src` scaled to the rectangle at (x, y) of size w × h inside
// `out`, each output pixel the source pixel under its centre. Pixels of
// `out` outside the rectangle (the black bars) are left as they are.
struct OutputRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const OutputRect&) const = default;
};
// Where a picture of `src` size lands on an output of `dst` size: as large as
// fits with its shape kept, centred, bars around; empty for empty sizes.
OutputRect FitInside(int32_t src_width, int32_t src_height, int32_t dst_width, int32_t dst_height);

void ConvertScaledToArgb(const Surface& src, const DeviceTableSnapshot& table, uint32_t* out,
                         int32_t out_width, int32_t out_height, ptrdiff_t out_stride,
                         OutputRect at);

// Remembers what it converted last, so an unchanged surface and table cost
// nothing.
class Presenter {
 public:
  virtual ~Presenter() = default;
  // True when `out` was rewritten.
  // (src_x, src_y): where in the surface the output's top-left pixel is.
  virtual bool Present(const Surface& src, const DevicePalette& device, uint32_t* out,
                       int32_t out_width, int32_t out_height, ptrdiff_t out_stride,
                       int32_t src_x = 0, int32_t src_y = 0) = 0;
};

// The software presenter: converts with ConvertToArgb.
class SoftwarePresenter : public Presenter {
 public:
  bool Present(const Surface& src, const DevicePalette& device, uint32_t* out,
               int32_t out_width, int32_t out_height, ptrdiff_t out_stride, int32_t src_x = 0,
               int32_t src_y = 0) override;
  // The same when only `part` of the surface may have changed since the
  // last call: while the table and everything else stand still only that
  // part is converted. `written` receives the output rectangles rewritten
  // (none: nothing was).
  void PresentPart(const Surface& src, const DevicePalette& device, uint32_t* out,
                   int32_t out_width, int32_t out_height, ptrdiff_t out_stride, int32_t src_x,
                   int32_t src_y, const ChangeBands& part, std::vector<OutputRect>& written);
  // The same, scaled into `at` (a stored display mode shown on a larger or
  // differently shaped screen). The rest of `out` is painted black whenever
  // the output or the rectangle is new.
  bool PresentScaled(const Surface& src, const DevicePalette& device, uint32_t* out,
                     int32_t out_width, int32_t out_height, ptrdiff_t out_stride, OutputRect at);
  // Forces the next Present to convert (the output buffer was replaced).
  void Invalidate() { valid_ = false; }

 private:
  DeviceTableSnapshot table_;
  uint32_t surface_changes_ = 0;
  const Surface* last_surface_ = nullptr;
  const uint32_t* last_out_ = nullptr;
  OutputRect last_at_{};
  int32_t last_x_ = 0, last_y_ = 0;
  bool last_scaled_ = false;
  bool valid_ = false;
};

}  // namespace morva::gfx
