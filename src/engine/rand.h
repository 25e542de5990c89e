// The one random generator of the process, shared by every thread. Its
// sequence is part of the behaviour: displays look alike for the same seed.
#pragma once
#include <cstdint>

namespace morva::engine {

inline constexpr int32_t kRandMax = 32767;

// Next number in 0..32767.
int32_t Rand() noexcept;

// Real in 0..1: Rand() / 32767.
double RandUnit() noexcept;

void SeedRand(uint32_t seed) noexcept;

// The raw state (1 until the first seeding); lets tests save and restore it.
uint32_t RandState() noexcept;

}  // namespace morva::engine
