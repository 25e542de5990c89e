// The render side of the saver: one run of the engine on its own thread,
// with everything that run owns (surfaces, device contexts, palette record
// and thread, pacing, captures). Each run is its own object, so a run that
// is slow to stop can never touch the state of the run after it.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/capture.h"
#include "engine/render.h"
#include "palette/palette.h"
#include "palette/palette_thread.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/palette.h"
#include "platform/gfx/surface.h"

namespace morva::app {

// Where finished frames go: the window shows the surface it was last given.
// The handover lock is held only while a frame is copied in, so the window
// always finds the latest finished frame however long frames take.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void SetSurface(std::shared_ptr<const gfx::Surface> surface) = 0;
  virtual std::unique_lock<std::mutex> LockSurface() = 0;
  // The run's first drawn frame has been handed over: worth showing at once
  // rather than at the next present tick.
  virtual void FirstFrameHandedOver() {}
};

struct RunSetup {
  FrameSink* sink = nullptr;                 // outlives every run
  const gfx::DevicePalette* device = nullptr;
  gfx::DevicePalette* device_rw = nullptr;   // the same device, for the palette
  int32_t width = 1, height = 1;             // surface size in pixels
  int32_t screen_width = 1, screen_height = 1;
  bool full_screen = false;
  bool pace = true;                          // false: unpaced (benchmarks)
  // The picture the previous run left, carried over when the size matches
  // (a run that does not clear first draws on what was there).
  std::shared_ptr<const gfx::Surface> previous;
  // The bell after a screen capture; called on the render thread.
  std::function<void()> beep;
};

class RenderRun : public engine::RunHost {
 public:
  explicit RenderRun(RunSetup setup);
  ~RenderRun() override;
  RenderRun(const RenderRun&) = delete;
  RenderRun& operator=(const RenderRun&) = delete;

  // The thread's body: the engine's render thread, then whatever a fault
  // left running is stopped. Sets Finished() last.
  void Body();
  bool Finished() const { return finished_.load(std::memory_order_acquire); }

  // --- window thread ---
  void SetSuspended(bool suspended);
  void SetPaletteSuspended(bool suspended);
  void PaletteToCustom();
  void PaletteEventsNow(uint32_t now);
  void PaletteReverse();
  // The picture now shown (for the next run to carry over).
  std::shared_ptr<const gfx::Surface> Shown() const;

  // --- engine::RunHost (render thread) ---
  uint32_t Now() override;
  void Sleep(uint32_t ms) override;
  void PrepareSurface() override;
  void CreatePalette() override;
  void SetUpOverlay() override;
  void EngineInit() override;
  engine::RunOptions Options() override;
  bool PlayerRunning() override;
  bool LaunchPlayer() override;
  void SetPriorityClass(int32_t priority_class) override;
  void FillBlack() override;
  void StartPaletteThread() override;
  void OverlaySteps() override;
  void FlushFrame() override;
  void CaptureDisplay() override;
  void CaptureScreen() override;
  void StopPaletteThread() override;
  void ReleasePalette() override;
  void RecordException(const std::string& text) override;
  std::string DisplayName() override;

 protected:
  const RunSetup& Setup() const { return setup_; }
  gfx::Dc* DrawingDc() { return dc_.get(); }
  palette::PaletteRecord* Palette() { return palette_.get(); }

 private:
  void HandOver();
  void WaitWhileSuspended();

  RunSetup setup_;
  std::atomic<bool> finished_{false};

  std::mutex gate_mutex_;
  std::condition_variable gate_;
  bool suspended_ = false;  // guarded by gate_mutex_

  // The surface the modules draw on, and the copy the window shows.
  std::shared_ptr<gfx::Surface> work_;
  std::shared_ptr<gfx::Surface> shown_;  // written under the sink's lock
  uint32_t handed_changes_ = 0;  // the work surface's count at the last handover
  bool handed_any_ = false;
  std::unique_ptr<gfx::Dc> dc_;
  std::unique_ptr<gfx::Dc> palette_dc_;
  std::unique_ptr<palette::PaletteRecord> palette_;
  std::atomic<palette::PaletteRecord*> live_palette_{nullptr};
  // Guards the palette thread's start and stop against the window's hot keys.
  std::mutex palette_thread_mutex_;
  palette::PaletteThread palette_thread_;
  bool palette_left_running_ = false;
  engine::CaptureNumbering captures_;
  std::chrono::steady_clock::time_point next_frame_;
  std::string fault_label_;
};

}  // namespace morva::app
