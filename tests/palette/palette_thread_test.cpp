/*
 * Drives the palette loop in two ways: pass by pass on a tick value the fixture owns, and as a
 * real thread on the real clock. Both receive a context of pointers to the fixture's flags, record
 * and thread DC, so a test steers the loop by writing those fields and reads the outcome from the
 * device version, the record and the fault list. Loop tests call Begin before Pass and move time
 * themselves. Thread tests can only wait for version changes, and they end a healthy run by
 * clearing runFlag before Stop, which joins.
 */
#include "palette/palette_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/faultguard.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/surface.h"

namespace morva::palette {
namespace {

class PaletteLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPaletteFrameState();
    surface = gfx::Surface::Create(8, 8);
    ASSERT_TRUE(surface);
    renderDc = std::make_unique<gfx::Dc>(surface.get(), &device);
    threadDc = std::make_unique<gfx::Dc>(surface.get(), &device);
    record = CreatePaletteRecord(renderDc.get(), &device, 777);
    ASSERT_TRUE(record);
    // Pass returns nothing once this flag is zero, so it has to be set before a test drives the
    // loop.
    runFlag = 1;
  }

  // The context holds raw pointers to fixture members and a callback that captures this, so a loop
  // or thread built from it must end before the fixture is destroyed.
  PaletteThreadContext Context() {
    PaletteThreadContext c;
    c.record = record.get();
    c.runFlag = &runFlag;
    c.ready = &ready;
    c.paused = &paused;
    c.dc = threadDc.get();
    c.recordFault = [this](const char* text) { faults.emplace_back(text); };
    return c;
  }
  // The lambda reads the member on each call, so changing now also moves time for loops that
  // already exist.
  TickSource VirtualClock() {
    return [this] { return now; };
  }
  void SetCycleRate(int32_t ms) { record->Value[Slot(kCycleRate, kRed)] = ms; }

  // Drives the loop on the virtual clock for `duration` ms; returns the
  // number of palette frames the device saw.
  int FramesIn(PaletteLoop& loop, uint32_t duration) {
    // Time advances by the sleep that each pass asks for. At 30 ms a 1000 ms window has passes at
    // 0, 30, ... 990, which is 34 frames, and now ends 20 ms beyond the window.
    const uint32_t end = now + duration;
    int frames = 0;
    while (now < end) {
      const uint32_t version = device.Version();
      const std::optional<uint32_t> sleep = loop.Pass();
      // An empty result means the loop has ended; there is no sleep to add, and going on would
      // never reach the end time.
      if (!sleep) break;
      // A pass that leaves the version alone still uses up its time but is not counted as a frame.
      if (device.Version() != version) ++frames;
      now += *sleep;
    }
    return frames;
  }

  // Members are destroyed in reverse order, so the device and surface outlive the DCs that were
  // given their addresses, and the record goes before the DCs.
  gfx::DevicePalette device;
  std::unique_ptr<gfx::Surface> surface;
  std::unique_ptr<gfx::Dc> renderDc;
  std::unique_ptr<gfx::Dc> threadDc;
  std::unique_ptr<PaletteRecord> record;
  std::atomic<int32_t> runFlag{0};
  std::atomic<int32_t> ready{0};
  std::atomic<int32_t> paused{0};
  std::vector<std::string> faults;
  // Far enough below the 32-bit wrap for the plain comparison in FramesIn to hold.
  uint32_t now = 100000;
};

TEST_F(PaletteLoopTest, BeginRestartsEveryChannelAndSignalsReady) {
  PaletteLoop loop(Context(), VirtualClock());
  ASSERT_TRUE(loop.Begin());
  EXPECT_EQ(ready.load(), 1);
  EXPECT_EQ(record->Dc, threadDc.get());
  for (int c = 0; c < kChannels; ++c) {
    EXPECT_EQ(record->Counter[c], kEntries);
    EXPECT_EQ(record->EventTime[c], now + 16000u);
  }
  // Gives End a clip region to remove; without it the last check would pass even if End left
  // clipping alone.
  threadDc->IntersectClipRect({0, 0, 2, 2});
  loop.End();
  EXPECT_EQ(record->Dc, renderDc.get());
  EXPECT_FALSE(threadDc->Clip().has_value());
}

TEST_F(PaletteLoopTest, CycleRateSetsTheFramesPerSecond) {
  struct Case {
    int32_t rate;
    int frames;
  };
  // The last two rates lie outside the usable range: 0 runs like 10 ms (100 frames) and 5000 like
  // 200 ms (frames at 0, 200, 400, 600 and 800).
  const Case cases[] = {{10, 100}, {30, 34}, {200, 5}, {0, 100}, {5000, 5}};
  for (const Case& c : cases) {
    SetCycleRate(c.rate);
    PaletteLoop loop(Context(), VirtualClock());
    ASSERT_TRUE(loop.Begin());
    EXPECT_EQ(FramesIn(loop, 1000), c.frames) << "CycleRate " << c.rate;
    loop.End();
  }
}

