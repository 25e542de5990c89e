#include "app/saver_app.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/key_map.h"
#include "block/shared_block.h"
#include "engine/checkpoint.h"
#include "engine/controls.h"
#include "engine/module.h"
#include "engine/overlay.h"
#include "engine/render.h"
#include "platform/clock.h"
#include "platform/faultguard.h"
#include "platform/monitor_modes.h"
#include "platform/saverhost/x11_display.h"
#include "settings/display_import.h"
#include "settings/registry.h"
#include "settings/sequencer.h"
#include "video/display_mode.h"

namespace morva::app {

namespace {

using Mode = saverhost::PaletteWindow::Mode;
// Pointer travel, in pixels on either axis, that still counts as resting.
constexpr int kMouseSlack = 4;
// How often a run that was slow to stop is looked at again.
constexpr int kReapIntervalMs = 50;

}  // namespace

// Hands the run's surface to every window that shows the picture. The list
// has a lock of its own: windows come and go with monitors on the window
// thread while the render thread gives out a new surface.
class SaverApp::WindowSink : public FrameSink {
 public:
  explicit WindowSink(std::shared_ptr<std::mutex> frame_lock) : frame_lock_(std::move(frame_lock)) {}
  void SetSurface(std::shared_ptr<const gfx::Surface> surface) override {
    std::lock_guard lock(list_mutex_);
    current_ = surface;
    for (saverhost::PaletteWindow* w : windows_) w->SetSurface(surface);
  }
  std::unique_lock<std::mutex> LockSurface() override { return std::unique_lock(*frame_lock_); }
  // From the render thread: each window shows it on its own thread.
  void FirstFrameHandedOver() override {
    std::lock_guard lock(list_mutex_);
    for (saverhost::PaletteWindow* w : windows_)
      QMetaObject::invokeMethod(w, [w] { w->PresentSoon(); }, Qt::QueuedConnection);
  }

  void Add(saverhost::PaletteWindow* w) {
    std::lock_guard lock(list_mutex_);
    windows_.push_back(w);
    w->SetSurface(current_);
  }
  void Remove(saverhost::PaletteWindow* w) {
    std::lock_guard lock(list_mutex_);
    std::erase(windows_, w);
  }

 private:
  std::shared_ptr<std::mutex> frame_lock_;
  std::mutex list_mutex_;
  std::vector<saverhost::PaletteWindow*> windows_;  // guarded by list_mutex_
  std::shared_ptr<const gfx::Surface> current_;     // guarded by list_mutex_
};

SaverApp::SaverApp(QGuiApplication& app, session::Session& session, SaverLaunch launch,
                   RunFactory make_run)
    : app_(app), session_(session), launch_(std::move(launch)), make_run_(std::move(make_run)) {
  if (!make_run_)
    make_run_ = [](RunSetup setup) { return std::make_shared<RenderRun>(std::move(setup)); };
  reaper_.setInterval(kReapIntervalMs);
  connect(&reaper_, &QTimer::timeout, this, [this] { ReapSlowRuns(); });
}

SaverApp::~SaverApp() { Shutdown(); }

uint64_t SaverApp::WindowId() const { return window_ ? uint64_t(window_->winId()) : 0; }

// The window procedure's guard: a fault on the window thread is recorded and
// ends the program with 43.
template <typename F>
void SaverApp::Guarded(F&& f) {
  platform::SetFaultLabel("");
  engine::SetCheckpoint("ScreenSaverProc");
  try {
    f();
  } catch (...) {
    (void)settings::WriteSettingText("Exception", "ScreenSaverProc");
    std::_Exit(43);
  }
}

std::unique_ptr<saverhost::PaletteWindow> SaverApp::MakeWindow() {
  auto window = std::make_unique<saverhost::PaletteWindow>(&device_, frame_lock_);
  auto* w = window.get();
  connect(w, &saverhost::PaletteWindow::keyPressed, this,
          [this](int k, quint32 s, bool keypad) { OnKey(k, s, true, keypad); });
  connect(w, &saverhost::PaletteWindow::keyReleased, this,
          [this](int k, quint32 s, bool keypad) { OnKey(k, s, false, keypad); });
  connect(w, &saverhost::PaletteWindow::mouseButtonPressed, this, [this] { OnButton(); });
  connect(w, &saverhost::PaletteWindow::mouseMoved, this,
          [this, w](QPoint p) { OnMouseMove(w->mapToGlobal(p)); });
  return window;
}

int SaverApp::Start() {
  window_ = MakeWindow();
  sink_ = std::make_unique<WindowSink>(frame_lock_);
  sink_->Add(window_.get());
  auto* w = window_.get();
  connect(w, &saverhost::PaletteWindow::focusLost, this, [this] { OnFocusLost(); });
  connect(w, &saverhost::PaletteWindow::resized, this, [this](QSize s) { OnResized(s); });
  connect(w, &saverhost::PaletteWindow::parentGone, this, [this] { RequestClose(); });

  // An empty play list is said with the bell, from whichever thread reads it.
  settings::SetSequenceBeep([this] {
    QMetaObject::invokeMethod(this, [this] { Beep(); });
  });

  int created = -1;
  Guarded([&] { created = saver_window_.OnCreate(); });
  if (created != 0) return -1;
  const bool shown = launch_.mode == Mode::FullScreen ? StartFullScreenWindows()
                                                      : window_->Start(launch_.mode, launch_.parent);
  if (!shown) {
    Guarded([&] { saver_window_.OnDestroy(); });
    return 1;
  }
  pixel_size_ = window_->PixelSize();
  // Movement counts from where the pointer rests when the saver starts.
  pointer_anchor_ = QCursor::pos();
  saw_pointer_ = true;
  if (launch_.mode == Mode::FullScreen) {
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this] { OnScreensChanged(); });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { OnScreensChanged(); });
  }
  // The first paint of the original window started the first run.
  Guarded([&] { (void)saver_window_.OnEraseBackground(); });
  return 0;
}

