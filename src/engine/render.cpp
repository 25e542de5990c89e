/*
 * Carries one run of the saver from start to finish on the render thread. RunBody prepares
 * surface, palette and options through the host, initialises the active modules, then loops: check
 * the blanking deadline, draw, decay gains, flush, throttle, serve requests. Other threads steer
 * the loop through CurrentRun's atomics and the shared block; clearing RunFlag lets the current
 * frame finish and then ends the loop. Checkpoints set along the way name the place where an
 * exception struck.
 */
#include "engine/render.h"

#include <climits>
#include <exception>
#include <utility>

#include "engine/checkpoint.h"
#include "engine/controls.h"
#include "engine/module.h"
#include "block/shared_block.h"
#include "platform/clock.h"

namespace morva::engine {

RunState CurrentRun;

namespace {

constexpr int kStrengthSlot = 9;
constexpr uint32_t kYieldSleepMs = 10;

bool Callable(const ModuleRecord& r, ModuleEntry e) { return r.Name && e; }

template <typename F>
void ForEachActive(F&& f) {
  // The flag is read when the loop reaches each entry, so a module switched on by an earlier one
  // still joins the same pass if it sits later in the table.
  for (int i = 0; i < kModuleCount; ++i)
    if (ActiveModules[i].load(std::memory_order_relaxed)) f(ModuleTable[i]);
}

void Call(ModuleRecord& r, ModuleEntry e) {
  if (Callable(r, e)) e(&r);
}

// Sequencer displays are run by Random in sequence mode.
void HandSequencerToRandom() {
  if (!IsActive(ModuleId::Sequencer)) return;
  ModuleRecord& random = Module(ModuleId::Random);
  // This happens before InitializeActiveModules, so Random is initialised with mode 3 already set
  // and Sequencer is not initialised at all.
  random.Value[0] = 3;
  random.Max[0] = 3;
  SetActive(ModuleId::Random, true);
  SetActive(ModuleId::Sequencer, false);
}

// Tests the request and leaves it set; RunBody clears NextDisplayRequest itself after the restart.
// Without a current block there is no request.
bool TakeRequest(link::Cell<int32_t> link::SharedBlock::*field) {
  link::SharedBlock* block = CurrentSharedBlock();
  return block && link::IsSet(block->*field);
}

// Later than the deadline, as unsigned ticks that may wrap.
bool Later(uint32_t now, uint32_t deadline) { return int32_t(now - deadline) > 0; }

// The host of the run this thread is rendering, for EngineSleep.
thread_local RunHost* t_run_host = nullptr;

class ScopedRunHost {
 public:
  // Keeps the earlier pointer and puts it back on destruction, during unwinding too, so
  // EngineSleep cannot reach this host after RenderThread returns.
  explicit ScopedRunHost(RunHost& host) : previous_(std::exchange(t_run_host, &host)) {}
  ~ScopedRunHost() { t_run_host = previous_; }
  ScopedRunHost(const ScopedRunHost&) = delete;
  ScopedRunHost& operator=(const ScopedRunHost&) = delete;