TEST_F(PaletteLoopTest, ChannelsRestartEverySecondsOnTheVirtualClock) {
  for (int c = 0; c < kChannels; ++c) record->Value[Slot(kSeconds, c)] = 2;
  PaletteLoop loop(Context(), VirtualClock());
  ASSERT_TRUE(loop.Begin());
  const uint32_t start = now;
  std::vector<uint32_t> restarts;
  for (int i = 0; i < 250; ++i) {
    // A restart moves the channel's due time, so comparing it before and after the pass shows
    // which pass restarted.
    const uint32_t due = record->EventTime[0];
    ASSERT_TRUE(loop.Pass());
    if (record->EventTime[0] != due) restarts.push_back(now - start);
    now += 30;
  }
  // The first frame at or after each due time restarts (2000 ms apart, on a
  // 30 ms grid), and never while the previous fade runs.
  EXPECT_EQ(restarts, (std::vector<uint32_t>{2010, 4020, 6030}));
}

TEST_F(PaletteLoopTest, PausedFramesFreezeWithoutStoppingTheRhythm) {
  PaletteLoop loop(Context(), VirtualClock());
  ASSERT_TRUE(loop.Begin());
  EXPECT_EQ(FramesIn(loop, 300), 10);
  // A copy of the current levels, needed because an unchanged device version alone would not show
  // that the fade had stopped moving underneath.
  uint8_t frozen[kChannels][kEntries];
  std::memcpy(frozen, record->Current, sizeof frozen);
  const uint32_t version = device.Version();

  paused = 1;
  loop.SettleStep();
  std::vector<uint32_t> sleeps;
  for (int i = 0; i < 5; ++i) {
    const auto sleep = loop.Pass();
    ASSERT_TRUE(sleep);
    sleeps.push_back(*sleep);
    now += *sleep;
  }
  // A paused pass still asks for the normal 30 ms sleep, so the thread neither spins nor ends
  // while frozen.
  EXPECT_EQ(sleeps, (std::vector<uint32_t>(5, 30)));
  EXPECT_EQ(device.Version(), version);
  EXPECT_EQ(std::memcmp(frozen, record->Current, sizeof frozen), 0);

  paused = 0;
  // Again exactly 10 frames in 300 ms: the paused time is not made up with extra frames.
  EXPECT_EQ(FramesIn(loop, 300), 10);
}

TEST_F(PaletteLoopTest, ClearedRunFlagEndsTheLoop) {
  PaletteLoop loop(Context(), VirtualClock());
  ASSERT_TRUE(loop.Begin());
  ASSERT_TRUE(loop.Pass());
  runFlag = 0;
  EXPECT_FALSE(loop.Pass());
  EXPECT_TRUE(faults.empty());
}

TEST_F(PaletteLoopTest, UnusableContextIsRefused) {
  PaletteThreadContext c = Context();
  c.record = nullptr;
  PaletteLoop noRecord(c, VirtualClock());
  EXPECT_FALSE(noRecord.Begin());
  // Pass must also cope with a loop whose Begin was refused.
  EXPECT_FALSE(noRecord.Pass());
  c = Context();
  c.runFlag = nullptr;
  PaletteLoop noFlag(c, VirtualClock());
  EXPECT_FALSE(noFlag.Begin());
  EXPECT_EQ(ready.load(), 0);
}

TEST_F(PaletteLoopTest, FaultsEndTheRunAndAreRecorded) {
  // The tick read that throws: the first is in Begin, the fourth in a pass.
  for (int failing : {0, 3}) {
    faults.clear();
    // The fault in the previous round cleared the flag, so it has to be raised again.
    runFlag = 1;
    ready = 0;
    int calls = 0;
    TickSource ticks = [&]() -> uint32_t {
      // Throws on one call only; later reads would succeed, so a loop that stays ended does so
      // because of the fault and not because the clock keeps failing.
      if (calls++ == failing) throw std::runtime_error("clock");
      return now;
    };
    PaletteLoop loop(Context(), ticks);
    const bool begun = loop.Begin();
    EXPECT_EQ(begun, failing != 0);
    EXPECT_EQ(ready.load(), failing != 0 ? 1 : 0);
    int passes = 0;
    while (loop.Pass()) ++passes;
    // Begin reads the clock once and each pass once. With failing = 3, reads 1 and 2 serve two
    // good passes and read 3 throws in the third, giving 3 - 1 = 2.
    EXPECT_EQ(passes, failing == 0 ? 0 : failing - 1);
    EXPECT_EQ(runFlag.load(), 0);
    EXPECT_EQ(faults, (std::vector<std::string>{"AnimatePalette"}));
    loop.End();
  }
}

