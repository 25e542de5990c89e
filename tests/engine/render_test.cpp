// The frame loop driven headless with a virtual clock.
#include "engine/render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/controls.h"
#include "engine/module.h"
#include "engine/null_host.h"
#include "block/shared_block.h"

namespace morva::engine {
namespace {

// The log of entry and host calls in the order they happen. It is at file scope because the module
// entries are free functions that receive nothing but the record, and SetUp has to empty it.
std::vector<std::string> calls;
int yield_after = -1;      // DoDrawFrame of Bezier returns 42 on this call (1-based) of a frame
// Counts Bezier draws since the last flush; FlushFrame sets it back to zero, which makes
// yield_after count within one frame.
int draws_this_frame = 0;
bool throw_in_draw = false;

std::string Tag(ModuleRecord* r) { return std::string(r->Name); }

int32_t Pre(ModuleRecord* r) { calls.push_back(Tag(r) + ":pre"); return 0; }
int32_t Init(ModuleRecord* r) { calls.push_back(Tag(r) + ":init"); return 0; }
int32_t Close(ModuleRecord* r) { calls.push_back(Tag(r) + ":close"); return 0; }
int32_t Draw(ModuleRecord* r) {
  calls.push_back(Tag(r) + ":draw");
  if (throw_in_draw) throw std::runtime_error("fault");
  // The name is compared first, so draws of other modules do not advance the counter. With
  // yield_after at -1 the incremented count never matches and no yield occurs.
  if (std::strcmp(r->Name, "Bezier") == 0 && ++draws_this_frame == yield_after) return kYieldFrame;
  return 0;
}

// Stands in for the display and the clock. Time moves only through Sleep and FlushFrame, so runs
// take no real time and their durations can be checked exactly.
class FakeHost : public NullRunHost {
 public:
  FakeHost() { displayName = "My Display"; }
  uint32_t now = 1000;
  int frames_to_run = 3;
  int frames = 0;
  std::vector<uint32_t> sleeps;
  int black_fills = 0;

