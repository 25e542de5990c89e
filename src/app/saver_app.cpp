#include "app/saver_app.h"

#include <QApplication>
#include <QGuiApplication>
#include <QCursor>
#include <QScreen>
#include <QTimer>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "engine/checkpoint.h"
#include "engine/controls.h"
#include "engine/module.h"
#include "engine/overlay.h"
#include "engine/rand.h"
#include "link/shared_block.h"
#include "platform/clock.h"
#include "platform/faultguard.h"
#include "settings/display_file.h"
#include "settings/displays.h"
#include "settings/engine_init.h"
#include "settings/options.h"
#include "settings/paths.h"
#include "settings/registry.h"

namespace morva::app {

namespace {

using Mode = saverhost::PaletteWindow::Mode;
constexpr auto kFramePeriod = std::chrono::microseconds(16667);
// Pointer travel, in pixels on either axis, that still counts as resting.
constexpr int kMouseSlack = 4;
// X11 (evdev) key code of the left Shift key.
constexpr uint32_t kLeftShiftScanCode = 50;
// "Below normal" for the render thread.
constexpr int kRenderNice = 5;

uint64_t PackSize(QSize s) { return uint64_t(uint32_t(s.width())) << 32 | uint32_t(s.height()); }

}  // namespace

engine::KeyPress MapKey(int key, uint32_t scan, bool keypad) {
  using engine::Key;
  engine::KeyPress k;
  switch (key) {
    case Qt::Key_Tab: k.key = Key::Tab; break;
    case Qt::Key_Shift:
      k.key = Key::Shift;
      k.left_shift = scan == kLeftShiftScanCode;
      break;
    case Qt::Key_Left: k.key = Key::Left; break;
    case Qt::Key_Right: k.key = Key::Right; break;
    case Qt::Key_Up: k.key = Key::Up; break;
    case Qt::Key_Down: k.key = Key::Down; break;
    case Qt::Key_Delete: k.key = Key::Delete; break;
    case Qt::Key_S: k.key = Key::S; break;
    case Qt::Key_Plus: k.key = keypad ? Key::PadPlus : Key::Other; break;
    case Qt::Key_Minus: k.key = keypad ? Key::PadMinus : Key::Other; break;
    case Qt::Key_F1: k.key = Key::F1; break;
    case Qt::Key_F2: k.key = Key::F2; break;
    case Qt::Key_F3: k.key = Key::F3; break;
    case Qt::Key_F4: k.key = Key::F4; break;
    case Qt::Key_F5: k.key = Key::F5; break;
    case Qt::Key_F6: k.key = Key::F6; break;
    case Qt::Key_F7: k.key = Key::F7; break;
    case Qt::Key_F8: k.key = Key::F8; break;
    case Qt::Key_F9: k.key = Key::F9; break;
    case Qt::Key_F10: k.key = Key::F10; break;
    case Qt::Key_F11: k.key = Key::F11; break;
    case Qt::Key_F12: k.key = Key::F12; break;
    default:
      if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        k.key = Key::Digit;
        k.digit = key - Qt::Key_0;
      }
      break;
  }
  return k;
}

SaverApp::SaverApp(QGuiApplication& app, SaverLaunch launch)
    : app_(app), launch_(std::move(launch)) {}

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

