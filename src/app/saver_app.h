// The saver program: runs the engine inside a palette window, full screen,
// in a preview box or as an xscreensaver hack. It stands where the original
// platform's screen saver library stood: it turns window events into the
// saver window's messages, closes on input, and hosts the render thread.
#pragma once
#include <QObject>
#include <QPoint>
#include <QSize>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/capture.h"
#include "engine/render.h"
#include "engine/saver_window.h"
#include "link/player_link.h"
#include "palette/palette_thread.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/palette.h"
#include "platform/saverhost/palette_window.h"

class QGuiApplication;

namespace morva::app {

struct SaverLaunch {
  saverhost::PaletteWindow::Mode mode = saverhost::PaletteWindow::Mode::FullScreen;
  uint64_t parent = 0;       // embedded: the foreign window (0 = root)
  std::string display_file;  // "/S file": shown as a test display
  bool pace = true;          // false: draw as fast as possible (benchmarks)
};

// Maps a Qt key (and X11 scan code) to the saver's hot keys.
engine::KeyPress MapKey(int qt_key, uint32_t native_scan_code, bool keypad);

class SaverApp : public QObject, public engine::RunHost, public engine::SaverWindowHost {
  Q_OBJECT

 public:
  SaverApp(QGuiApplication& app, SaverLaunch launch);
  ~SaverApp() override;

  // Creates and shows the window and starts the first run. The process exit
  // code when it cannot (creation refused, no window).
  [[nodiscard]] int Start();
  // Ends the run and tears the window down; safe to call twice.
  void Shutdown();
  // True when a thread had to be left running: the process must exit at once.
  bool LeftThreadsBehind() const { return left_threads_; }
  // The saver window's X11 id (0 before Start).
  uint64_t WindowId() const;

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

  // --- engine::SaverWindowHost (window thread) ---
  void Beep() override;
  bool CreateSettingsKey(bool* existed) override;
  bool MapSharedBlock() override;
  void UnmapSharedBlock() override;
  bool TestModeSetup() override;
  void LeaveTestMode() override;
  void WriteVersionValues() override;
  void ReadOverlayTexts() override;
  bool IsFullScreen() override;
  bool HasRenderThread() override;
  void StartRenderThread() override;
  void StopRenderThread(uint32_t timeout_ms) override;
  void BlankWindow() override;
  void Invalidate() override;
  void SetRenderSuspended(bool suspended) override;
  void SetPaletteSuspended(bool suspended) override;
  void PaletteToCustom() override;
  void PaletteEventsNow(uint32_t now) override;
  void PaletteReverse() override;

 private:
  void OnKey(int key, quint32 scan, bool pressed, bool keypad);
  void OnButton();
  void OnMouseMove(QPoint pos);
  void OnFocusLost();
  void OnResized(QSize size);
  void RequestClose();
  void RenderBody();
  void WaitWhileSuspended();
  template <typename F>
  void Guarded(F&& f);

  QGuiApplication& app_;
  SaverLaunch launch_;
  gfx::DevicePalette device_;
  std::unique_ptr<saverhost::PaletteWindow> window_;
  engine::SaverWindow saver_window_{*this};
  std::unique_ptr<link::MappedBlock> block_;
  bool closing_ = false;
  bool shut_down_ = false;
  bool left_threads_ = false;
  bool saw_pointer_ = false;
  QPoint pointer_anchor_;
  std::optional<std::string> saved_active_;

  // Window size in pixels, written by the window thread, read by a run.
  std::atomic<uint64_t> pixel_size_{0};
  std::atomic<bool> size_changed_{false};

  // Render thread.
  std::thread render_;
  std::shared_future<void> render_done_;
  std::mutex gate_mutex_;
  std::condition_variable gate_;
  bool render_suspended_ = false;  // guarded by gate_mutex_

  // What one run owns (render thread only, apart from the palette hot keys).
  std::shared_ptr<gfx::Surface> surface_;
  std::unique_ptr<gfx::Dc> dc_;
  std::unique_ptr<gfx::Dc> palette_dc_;
  std::unique_ptr<gfx::Dc> temp_dc_;
  std::unique_ptr<palette::PaletteRecord> palette_;
  std::atomic<palette::PaletteRecord*> live_palette_{nullptr};
  palette::PaletteThread palette_thread_;
  std::unique_lock<std::mutex> frame_lock_;
  engine::CaptureNumbering captures_;
  std::chrono::steady_clock::time_point next_frame_;
  std::string fault_label_;
};

}  // namespace morva::app
