/*
 * Supplies the process-wide clock through an atomic pointer that starts at a shared steady clock
 * and can be swapped while other threads read it.
 */
#include "platform/clock.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace morva::platform {

namespace {

SteadyClock& Steady() {
  static SteadyClock clock;
  return clock;
}

std::atomic<Clock*>& Current() {
  static std::atomic<Clock*> current{&Steady()};
  return current;
}

}  // namespace

uint32_t SteadyClock::Now() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Computed in 64 bits and cut to 32 afterwards, so the count wraps cleanly from 4294967295 to 0.
  const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
  return uint32_t(ms);
}

void SteadyClock::Sleep(uint32_t ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Clock& CurrentClock() { return *Current().load(std::memory_order_acquire); }

Clock* SetCurrentClock(Clock* clock) {
  return Current().exchange(clock ? clock : &Steady(), std::memory_order_acq_rel);
}

}  // namespace morva::platform