int SaverApp::Start() {
  window_ = std::make_unique<saverhost::PaletteWindow>(&device_);
  auto* w = window_.get();
  connect(w, &saverhost::PaletteWindow::keyPressed, this,
          [this](int k, quint32 s, bool keypad) { OnKey(k, s, true, keypad); });
  connect(w, &saverhost::PaletteWindow::keyReleased, this,
          [this](int k, quint32 s, bool keypad) { OnKey(k, s, false, keypad); });
  connect(w, &saverhost::PaletteWindow::mouseButtonPressed, this, [this] { OnButton(); });
  connect(w, &saverhost::PaletteWindow::mouseMoved, this, [this](QPoint p) { OnMouseMove(p); });
  connect(w, &saverhost::PaletteWindow::focusLost, this, [this] { OnFocusLost(); });
  connect(w, &saverhost::PaletteWindow::resized, this, [this](QSize s) { OnResized(s); });
  connect(w, &saverhost::PaletteWindow::parentGone, this, [this] { RequestClose(); });

  int created = -1;
  Guarded([&] { created = saver_window_.OnCreate(); });
  if (created != 0) return -1;
  if (!window_->Start(launch_.mode, launch_.parent)) {
    Guarded([&] { saver_window_.OnDestroy(); });
    return 1;
  }
  pixel_size_.store(PackSize(window_->PixelSize()));
  // Movement counts from where the pointer rests when the saver starts.
  pointer_anchor_ = window_->mapFromGlobal(QCursor::pos());
  saw_pointer_ = true;
  // The first paint of the original window started the first run.
  Guarded([&] { (void)saver_window_.OnEraseBackground(); });
  return 0;
}

void SaverApp::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  Guarded([&] {
    (void)saver_window_.OnClose();
    if (HasRenderThread()) StopRenderThread(engine::kStopWaitMs);
    saver_window_.OnDestroy();
  });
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
  engine::Handled h = engine::Handled::Consumed;
  Guarded([&] { h = saver_window_.OnActivate(false); });
  if (h == engine::Handled::PassOn && launch_.mode == Mode::FullScreen && window_ &&
      window_->WasActive())
    RequestClose();
}

void SaverApp::OnResized(QSize size) {
  if (size.isEmpty() || PackSize(size) == pixel_size_.load()) return;
  pixel_size_.store(PackSize(size));
  // A run draws on a surface of one size: a new size means a new run.
  if (HasRenderThread()) {
    Guarded([&] {
      engine::CurrentRun.RunFlag.store(0);
      StopRenderThread(engine::kStopWaitMs);
      (void)saver_window_.OnEraseBackground();
    });
  }
}

// --- SaverWindowHost ---

void SaverApp::Beep() { QApplication::beep(); }

bool SaverApp::CreateSettingsKey(bool* existed) {
  const bool ok = settings::EnsureSettingsKey();
  *existed = settings::SettingsKeyExisted.load();
  return ok;
}

bool SaverApp::MapSharedBlock() {
  std::string why;
  block_ = link::MapSaverBlock(&why);
  if (!block_) {
    std::fprintf(stderr, "morva: %s\n", why.c_str());
    return false;
  }
  engine::SetSharedBlock(block_->Block());
  return true;
}

void SaverApp::UnmapSharedBlock() {
  engine::SetSharedBlock(nullptr);
  block_.reset();
}

bool SaverApp::TestModeSetup() {
  if (launch_.display_file.empty()) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(launch_.display_file, ec)) return false;
  return settings::ImportTestDisplay(launch_.display_file, saved_active_);
}

void SaverApp::LeaveTestMode() { (void)settings::EndTestDisplay(saved_active_); }

void SaverApp::WriteVersionValues() { (void)settings::WriteSaverVersion(); }

void SaverApp::ReadOverlayTexts() {
  const auto slogan = settings::ReadSettingText("Slogan", 80);
  engine::ReadSlogan(slogan.has_value(), slogan.value_or(""));
}

bool SaverApp::IsFullScreen() { return launch_.mode == Mode::FullScreen; }

bool SaverApp::HasRenderThread() { return render_.joinable(); }

void SaverApp::StartRenderThread() {
  if (render_.joinable()) return;
  std::packaged_task<void()> task([this] { RenderBody(); });
  render_done_ = task.get_future().share();
  render_ = std::thread(std::move(task));
}

void SaverApp::StopRenderThread(uint32_t timeout_ms) {
  if (!render_.joinable()) return;
  engine::CurrentRun.RunFlag.store(0);
  SetRenderSuspended(false);
  if (render_done_.wait_for(std::chrono::milliseconds(timeout_ms)) == std::future_status::ready) {
    render_.join();
  } else {
    // Stuck in a module: it stops by itself once it sees RunFlag 0, or the
    // process ends without it.
    render_.detach();
    left_threads_ = true;
  }
}

