/*
 * Runs the palette animation on a worker thread. Body calls Begin once, then repeats Pass,
 * sleeping between passes for the milliseconds Pass returns, and calls End when the loop is over.
 * Two mutexes split the work: the loop's stepMutex_ covers a frame, while State's mutex covers the
 * suspend, stop and finish flags that its condition variable signals.
 */
#include "palette/palette_thread.h"

#include <algorithm>
#include <exception>

#include "platform/clock.h"
#include "platform/faultguard.h"
#include "platform/gfx/dc.h"
#include "platform/process.h"

namespace morva::palette {

namespace {

bool IsRunning(const std::atomic<int32_t>* flag) { return flag && flag->load() == 1; }

}  // namespace

PaletteLoop::PaletteLoop(PaletteThreadContext context, TickSource ticks)
    : context_(std::move(context)), ticks_(ticks ? std::move(ticks) : TickSource(platform::TickCount)) {}

void PaletteLoop::Fault() {
  // Clearing the flag comes first, so the run ends even if the recorder throws.
  if (context_.runFlag) context_.runFlag->store(0);
  if (context_.recordFault) {
    try {
      context_.recordFault(kPaletteFaultText);
    } catch (...) {
      // Nothing more can be reported from here.
    }
  }
}

bool PaletteLoop::Begin() {
  if (!context_.record || !context_.runFlag || begun_) return false;
  PaletteRecord& record = *context_.record;
  begun_ = true;
  savedDc_ = record.Dc;
  if (context_.dc) record.Dc = context_.dc;
  try {
    std::lock_guard lock(stepMutex_);
    RestartAllChannels(record, ticks_());
  } catch (...) {
    Fault();
    return false;
  }
  if (context_.ready) context_.ready->store(1);
  return true;
}

std::optional<uint32_t> PaletteLoop::Pass() {
  if (!begun_ || !IsRunning(context_.runFlag)) return std::nullopt;
  PaletteRecord& record = *context_.record;
  try {
    std::lock_guard lock(stepMutex_);
    // The flag is read under stepMutex_, which SettleStep relies on: a pass that locks after
    // SettleStep has returned sees a flag set before that call.
    if (!(context_.paused && context_.paused->load() != 0)) {
      PaletteStep(record, ticks_());
      PaletteEvents(record);
    }
    // A display could hold any number here; keep the thread neither busy
    // nor asleep for minutes.
    const int32_t rate = std::atomic_ref<int32_t>(record.Value[Slot(kCycleRate, kRed)]).load(
        std::memory_order_relaxed);
    const PaletteControlDefaults& d = DefaultsOf(kCycleRate);
    // Clamped while still signed: a rate of -1 converted directly would be 4294967295 ms, about
    // 49.7 days.
    return uint32_t(std::clamp(rate, d.min, d.max));
  } catch (...) {
    Fault();
    return std::nullopt;
  }
}

void PaletteLoop::End() {
  if (!begun_) return;
  if (context_.dc) context_.dc->RemoveClip();
  context_.record->Dc = savedDc_;
  begun_ = false;
}

// The empty critical section is the wait: the lock is granted once the frame holding it is done.
void PaletteLoop::SettleStep() { std::lock_guard lock(stepMutex_); }

// Owned jointly by PaletteThread and the running Body, so it outlives a detach.
struct PaletteThread::State {
  State(PaletteThreadContext context, TickSource ticks)
      : runFlag(context.runFlag), loop(std::move(context), std::move(ticks)) {}

  std::atomic<int32_t>* runFlag;
  PaletteLoop loop;
  std::mutex mutex;
  std::condition_variable wake;
  bool suspended = false;
  bool stopRequested = false;
  bool finished = false;

  // Call with mutex held, for stopRequested. Storing to runFlag does not signal wake, so a
  // sleeping loop notices it when the sleep runs out.
  bool ShouldStop() const { return stopRequested || runFlag->load() != 1; }
};

void PaletteThread::Body(std::shared_ptr<State> s) {
  platform::NameThisThread("morva-palette");
  // A fatal signal on this thread is recorded as the palette's fault too.
  (void)platform::PrepareFaultStack();
  platform::SetCheckpoint(kPaletteFaultText);
  if (s->loop.Begin()) {
    for (;;) {
      {
        std::unique_lock lock(s->mutex);
        s->wake.wait(lock, [&] { return !s->suspended || s->ShouldStop(); });
      }
      // After a stop request with runFlag still 1, one more pass runs here; the wait below then
      // returns at once.
      const std::optional<uint32_t> sleep = s->loop.Pass();
      if (!sleep) break;
      std::unique_lock lock(s->mutex);
      if (s->wake.wait_for(lock, std::chrono::milliseconds(*sleep), [&] { return s->ShouldStop(); })) {
        break;
      }
    }
    s->loop.End();
  }
  std::lock_guard lock(s->mutex);
  // Set after End, and also when Begin failed, so Stop need not sit out its timeout.
  s->finished = true;
  s->wake.notify_all();
}

bool PaletteThread::Start(PaletteThreadContext context, TickSource ticks) {
  if (state_ || !context.record || !context.runFlag) return false;
  auto state = std::make_shared<State>(std::move(context), std::move(ticks));
  try {
    thread_ = std::thread(Body, state);
  } catch (const std::system_error&) {
    return false;
  }
  // Stored only once the thread exists, so a failed start can be retried. It stays set after the
  // loop ends by itself, until Stop.
  state_ = std::move(state);
  return true;
}

bool PaletteThread::Stop(std::chrono::milliseconds timeout) {
  if (!state_) return true;
  bool ended;
  {
    std::unique_lock lock(state_->mutex);
    state_->stopRequested = true;
    state_->wake.notify_all();
    ended = state_->wake.wait_for(lock, timeout, [&] { return state_->finished; });
  }
  if (ended) {
    thread_.join();
  } else {
    // A std::thread destroyed while joinable terminates the process.
    thread_.detach();
  }
  // The lock's scope has closed by now, since after a join this may free the mutex.
  state_.reset();
  return ended;
}

PaletteThread::~PaletteThread() {
  if (state_) (void)Stop();
}

void PaletteThread::Suspend() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  // No wake needed: Body checks this before its next pass, and a frame under way completes.
  state_->suspended = true;
}

void PaletteThread::Resume() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->suspended = false;
  state_->wake.notify_all();
}

bool PaletteThread::ToggleSuspended() {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  state_->suspended = !state_->suspended;
  state_->wake.notify_all();
  return state_->suspended;
}

bool PaletteThread::Suspended() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->suspended;
}

void PaletteThread::SettleStep() {
  if (state_) state_->loop.SettleStep();
}

}  // namespace morva::palette
