// The palette thread: animates the run's palette at its own rate while the
// render thread draws. PaletteLoop is the thread's body one pass at a time,
// so it can be driven headless on a virtual clock; PaletteThread runs it on a
// std::thread.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "palette/palette.h"

namespace morva::palette {

// Millisecond tick count, compared as unsigned 32-bit numbers.
using TickSource = std::function<uint32_t()>;
// Writes a fault's text as the value "Exception".
using FaultRecorder = std::function<void(const char* text)>;

inline constexpr char kPaletteFaultText[] = "AnimatePalette";

struct PaletteThreadContext {
  PaletteRecord* record = nullptr;
  std::atomic<int32_t>* runFlag = nullptr;  // the loop runs while it is 1
  std::atomic<int32_t>* ready = nullptr;    // set once the channels have their first pattern
  std::atomic<int32_t>* paused = nullptr;   // 1 while a display is loaded: frames freeze
  gfx::Dc* dc = nullptr;  // this thread's own context; the record's comes back at the end
  FaultRecorder recordFault;
};

class PaletteLoop {
 public:
  // An empty `ticks` reads the process clock.
  PaletteLoop(PaletteThreadContext context, TickSource ticks);

  // Takes over the thread's context, gives every channel its first pattern
  // and sets ready. False when the context is unusable or a fault ended the
  // run.
  [[nodiscard]] bool Begin();
  // One pass of the loop: a palette frame unless paused. Gives the
  // milliseconds to sleep before the next pass (the red "CycleRate"), or
  // nothing once RunFlag is 0 or a fault ended the run.
  [[nodiscard]] std::optional<uint32_t> Pass();
  // Clears this thread's clip and hands the record its old context back.
  void End();

  // Returns once no frame is in progress. With the paused flag set before
  // the call, no frame starts afterwards either, so the caller may rewrite
  // the palette settings.
  void SettleStep();

 private:
  void Fault();

  PaletteThreadContext context_;
  TickSource ticks_;
  gfx::Dc* savedDc_ = nullptr;
  bool begun_ = false;
  std::mutex stepMutex_;
};

class PaletteThread {
 public:
  PaletteThread() = default;
  PaletteThread(const PaletteThread&) = delete;
  PaletteThread& operator=(const PaletteThread&) = delete;
  // Stops the thread like Stop with the default timeout.
  ~PaletteThread();

  // False when already running, the context lacks a record or RunFlag, or
  // no thread could be started.
  [[nodiscard]] bool Start(PaletteThreadContext context, TickSource ticks = {});
  // Asks the thread to end as a cleared RunFlag would (waking it from its
  // sleep and from suspension) and waits up to `timeout`. True when it ended;
  // otherwise it is left to finish on its own and still uses the record,
  // which the caller must then keep alive.
  [[nodiscard]] bool Stop(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
  bool Running() const { return state_ != nullptr; }

  // A suspended thread passes no further frames; the last colours stay.
  void Suspend();
  void Resume();
  // Returns whether the thread is suspended afterwards.
  bool ToggleSuspended();
  bool Suspended() const;

  void SettleStep();

 private:
  struct State;
  static void Body(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace morva::palette