bool SaverApp::StartFullScreenWindows() {
  monitors_ = MonitorsChoiceOf(settings::ReadSettingNumber("Monitors"));
  const QList<QScreen*> screens = QGuiApplication::screens();
  std::vector<ScreenBox> boxes;
  for (QScreen* screen : screens) {
    const QRect g = screen->geometry();
    const qreal r = screen->devicePixelRatio();
    boxes.push_back({int32_t(g.x() * r), int32_t(g.y() * r), int32_t(g.width() * r),
                     int32_t(g.height() * r)});
  }
  const int pointer = int(screens.indexOf(QGuiApplication::screenAt(QCursor::pos())));
  std::optional<std::pair<int32_t, int32_t>> mode;
  if (mode_size_.isValid()) mode = std::pair(mode_size_.width(), mode_size_.height());
  const MonitorPlan plan = PlanMonitors(monitors_, boxes, pointer, mode);
  span_size_ = monitors_ == MonitorsChoice::AcrossAll
                   ? QSize(plan.surface_width, plan.surface_height)
                   : QSize();
  if (plan.windows.empty()) return window_->Start(Mode::FullScreen);

  // The other monitors first, so the main window is the one left active.
  for (int i = 0; i < int(plan.windows.size()); ++i) {
    if (i == plan.main) continue;
    const WindowPlan& p = plan.windows[size_t(i)];
    ExtraWindow extra{MakeWindow(), p.shows};
    extra.window->SetTakesFocus(false);
    extra.window->SetScaled(p.scaled);
    extra.window->SetSourceOffset(QPoint(p.source_x, p.source_y));
    if (!extra.window->Start(Mode::FullScreen, 0, screens[p.screen])) continue;
    if (extra.shows) sink_->Add(extra.window.get());
    // Each window covering a monitor is a full-screen saver window.
    if (link::SharedBlock* b = engine::CurrentSharedBlock()) link::AddTo(b->FullScreenCount, 1);
    extras_.push_back(std::move(extra));
  }
  const WindowPlan& main = plan.windows[size_t(plan.main)];
  window_->SetScaled(main.scaled);
  window_->SetSourceOffset(QPoint(main.source_x, main.source_y));
  return window_->Start(Mode::FullScreen, 0, screens[main.screen]);
}

void SaverApp::CloseExtraWindows() {
  for (ExtraWindow& e : extras_) {
    sink_->Remove(e.window.get());
    if (link::SharedBlock* b = engine::CurrentSharedBlock()) link::AddTo(b->FullScreenCount, -1);
  }
  extras_.clear();
}

void SaverApp::OnScreensChanged() {
  if (shut_down_ || closing_) return;
  // Monitors came or went: the windows are laid out anew on what is there,
  // and a run whose surface no longer fits starts again.
  const QSize before = span_size_.isValid() ? span_size_ : pixel_size_;
  CloseExtraWindows();
  window_->hide();
  if (!StartFullScreenWindows()) return;
  pixel_size_ = window_->PixelSize();
  const QSize after = span_size_.isValid() ? span_size_ : pixel_size_;
  if (after != before && !mode_size_.isValid()) RestartRun();
}

