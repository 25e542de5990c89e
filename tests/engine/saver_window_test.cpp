/*
 * Drives the saver window by calling its handlers directly, with a host that counts requests and
 * holds a settable clock, so no real window or thread is involved. OnCreate has to come first,
 * since it maps the shared block that the key handlers write to. Handlers answer Consumed or
 * PassOn, and their effects are read from the host's counters, the block and the process-wide run
 * state.
 */
#include "engine/saver_window.h"

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "engine/module.h"
#include "engine/overlay.h"
#include "engine/render.h"
#include "block/shared_block.h"

namespace morva::engine {
namespace {

// Owns the shared block that the window code reaches through the global pointer, so the host must
// outlive the window's use of it. The public switches choose how creation goes; the counters
// record what the window asked for.
class FakeWindowHost : public SaverWindowHost {
 public:
  link::SharedBlock block{};
  uint32_t now = 5000;
  bool map_ok = true;
  bool switch_mode = false;
  bool thread = false;
  int beeps = 0, blanks = 0, invalidates = 0, starts = 0, stops = 0, restores = 0;
  bool render_suspended = false, palette_suspended = false;

  uint32_t Now() override { return now; }
  void Beep() override { ++beeps; }
  bool CreateSettingsKey(bool* existed) override {
    *existed = true;
    return true;
  }
  bool MapSharedBlock() override {
    // On a simulated failure the global pointer is left as it was and only the result tells the
    // window that there is no block.
    if (map_ok) SetSharedBlock(&block);
    return map_ok;
  }
  void UnmapSharedBlock() override { SetSharedBlock(nullptr); }
  bool TestModeSetup() override { return false; }
  void LeaveTestMode() override {}
  void WriteVersionValues() override {}
  void ReadOverlayTexts() override {}
  bool SwitchDisplayMode() override { return switch_mode; }
  void RestoreDisplayMode() override { ++restores; }
  bool IsFullScreen() override { return true; }
  bool HasRenderThread() override { return thread; }
  // No thread is created: the flag simply mirrors start and stop, so that HasRenderThread gives
  // the window a consistent answer.
  void StartRenderThread() override {
    thread = true;
    ++starts;
  }
  void StopRenderThread(uint32_t) override {
    thread = false;
    ++stops;
  }
  void BlankWindow() override { ++blanks; }
  void Invalidate() override { ++invalidates; }
  void SetRenderSuspended(bool s) override { render_suspended = s; }
  void SetPaletteSuspended(bool s) override { palette_suspended = s; }
  void PaletteToCustom() override {}
  void PaletteEventsNow(uint32_t) override {}
  void PaletteReverse() override {}
};

class SaverWindowTest : public ::testing::Test {
 protected:
  // These values outlive a window. F9, for example, leaves MouseIgnore changed, and a later mouse
  // test would then start in the wrong state.
  void SetUp() override {
    CurrentRun.MouseIgnore.store(0);
    CurrentRun.SpeedThrottle.store(0);
    ForcedExtreme.store(0);
    for (auto& a : ActiveModules) a.store(0);
  }
  // The block belongs to a host local to the test, so the pointer is cleared before the next test
  // can use it.
  void TearDown() override { SetSharedBlock(nullptr); }
  // Builds a plain press; tests of digits and of Shift spell out the other two fields themselves.
  static KeyPress K(Key k) { return KeyPress{k, 0, false}; }
};

TEST_F(SaverWindowTest, CreationFailsWithoutTheSharedBlock) {
  FakeWindowHost host;
  host.map_ok = false;
  SaverWindow w(host);
  EXPECT_EQ(w.OnCreate(), -1);
  // After a failed creation, an erase message must not start a run.
  w.OnEraseBackground();
  EXPECT_EQ(host.starts, 0);
}

TEST_F(SaverWindowTest, CountsInTheSharedBlockGoUpAndDown) {
  FakeWindowHost host;
  SaverWindow w(host);
  ASSERT_EQ(w.OnCreate(), 0);
  EXPECT_EQ(link::Load(host.block.SaverWindowCount), 1);
  EXPECT_EQ(link::Load(host.block.UserCount), 1);
  // Two runs of one full-screen window count it once.
  OverlaySetup(nullptr, 64, 48, 64, 48);
  OverlaySetup(nullptr, 64, 48, 64, 48);
  EXPECT_EQ(link::Load(host.block.FullScreenCount), 1);
  // Set by hand so that the zero expected after OnDestroy proves a reset and is not just the
  // initial value.
  link::Store(host.block.PaletteSoundSync, 1);
  w.OnDestroy();
  EXPECT_EQ(link::Load(host.block.SaverWindowCount), 0);
  EXPECT_EQ(link::Load(host.block.UserCount), 0);
  EXPECT_EQ(link::Load(host.block.FullScreenCount), 0);
  EXPECT_EQ(link::Load(host.block.PaletteSoundSync), 0);
}

TEST_F(SaverWindowTest, EraseBackgroundStartsOneRun) {
  FakeWindowHost host;
  SaverWindow w(host);
  ASSERT_EQ(w.OnCreate(), 0);
  w.OnEraseBackground();
  // Erase messages can come repeatedly; the second finds a render thread and must not start
  // another.
  w.OnEraseBackground();
  EXPECT_EQ(host.starts, 1);
}

// Delete works as a toggle. The first press stops the run and blanks the window; the second only
// invalidates it, and the new run begins with the erase that follows. The fake Invalidate just
// counts, so the test sends that erase itself. Each press beeps once.
TEST_F(SaverWindowTest, DeleteStopsAndBlanksThenStartsAFreshRun) {
  FakeWindowHost host;
  SaverWindow w(host);
  ASSERT_EQ(w.OnCreate(), 0);
  w.OnEraseBackground();
  EXPECT_EQ(w.OnKeyDown(K(Key::Delete)), Handled::Consumed);
  EXPECT_EQ(host.stops, 1);
  EXPECT_EQ(host.blanks, 1);
  EXPECT_EQ(w.OnKeyDown(K(Key::Delete)), Handled::Consumed);
  EXPECT_EQ(host.invalidates, 1);
  w.OnEraseBackground();
  EXPECT_EQ(host.starts, 2);
  EXPECT_EQ(host.beeps, 2);
}

TEST_F(SaverWindowTest, AdjustLevelStaysWithinOneToTwenty) {
  FakeWindowHost host;
  SaverWindow w(host);
  ASSERT_EQ(w.OnCreate(), 0);
  link::Store(host.block.AdjustLevel, 5);
  // From 5 the upper limit is 15 away, and the lower limit is 19 below that, so thirty single
  // steps run into each limit and show that the level stops there instead of wrapping.
  for (int i = 0; i < 30; ++i) w.OnKeyDown(K(Key::F12));
  EXPECT_EQ(link::Load(host.block.AdjustLevel), 20u);
  for (int i = 0; i < 30; ++i) w.OnKeyDown(K(Key::F11));
  EXPECT_EQ(link::Load(host.block.AdjustLevel), 1u);
}

TEST_F(SaverWindowTest, HotKeysAreConsumedOtherKeysAllowClosing) {
  FakeWindowHost host;
  SaverWindow w(host);
  ASSERT_EQ(w.OnCreate(), 0);
  // Opposite keys are paired so that their effects cancel: Left and Right, Up and Down, PadPlus
  // and PadMinus, and F9 twice. The counts and the throttle must therefore be back at zero below,
  // while the request flags stay set.
  for (Key k : {Key::Tab, Key::Left, Key::Right, Key::Up, Key::Down, Key::S, Key::PadPlus,
                Key::PadMinus, Key::F1, Key::F2, Key::F4, Key::F8, Key::F9, Key::F9})
    EXPECT_EQ(w.OnKeyDown(K(k)), Handled::Consumed);
  EXPECT_FALSE(w.State().close_allowed);
  // A key without a function of its own is passed on and also permits the window to close.
  EXPECT_EQ(w.OnKeyDown(K(Key::F10)), Handled::PassOn);
  EXPECT_TRUE(w.State().close_allowed);
  EXPECT_EQ(link::Load(host.block.HorizontalKeyCount), 0);
  EXPECT_EQ(link::Load(host.block.VerticalKeyCount), 0);
  EXPECT_EQ(link::Load(host.block.NextDisplayRequest), 1);
  EXPECT_EQ(link::Load(host.block.CaptureDisplayRequest), 1);
  EXPECT_TRUE(IsActive(ModuleId::Random));
  EXPECT_EQ(CurrentRun.SpeedThrottle.load(), 0);
  // The throttle is already at zero, so another step down must leave it there and not make it
  // negative.
  w.OnKeyDown(K(Key::PadMinus));
  EXPECT_EQ(CurrentRun.SpeedThrottle.load(), 0);
  EXPECT_EQ(w.OnKeyDown(KeyPress{Key::Digit, 7, false}), Handled::Consumed);
  EXPECT_EQ(link::Load(host.block.DigitKey), 7);
}

TEST_F(SaverWindowTest, ShiftForcesExtremesUntilReleased) {
  FakeWindowHost host;
  SaverWindow w(host);
  ASSERT_EQ(w.OnCreate(), 0);
  // The last field selects the direction: true forces the low extreme, false the high one. A
  // second press replaces the first, and releasing the key ends the forcing.
  w.OnKeyDown(KeyPress{Key::Shift, 0, true});
  EXPECT_EQ(ForcedExtreme.load(), kForceLow);
  w.OnKeyDown(KeyPress{Key::Shift, 0, false});
  EXPECT_EQ(ForcedExtreme.load(), kForceHigh);
  w.OnKeyUp(K(Key::Shift));
  EXPECT_EQ(ForcedExtreme.load(), 0);
}

TEST_F(SaverWindowTest, SuspensionKeysToggleTheThreads) {
  FakeWindowHost host;
  SaverWindow w(host);
  ASSERT_EQ(w.OnCreate(), 0);
  // F5 suspends both threads together; F6 then resumes the render thread and F7 the palette
  // thread.
  w.OnKeyDown(K(Key::F5));
  EXPECT_TRUE(host.render_suspended);
  EXPECT_TRUE(host.palette_suspended);
  w.OnKeyDown(K(Key::F6));
  EXPECT_FALSE(host.render_suspended);
  w.OnKeyDown(K(Key::F7));
  EXPECT_FALSE(host.palette_suspended);
}

TEST_F(SaverWindowTest, AfterAModeSwitchACloseWithoutInputIsIgnored) {
  FakeWindowHost host;
  host.switch_mode = true;
  SaverWindow w(host);
  ASSERT_EQ(w.OnCreate(), 0);
  // A mode switch can bring a close that the user did not ask for, so it is swallowed until real
  // input, here a button press, has been seen.
  EXPECT_EQ(w.OnClose(), Handled::Consumed);
  w.OnButtonDown();
  EXPECT_EQ(w.OnClose(), Handled::PassOn);
}

TEST_F(SaverWindowTest, MouseBurstsAfterAModeSwitch) {
  FakeWindowHost host;
  host.switch_mode = true;
  SaverWindow w(host);
  ASSERT_EQ(w.OnCreate(), 0);
  // Early: about twenty moves within two seconds are needed.
  int consumed = 0;
  Handled h = Handled::Consumed;
  // Moves come 10 ms apart, so twenty are swallowed within 200 ms and the 21st passes. The limit
  // of 100 keeps the loop finite if no move is ever let through.
  while ((h = w.OnMouseMove()) == Handled::Consumed && consumed < 100) {
    ++consumed;
    host.now += 10;
  }
  EXPECT_EQ(h, Handled::PassOn);
  EXPECT_EQ(consumed, 20);
  // Later: about six.
  SaverWindow late(host);
  ASSERT_EQ(late.OnCreate(), 0);
  // The clock is advanced after OnCreate, so the window is nine seconds old when the first move
  // arrives. The threshold is lower by then: six are swallowed and the seventh passes.
  host.now += 9000;
  consumed = 0;
  while ((h = late.OnMouseMove()) == Handled::Consumed && consumed < 100) {
    ++consumed;
    host.now += 10;
  }
  EXPECT_EQ(consumed, 6);
  // A slow trickle never wakes it.
  SaverWindow slow(host);
  ASSERT_EQ(slow.OnCreate(), 0);
  host.now += 9000;
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(slow.OnMouseMove(), Handled::Consumed);
    // Moves two seconds apart never form a burst, so even fifty of them are swallowed.
    host.now += 2000;
  }
}

TEST_F(SaverWindowTest, MouseIgnoredOrJudgedByDistance) {
  FakeWindowHost host;
  SaverWindow w(host);
  ASSERT_EQ(w.OnCreate(), 0);
  // Without a mode switch no burst is needed and the first move passes; after F9 moves are
  // ignored.
  EXPECT_EQ(w.OnMouseMove(), Handled::PassOn);
  w.OnKeyDown(K(Key::F9));
  EXPECT_EQ(w.OnMouseMove(), Handled::Consumed);
}

}  // namespace
}  // namespace morva::engine