void SaverApp::BlankWindow() {
  if (!surface_) return;
  gfx::Dc dc(surface_.get(), &device_);
  dc.PatternBlt(0, 0, surface_->Width(), surface_->Height(), gfx::PatternOp::Blackness);
}

void SaverApp::Invalidate() {
  QTimer::singleShot(0, this, [this] { Guarded([&] { (void)saver_window_.OnEraseBackground(); }); });
}

void SaverApp::SetRenderSuspended(bool suspended) {
  {
    std::lock_guard lock(gate_mutex_);
    render_suspended_ = suspended;
  }
  gate_.notify_all();
}

void SaverApp::SetPaletteSuspended(bool suspended) {
  if (suspended)
    palette_thread_.Suspend();
  else
    palette_thread_.Resume();
}

void SaverApp::PaletteToCustom() {
  if (auto* p = live_palette_.load()) palette::SetAllEffects(*p, 6);
  settings::LivePaletteMarker.store(1);
}

void SaverApp::PaletteEventsNow(uint32_t now) {
  if (auto* p = live_palette_.load()) palette::RestartNow(*p, now);
}

void SaverApp::PaletteReverse() {
  if (auto* p = live_palette_.load()) palette::ReverseDirections(*p);
}

// --- the render thread ---

void SaverApp::RenderBody() {
  (void)platform::PrepareFaultStack();
  // Below normal, as the window gives its render thread: the desktop's own
  // work comes first. On Linux each thread has its own nice value.
  (void)::setpriority(PRIO_PROCESS, pid_t(::gettid()), kRenderNice);
  frame_lock_ = window_->LockSurface();
  engine::RenderThread(*this);
  if (frame_lock_.owns_lock()) frame_lock_.unlock();
}

void SaverApp::WaitWhileSuspended() {
  std::unique_lock lock(gate_mutex_);
  if (!render_suspended_) return;
  if (frame_lock_.owns_lock()) frame_lock_.unlock();
  gate_.wait(lock, [this] { return !render_suspended_ || !engine::CurrentRun.RunFlag.load(); });
  lock.unlock();
  frame_lock_.lock();
}

uint32_t SaverApp::Now() { return platform::TickCount(); }

void SaverApp::Sleep(uint32_t ms) {
  // Let the window show the frame while the render thread waits.
  if (frame_lock_.owns_lock()) frame_lock_.unlock();
  platform::SleepMs(ms);
  frame_lock_.lock();
}

void SaverApp::PrepareSurface() {
  engine::SeedRand(platform::TickCount());
  const uint64_t packed = pixel_size_.load();
  const int32_t w = std::max(1, int32_t(packed >> 32));
  const int32_t h = std::max(1, int32_t(uint32_t(packed)));
  if (!surface_ || surface_->Width() != w || surface_->Height() != h) {
    surface_ = gfx::Surface::Create(w, h);
    if (!surface_) throw std::runtime_error("no surface");
    // The window takes the surface under the same lock the frame holds.
    if (frame_lock_.owns_lock()) frame_lock_.unlock();
    window_->SetSurface(surface_);
    frame_lock_.lock();
  }
  dc_ = std::make_unique<gfx::Dc>(surface_.get(), &device_);
  palette_dc_ = std::make_unique<gfx::Dc>(surface_.get(), &device_);
  engine::ResetModuleTable(w, h, dc_.get());
}

void SaverApp::CreatePalette() {
  palette_ = palette::CreatePaletteRecord(dc_.get(), &device_, platform::TickCount());
  if (!palette_) throw std::runtime_error("no palette");
  live_palette_.store(palette_.get());
}

void SaverApp::SetUpOverlay() {
  QScreen* screen = window_->screen();
  const QSize screen_px = screen ? screen->geometry().size() * screen->devicePixelRatio()
                                 : QSize(surface_->Width(), surface_->Height());
  engine::OverlaySetup(dc_.get(), surface_->Width(), surface_->Height(), screen_px.width(),
                       screen_px.height());
}

void SaverApp::EngineInit() { settings::EngineInit(palette_.get()); }

