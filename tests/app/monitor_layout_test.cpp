// The saver's windows on several monitors for each "Monitors" choice.
#include "app/monitor_layout.h"

#include <gtest/gtest.h>

namespace morva::app {
namespace {

// One arrangement of monitors and the plan expected for it.
struct Case {
  const char* what;
  MonitorsChoice choice;
  std::vector<ScreenBox> screens;
  // Index into screens of the monitor holding the pointer, or -1 when it is on none; the plan is
  // then expected to fall back to monitor 0.
  int pointer;
  // The stored mode's width and height; empty when there is none.
  std::optional<std::pair<int32_t, int32_t>> mode;
  int32_t surface_w, surface_h;
  int main;
  // Per window: shows, scaled, source x, source y.
  std::vector<std::tuple<bool, bool, int32_t, int32_t>> windows;
};

// With the same picture everywhere, the surface takes the stored mode's size or else that of the
// pointer's monitor, and windows of another size are scaled. Across all, it spans the whole
// desktop: 1920 + 1280 gives 3200 wide, and the taller monitor gives 1080. Each source position is
// the monitor's origin less the desktop's left and top edge, so with a left edge at -1280 the
// monitor at 0 reads from 1280.
TEST(MonitorLayoutTest, EachChoiceOnEachArrangement) {
  const std::vector<ScreenBox> one = {{0, 0, 1920, 1080}};
  const std::vector<ScreenBox> side = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  const std::vector<ScreenBox> stacked = {{0, 0, 1280, 1024}, {0, 1024, 1280, 1024}};
  const Case cases[] = {
      {"one monitor", MonitorsChoice::SameOnEvery, one, 0, {}, 1920, 1080, 0, {{true, false, 0, 0}}},
      {"one monitor, stored mode", MonitorsChoice::SameOnEvery, one, 0, {{640, 480}}, 640, 480, 0,
       {{true, true, 0, 0}}},
      {"same on two of different sizes, pointer on the second", MonitorsChoice::SameOnEvery, side,
       1, {}, 1280, 1024, 1, {{true, true, 0, 0}, {true, false, 0, 0}}},
      {"same, stored mode", MonitorsChoice::SameOnEvery, side, 0, {{800, 600}}, 800, 600, 0,
       {{true, true, 0, 0}, {true, true, 0, 0}}},
      {"across two side by side", MonitorsChoice::AcrossAll, side, 0, {}, 3200, 1080, 0,
       {{true, false, 0, 0}, {true, false, 1920, 0}}},
      {"across, one above another, a stored mode ignored", MonitorsChoice::AcrossAll, stacked, 1,
       {{640, 480}}, 1280, 2048, 1, {{true, false, 0, 0}, {true, false, 0, 1024}}},
      {"across a desktop that starts left of zero", MonitorsChoice::AcrossAll,
       {{-1280, 0, 1280, 1024}, {0, 0, 1920, 1080}}, 1, {}, 3200, 1080, 1,
       {{true, false, 0, 0}, {true, false, 1280, 0}}},
      {"pointer only", MonitorsChoice::PointerOnly, side, 1, {}, 1280, 1024, 1,
       {{false, false, 0, 0}, {true, false, 0, 0}}},
      {"pointer outside every monitor", MonitorsChoice::PointerOnly, side, -1, {}, 1920, 1080, 0,
       {{true, false, 0, 0}, {false, false, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MonitorPlan plan = PlanMonitors(c.choice, c.screens, c.pointer, c.mode);
    EXPECT_EQ(plan.surface_width, c.surface_w);
    EXPECT_EQ(plan.surface_height, c.surface_h);
    EXPECT_EQ(plan.main, c.main);
    // Has to be fatal, because the loop below indexes the plan's windows by the expected count.
    ASSERT_EQ(plan.windows.size(), c.windows.size());
    for (size_t i = 0; i < c.windows.size(); ++i) {
      const WindowPlan& w = plan.windows[i];
      // Windows come in the order of the screens, one for each, including those that show nothing.
      EXPECT_EQ(w.screen, int(i));
      EXPECT_EQ(std::tuple(w.shows, w.scaled, w.source_x, w.source_y), c.windows[i]) << "window " << i;
    }
  }
  // With no monitors the pointer index 0 refers to nothing, and the plan must simply be empty.
  EXPECT_TRUE(PlanMonitors(MonitorsChoice::SameOnEvery, {}, 0, {}).windows.empty());
}

// Values past the last known choice, 3 and the largest 32-bit number, count as the default just as
// a missing one does.
TEST(MonitorLayoutTest, TheStoredChoiceOrTheDefault) {
  EXPECT_EQ(MonitorsChoiceOf(std::nullopt), MonitorsChoice::SameOnEvery);
  EXPECT_EQ(MonitorsChoiceOf(0u), MonitorsChoice::SameOnEvery);
  EXPECT_EQ(MonitorsChoiceOf(1u), MonitorsChoice::AcrossAll);
  EXPECT_EQ(MonitorsChoiceOf(2u), MonitorsChoice::PointerOnly);
  EXPECT_EQ(MonitorsChoiceOf(3u), MonitorsChoice::SameOnEvery);
  EXPECT_EQ(MonitorsChoiceOf(0xFFFFFFFFu), MonitorsChoice::SameOnEvery);
}

}  // namespace
}  // namespace morva::app
