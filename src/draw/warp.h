// Coordinate bends the per-pixel raster modules (Pattern, Wave, Stain) apply
// before evaluating their formula: a polar-like remap about a centre, and a
// position-dependent ripple that scales the coordinates.
#pragma once
#include <cstdint>

namespace morva::draw {

struct WarpParams {
  float A = 0.0f;  // parametric axis
  float B = 0.0f;
  float scale = 1.0f;  // turbulence period divisor: larger is gentler
  int32_t cx = 0;      // parametric centre
  int32_t cy = 0;
  int32_t maxX = 0;  // largest x and y of the surface (W - 1, H - 1)
  int32_t maxY = 0;
  const int32_t* cols = nullptr;  // maxX + 1 entries, owned by the module
  const int32_t* rows = nullptr;  // maxY + 1 entries
};

// Turbulence kinds 0..4; any other kind leaves the coordinates alone.
inline constexpr int32_t kTurbulenceKinds = 5;

// Whether a picture is bent by turbulence, which kind, and how strongly.
struct TurbulenceChoice {
  bool on = false;
  int32_t kind = 0;
  float scale = 1.0f;  // for WarpParams::scale
};

// The choice for a Turbulence strength t (0..1) and a kind (outside 0..4:
// a random one): off at (nearly) 0; at full strength on for about one picture
// in three, with a fresh strength drawn by `unit`. Draws in that order.
TurbulenceChoice ChooseTurbulence(double t, int32_t kind, double (*unit)());

// Replaces (x, y) by a direction-like coordinate in 0..maxX-1 and the
// distance from the centre in 0..maxY-1 (0 when the surface is one pixel
// wide or high).
void ParametricWarp(const WarpParams& params, int32_t& x, int32_t& y);

// Scales (x, y) by a wave read at the position. Profile lookups are bounded
// to the profiles, so coordinates outside the surface cannot read past them.
void TurbulenceWarp(const WarpParams& params, int32_t& x, int32_t& y, int32_t kind);

// Truncation toward zero that saturates at +-(2^31 - 1), so the absolute
// value of the result always fits; NaN gives 0.
inline int32_t TruncSaturate(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483647.0) return -INT32_MAX;
  return static_cast<int32_t>(v);
}

// Remainder that is never negative and never divides by zero (m <= 0 gives 0).
inline int32_t WrapIndex(int64_t a, int32_t m) {
  if (m <= 0) return 0;
  int64_t r = a % m;
  if (r < 0) r += m;
  return static_cast<int32_t>(r);
}

// S(v): sine table entry v (low 11 bits) as a factor of about -0.5..+0.5.
double SineFactor(int32_t v);

}  // namespace morva::draw
