/*
 * Turns a window of interleaved stereo sound into a level and band values per channel, and
 * AdjustLevel into the scales that go with them. The constructor prepares the FFT plan, the Hann
 * window and a bin-to-band table once, so that Analyse only windows, transforms and sums. Analyse
 * reuses the plan's own buffers for one channel after the other, which is why an Analyser cannot
 * be shared between threads. Planning and plan destruction take one process-wide lock.
 */
#include "listen/analysis.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace morva::listen {

namespace {
constexpr float kLowestHz = 20, kHighestHz = 20000;
constexpr std::size_t kBins = kWindowFrames / 2 + 1;
// FFTW's planner is not thread-safe; executing a plan is.
std::mutex PlannerLock;
}  // namespace

std::array<float, kBandCount + 1> BandEdges() {
  std::array<float, kBandCount + 1> edges{};
  edges[0] = kLowestHz;
  for (int b = 1; b < kBandCount; ++b) edges[b] = std::sqrt(kBandCentres[b - 1] * kBandCentres[b]);
  edges[kBandCount] = kHighestHz;
  return edges;
}

// The lower edge belongs to the band and the upper does not, so exactly 20000 Hz gives -1. The
// first inner edge is sqrt(150 * 400), about 244.9 Hz: bin 5 (234.4 Hz) falls in band 0 and bin 6
// (281.25 Hz) in band 1.
int BandOf(float hz) {
  const auto edges = BandEdges();
  for (int b = 0; b < kBandCount; ++b)
    if (hz >= edges[b] && hz < edges[b + 1]) return b;
  return -1;
}

struct Analyser::Plan {
  float* in = nullptr;
  fftwf_complex* out = nullptr;
  fftwf_plan plan = nullptr;
  std::vector<float> window;
  std::array<int, kBins> band_of_bin{};
};

Analyser::Analyser() : plan_(std::make_unique<Plan>()) {
  Plan& p = *plan_;
  p.in = fftwf_alloc_real(kWindowFrames);
  p.out = fftwf_alloc_complex(kBins);
  {
    std::lock_guard lock(PlannerLock);
    p.plan = fftwf_plan_dft_r2c_1d(int(kWindowFrames), p.in, p.out, FFTW_ESTIMATE);
  }
  p.window.resize(kWindowFrames);
  const double pi = std::acos(-1.0);
  for (std::size_t n = 0; n < kWindowFrames; ++n)
    p.window[n] = float(0.5 - 0.5 * std::cos(2 * pi * double(n) / double(kWindowFrames)));
  for (std::size_t k = 0; k < kBins; ++k)
    p.band_of_bin[k] = BandOf(float(k) * float(kSampleRate) / float(kWindowFrames));
}

Analyser::~Analyser() {
  std::lock_guard lock(PlannerLock);
  fftwf_destroy_plan(plan_->plan);
  fftwf_free(plan_->out);
  fftwf_free(plan_->in);
}

SoundLevels Analyser::Analyse(std::span<const float> frames) {
  SoundLevels out;
  // Input beyond one window is ignored; a shorter one is padded with zeros below.
  const std::size_t n = std::min(frames.size() / kChannels, kWindowFrames);
  if (n == 0 || std::all_of(frames.begin(), frames.end(), [](float s) { return s == 0.0f; }))
    return out;  // silence: nothing to transform
  Plan& p = *plan_;
  // A one-sided Hann-windowed sine of amplitude A has energy 3 N² A² / 32.
  const double band_norm = 32.0 / (3.0 * double(kWindowFrames) * double(kWindowFrames));
  for (int c = 0; c < kChannels; ++c) {
    double sum = 0;
    for (std::size_t i = 0; i < kWindowFrames; ++i) {
      const float s = i < n ? frames[i * kChannels + std::size_t(c)] : 0.0f;
      // A single NaN or infinity would spread through the transform into every bin, so it counts
      // as silence.
      const double v = std::isfinite(s) ? double(s) : 0.0;
      sum += v * v;
      p.in[i] = float(v) * p.window[i];
    }
    // A full-scale sine has a mean square of 0.5, and doubling it makes the root 1.0.
    const float level = float(std::sqrt(2.0 * sum / double(kWindowFrames)));
    (c == 0 ? out.left : out.right) = level;
    fftwf_execute(p.plan);
    std::array<double, kBandCount> energy{};
    for (std::size_t k = 0; k < kBins; ++k) {
      const int b = p.band_of_bin[k];
      // Bins outside 20 Hz to 20 kHz, the constant offset in bin 0 among them, add to no band.
      if (b < 0) continue;
      energy[std::size_t(b)] += double(p.out[k][0]) * p.out[k][0] + double(p.out[k][1]) * p.out[k][1];
    }
    for (int b = 0; b < kBandCount; ++b)
      out.bands[std::size_t(c)][std::size_t(b)] = float(std::sqrt(energy[std::size_t(b)] * band_norm));
  }
  return out;
}

float SensitivityGain(uint32_t adjust_level) {
  if (adjust_level < 1 || adjust_level > 20) adjust_level = kUnityAdjustLevel;
  return float(std::pow(10.0, (double(adjust_level) - double(kUnityAdjustLevel)) / 10.0));
}

// The scales are divisors, hence the inverse of the gain: level 13 has a gain of 10^0.3, about 2,
// and gives scales of about 0.5.
Scales ScalesFor(uint32_t adjust_level) {
  const float gain = SensitivityGain(adjust_level);
  return Scales{1.0f / gain, 1, 1.0f / gain};
}

}  // namespace morva::listen
