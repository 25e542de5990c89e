// The saver program's window side: runs the engine inside a palette window,
// full screen, in a preview box or as an xscreensaver hack. It stands where
// the original platform's screen saver library stood: it turns window events
// into the saver window's messages, closes on input, and starts and stops
// the runs (app/render_run.h), each on its own thread with its own state.
#pragma once
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/monitor_layout.h"
#include "app/render_run.h"
#include "engine/saver_window.h"
#include "platform/gfx/palette.h"
#include "platform/saverhost/palette_window.h"
#include "session/session.h"

class QGuiApplication;

namespace morva::app {

struct SaverLaunch {
  saverhost::PaletteWindow::Mode mode = saverhost::PaletteWindow::Mode::FullScreen;
  uint64_t parent = 0;       // embedded: the foreign window (0 = root)
  std::string display_file;  // "/S file": shown as a test display
  bool pace = true;          // false: draw as fast as possible (benchmarks)
};

// Makes the object of one run; tests give runs of their own.
using RunFactory = std::function<std::shared_ptr<RenderRun>(RunSetup)>;

class SaverApp : public QObject, public engine::SaverWindowHost {
  Q_OBJECT

 public:
  SaverApp(QGuiApplication& app, session::Session& session, SaverLaunch launch,
           RunFactory make_run = {});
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
  saverhost::PaletteWindow* Window() { return window_.get(); }
  // The windows on the other monitors (full screen only).
  int ExtraWindows() const { return int(extras_.size()); }
  engine::SaverWindow& Messages() { return saver_window_; }
  const gfx::DevicePalette& Device() const { return device_; }
  // Runs started so far, and whether one is waiting for a slow one to end.
  int RunsStarted() const { return runs_started_; }

  // --- engine::SaverWindowHost (window thread) ---
  uint32_t Now() override;
  void Beep() override;
  bool CreateSettingsKey(bool* existed) override;
  bool MapSharedBlock() override;
  void UnmapSharedBlock() override;
  bool TestModeSetup() override;
  void LeaveTestMode() override;
  void WriteVersionValues() override;
  void ReadOverlayTexts() override;
  bool IsFullScreen() override;
  bool SwitchDisplayMode() override;
  void RestoreDisplayMode() override;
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
  // A run and the thread it runs on.
  struct RunThread {
    std::shared_ptr<RenderRun> run;
    std::thread thread;
    std::shared_future<void> done;
  };
  class WindowSink;

  void OnKey(int key, quint32 scan, bool pressed, bool keypad);
  void OnButton();
  void OnMouseMove(QPoint pos);
  void OnFocusLost();
  void OnResized(QSize size);
  void RequestClose();
  void ReapSlowRuns();
  std::unique_ptr<saverhost::PaletteWindow> MakeWindow();
  // One window per monitor as the "Monitors" choice says; false when the
  // main one cannot be shown.
  bool StartFullScreenWindows();
  void CloseExtraWindows();
  void OnScreensChanged();
  void RestartRun();
  template <typename F>
  void Guarded(F&& f);

  QGuiApplication& app_;
  session::Session& session_;
  SaverLaunch launch_;
  RunFactory make_run_;
  gfx::DevicePalette device_;
  // Every window of the picture shares the lock frames are handed over under.
  std::shared_ptr<std::mutex> frame_lock_ = std::make_shared<std::mutex>();
  std::unique_ptr<saverhost::PaletteWindow> window_;  // the main one: keys, focus
  struct ExtraWindow {
    std::unique_ptr<saverhost::PaletteWindow> window;
    bool shows = true;
  };
  std::vector<ExtraWindow> extras_;
  MonitorsChoice monitors_ = MonitorsChoice::SameOnEvery;
  QSize span_size_;  // across all monitors: the desktop's size
  std::unique_ptr<WindowSink> sink_;
  engine::SaverWindow saver_window_{*this};
  bool closing_ = false;
  bool shut_down_ = false;
  bool left_threads_ = false;
  bool saw_pointer_ = false;
  QPoint pointer_anchor_;
  QSize pixel_size_;
  // A stored display mode: runs draw at this size and the window scales it.
  QSize mode_size_;
  std::optional<std::string> saved_active_;

  std::optional<RunThread> current_;
  // Runs that did not stop in time: no new run starts until they have
  // ended, since every run drives the one module table.
  std::vector<RunThread> slow_;
  bool start_wanted_ = false;
  QTimer reaper_;
  std::shared_ptr<const gfx::Surface> last_picture_;
  int runs_started_ = 0;
};

}  // namespace morva::app
