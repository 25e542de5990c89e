// What the saver window does with its messages: creation and destruction,
// starting and stopping runs, the hot keys and the mouse wake-up rules. The
// window itself (platform/saverhost) turns X11 events into these calls and
// closes the saver when a call answers PassOn for input.
#pragma once
#include <cstdint>

namespace morva::engine {

enum class Handled { Consumed, PassOn };

enum class Key {
  Tab, Shift, Left, Right, Up, Down, Digit, Delete, S, PadPlus, PadMinus,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Other,
};

struct KeyPress {
  Key key = Key::Other;
  int digit = 0;           // for Key::Digit
  bool left_shift = false; // for Key::Shift: the left one is down
};

class SaverWindowHost {
 public:
  virtual ~SaverWindowHost() = default;
  virtual uint32_t Now() = 0;
  virtual void Beep() = 0;

  // Creation and destruction pieces.
  [[nodiscard]] virtual bool CreateSettingsKey(bool* existed) = 0;
  // Maps the shared block and makes it current (writes the saver version).
  [[nodiscard]] virtual bool MapSharedBlock() = 0;
  virtual void UnmapSharedBlock() = 0;
  // Imports a display file named on the command line; true = test mode.
  virtual bool TestModeSetup() = 0;
  virtual void LeaveTestMode() = 0;
  virtual void WriteVersionValues() = 0;
  virtual void ReadOverlayTexts() = 0;
  // True when it switched the display mode.
  virtual bool SwitchDisplayMode() { return false; }
  virtual void RestoreDisplayMode() {}
  virtual bool IsFullScreen() = 0;
  virtual void RepaintDesktop() {}

  // Runs.
  virtual bool HasRenderThread() = 0;
  virtual void StartRenderThread() = 0;
  // Clears the run flag, waits at most `timeout_ms`, forgets the thread.
  virtual void StopRenderThread(uint32_t timeout_ms) = 0;
  // Removes the clip region and paints the client area black.
  virtual void BlankWindow() = 0;
  // Asks for a repaint, which starts a new run.
  virtual void Invalidate() = 0;
  virtual void SetRenderSuspended(bool suspended) = 0;
  virtual void SetPaletteSuspended(bool suspended) = 0;

  // Palette hot keys.
  virtual void PaletteToCustom() = 0;               // F3
  virtual void PaletteEventsNow(uint32_t now) = 0;  // F4
  virtual void PaletteReverse() = 0;                // F8
};

struct SaverWindowState {
  bool mode_switched = false;
  bool close_allowed = false;
  bool test_mode = false;
  bool key_existed = false;
  uint32_t creation_time = 0;
  uint32_t burst_start = 0;
  int32_t burst_count = 0;
  bool render_suspended = false;
  bool palette_suspended = false;
  bool block_mapped = false;
};

class SaverWindow {
 public:
  explicit SaverWindow(SaverWindowHost& host) : host_(host) {}

  // 0 on success, -1 when creation must fail (no shared block).
  int OnCreate();
  void OnDestroy();
  Handled OnActivate(bool active) { return active ? Handled::Consumed : Handled::PassOn; }
  Handled OnClose();
  Handled OnEraseBackground();
  Handled OnKeyDown(const KeyPress& key);
  Handled OnKeyUp(const KeyPress& key);
  Handled OnButtonDown();
  Handled OnSystemKeyDown() { return OnButtonDown(); }
  // PassOn means: let the host decide by the distance moved.
  Handled OnMouseMove();

  const SaverWindowState& State() const { return state_; }
  bool KeyExisted() const { return state_.key_existed; }

 private:
  void StopRun();
  SaverWindowHost& host_;
  SaverWindowState state_;
};

inline constexpr uint32_t kStopWaitMs = 2000;

}  // namespace morva::engine