  uint32_t Now() override { return now; }
  void Sleep(uint32_t ms) override {
    sleeps.push_back(ms);
    now += ms;
  }
  void FillBlack() override { ++black_fills; }
  // Ends the run from inside the frame: the flush numbered frames_to_run clears RunFlag, as a stop
  // request from outside would. With 3, the loop sees the flag drop after the third flush. Each
  // flush also costs 17 virtual milliseconds.
  void FlushFrame() override {
    calls.push_back("flush");
    draws_this_frame = 0;
    now += 17;
    if (++frames >= frames_to_run) CurrentRun.RunFlag.store(0);
  }
  void StopPaletteThread() override { calls.push_back("palette-stop"); }
  void ReleasePalette() override { calls.push_back("palette-release"); }
};

class RenderTest : public ::testing::Test {
 protected:
  // Module table, run counters and shared block pointer are process-wide, so they are put back
  // here; otherwise one test's modules or frame count would leak into the next.
  void SetUp() override {
    calls.clear();
    yield_after = -1;
    draws_this_frame = 0;
    throw_in_draw = false;
    ResetModuleTable(64, 48, nullptr);
    for (auto& a : ActiveModules) a.store(0);
    CurrentRun.FrameCounter.store(0);
    CurrentRun.SpeedThrottle.store(0);
    SetSharedBlock(nullptr);
  }
  // Gives a module all four logging entries and makes it active. Control 9 holds the strength,
  // which the render loop reads as the draw rate; its range here is -10 to 10, so strengths under
  // test must lie within that.
  void AddModule(ModuleId id, const char* name, int32_t strength) {
    ModuleRecord& r = Module(id);
    r.Name = name;
    r.DoPreInitialize = Pre;
    r.DoInitialize = Init;
    r.DoDrawFrame = Draw;
    r.DoClose = Close;
    r.Min[9] = -10;
    r.Max[9] = 10;
    r.Value[9] = strength;
    r.DefaultValue[9] = strength;
    SetActive(id, true);
  }
  static int Count(const std::string& what) {
    int n = 0;
    for (auto& c : calls) n += c == what;
    return n;
  }
};

// Plasma is added first, yet Bezier must come first: the order follows the module table, not
// activation. Each module gets pre and init together before the next module starts, and palette
// shutdown comes after the last close.
TEST_F(RenderTest, CallsEntriesInModuleOrderOverTheRun) {
  AddModule(ModuleId::Plasma, "Plasma", 1);
  AddModule(ModuleId::Bezier, "Bezier", 1);
  FakeHost host;
  host.frames_to_run = 2;
  EXPECT_EQ(RenderThread(host), 0);
  const std::vector<std::string> want = {
      "Bezier:pre", "Bezier:init", "Plasma:pre", "Plasma:init",
      "Bezier:draw", "Plasma:draw", "flush",
      "Bezier:draw", "Plasma:draw", "flush",
      "Bezier:close", "Plasma:close", "palette-stop", "palette-release"};
  EXPECT_EQ(calls, want);
  EXPECT_TRUE(host.exceptions.empty());
}

TEST_F(RenderTest, ModulesWithoutEntriesAreNeverCalled) {
  AddModule(ModuleId::Bezier, "Bezier", 1);
  SetActive(ModuleId::PlugIn, true);  // no plug-in bound: no entries
  // The name is set so that a call, if one were made, would be recognisable in the log.
  Module(ModuleId::PlugIn).Name = "PlugIn";
  FakeHost host;
  host.frames_to_run = 1;
  RenderThread(host);
  for (auto& c : calls) EXPECT_EQ(c.find("PlugIn"), std::string::npos) << c;
}

TEST_F(RenderTest, StrengthDecidesHowOftenAModuleDraws) {
  struct Case {
    int32_t strength;
    int frames;
    int want_draws;
  };
  // A positive strength n draws n times per frame, so 5 over 2 frames gives 10. A negative one
  // draws on each frame whose number divides by its size, so -3 over 9 frames gives 3.
  const Case cases[] = {
      {5, 2, 10},   // five times a frame
      {0, 3, 3},    // exactly once
      {1, 4, 4},
      {-3, 9, 3},   // frames 3, 6, 9
      {-1, 4, 4},
  };
  for (const Case& c : cases) {
    // Runs once more for each case, because the log and the frame counter carry over within a test
    // and would shift the expected counts.
    SetUp();
    AddModule(ModuleId::Bezier, "Bezier", c.strength);
    FakeHost host;
    host.frames_to_run = c.frames;
    RenderThread(host);
    EXPECT_EQ(Count("Bezier:draw"), c.want_draws) << "strength " << c.strength;
  }
}

// Bezier would draw five times but yields on its second draw, while Cyclic still gets both of its
// draws. The yield costs a single 10 ms sleep.
TEST_F(RenderTest, YieldStopsOnlyThatModulesRepeats) {
  AddModule(ModuleId::Bezier, "Bezier", 5);
  AddModule(ModuleId::Cyclic, "Cyclic", 2);
  yield_after = 2;
  FakeHost host;
  host.frames_to_run = 1;
  RenderThread(host);
  EXPECT_EQ(Count("Bezier:draw"), 2);
  EXPECT_EQ(Count("Cyclic:draw"), 2);
  ASSERT_EQ(host.sleeps.size(), 1u);
  EXPECT_EQ(host.sleeps[0], 10u);
}

TEST_F(RenderTest, BlankTimeoutZeroBlanksBeforeDrawing) {
  AddModule(ModuleId::Bezier, "Bezier", 1);
  FakeHost host;
  host.options.BlankTimeout = 0;
  RenderThread(host);
  EXPECT_EQ(Count("Bezier:draw"), 0);
  EXPECT_EQ(host.black_fills, 1);
  EXPECT_EQ(Count("Bezier:close"), 1);
}

TEST_F(RenderTest, BlankTimeoutEndsTheRunAfterItsMinutes) {
  AddModule(ModuleId::Bezier, "Bezier", 1);
  FakeHost host;
  host.options.BlankTimeout = 1;
  // Far more frames than a minute needs, so the timeout has to end the run and not the host.
  host.frames_to_run = 1 << 30;
  // Each frame advances 17 ms: a minute is about 3530 frames.
  RenderThread(host);
  EXPECT_EQ(host.black_fills, 1);
  EXPECT_GT(host.now - 1000, 60000u);
  // The clock moves in steps of 17 ms, so the end may overshoot the minute: 3530 frames make 60010
  // ms. The margin of 40 leaves room for two frames.
  EXPECT_LT(host.now - 1000, 60000u + 40u);
}

TEST_F(RenderTest, BlankTimeoutNeverSurvivesTheClockWrapping) {
  AddModule(ModuleId::Bezier, "Bezier", 1);
  FakeHost host;
  // Starts 256 ms before the 32-bit clock wraps; at 17 ms a frame it passes zero on the 16th
  // flush, well inside the 50 frames.
  host.now = 0xFFFFFF00u;
  host.options.BlankTimeout = kBlankNever;
  host.frames_to_run = 50;
  RenderThread(host);
  EXPECT_EQ(host.black_fills, 0);
  EXPECT_EQ(Count("Bezier:draw"), 50);
}

TEST(ThrottleTest, DelayPerLevel) {
  struct Case {
    int32_t speed;
    uint32_t frame;
    uint32_t want;
  };
  // The rows fit this pattern: up to level 15 a frame waits 10 ms when its number modulo 16 is
  // below the level, so level 8 waits on 16 to 23 and not on 24 to 31. From 16 on the wait is
  // (level - 15) * 10 on each frame, so level 20 gives 50.
  const Case cases[] = {{0, 5, 0},    {8, 16, 10}, {8, 23, 10}, {8, 24, 0},  {8, 31, 0},
                        {15, 14, 10}, {15, 15, 0}, {16, 0, 10}, {20, 7, 50}, {30, 1, 150}};
  for (const Case& c : cases)
    EXPECT_EQ(ThrottleDelay(c.speed, c.frame), c.want) << c.speed << " @" << c.frame;
}

TEST_F(RenderTest, NextDisplayRequestRestartsModulesAndIsCleared) {
  link::SharedBlock block{};
  SetSharedBlock(&block);
  AddModule(ModuleId::Bezier, "Bezier", 1);
  // The request is already pending when the run begins, so the restart falls within the two
  // frames: one init at the start and one after the restart.
  link::Store(block.NextDisplayRequest, 1);
  FakeHost host;
  host.frames_to_run = 2;
  RenderThread(host);
  EXPECT_EQ(Count("Bezier:init"), 2);
  EXPECT_EQ(Count("Bezier:close"), 2);  // the restart and the end
  EXPECT_EQ(link::Load(block.NextDisplayRequest), 0);
  SetSharedBlock(nullptr);
}

TEST_F(RenderTest, FaultInDrawIsRecordedWithDisplayAndModule) {
  AddModule(ModuleId::Bezier, "Bezier", 1);
  throw_in_draw = true;
  FakeHost host;
  RenderThread(host);
  // Exactly one record shows that the run stops at the first fault instead of drawing, and
  // failing, again on the next frame.
  ASSERT_EQ(host.exceptions.size(), 1u);
  EXPECT_EQ(host.exceptions[0], "My Display.Bezier");
  EXPECT_EQ(CurrentRun.RunFlag.load(), 0);
  EXPECT_EQ(Count("Bezier:close"), 0);  // modules are not closed after a fault
}

TEST_F(RenderTest, SequencerIsHandedToRandom) {
  AddModule(ModuleId::Random, "Random", 1);
  // AddModule has activated Random; it is switched off again so that its being active afterwards
  // can only come from the handover.
  SetActive(ModuleId::Random, false);
  SetActive(ModuleId::Sequencer, true);
  FakeHost host;
  host.frames_to_run = 1;
  RenderThread(host);
  EXPECT_TRUE(IsActive(ModuleId::Random));
  EXPECT_FALSE(IsActive(ModuleId::Sequencer));
  EXPECT_EQ(Module(ModuleId::Random).Value[0], 3);
  EXPECT_EQ(Module(ModuleId::Random).Max[0], 3);
}

TEST_F(RenderTest, PlayerStartedByTheRunIsAskedToClose) {
  link::SharedBlock block{};
  SetSharedBlock(&block);
  AddModule(ModuleId::Bezier, "Bezier", 1);
  // Reports a successful launch, which makes the run responsible for the player: it asks the
  // player to close at the end. Here EngineInit is expected twice.
  struct PlayerHost : FakeHost {
    int inits = 0;
    void EngineInit() override { ++inits; }
    bool LaunchPlayer() override { return true; }
  } host;
  host.options.AutoRun = 1;
  host.frames_to_run = 1;
  RenderThread(host);
  EXPECT_EQ(host.inits, 2);
  EXPECT_EQ(link::Load(block.PlayerCloseRequest), 1);
  // The block lives on this test's stack, so the global pointer must be dropped before the
  // function returns.
  SetSharedBlock(nullptr);
}

}  // namespace
}  // namespace morva::engine
