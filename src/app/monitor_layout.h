// Where the full-screen saver's windows go when the desktop has several
// monitors, and what each shows, for the "Monitors" choice. Plain data, so
// every arrangement is tested without a screen.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace morva::app {

enum class MonitorsChoice : int32_t {
  SameOnEvery = 0,     // one render, each monitor shows it scaled to its size
  AcrossAll = 1,       // one surface spanning the desktop, each shows its part
  PointerOnly = 2,     // the monitor with the pointer; the others black
};

// The stored "Monitors" value as a choice (anything unknown is the default).
MonitorsChoice MonitorsChoiceOf(std::optional<uint32_t> stored);

// A monitor's area on the desktop, in device pixels.
struct ScreenBox {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

struct WindowPlan {
  int screen = 0;         // index into the screens given
  bool shows = true;      // false: stays black
  bool scaled = false;    // the picture is scaled to fit (bars around)
  int32_t source_x = 0;   // where in the surface its top-left pixel is
  int32_t source_y = 0;
};

struct MonitorPlan {
  int32_t surface_width = 0, surface_height = 0;  // what the run draws
  int main = 0;                                   // index into windows: takes the keys
  std::vector<WindowPlan> windows;
};

// One window per monitor. The main window is on the pointer's monitor. A
// stored mode's size (`mode`) is drawn and scaled on every monitor, except
// across all monitors, where the surface is the desktop's own size.
MonitorPlan PlanMonitors(MonitorsChoice choice, const std::vector<ScreenBox>& screens,
                         int pointer_screen, std::optional<std::pair<int32_t, int32_t>> mode);

}  // namespace morva::app
