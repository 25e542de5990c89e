#include "app/render_run.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include "engine/controls.h"
#include "engine/module.h"
#include "engine/overlay.h"
#include "engine/rand.h"
#include "link/player_link.h"
#include "block/shared_block.h"
#include "platform/clock.h"
#include "platform/faultguard.h"
#include "platform/process.h"
#include "settings/display_state.h"
#include "settings/displays.h"
#include "settings/engine_init.h"
#include "settings/options.h"
#include "settings/paths.h"
#include "settings/registry.h"

namespace morva::app {

namespace {

constexpr auto kFramePeriod = std::chrono::microseconds(16667);
// "Below normal" for the render thread.
constexpr int kRenderNice = 5;
constexpr auto kPaletteStopWait = std::chrono::milliseconds(2000);

void CopyPixels(const gfx::Surface& from, gfx::Surface& to) {
  if (from.Width() != to.Width() || from.Height() != to.Height()) return;
  std::memcpy(to.Data(), from.Data(), size_t(from.Stride()) * size_t(from.Height()));
}

}  // namespace

RenderRun::RenderRun(RunSetup setup) : setup_(std::move(setup)) {}

RenderRun::~RenderRun() {
  // A palette thread still using the record keeps it: the process ends soon.
  if (palette_left_running_) (void)palette_.release();
}

void RenderRun::Body() {
  platform::NameThisThread("morva-render");
  (void)platform::PrepareFaultStack();
  // Below normal, as the window gives its render thread: the desktop's own
  // work comes first. On Linux each thread has its own nice value.
  (void)::setpriority(PRIO_PROCESS, pid_t(::gettid()), kRenderNice);
  engine::RenderThread(*this);
  // A fault skips the end of the run: what it left running stops here, so
  // the next run starts clean.
  try {
    StopPaletteThread();
    ReleasePalette();
  } catch (...) {
    // Nothing more to do for a run that is over.
  }
  finished_.store(true, std::memory_order_release);
}

void RenderRun::SetSuspended(bool suspended) {
  {
    std::lock_guard lock(gate_mutex_);
    suspended_ = suspended;
  }
  gate_.notify_all();
}

void RenderRun::SetPaletteSuspended(bool suspended) {
  std::lock_guard lock(palette_thread_mutex_);
  if (suspended)
    palette_thread_.Suspend();
  else
    palette_thread_.Resume();
}

void RenderRun::PaletteToCustom() {
  if (auto* p = live_palette_.load()) palette::SetAllEffects(*p, 6);
  settings::LivePaletteMarker.store(1);
}

void RenderRun::PaletteEventsNow(uint32_t now) {
  if (auto* p = live_palette_.load()) palette::RestartNow(*p, now);
}

void RenderRun::PaletteReverse() {
  if (auto* p = live_palette_.load()) palette::ReverseDirections(*p);
}

std::shared_ptr<const gfx::Surface> RenderRun::Shown() const { return shown_; }

void RenderRun::HandOver() {
  if (!work_ || !shown_) return;
  const uint32_t changes = work_->ChangeCount();
  if (changes == handed_changes_) return;
  handed_changes_ = changes;
  {
    // Only what differs is written and marked, so the window converts and
    // the X server copies that part alone while the colours stand still.
    auto lock = setup_.sink->LockSurface();
    gfx::ChangeBands changed = gfx::CopyChangedPixels(*work_, *shown_);
    if (changed.Empty()) return;
    shown_->MarkChanged(std::move(changed));
  }
  if (!std::exchange(handed_any_, true)) setup_.sink->FirstFrameHandedOver();
}

void RenderRun::WaitWhileSuspended() {
  std::unique_lock lock(gate_mutex_);
  gate_.wait(lock, [this] { return !suspended_ || !engine::CurrentRun.RunFlag.load(); });
}

uint32_t RenderRun::Now() { return platform::TickCount(); }

void RenderRun::Sleep(uint32_t ms) {
  // What a module drew before it waits (a wipe between its steps) shows now.
  HandOver();
  platform::SleepMs(ms);
}

void RenderRun::PrepareSurface() {
  engine::SeedRand(platform::TickCount());
  const int32_t w = std::max(1, setup_.width);
  const int32_t h = std::max(1, setup_.height);
  work_ = gfx::Surface::Create(w, h);
  shown_ = gfx::Surface::Create(w, h);
  if (!work_ || !shown_) throw std::runtime_error("no surface");
  if (setup_.previous) {
    CopyPixels(*setup_.previous, *work_);
    CopyPixels(*setup_.previous, *shown_);
  }
  setup_.previous.reset();
  // The window already shows what the work surface holds: nothing to hand
  // over until something is drawn (the wait for the palette thread included).
  handed_changes_ = work_->ChangeCount();
  handed_any_ = false;
  setup_.sink->SetSurface(shown_);
  dc_ = std::make_unique<gfx::Dc>(work_.get(), setup_.device);
  palette_dc_ = std::make_unique<gfx::Dc>(work_.get(), setup_.device);
  engine::ResetModuleTable(w, h, dc_.get());
}

void RenderRun::CreatePalette() {
  palette_ = palette::CreatePaletteRecord(dc_.get(), setup_.device_rw, platform::TickCount());
  if (!palette_) throw std::runtime_error("no palette");
  live_palette_.store(palette_.get());
}

void RenderRun::SetUpOverlay() {
  engine::OverlaySetup(dc_.get(), work_->Width(), work_->Height(), setup_.screen_width,
                       setup_.screen_height);
}

void RenderRun::EngineInit() { settings::EngineInit(palette_.get()); }

engine::RunOptions RenderRun::Options() { return settings::CurrentRunOptions(); }

bool RenderRun::PlayerRunning() {
  link::SharedBlock* b = engine::CurrentSharedBlock();
  return b && link::IsSet(b->PlayerRunning);
}

bool RenderRun::LaunchPlayer() {
  if (!setup_.full_screen) return false;
  return link::LaunchPlayer(true, work_->Height(), work_->Height());
}

void RenderRun::SetPriorityClass(int32_t priority_class) {
  // The stored class is the whole saver's, as a process priority class is:
  // every thread (the window's, which presents, included) gets its nice
  // value; threads started later inherit the render thread's. Idle is the
  // lowest, high the normal one (raising above normal needs privileges).
  int nice = kRenderNice;
  if (priority_class == settings::kPriorityIdle) nice = 19;
  if (priority_class == settings::kPriorityHigh) nice = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    const std::string name = task.path().filename().string();
    char* end = nullptr;
    const long tid = std::strtol(name.c_str(), &end, 10);
    if (end && *end == '\0' && tid > 0) (void)::setpriority(PRIO_PROCESS, id_t(tid), nice);
  }
  (void)::setpriority(PRIO_PROCESS, id_t(::gettid()), nice);
}

