// How a palette window puts its 8-bit picture on the screen. One present is
// three steps, so that the drawing side is held up only while its surface is
// read: Begin (may wait for the X server or the GPU; no surface lock),
// Take (under the surface lock: reads the surface and the colour table, and
// nothing slow), Finish (no lock: hands the picture to the server or GPU).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gfx/palette.h"
#include "platform/gfx/surface.h"

class QWindow;

namespace morva::saverhost {

struct PresentFrame {
  const gfx::Surface* surface = nullptr;  // null: the window shows black
  const gfx::DevicePalette* device = nullptr;
  // Scaled: the surface fills the window with its shape kept, nearest
  // pixel, black bars around (gfx::FitInside, gfx::ConvertScaledToArgb).
  // Otherwise it shows at its own size from (source_x, source_y) on, black
  // where it does not reach.
  bool scaled = false;
  int32_t source_x = 0, source_y = 0;
  // The window's picture is to be made afresh (exposed, resized, a new
  // surface): nothing the presenter kept may be assumed on screen.
  bool full = false;
  // What of the surface changed since the window's last present (surface
  // coordinates); a presenter may convert and hand over that part alone
  // when the colour table stands still too. The whole surface when full;
  // bands never made (no spans at all) say nothing, and mean the whole too.
  gfx::ChangeBands changed;
  bool ChangedKnown() const { return !full && !changed.Spans().empty(); }
};

class WindowPresenter {
 public:
  virtual ~WindowPresenter() = default;
  // The window's size in device pixels; called before the first Begin and
  // on every change.
  virtual void Resize(int32_t width, int32_t height) = 0;
  // False: nothing can be shown now (no buffer yet, context lost); the
  // caller skips this present and asks for a full one later.
  [[nodiscard]] virtual bool Begin(const PresentFrame& frame) = 0;
  // Under the surface lock. May be skipped after a true Begin (the lock
  // could not be had); Finish is then called with `took` false.
  virtual void Take(const PresentFrame& frame) = 0;
  virtual void Finish(bool took) = 0;
  // While the window waits for its first frame: whatever makes that
  // present quicker (memory touched for the first time costs a fault a
  // page), without showing anything.
  virtual void WarmUp() {}
  // For logs and benchmarks: "qt", "gl".
  virtual const char* Name() const = 0;
};

}  // namespace morva::saverhost