// The real thread, on the real clock: only what it does, never how fast.
class PaletteThreadTest : public PaletteLoopTest {
 protected:
  // Waits (bounded) until the device has changed `n` more times.
  bool WaitForFrames(int n) {
    // Polls every 5 ms, at most 2000 times, so a dead thread fails the test after roughly ten
    // seconds instead of hanging it. Several changes between two polls count as one, so the result
    // can be too low but never too high.
    uint32_t seen = device.Version();
    int changes = 0;
    for (int i = 0; i < 2000 && changes < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const uint32_t v = device.Version();
      if (v != seen) {
        changes += 1;
        seen = v;
      }
    }
    return changes >= n;
  }
};

TEST_F(PaletteThreadTest, AnimatesUntilRunFlagClears) {
  SetCycleRate(10);
  PaletteThread thread;
  ASSERT_TRUE(thread.Start(Context()));
  // A second Start while the thread runs is refused and leaves the first run going, as the frames
  // that follow show.
  EXPECT_FALSE(thread.Start(Context()));
  EXPECT_TRUE(WaitForFrames(3));
  EXPECT_EQ(ready.load(), 1);
  runFlag = 0;
  EXPECT_TRUE(thread.Stop());
  EXPECT_FALSE(thread.Running());
  // Read only after Stop has joined, when the thread has handed the record back to the render DC.
  EXPECT_EQ(record->Dc, renderDc.get());
  EXPECT_TRUE(faults.empty());
}

TEST_F(PaletteThreadTest, SuspendedThreadResumesAndStillStops) {
  SetCycleRate(10);
  PaletteThread thread;
  ASSERT_TRUE(thread.Start(Context()));
  ASSERT_TRUE(WaitForFrames(1));
  EXPECT_TRUE(thread.ToggleSuspended());
  EXPECT_TRUE(thread.Suspended());
  thread.Resume();
  EXPECT_FALSE(thread.Suspended());
  EXPECT_TRUE(WaitForFrames(2));
  // The thread is left suspended on purpose: Stop has to get it moving again, or the join would
  // never return.
  thread.Suspend();
  runFlag = 0;
  EXPECT_TRUE(thread.Stop());
}

TEST_F(PaletteThreadTest, OtherThreadsWriteSingleFieldsAndLoadWhilePaused) {
  SetCycleRate(10);
  PaletteThread thread;
  ASSERT_TRUE(thread.Start(Context()));
  ASSERT_TRUE(WaitForFrames(1));
  // These writes hit the record while the thread is animating, with no pause around them.
  for (int i = 0; i < 5; ++i) {
    ReverseDirections(*record);
    SetAllEffects(*record, i % kEffectCount);
    RestartNow(*record, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  // What the display loader does around rewriting the palette settings.
  paused = 1;
  // The order matters: pause first, then settle, then rewrite, and unpause only after the last
  // write, so that no animation step works from half-replaced settings.
  thread.SettleStep();
  PaletteDefaults(*record);
  for (int c = 0; c < kChannels; ++c) record->Value[Slot(kDirection, c)] = 2;
  paused = 0;
  EXPECT_TRUE(WaitForFrames(2));
  runFlag = 0;
  EXPECT_TRUE(thread.Stop());
}

TEST_F(PaletteThreadTest, AFaultEndsTheThreadOnItsOwn) {
  PaletteThread thread;
  std::string checkpoint;  // read after Stop, which joins
  ASSERT_TRUE(thread.Start(Context(), [&]() -> uint32_t {
    checkpoint = platform::CurrentCheckpoint();
    throw std::runtime_error("clock");
  }));
  // The cleared flag is the only sign of the fault that can be polled here; the fault list and the
  // checkpoint are plain objects and must wait for the join in Stop.
  for (int i = 0; i < 2000 && runFlag.load() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(thread.Stop());
  EXPECT_EQ(runFlag.load(), 0);
  EXPECT_EQ(faults, (std::vector<std::string>{"AnimatePalette"}));
  // So a fatal signal on the thread would be recorded the same way.
  EXPECT_EQ(checkpoint, "AnimatePalette");
}

TEST_F(PaletteThreadTest, StartRefusesAMissingRecord) {
  PaletteThreadContext c = Context();
  c.record = nullptr;
  PaletteThread thread;
  EXPECT_FALSE(thread.Start(c));
  EXPECT_FALSE(thread.Running());
  // Stopping a thread that never started counts as success.
  EXPECT_TRUE(thread.Stop());
}

}  // namespace
}  // namespace morva::palette