engine::RunOptions SaverApp::Options() { return settings::CurrentRunOptions(); }

bool SaverApp::PlayerRunning() {
  link::SharedBlock* b = engine::CurrentSharedBlock();
  return b && link::IsSet(b->PlayerRunning);
}

bool SaverApp::LaunchPlayer() {
  if (launch_.mode != Mode::FullScreen) return false;
  return link::LaunchPlayer(true, surface_->Height(), surface_->Height());
}

void SaverApp::SetPriorityClass(int32_t priority_class) {
  // The stored class moves the render thread: idle runs it at the lowest
  // priority, high at the normal one (raising above normal needs privileges).
  int nice = kRenderNice;
  if (priority_class == settings::kPriorityIdle) nice = 19;
  if (priority_class == settings::kPriorityHigh) nice = 0;
  (void)::setpriority(PRIO_PROCESS, pid_t(::gettid()), nice);
}

void SaverApp::FillBlack() {
  dc_->RemoveClip();
  dc_->PatternBlt(0, 0, surface_->Width(), surface_->Height(), gfx::PatternOp::Blackness);
}

void SaverApp::StartPaletteThread() {
  palette::PaletteThreadContext ctx;
  ctx.record = palette_.get();
  ctx.runFlag = &engine::CurrentRun.RunFlag;
  ctx.ready = &engine::CurrentRun.PaletteReady;
  ctx.paused = &engine::CurrentRun.PalettePaused;
  ctx.dc = palette_dc_.get();
  ctx.recordFault = [](const char* text) { (void)settings::WriteSettingText("Exception", text); };
  if (!palette_thread_.Start(std::move(ctx))) throw std::runtime_error("no palette thread");
}

void SaverApp::OverlaySteps() {
  const uint32_t now = platform::TickCount();
  const engine::OverlayOptions opt{settings::ShowInfo.load(), settings::ShowName.load()};
  const std::string name = DisplayName();
  if (name + "." != fault_label_) {
    fault_label_ = name + ".";
    platform::SetFaultLabel(fault_label_);
  }
  engine::TrackInfoStep(now, opt);
  engine::DisplayNameStep(now, opt, name);
  engine::SloganStep(now);
}

void SaverApp::FlushFrame() {
  surface_->MarkChanged();
  if (frame_lock_.owns_lock()) frame_lock_.unlock();
  if (launch_.pace) {
    // A nominal 60 frames a second; after a stall start afresh rather than
    // racing through the missed frames.
    const auto now = std::chrono::steady_clock::now();
    next_frame_ += kFramePeriod;
    if (next_frame_ < now - kFramePeriod) next_frame_ = now;
    std::this_thread::sleep_until(next_frame_);
  }
  frame_lock_.lock();
  WaitWhileSuspended();
}

void SaverApp::CaptureDisplay() {
  (void)settings::CaptureDisplay();
  if (link::SharedBlock* b = engine::CurrentSharedBlock()) link::Store(b->CaptureDisplayRequest, 0);
}

void SaverApp::CaptureScreen() {
  if (engine::CaptureScreen(captures_, settings::CaptureFolder().string(), *dc_,
                            surface_->Width(), surface_->Height(),
                            settings::CaptureScale.load()))
    QMetaObject::invokeMethod(&app_, [] { QApplication::beep(); });
}

void SaverApp::StopPaletteThread() {
  if (!palette_thread_.Stop(std::chrono::milliseconds(2000))) {
    // Still using the record: keep it alive for the thread.
    (void)palette_.release();
    left_threads_ = true;
  }
}

void SaverApp::ReleasePalette() {
  live_palette_.store(nullptr);
  if (palette_) palette::FreePaletteRecord(std::move(palette_));
}

void SaverApp::RecordException(const std::string& text) {
  (void)settings::WriteSettingText("Exception", text);
}

std::string SaverApp::DisplayName() {
  link::SharedBlock* b = engine::CurrentSharedBlock();
  return b ? link::LoadText(b->DisplayName) : std::string();
}

}  // namespace morva::app