void SaverApp::RestartRun() {
  if (!HasRenderThread()) return;
  Guarded([&] {
    engine::CurrentRun.RunFlag.store(0);
    StopRenderThread(engine::kStopWaitMs);
    (void)saver_window_.OnEraseBackground();
  });
}

void SaverApp::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  settings::SetSequenceBeep({});
  reaper_.stop();
  start_wanted_ = false;
  Guarded([&] {
    (void)saver_window_.OnClose();
    if (HasRenderThread()) StopRenderThread(engine::kStopWaitMs);
    CloseExtraWindows();
    saver_window_.OnDestroy();
  });
  ReapSlowRuns();
  if (!slow_.empty()) {
    // Still inside a module: the process ends without them, and they may
    // hand a frame over until then, so the window and its sink stay.
    for (auto& r : slow_) r.thread.detach();
    left_threads_ = true;
    (void)window_.release();
    (void)sink_.release();
    return;
  }
  window_.reset();
}

void SaverApp::RequestClose() {
  if (closing_) return;
  Guarded([&] {
    if (saver_window_.OnClose() == engine::Handled::Consumed) return;
    closing_ = true;
    QTimer::singleShot(0, &app_, [this] {
      Shutdown();
      app_.quit();
    });
  });
}

void SaverApp::OnKey(int key, quint32 scan, bool pressed, bool keypad) {
  const engine::KeyPress k = MapKey(key, scan, keypad);
  engine::Handled h = engine::Handled::Consumed;
  Guarded([&] { h = pressed ? saver_window_.OnKeyDown(k) : saver_window_.OnKeyUp(k); });
  if (pressed && h == engine::Handled::PassOn && launch_.mode == Mode::FullScreen) RequestClose();
}

void SaverApp::OnButton() {
  engine::Handled h = engine::Handled::Consumed;
  Guarded([&] { h = saver_window_.OnButtonDown(); });
  if (h == engine::Handled::PassOn && launch_.mode == Mode::FullScreen) RequestClose();
}

void SaverApp::OnMouseMove(QPoint pos) {
  engine::Handled h = engine::Handled::Consumed;
  Guarded([&] { h = saver_window_.OnMouseMove(); });
  if (h != engine::Handled::PassOn || launch_.mode != Mode::FullScreen) return;
  // The library's rule: a move beyond a few pixels from where the pointer
  // first showed up.
  if (!saw_pointer_) {
    saw_pointer_ = true;
    pointer_anchor_ = pos;
    return;
  }
  if (std::abs(pos.x() - pointer_anchor_.x()) > kMouseSlack ||
      std::abs(pos.y() - pointer_anchor_.y()) > kMouseSlack)
    RequestClose();
}

void SaverApp::OnFocusLost() {
  if (QWindow* to = QGuiApplication::focusWindow()) {
    for (const ExtraWindow& e : extras_)
      if (e.window.get() == to) return;
  }
  engine::Handled h = engine::Handled::Consumed;
  Guarded([&] { h = saver_window_.OnActivate(false); });
  if (h == engine::Handled::PassOn && launch_.mode == Mode::FullScreen && window_ &&
      window_->WasActive())
    RequestClose();
}

void SaverApp::OnResized(QSize size) {
  if (size.isEmpty() || size == pixel_size_) return;
  pixel_size_ = size;
  // A stored mode's surface, or one spanning the monitors, keeps its size.
  if (mode_size_.isValid() || span_size_.isValid()) return;
  // A run draws on a surface of one size: a new size means a new run.
  RestartRun();
}

// --- SaverWindowHost ---

uint32_t SaverApp::Now() { return platform::TickCount(); }

void SaverApp::Beep() { QApplication::beep(); }

bool SaverApp::CreateSettingsKey(bool* existed) {
  // The session made the key when the program started.
  *existed = session_.KeyExisted();
  return true;
}

bool SaverApp::MapSharedBlock() {
  std::string why;
  if (session_.MapBlock(&why)) return true;
  std::fprintf(stderr, "morva: %s\n", why.c_str());
  return false;
}

void SaverApp::UnmapSharedBlock() { session_.UnmapBlock(); }

bool SaverApp::TestModeSetup() {
  if (launch_.display_file.empty()) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(launch_.display_file, ec)) return false;
  // An older binary file is converted through the modules' controls.
  if (!session_.RegisterModules()) return false;
  return settings::ImportTestDisplay(launch_.display_file, saved_active_);
}

void SaverApp::LeaveTestMode() { (void)settings::EndTestDisplay(saved_active_); }

// The session wrote them when it mapped the block.
void SaverApp::WriteVersionValues() {}

