// Turning an 8-bit surface into the screen's 32-bit pixels.
#pragma once
#include <cstdint>

#include "platform/gfx/palette.h"
#include "platform/gfx/surface.h"

namespace morva::gfx {

// Converts `src` (or its top-left part that fits) into `out`, a 32-bit image
// of `out_width` × `out_height` pixels, `out_stride` bytes per row, each pixel
// the table entry of its index. The hottest loop of the program.
void ConvertToArgb(const Surface& src, const DeviceTableSnapshot& table, uint32_t* out,
                   int32_t out_width, int32_t out_height, ptrdiff_t out_stride);

// Remembers what it converted last, so an unchanged surface and table cost
// nothing.
class Presenter {
 public:
  virtual ~Presenter() = default;
  // True when `out` was rewritten.
  virtual bool Present(const Surface& src, const DevicePalette& device, uint32_t* out,
                       int32_t out_width, int32_t out_height, ptrdiff_t out_stride) = 0;
};

// The software presenter: converts with ConvertToArgb.
class SoftwarePresenter : public Presenter {
 public:
  bool Present(const Surface& src, const DevicePalette& device, uint32_t* out,
               int32_t out_width, int32_t out_height, ptrdiff_t out_stride) override;
  // Forces the next Present to convert (the output buffer was replaced).
  void Invalidate() { valid_ = false; }

 private:
  DeviceTableSnapshot table_;
  uint32_t surface_changes_ = 0;
  const Surface* last_surface_ = nullptr;
  const uint32_t* last_out_ = nullptr;
  bool valid_ = false;
};

}  // namespace morva::gfx