 private:
  RunHost* previous_;
};

}  // namespace

void EngineSleep(uint32_t ms) {
  if (t_run_host != nullptr)
    t_run_host->Sleep(ms);
  else
    platform::SleepMs(ms);
}

// Levels 1 to 15 sleep 10 ms on that many of every 16 frames: level 4 delays frames 0 to 3 and
// skips 4 to 15. From 16 on each frame waits, growing by 10 ms a level: 16 gives 10 ms, 20 gives
// 50 ms.
uint32_t ThrottleDelay(int32_t speed, uint32_t frame_counter) {
  if (speed <= 0) return 0;
  if (speed <= 15) return (frame_counter % 16) < uint32_t(speed) ? 10 : 0;
  return uint32_t(10 * speed - 150);
}

void InitializeActiveModules() {
  ForEachActive([](ModuleRecord& r) {
    ClampControls(&r);
    Call(r, r.DoPreInitialize);
    Call(r, r.DoInitialize);
  });
}

void RestartActiveModules() {
  ForEachActive([](ModuleRecord& r) {
    SetCheckpoint("Next1");
    Call(r, r.DoClose);
    SetCheckpoint("Next2");
    Call(r, r.DoPreInitialize);
    SetCheckpoint("Next3");
    Call(r, r.DoInitialize);
  });
}

void CloseActiveModules() {
  ForEachActive([](ModuleRecord& r) {
    SetCheckpoint2("Close.", r.Name ? r.Name : "");
    Call(r, r.DoClose);
  });
}

void DrawModules(RunHost& host) {
  const uint32_t frame = CurrentRun.FrameCounter.load(std::memory_order_relaxed);
  ForEachActive([&](ModuleRecord& r) {
    if (!Callable(r, r.DoDrawFrame)) return;
    // Positive strength draws that many times per frame unless the module yields, zero draws once
    // and ignores a yield, negative draws on every n-th frame: -3 draws on frames 3, 6, 9.
    const int32_t n = r.Value[kStrengthSlot];
    if (n > 0) {
      for (int32_t k = 0; k < n; ++k) {
        SetCheckpoint(r.Name);
        if (r.DoDrawFrame(&r) == kYieldFrame) {
          host.Sleep(kYieldSleepMs);
          break;
        }
      }
    } else if (n == 0) {
      SetCheckpoint(r.Name);
      (void)r.DoDrawFrame(&r);
    } else {
      // Negating INT32_MIN would overflow, so its magnitude is written out.
      const uint32_t every = n == INT32_MIN ? 0x80000000u : uint32_t(-n);
      if (frame % every == 0) {
        SetCheckpoint(r.Name);
        if (r.DoDrawFrame(&r) == kYieldFrame) host.Sleep(kYieldSleepMs);
      }
    }
  });
}

namespace {

void RunBody(RunHost& host) {
  SetCheckpoint("Entered");
  host.SettleAfterModeSwitch();

  CurrentRun.RunFlag.store(1);
  host.PrepareSurface();
  host.CreatePalette();
  host.SetUpOverlay();
  host.EngineInit();
  RunOptions options = host.Options();
  CurrentRun.MouseIgnore.store(options.DisableMouse);

  SetCheckpoint("Pos1");
  CurrentRun.PlayerStartedBySaver.store(0);
  if (options.AutoRun && !host.PlayerRunning() && host.LaunchPlayer()) {
    // The launched player may change what the engine finds, so initialisation is repeated and the
    // options are read afresh.
    host.EngineInit();
    options = host.Options();
    CurrentRun.PlayerStartedBySaver.store(1);
  }
  host.SetPriorityClass(host.PlayerRunning() ? 32 : options.Priority);
  if (options.ClearFirst) host.FillBlack();

  SetCheckpoint("Pos2");
  // Cleared before the thread starts, so a value left by an earlier run cannot end the wait below.
  // The wait also watches RunFlag, so a stop request gets through if the palette is never ready.
  CurrentRun.PaletteReady.store(0);
  host.StartPaletteThread();
  while (!CurrentRun.PaletteReady.load() && CurrentRun.RunFlag.load()) host.Sleep(0);

  SetCheckpoint("Pos3");
  HandSequencerToRandom();
  AdjustDurations(ModuleTable, options.DurationMod, kModuleCount);

  SetCheckpoint("Pos4");
  InitializeActiveModules();

  const uint32_t start = host.Now();
  CurrentRun.RunStartTime.store(start);
  // Minutes to milliseconds: a timeout of 5 puts the deadline 300000 ticks after the start. The
  // sum may wrap, which Later allows for.
  CurrentRun.BlankDeadline.store(start + uint32_t(options.BlankTimeout) * 60000u);
  SetCheckpoint("Pos5");

  while (CurrentRun.RunFlag.load()) {
    const uint32_t now = host.Now();
    // Tested before drawing, so a timeout of 0 blanks the screen without a single frame.
    if (options.BlankTimeout == 0 ||
        (options.BlankTimeout != kBlankNever && Later(now, CurrentRun.BlankDeadline.load()))) {
      host.FillBlack();
      CurrentRun.RunFlag.store(0);
      break;
    }
    CurrentRun.FrameCounter.fetch_add(1);
    host.OverlaySteps();

    SetCheckpoint("Msg");
    DrawModules(host);

    SetCheckpoint("Pos6");
    DecayGainPeaks(options.HomingRate, host.Now());
    host.FlushFrame();

    const uint32_t delay =
        ThrottleDelay(CurrentRun.SpeedThrottle.load(), CurrentRun.FrameCounter.load());
    if (delay) host.Sleep(delay);

    if (TakeRequest(&link::SharedBlock::CaptureDisplayRequest)) host.CaptureDisplay();
    if (CurrentRun.ScreenCaptureRequest.load()) host.CaptureScreen();

    SetCheckpoint("Pos7");
    if (TakeRequest(&link::SharedBlock::NextDisplayRequest)) {
      RestartActiveModules();
      link::Store(CurrentSharedBlock()->NextDisplayRequest, 0);
    }
  }

  // Modules close while the palette thread still runs; the palette is released only after that
  // thread has been told to stop.
  CloseActiveModules();
  host.StopPaletteThread();
  CurrentRun.RunFlag.store(0);
  host.ReleasePalette();
}

void AskPlayerToClose() {
  if (CurrentRun.PlayerStartedBySaver.load() != 1) return;
  if (link::SharedBlock* block = CurrentSharedBlock()) link::Store(block->PlayerCloseRequest, 1);
}

}  // namespace

int RenderThread(RunHost& host) {
  const ScopedRunHost sleeps_through(host);
  try {
    RunBody(host);
  } catch (...) {
    CurrentRun.RunFlag.store(0);
    const std::string checkpoint = CurrentCheckpoint();
    try {
      host.RecordException(host.DisplayName() + "." + checkpoint);
    } catch (...) {
      // Nothing more can be done about a fault while recording a fault.
    }
  }
  // Reached after a fault as well, so a player launched by this run still gets its close request.
  AskPlayerToClose();
  return 0;
}

}  // namespace morva::engine
