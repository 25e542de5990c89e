// The monitors' real modes as the X server reports them through XRandR,
// opened at run time so the program runs without it.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace morva::platform {

struct MonitorModes {
  uint32_t width = 0, height = 0;  // the monitor's current size
  struct Size {
    uint32_t width, height, refresh;  // refresh in Hz, 0 when unknown
  };
  std::vector<Size> modes;
};

// Nothing when XRandR cannot answer: no library, no X display, an X server
// without the extension, or MORVA_NO_XRANDR=1 (tests). `x_display` is the
// program's Display*.
std::optional<std::vector<MonitorModes>> ReadMonitorModes(void* x_display);

}  // namespace morva::platform
