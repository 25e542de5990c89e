// Wave tables: 2048 signed samples in -16383..16383 that the palette channels
// (and the Pattern module) read brightness profiles from.
#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace morva::palette {

inline constexpr int kWaveSize = 2048;
inline constexpr int32_t kWavePeak = 16383;

using WaveTable = std::array<int32_t, kWaveSize>;
using WaveSpan = std::span<int32_t, kWaveSize>;

// A triangle starting at 0 and rising by `step` per entry, folded back at
// ±16383; entries are the running value truncated toward zero.
void TriangleWave(WaveSpan table, double step);
// One full triangle period over the table.
void StandardTriangle(WaveSpan table);
void CopySine(WaveSpan table);
// A random-slope triangle pulled toward its zero crossings by noise, then
// smoothed. Draws from the process generator.
void NoisyWave(WaveSpan table);
// Scatters three-sample spikes over the table and smooths them in. Draws
// from the process generator.
void SpikeWave(WaveSpan table);
// One in-place three-tap smoothing pass over entries 1..2046; each entry
// sees its already smoothed left neighbour.
void SmoothWave(WaveSpan table);

}  // namespace morva::palette
