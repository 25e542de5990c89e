// The Pattern display's texture functions: each maps a pixel to a palette
// index 0..235 from two wave profiles (one along x, one along y), the wave
// table they were built from and a few random factors of the picture.
#pragma once
#include <array>
#include <cstdint>

#include "draw/warp.h"

namespace morva::draw {

inline constexpr int32_t kPatternMaxWaves = 31;
inline constexpr int32_t kPatternFunctions = 21;  // types 0..20
inline constexpr int32_t kPatternTextureSlots = 22;
inline constexpr int32_t kPatternColours = 236;

// What the functions read of a picture. The arrays belong to the module;
// cols has X + 1 entries, rows Y + 1, wave 2048.
struct TextureState {
  const int32_t* cols = nullptr;
  const int32_t* rows = nullptr;
  const int32_t* wave = nullptr;
  int32_t X = 0;
  int32_t Y = 0;
  std::array<float, kPatternMaxWaves> fx{};
  std::array<float, kPatternMaxWaves> fy{};
  int32_t K = 1;      // summed waves
  int32_t s = 6;      // output shift; type 18 changes it for the rest of the picture
  int32_t band = 2049;
  int32_t D = 1;
  float Af = 0.05f;
  float Bf = 0.05f;
  WarpParams warp;
  bool parametric = false;
  bool turbulence = false;
  int32_t kind = 0;
};

// Every function expects cols, rows and wave to be set. Lookups are kept
// inside the arrays whatever the coordinates, and bad factors (K, band, D,
// s out of their ranges) are bounded, so no input reads out of bounds or
// divides by zero.
using PatternTextureFn = uint8_t (*)(TextureState& state, int32_t x, int32_t y);

// Slots 0..20 are the types; slot 21 repeats type 0 so that a type that was
// not resolved still draws something.
extern const std::array<PatternTextureFn, kPatternTextureSlots> PatternTexture;

// The function for a type; anything outside 0..20 gives type 0.
PatternTextureFn PatternTextureFor(int32_t type);

}  // namespace morva::draw