void RenderRun::FillBlack() {
  dc_->RemoveClip();
  dc_->PatternBlt(0, 0, work_->Width(), work_->Height(), gfx::PatternOp::Blackness);
}

void RenderRun::StartPaletteThread() {
  palette::PaletteThreadContext ctx;
  ctx.record = palette_.get();
  ctx.runFlag = &engine::CurrentRun.RunFlag;
  ctx.ready = &engine::CurrentRun.PaletteReady;
  ctx.paused = &engine::CurrentRun.PalettePaused;
  ctx.dc = palette_dc_.get();
  ctx.recordFault = [](const char* text) { (void)settings::WriteSettingText("Exception", text); };
  std::lock_guard lock(palette_thread_mutex_);
  if (!palette_thread_.Start(std::move(ctx))) throw std::runtime_error("no palette thread");
  // Displays loaded during the run wait for a palette frame under way.
  settings::SetPaletteSettle([this] { palette_thread_.SettleStep(); });
}

void RenderRun::OverlaySteps() {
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

void RenderRun::FlushFrame() {
  // Only a frame that drew something is handed over (the device context
  // marks what it paints): a still picture costs the window nothing.
  HandOver();
  if (setup_.pace) {
    // A nominal 60 frames a second; after a stall start afresh rather than
    // racing through the missed frames.
    const auto now = std::chrono::steady_clock::now();
    next_frame_ += kFramePeriod;
    if (next_frame_ < now - kFramePeriod) next_frame_ = now;
    std::this_thread::sleep_until(next_frame_);
  }
  WaitWhileSuspended();
}

void RenderRun::CaptureDisplay() {
  (void)settings::CaptureDisplay();
  if (link::SharedBlock* b = engine::CurrentSharedBlock()) link::Store(b->CaptureDisplayRequest, 0);
}

void RenderRun::CaptureScreen() {
  if (engine::CaptureScreen(captures_, settings::CaptureFolder().string(), *dc_, work_->Width(),
                            work_->Height(), settings::CaptureScale.load()) &&
      setup_.beep)
    setup_.beep();
}

void RenderRun::StopPaletteThread() {
  std::lock_guard lock(palette_thread_mutex_);
  if (!palette_thread_.Running()) return;
  settings::SetPaletteSettle({});
  if (!palette_thread_.Stop(kPaletteStopWait)) palette_left_running_ = true;
}

void RenderRun::ReleasePalette() {
  live_palette_.store(nullptr);
  // A palette thread still using the record keeps it alive.
  if (palette_ && !palette_left_running_) palette::FreePaletteRecord(std::move(palette_));
}

void RenderRun::RecordException(const std::string& text) {
  (void)settings::WriteSettingText("Exception", text);
}

std::string RenderRun::DisplayName() {
  link::SharedBlock* b = engine::CurrentSharedBlock();
  return b ? link::LoadText(b->DisplayName) : std::string();
}

}  // namespace morva::app
