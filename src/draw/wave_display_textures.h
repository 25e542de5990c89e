// The Wave display's textures: a sum of cosines or a quadratic B-spline
// lattice noise sampled at a pixel, and the fourteen functions that combine
// samples with mirroring, banding and the shared coordinate warps.
#pragma once
#include <array>
#include <cstdint>

#include "draw/warp.h"

namespace morva::draw {

inline constexpr int32_t kWaveBasisSize = 2048;
inline constexpr int32_t kWaveFrequencies = 50;
inline constexpr int32_t kWaveFunctions = 14;  // indices 0..13
inline constexpr int32_t kWaveFillers = 14;    // filler choices 0..13; 5..13 alike
inline constexpr int32_t kWaveColours = 236;

struct WaveFrequency {
  float fx = 0.0f;
  float fy = 0.0f;
  float fz = 0.0f;
};

struct WaveTextureState {
  std::array<float, kWaveBasisSize> basis{};
  std::array<WaveFrequency, kWaveFrequencies> freq{};
  int32_t components = 6;  // frequency triples summed
  int32_t mode = 0;        // 0 cosine sum, 1 lattice noise
  int32_t DX = 408;        // noise densities
  int32_t DY = 408;
  int32_t DX2 = 13;  // cosine densities
  int32_t DY2 = 13;
  int32_t W1 = 0;  // largest coordinates of the area
  int32_t H1 = 0;
  float K1 = 0.05f;  // stripe factors of function 5
  float K2 = 0.05f;
  int32_t D = 1;  // stripe divisor
  int32_t bandWidth = 63;
  WarpParams warp;
  bool parametric = false;
  bool turbulence = false;
  int32_t kind = 0;
};

// Quadratic B-spline over a hashed 3-D lattice of basis values.
double LatticeNoise(const std::array<float, kWaveBasisSize>& basis, double a, double b, double c);

// Mean of |cos(a fx) + cos(b fy) + cos(c fz)| over the first `components`
// triples (at least one, at most the table).
double CosineSum(const WaveTextureState& s, double a, double b, double c);

// The texture sampler: a palette index 0..235 for a point.
int32_t WaveSample(const WaveTextureState& s, int32_t x, int32_t y);

// Overwrites the basis and frequency tables with filler pair k (5 and up
// give the random default pair, which leaves basis entry 0 as it was).
// Draws from the process generator for k = 3 and k >= 5.
void FillWaveTables(WaveTextureState& s, int32_t k);

// Each function may move its copy of the point (the warps work in place).
// Every result is 0..235 but function 5's, which may reach 255.
using WaveTextureFn = uint8_t (*)(WaveTextureState& s, int32_t x, int32_t y);

extern const std::array<WaveTextureFn, kWaveFunctions> WaveTexture;

// The function for an index; anything outside 0..13 gives function 0.
WaveTextureFn WaveTextureFor(int32_t index);

// Speckle: each of `count` values `stride` apart gets rand mod d added,
// capped at 235. d <= 0 leaves them alone.
void DiffuseRun(uint8_t* values, int32_t count, int32_t stride, int32_t d);

}  // namespace morva::draw
