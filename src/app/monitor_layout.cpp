/*
 * Sizes the drawing surface and plans one window per monitor, in the order of the screens, so a
 * screen's index is also its window's. Spanning the desktop returns early; the other two choices
 * share the last loop.
 */
#include "app/monitor_layout.h"

#include <algorithm>
#include <climits>

namespace morva::app {

MonitorsChoice MonitorsChoiceOf(std::optional<uint32_t> stored) {
  // The comparison is unsigned, so 3 or 0xFFFFFFFF fails it before the cast.
  if (stored && *stored <= uint32_t(MonitorsChoice::PointerOnly)) return MonitorsChoice(*stored);
  return MonitorsChoice::SameOnEvery;
}

MonitorPlan PlanMonitors(MonitorsChoice choice, const std::vector<ScreenBox>& screens,
                         int pointer_screen, std::optional<std::pair<int32_t, int32_t>> mode) {
  MonitorPlan plan;
  // Without screens the plan has no windows, and main indexes nothing.
  if (screens.empty()) return plan;
  const int n = int(screens.size());
  const int main = pointer_screen >= 0 && pointer_screen < n ? pointer_screen : 0;
  const ScreenBox& on = screens[size_t(main)];

  if (choice == MonitorsChoice::AcrossAll) {
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (const ScreenBox& s : screens) {
      left = std::min(left, s.x);
      top = std::min(top, s.y);
      right = std::max(right, s.x + s.width);
      bottom = std::max(bottom, s.y + s.height);
    }
    // Monitors 1920 wide at x = -1920 and x = 0 give a width of 3840 and source_x values of 0 and
    // 1920.
    plan.surface_width = right - left;
    plan.surface_height = bottom - top;
    for (int i = 0; i < n; ++i)
      plan.windows.push_back({i, true, false, screens[size_t(i)].x - left, screens[size_t(i)].y - top});
    plan.main = main;
    return plan;
  }

  plan.surface_width = mode ? mode->first : on.width;
  plan.surface_height = mode ? mode->second : on.height;
  for (int i = 0; i < n; ++i) {
    WindowPlan w{i, true, false, 0, 0};
    if (choice == MonitorsChoice::PointerOnly && i != main) w.shows = false;
    // Any window whose monitor is not the surface's size scales it.
    const ScreenBox& s = screens[size_t(i)];
    // A black window is never marked scaled, whatever its size.
    w.scaled = w.shows && (s.width != plan.surface_width || s.height != plan.surface_height);
    plan.windows.push_back(w);
  }
  plan.main = main;
  return plan;
}

}  // namespace morva::app
