/*
 * Turns window events into run control, shared block updates and decisions about closing. OnCreate
 * maps the block that most hot keys write to, OnEraseBackground starts a render thread when none
 * exists, and StopRun or the Delete key ends it. Keys reach the running loop through CurrentRun
 * and the block, and the loop picks the changes up on its next pass. After a display mode switch,
 * OnClose refuses until some input has set close_allowed, which then stays set for the window's
 * life.
 */
#include "engine/saver_window.h"

#include "engine/controls.h"
#include "engine/module.h"
#include "engine/overlay.h"
#include "engine/render.h"
#include "block/shared_block.h"

namespace morva::engine {

namespace {

link::SharedBlock* Block() { return CurrentSharedBlock(); }

// Runs the action only when a block is current, so the hot keys that use it do nothing without
// one.
template <typename F>
void WithBlock(F&& f) {
  if (link::SharedBlock* b = Block()) f(*b);
}

}  // namespace

int SaverWindow::OnCreate() {
  bool existed = false;
  // A store that cannot be written still lets the saver run on defaults.
  (void)host_.CreateSettingsKey(&existed);
  state_.key_existed = existed;
  // Failing here leaves block_mapped false, so OnDestroy will not take back counts that were never
  // added.
  if (!host_.MapSharedBlock()) return -1;
  state_.block_mapped = true;
  state_.test_mode = host_.TestModeSetup();
  host_.WriteVersionValues();
  host_.ReadOverlayTexts();
  WithBlock([](link::SharedBlock& b) {
    link::AddTo(b.SaverWindowCount, 1);
    link::AddTo(b.UserCount, 1);
  });
  state_.mode_switched = host_.SwitchDisplayMode();
  // Taken after the mode switch, so time spent switching does not use up the 8 seconds in which
  // OnMouseMove is less sensitive.
  state_.creation_time = host_.Now();
  return 0;
}

void SaverWindow::OnDestroy() {
  if (state_.block_mapped) {
    if (state_.test_mode) host_.LeaveTestMode();
    // Counts and sync flags live in the block, so they must be settled before it is unmapped.
    WithBlock([](link::SharedBlock& b) {
      link::AddTo(b.SaverWindowCount, -1);
      link::AddTo(b.UserCount, -1);
      link::Store(b.PaletteSoundSync, 0);
      link::Store(b.DisplaySoundSync, 0);
    });
    OverlayWindowGone();
    host_.UnmapSharedBlock();
    state_.block_mapped = false;
  }
  if (state_.mode_switched) host_.RestoreDisplayMode();
  if (host_.IsFullScreen()) host_.RepaintDesktop();
}

void SaverWindow::StopRun() {
  // The flag goes down first so the loop can finish its frame and leave by itself while the host
  // waits, at most kStopWaitMs.
  CurrentRun.RunFlag.store(0);
  if (host_.HasRenderThread()) host_.StopRenderThread(kStopWaitMs);
  if (state_.mode_switched) host_.RestoreDisplayMode();
}

Handled SaverWindow::OnClose() {
  if (state_.mode_switched && !state_.close_allowed) return Handled::Consumed;
  StopRun();
  return Handled::PassOn;
}

Handled SaverWindow::OnEraseBackground() {
  // Invalidate leads here, which is how Delete restarts a stopped saver. Consuming the event
  // leaves the window contents as they are.
  if (!host_.HasRenderThread() && state_.block_mapped) host_.StartRenderThread();
  return Handled::Consumed;
}

// Keys with a function are consumed and do not end the saver. F10 and unlisted keys fall out of
// the switch, permit closing and are passed on.
Handled SaverWindow::OnKeyDown(const KeyPress& k) {
  auto beep = [this] { host_.Beep(); };
  switch (k.key) {
    case Key::Tab:
      SetActive(ModuleId::Random, !IsActive(ModuleId::Random));
      return Handled::Consumed;
    case Key::Shift:
      // Holds while the key is down; OnKeyUp sets it back to 0.
      ForcedExtreme.store(k.left_shift ? kForceLow : kForceHigh);
      return Handled::Consumed;
    case Key::Left:
      WithBlock([](link::SharedBlock& b) { link::AddTo(b.HorizontalKeyCount, -1); });
      return Handled::Consumed;
    case Key::Right:
      WithBlock([](link::SharedBlock& b) { link::AddTo(b.HorizontalKeyCount, 1); });
      return Handled::Consumed;
    case Key::Up:
      WithBlock([](link::SharedBlock& b) { link::AddTo(b.VerticalKeyCount, 1); });
      return Handled::Consumed;
    case Key::Down:
      WithBlock([](link::SharedBlock& b) { link::AddTo(b.VerticalKeyCount, -1); });
      return Handled::Consumed;
    case Key::Digit:
      WithBlock([&](link::SharedBlock& b) { link::Store(b.DigitKey, uint16_t(k.digit)); });
      return Handled::Consumed;
    case Key::Delete:
      beep();
      // Works as a toggle: a running saver is stopped and then blanked, in that order so a
      // finished render thread cannot paint over the black; a stopped one is asked to repaint.
      if (host_.HasRenderThread()) {
        CurrentRun.RunFlag.store(0);
        host_.StopRenderThread(kStopWaitMs);
        host_.BlankWindow();
      } else {
        host_.Invalidate();
      }
      return Handled::Consumed;
    case Key::S:
      CurrentRun.ScreenCaptureRequest.store(1);
      return Handled::Consumed;
    case Key::PadPlus:
      // Has no upper limit here, while minus stops at 0, the level at which ThrottleDelay adds no
      // wait.
      CurrentRun.SpeedThrottle.fetch_add(1);
      return Handled::Consumed;
    case Key::PadMinus:
      if (CurrentRun.SpeedThrottle.load() > 0) CurrentRun.SpeedThrottle.fetch_sub(1);
      return Handled::Consumed;
    case Key::F1:
      WithBlock([](link::SharedBlock& b) { link::Store(b.CaptureDisplayRequest, 1); });
      beep();
      return Handled::Consumed;
    case Key::F2:
      WithBlock([](link::SharedBlock& b) { link::Store(b.NextDisplayRequest, 1); });
      beep();
      return Handled::Consumed;
    case Key::F3:
      // The palette call comes before the request, so the render loop cannot serve this request
      // ahead of it.
      host_.PaletteToCustom();
      WithBlock([](link::SharedBlock& b) { link::Store(b.CaptureDisplayRequest, 1); });
      beep();
      return Handled::Consumed;
    case Key::F4:
      host_.PaletteEventsNow(host_.Now());
      beep();
      return Handled::Consumed;
    case Key::F5:
      // Each flag is flipped on its own, not set to a common value: after F6 has suspended
      // rendering alone, F5 resumes rendering and suspends the palette.
      host_.SetPaletteSuspended(state_.palette_suspended = !state_.palette_suspended);
      host_.SetRenderSuspended(state_.render_suspended = !state_.render_suspended);
      beep();
      return Handled::Consumed;
    case Key::F6:
      host_.SetRenderSuspended(state_.render_suspended = !state_.render_suspended);
      beep();
      return Handled::Consumed;
    case Key::F7:
      host_.SetPaletteSuspended(state_.palette_suspended = !state_.palette_suspended);
      beep();
      return Handled::Consumed;
    case Key::F8:
      host_.PaletteReverse();
      beep();
      return Handled::Consumed;
    case Key::F9:
      // Lasts until the next run starts, when RunBody stores the DisableMouse option over it.
      CurrentRun.MouseIgnore.store(CurrentRun.MouseIgnore.load() ? 0 : 1);
      beep();
      return Handled::Consumed;
    case Key::F11:
      WithBlock([](link::SharedBlock& b) {
        // F11 stops at 1 and F12 at 20.
        if (link::Load(b.AdjustLevel) > 1) link::Store(b.AdjustLevel, link::Load(b.AdjustLevel) - 1);
      });
      beep();
      return Handled::Consumed;
    case Key::F12:
      WithBlock([](link::SharedBlock& b) {
        if (link::Load(b.AdjustLevel) < 20) link::Store(b.AdjustLevel, link::Load(b.AdjustLevel) + 1);
      });
      beep();
      return Handled::Consumed;
    case Key::F10:
    case Key::Other:
      break;
  }
  state_.close_allowed = true;
  return Handled::PassOn;
}

// Other releases are passed on without touching close_allowed; only the press grants that.
Handled SaverWindow::OnKeyUp(const KeyPress& k) {
  if (k.key == Key::Shift) {
    ForcedExtreme.store(0);
    return Handled::Consumed;
  }
  if (k.key == Key::S) {
    CurrentRun.ScreenCaptureRequest.store(0);
    return Handled::Consumed;
  }
  return Handled::PassOn;
}

Handled SaverWindow::OnButtonDown() {
  state_.close_allowed = true;
  return Handled::PassOn;
}

Handled SaverWindow::OnMouseMove() {
  if (CurrentRun.MouseIgnore.load()) return Handled::Consumed;
  // Without a mode switch the burst rules are skipped and the host judges by distance.
  if (!state_.mode_switched) return Handled::PassOn;
  const uint32_t now = host_.Now();
  // Moves are counted in windows of 2 seconds. The move that opens a window resets the count and
  // is not counted itself. Unsigned subtraction keeps the test right when the tick counter wraps.
  if (now - state_.burst_start >= 2000) {
    state_.burst_start = now;
    state_.burst_count = 0;
    return Handled::Consumed;
  }
  const bool early = now - state_.creation_time <= 8000;
  if (early) {
    // Within 8 seconds of creation a window's opening move and 19 counted ones are swallowed, and
    // the 21st closes the saver.
    if (state_.burst_count > 18) {
      state_.close_allowed = true;
      return Handled::PassOn;
    }
    ++state_.burst_count;
    return Handled::Consumed;
  }
  // Later on, the opening move and 5 counted ones are swallowed and the 7th wakes, so a single
  // nudge is ignored.
  if (state_.burst_count <= 4) {
    ++state_.burst_count;
    return Handled::Consumed;
  }
  state_.close_allowed = true;
  return Handled::PassOn;
}

}  // namespace morva::engine
