// What the listener measures in the sound the desktop plays: the two channel
// levels and 16 frequency bands per channel, and the scales the saver divides
// them by. A full-scale sine reads 1.0 as a level and, in the band holding its
// frequency, as a band value.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace morva::listen {

inline constexpr int kSampleRate = 48000;
inline constexpr int kChannels = 2;
// Samples per channel in one analysis window: 21.3 ms, 46.9 Hz per FFT bin.
inline constexpr std::size_t kWindowFrames = 1024;
inline constexpr int kBandCount = 16;

// The frequency each band is centred on: the names the saver's source list
// gives them ("150Hz" .. "18KHz"). Edges lie at the geometric mean of
// neighbouring centres; the outer edges are 20 Hz and 20 kHz.
inline constexpr std::array<float, kBandCount> kBandCentres = {
    150, 400, 600, 800, 1000, 1500, 2000, 2500, 3250, 4000, 5000, 6250, 8000, 10000, 12500, 18000};
// Lower edge of band b at [b], upper edge of the last band at [16].
std::array<float, kBandCount + 1> BandEdges();
// The band a frequency falls in, or -1 outside 20 Hz .. 20 kHz.
int BandOf(float hz);

struct SoundLevels {
  float left = 0, right = 0;
  std::array<std::array<float, kBandCount>, kChannels> bands{};  // [channel][band]
};

// Turns windows of interleaved stereo samples (-1..1) into levels and bands.
// Holds an FFT plan, so one per thread; Analyse itself depends only on its
// input.
class Analyser {
 public:
  Analyser();
  ~Analyser();
  Analyser(const Analyser&) = delete;
  Analyser& operator=(const Analyser&) = delete;

  // `frames`: kWindowFrames × kChannels samples, left first. Levels are the
  // RMS of the window × √2; bands the same measure of the part of the
  // spectrum inside each band (Hann window).
  SoundLevels Analyse(std::span<const float> frames);

 private:
  struct Plan;
  std::unique_ptr<Plan> plan_;
};

// What the saver divides by. `AdjustLevel` (1..20, stepped by the saver's
// F11 and F12) sets the sensitivity, 2 dB a step around 10 (unity): the
// fixed scales shrink as it rises. Out-of-range values count as 10. In
// automatic-gain mode the saver normalises the levels itself, so the gain
// divisor stays 1.
struct Scales {
  float LevelScale = 1;
  uint32_t GainDivisor = 1;
  float BandScale = 1;
};
inline constexpr uint32_t kUnityAdjustLevel = 10;
float SensitivityGain(uint32_t adjust_level);
Scales ScalesFor(uint32_t adjust_level);

}  // namespace morva::listen