void SaverApp::ReadOverlayTexts() {
  const auto slogan = settings::ReadSettingText("Slogan", 80);
  engine::ReadSlogan(slogan.has_value(), slogan.value_or(""));
}

bool SaverApp::IsFullScreen() { return launch_.mode == Mode::FullScreen; }

bool SaverApp::SwitchDisplayMode() {
  // The monitor keeps its mode: the saver draws at the stored size and the
  // window scales the picture to the screen.
  const bool full_screen = launch_.mode == Mode::FullScreen;
  const bool modes = full_screen && platform::ReadMonitorModes(saverhost::X11Display());
  const auto mode = video::SwitchToStoredMode(full_screen, modes);
  if (!mode) return false;
  mode_size_ = QSize(int(mode->width), int(mode->height));
  if (window_) window_->SetScaled(true);
  return true;
}

void SaverApp::RestoreDisplayMode() {
  mode_size_ = QSize();
  if (window_) window_->SetScaled(false);
}

bool SaverApp::HasRenderThread() { return current_.has_value(); }

void SaverApp::StartRenderThread() {
  if (current_ || !window_) return;
  ReapSlowRuns();
  if (!slow_.empty()) {
    // Starts once the slow run has returned from its module.
    start_wanted_ = true;
    return;
  }
  RunSetup setup;
  setup.sink = sink_.get();
  setup.device = &device_;
  setup.device_rw = &device_;
  const QSize size = span_size_.isValid() ? span_size_ : mode_size_.isValid() ? mode_size_ : pixel_size_;
  setup.width = std::max(1, size.width());
  setup.height = std::max(1, size.height());
  QScreen* screen = window_->screen();
  // In a stored mode the mode is the screen, as after a real switch.
  const QSize screen_px = span_size_.isValid() ? span_size_
                          : mode_size_.isValid() ? mode_size_
                          : screen ? screen->geometry().size() * screen->devicePixelRatio()
                                   : QSize(setup.width, setup.height);
  setup.screen_width = screen_px.width();
  setup.screen_height = screen_px.height();
  setup.full_screen = launch_.mode == Mode::FullScreen;
  setup.pace = launch_.pace;
  setup.previous = std::move(last_picture_);
  setup.beep = [] {
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [] { QApplication::beep(); });
  };

  RunThread r;
  r.run = make_run_(std::move(setup));
  std::packaged_task<void()> task([run = r.run] { run->Body(); });
  r.done = task.get_future().share();
  r.thread = std::thread(std::move(task));
  current_ = std::move(r);
  ++runs_started_;
}

void SaverApp::StopRenderThread(uint32_t timeout_ms) {
  if (!current_) return;
  RunThread r = std::move(*current_);
  current_.reset();
  engine::CurrentRun.RunFlag.store(0);
  r.run->SetSuspended(false);
  if (r.done.wait_for(std::chrono::milliseconds(timeout_ms)) == std::future_status::ready) {
    r.thread.join();
    last_picture_ = r.run->Shown();
    return;
  }
  // Stuck in a module: it stops by itself once it sees RunFlag 0. Its state
  // is its own; the next run waits for it.
  slow_.push_back(std::move(r));
  reaper_.start();
}

void SaverApp::ReapSlowRuns() {
  for (auto it = slow_.begin(); it != slow_.end();) {
    if (it->done.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      it->thread.join();
      it = slow_.erase(it);
    } else {
      ++it;
    }
  }
  if (!slow_.empty()) return;
  reaper_.stop();
  if (std::exchange(start_wanted_, false) && !shut_down_) Invalidate();
}

void SaverApp::BlankWindow() {
  last_picture_.reset();
  if (sink_) sink_->SetSurface(nullptr);
}

void SaverApp::Invalidate() {
  QTimer::singleShot(0, this, [this] {
    if (shut_down_) return;
    Guarded([&] { (void)saver_window_.OnEraseBackground(); });
  });
}

void SaverApp::SetRenderSuspended(bool suspended) {
  if (current_) current_->run->SetSuspended(suspended);
}

void SaverApp::SetPaletteSuspended(bool suspended) {
  if (current_) current_->run->SetPaletteSuspended(suspended);
}

void SaverApp::PaletteToCustom() {
  if (current_) current_->run->PaletteToCustom();
}

void SaverApp::PaletteEventsNow(uint32_t now) {
  if (current_) current_->run->PaletteEventsNow(now);
}

void SaverApp::PaletteReverse() {
  if (current_) current_->run->PaletteReverse();
}

}  // namespace morva::app
