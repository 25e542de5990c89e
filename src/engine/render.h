// One run of the saver: start, frame loop and end, as the render thread
// performs them. What lies outside the engine (window, palette, overlay,
// player, captures) is reached through RunHost, so the loop runs headless.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace morva::engine {

// Process-wide flags shared by the window, render and palette threads.
struct RunState {
  std::atomic<int32_t> RunFlag{0};
  std::atomic<uint32_t> FrameCounter{0};  // never reset
  std::atomic<int32_t> SpeedThrottle{0};
  std::atomic<uint32_t> RunStartTime{0};
  std::atomic<uint32_t> BlankDeadline{0};
  std::atomic<int32_t> PlayerStartedBySaver{0};
  std::atomic<int32_t> MouseIgnore{0};
  std::atomic<int32_t> PaletteReady{0};
  std::atomic<int32_t> PalettePaused{0};
  std::atomic<int32_t> ScreenCaptureRequest{0};
};
extern RunState CurrentRun;

inline constexpr int32_t kBlankNever = 241;

// The options a run reads after EngineInit.
struct RunOptions {
  int32_t BlankTimeout = kBlankNever;  // minutes; 0 blanks at once
  int32_t ClearFirst = 0;
  int32_t AutoRun = 0;
  int32_t DisableMouse = 0;
  int32_t DurationMod = 0;
  int32_t HomingRate = 1000;
  int32_t Priority = 32;
};

class RunHost {
 public:
  virtual ~RunHost() = default;
  virtual uint32_t Now() = 0;
  virtual void Sleep(uint32_t ms) = 0;

  // Start of a run.
  virtual void SettleAfterModeSwitch() {}
  // Seeds the generator, gets the device context, resets the module table.
  virtual void PrepareSurface() = 0;
  virtual void CreatePalette() = 0;
  virtual void SetUpOverlay() {}
  // Registers the modules, loads the active display, reads the options.
  virtual void EngineInit() = 0;
  virtual RunOptions Options() = 0;
  virtual bool PlayerRunning() { return false; }
  // True when the player was launched (never in a preview).
  virtual bool LaunchPlayer() { return false; }
  virtual void SetPriorityClass(int32_t) {}
  // Removes the clip region and paints the whole client area black.
  virtual void FillBlack() = 0;
  virtual void StartPaletteThread() = 0;

  // Each frame.
  virtual void OverlaySteps() {}
  // Hands the frame to the screen and keeps the pace.
  virtual void FlushFrame() = 0;
  virtual void CaptureDisplay() {}
  virtual void CaptureScreen() {}

  // End of a run.
  virtual void StopPaletteThread() = 0;
  virtual void ReleasePalette() = 0;
  // Writes the text as the "Exception" value.
  virtual void RecordException(const std::string& text) = 0;
  // The name the shared block shows for the display being run.
  virtual std::string DisplayName() = 0;
};

// The render thread's body; always returns 0. Faults (exceptions) anywhere in
// it end the run and are recorded as "<display>.<checkpoint>".
int RenderThread(RunHost& host);

// Pieces of the run, public for tests.
void InitializeActiveModules();   // ClampControls, DoPreInitialize, DoInitialize
void RestartActiveModules();      // DoClose, DoPreInitialize, DoInitialize
void CloseActiveModules();
// Draws every active module as often as its "Strength" says.
void DrawModules(RunHost& host);
// The frame delay for a throttle level at a frame count.
uint32_t ThrottleDelay(int32_t speed, uint32_t frame_counter);

// A pause a module takes inside DoDrawFrame (a wipe between its steps). On
// the thread running RenderThread it goes through that run's host, which
// lets the window show the frame meanwhile; elsewhere it is platform::SleepMs.
void EngineSleep(uint32_t ms);

}  // namespace morva::engine
