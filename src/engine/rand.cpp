#include "engine/rand.h"

#include <atomic>

namespace morva::engine {
namespace {

std::atomic<uint32_t> g_state{1};

constexpr uint32_t Step(uint32_t s) { return s * 214013u + 2531011u; }

}  // namespace

int32_t Rand() noexcept {
  // Compare-exchange so two threads drawing at once each get their own step
  // of the sequence instead of the same number twice.
  uint32_t old = g_state.load(std::memory_order_relaxed);
  uint32_t next = Step(old);
  while (!g_state.compare_exchange_weak(old, next, std::memory_order_relaxed)) next = Step(old);
  return static_cast<int32_t>((next >> 16) & 0x7FFFu);
}

double RandUnit() noexcept { return Rand() / static_cast<double>(kRandMax); }

void SeedRand(uint32_t seed) noexcept { g_state.store(seed, std::memory_order_relaxed); }

uint32_t RandState() noexcept { return g_state.load(std::memory_order_relaxed); }

}  // namespace morva::engine
