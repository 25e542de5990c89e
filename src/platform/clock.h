// Millisecond tick counts as unsigned 32-bit numbers that wrap after about
// 49.7 days, and sleeping, behind an interface tests replace with a virtual
// clock.
#pragma once
#include <atomic>
#include <cstdint>

namespace morva::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint32_t Now() = 0;
  virtual void Sleep(uint32_t ms) = 0;
};

// The monotonic system clock (milliseconds since boot, low 32 bits). Sleep(0)
// gives up the rest of the time slice.
class SteadyClock final : public Clock {
 public:
  uint32_t Now() override;
  void Sleep(uint32_t ms) override;
};

// Time that moves only when told: Sleep advances it instead of waiting. Safe
// to use from several threads.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(uint32_t start = 0) : now_(start) {}
  uint32_t Now() override { return now_.load(std::memory_order_acquire); }
  void Sleep(uint32_t ms) override { Advance(ms); }
  void Advance(uint32_t ms) { now_.fetch_add(ms, std::memory_order_acq_rel); }
  void Set(uint32_t now) { now_.store(now, std::memory_order_release); }

 private:
  std::atomic<uint32_t> now_;
};

// The process-wide clock; a SteadyClock unless replaced.
Clock& CurrentClock();
// Installs `clock` (nullptr: the steady clock) and returns the previous one
// (never null). The caller keeps `clock` alive while it is installed.
Clock* SetCurrentClock(Clock* clock);

// Installs a clock for the lifetime of the object.
class ScopedClock {
 public:
  explicit ScopedClock(Clock* clock) : previous_(SetCurrentClock(clock)) {}
  ~ScopedClock() { SetCurrentClock(previous_); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

inline uint32_t TickCount() { return CurrentClock().Now(); }
inline void SleepMs(uint32_t ms) { CurrentClock().Sleep(ms); }

// Tick comparisons survive the wrap by looking at the signed difference:
// a tick up to 2^31-1 ms (about 24.8 days) after another counts as later,
// even when the count wrapped in between. So deadlines must lie less than
// that far ahead.

// now is at or past deadline.
[[nodiscard]] constexpr bool TickReached(uint32_t now, uint32_t deadline) {
  return int32_t(now - deadline) >= 0;
}
// now is strictly past deadline.
[[nodiscard]] constexpr bool TickLater(uint32_t now, uint32_t deadline) {
  return int32_t(now - deadline) > 0;
}
// Milliseconds from `earlier` to `now`, across a wrap.
[[nodiscard]] constexpr uint32_t TicksSince(uint32_t now, uint32_t earlier) {
  return now - earlier;
}

}  // namespace morva::platform
