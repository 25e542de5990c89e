/*
 * Checks where EngineSleep sends a pause: to the host while RenderThread is running, and to the
 * platform clock otherwise. A module's draw function pauses twice, the host records the lengths,
 * and a virtual clock shows whether time passed on the other route.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/module.h"
#include "engine/null_host.h"
#include "engine/render.h"
#include "platform/clock.h"

namespace morva::engine {
namespace {

// Draws one frame that pauses twice, the way a wipe does.
int32_t PausingFrame(ModuleRecord*) {
  EngineSleep(25);
  EngineSleep(340);
  // Clearing the flag ends the run after this frame; otherwise RenderThread would keep drawing.
  CurrentRun.RunFlag.store(0);
  return 0;
}

class RecordingHost : public NullRunHost {
 public:
  RecordingHost() { displayName = "d"; }
  std::vector<uint32_t> sleeps;
  uint32_t Now() override { return 0; }
  void Sleep(uint32_t ms) override { sleeps.push_back(ms); }
};

TEST(EngineSleep, InsideARunPausesGoThroughTheHost) {
  ResetModuleTable(8, 8, nullptr);
  for (auto& a : ActiveModules) a.store(0);
  ModuleRecord& r = Module(ModuleId::Wipe);
  r.Name = "Wipe";
  r.DoDrawFrame = PausingFrame;
  r.Value[9] = 1;
  r.Max[9] = 10;
  SetActive(ModuleId::Wipe, true);

  platform::VirtualClock clock(100);
  platform::ScopedClock scoped(&clock);
  RecordingHost host;
  EXPECT_EQ(RenderThread(host), 0);
  EXPECT_EQ(host.sleeps, (std::vector<uint32_t>{25, 340}));
  // The clock still reads its start value, so neither pause reached it.
  EXPECT_EQ(clock.Now(), 100u);

  // After the run the platform clock sleeps again.
  EngineSleep(40);
  EXPECT_EQ(clock.Now(), 140u);
  EXPECT_EQ(host.sleeps.size(), 2u);
  SetActive(ModuleId::Wipe, false);
}

}  // namespace
}  // namespace morva::engine
