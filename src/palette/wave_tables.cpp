/*
 * Fills caller-owned sample tables with a triangle, a sine copy, or random shapes that repeated
 * smoothing softens. The random ones depend on the order of their Rand calls, so reordering draws
 * changes the result.
 */
#include "palette/wave_tables.h"

#include <algorithm>

#include "engine/controls.h"
#include "engine/rand.h"

namespace morva::palette {

using engine::Rand;

void TriangleWave(WaveSpan table, double step) {
  double a = 0.0;
  for (int32_t& entry : table) {
    entry = static_cast<int32_t>(a);
    a += step;
    if (a > kWavePeak) {
      a = kWavePeak;
      step = -step;
    } else if (a < -kWavePeak) {
      a = -kWavePeak;
      step = -step;
    }
  }
}

// The step is 16383 / 512, exact in binary: entry 512 reaches the peak, entry 513 repeats it
// because the overshoot is clamped, and entry 2047 is -95.
void StandardTriangle(WaveSpan table) { TriangleWave(table, 31.998046875); }

void CopySine(WaveSpan table) {
  std::copy(engine::SineTable.begin(), engine::SineTable.end(), table.begin());
}

void SmoothWave(WaveSpan table) {
  for (int i = 1; i < kWaveSize - 1; ++i) {
    table[size_t(i)] = (table[size_t(i - 1)] + table[size_t(i)] + table[size_t(i + 1)]) / 3;
  }
}

void NoisyWave(WaveSpan table) {
  (void)Rand();
  const int32_t r = Rand();
  TriangleWave(table, r / 32767.0 * 60.0 + 35.0);
  for (int32_t& entry : table) {
    if (entry > 0) {
      // Noise can carry an entry past zero: 100 less 19658 gives -19558.
      entry -= Rand() % 19659;
    } else {
      entry += Rand() % 19659;
    }
  }
  for (int pass = 0; pass < 30; ++pass) SmoothWave(table);
}

void SpikeWave(WaveSpan table) {
  const int spikes = Rand() % 85 + 32;
  const int passes = Rand() % 48 + 48;
  for (int s = 0; s < spikes; ++s) {
    // Positions run from 32 to 2015, so p - 1 and p + 1 stay inside the table.
    const int p = Rand() % 1984 + 32;
    const int32_t sign = (Rand() & 1) ? -1 : 1;
    const int32_t height = Rand() % kWavePeak;
    table[size_t(p - 1)] = table[size_t(p)] = table[size_t(p + 1)] = sign * height;
  }
  for (int pass = 0; pass < passes; ++pass) SmoothWave(table);
}

}  // namespace morva::palette
