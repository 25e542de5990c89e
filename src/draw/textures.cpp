/*
 * Computes a palette index for a pixel by one of 21 methods that share the bounded lookups at the
 * top. A typical method warps the coordinates in place, adds a row profile entry to a column
 * profile entry, plain or mirrored, or evaluates waves straight from the table, then shifts the
 * result down and wraps it into the palette. Some take the pixel's parity or row before the warp,
 * so that this part of the picture stays fixed to the screen while the rest bends.
 */
#include "draw/textures.h"

#include <algorithm>
#include <cstdlib>

namespace morva::draw {

namespace {

using State = TextureState;

// One less than the 2048 wave entries, a power of two, so masking turns a negative index into a
// valid one: -1 gives 2047.
constexpr int32_t kWaveMask = 2047;

// 64-bit indexes: mirrored coordinates (X - x) of absurd pixels overflow.
int32_t C(const State& t, int64_t x) { return t.cols[std::clamp<int64_t>(x, 0, std::max(t.X, 0))]; }
int32_t R(const State& t, int64_t y) { return t.rows[std::clamp<int64_t>(y, 0, std::max(t.Y, 0))]; }

// The four mirror sums: as is, point mirror, mirrored in y, mirrored in x.
int32_t Mirror(const State& t, int32_t q, int32_t x, int32_t y) {
  switch (q & 3) {
    case 0:
      return R(t, y) + C(t, x);
    case 1:
      return R(t, int64_t(t.Y) - y) + C(t, int64_t(t.X) - x);
    case 2:
      return R(t, int64_t(t.Y) - y) + C(t, x);
    default:
      return R(t, y) + C(t, int64_t(t.X) - x);
  }
}

// Keeps every shift defined: T14 adds 6 to this, and 24 + 6 = 30 is still below the 32-bit width.
int32_t Shift(const State& t) { return std::clamp(t.s, 0, 24); }
int32_t Band(const State& t) { return std::max(t.band, 1); }
int32_t Waves(const State& t) { return std::clamp(t.K, 1, kPatternMaxWaves); }

uint8_t Colour(int64_t v) { return uint8_t(WrapIndex(v, kPatternColours)); }
uint8_t Out(const State& t, int32_t v) { return Colour(v >> Shift(t)); }

// The band picks a mirror; band 0 keeps the value it was given.
int32_t BandMirror(const State& t, int32_t v, int32_t x, int32_t y) {
  // With band 2049 a value of 5000 gives 2, the mirror in y. Division truncates toward zero, so
  // -5000 gives -2, and -2 & 3 is 2 as well.
  const int32_t q = (v / Band(t)) & 3;
  return q == 0 ? v : Mirror(t, q, x, y);
}

bool Odd(int32_t x, int32_t y) { return ((uint32_t(x) + uint32_t(y)) & 1u) != 0; }

void Warp(State& t, int32_t& x, int32_t& y) {
  if (t.parametric) ParametricWarp(t.warp, x, y);
  if (t.turbulence) TurbulenceWarp(t.warp, x, y, t.kind);
}

int32_t WaveAt(const State& t, int32_t v, float f) {
  return t.wave[TruncSaturate(double(v) / double(f)) & kWaveMask];
}

// Wave i of the picture evaluated directly at the pixel, without profiles.
int32_t DirectWave(const State& t, int32_t i, int32_t x, int32_t y) {
  return WaveAt(t, y, t.fy[size_t(i)]) + WaveAt(t, x, t.fx[size_t(i)]);
}

int32_t DirectSum(const State& t, int32_t x, int32_t y) {
  // At least 1 for the division, at most 31 for indexing fx and fy. Absolute values are summed, so
  // waves of 300 and -300 average 300 instead of cancelling.
  const int32_t k = Waves(t);
  int32_t sum = 0;
  for (int32_t i = 0; i < k; ++i) sum += std::abs(DirectWave(t, i, x, y));
  return sum / k;
}

int32_t XorTexture(const State& t, int32_t x, int32_t g) {
  // Two values below 236 can combine to more than 235, as 128 ^ 127 = 255 does, so callers pass
  // the result through Colour.
  return WrapIndex(TruncSaturate(double(x) * double(t.Af)), kPatternColours) ^ g;
}
int32_t XorRow(const State& t, int32_t unwarpedY) {
  return WrapIndex(TruncSaturate(double(unwarpedY) * double(t.Bf)), kPatternColours);
}

uint8_t StripedXor(State& t, int32_t x, int32_t y, bool absolute) {
  const int32_t g = XorRow(t, y);
  Warp(t, x, y);
  const int32_t m = absolute ? std::abs(Mirror(t, 0, x, y)) : Mirror(t, 0, x, y);
  // The profile sum adds stripes of 32 colours: with shift 6, m = 5000 gives 78 & 31 = 14; an xor
  // value of 100 with D = 4 adds 25, making 39.
  return Colour(((m >> Shift(t)) & 31) + XorTexture(t, x, g) / std::max(t.D, 1));
}

uint8_t T0(State& t, int32_t x, int32_t y) {
  Warp(t, x, y);
  return Out(t, Mirror(t, 0, x, y));
}

uint8_t T1(State& t, int32_t x, int32_t y) {
  Warp(t, x, y);
  return Out(t, BandMirror(t, Mirror(t, 0, x, y), x, y));
}

uint8_t T2(State& t, int32_t x, int32_t y) { return StripedXor(t, x, y, false); }

uint8_t T3(State& t, int32_t x, int32_t y) {
  Warp(t, x, y);
  return Out(t, std::abs(Mirror(t, 0, x, y)));
}

uint8_t T4(State& t, int32_t x, int32_t y) {
  Warp(t, x, y);
  return Out(t, std::abs(BandMirror(t, std::abs(Mirror(t, 0, x, y)), x, y)));
}

uint8_t T5(State& t, int32_t x, int32_t y) { return StripedXor(t, x, y, true); }

uint8_t T6(State& t, int32_t x, int32_t y) {
  Warp(t, x, y);
  return Out(t, DirectSum(t, x, y));
}

uint8_t T7(State& t, int32_t x, int32_t y) {
  Warp(t, x, y);
  return Out(t, std::abs(BandMirror(t, DirectSum(t, x, y), x, y)));
}

uint8_t T8(State& t, int32_t x, int32_t y) {
  Warp(t, x, y);
  int32_t v = DirectSum(t, x, y);
  const int32_t q = WrapIndex(v / Band(t), 3);
  if (q == 1) v = std::abs(Mirror(t, 1, x, y));
  if (q == 2)
    v = std::abs(R(t, WrapIndex(2 * int64_t(y), t.Y)) + C(t, WrapIndex(2 * int64_t(x), t.X)));
  return Out(t, v);
}

uint8_t T9(State& t, int32_t x, int32_t y) {
  Warp(t, x, y);
  return Out(t, Mirror(t, int32_t((uint32_t(x) + uint32_t(y)) & 3u), x, y));
}

uint8_t T10(State& t, int32_t x, int32_t y) {
  const bool odd = Odd(x, y);
  Warp(t, x, y);
  return Out(t, std::abs(Mirror(t, odd ? 0 : 1, x, y)));
}

uint8_t T11(State& t, int32_t x, int32_t y) {
  Warp(t, x, y);
  return Out(t, std::abs(Mirror(t, 0, x, y)) & std::abs(Mirror(t, 1, x, y)));
}

uint8_t T12(State& t, int32_t x, int32_t y) {
  Warp(t, x, y);
  const int32_t s = Shift(t);
  return Colour((std::abs(Mirror(t, 0, x, y)) >> s) + ((std::abs(Mirror(t, 1, x, y)) >> s) & 15));
}

uint8_t T13(State& t, int32_t x, int32_t y) {
  Warp(t, x, y);
  return Colour((std::abs(Mirror(t, 0, x, y)) + std::abs(Mirror(t, 1, x, y))) >> (Shift(t) + 1));
}

uint8_t T14(State& t, int32_t x, int32_t y) {
  Warp(t, x, y);
  // Displaces the second lookup diagonally in whole steps of 100 pixels: with shift 6, a first sum
  // of 5000 >> 12 is 1, so 100, while a sum of -1 gives -100.
  const int64_t a = int64_t(Mirror(t, 0, x, y) >> (Shift(t) + 6)) * 100;
  return Out(t, std::abs(R(t, WrapIndex(y + a, t.Y)) + C(t, WrapIndex(x + a, t.X))));
}

uint8_t T15(State& t, int32_t x, int32_t y) {
  // The starting value comes from the unwarped pixel, but BandMirror reads its mirrors at the
  // warped one, so band 0 stays unbent.
  const int32_t v = std::abs(Mirror(t, Odd(x, y) ? 0 : 1, x, y));
  Warp(t, x, y);
  return Out(t, std::abs(BandMirror(t, v, x, y)));
}

uint8_t T16(State& t, int32_t x, int32_t y) {
  const int32_t k = Odd(x, y) ? 0 : 1;
  Warp(t, x, y);
  return Colour(std::abs(DirectWave(t, k, x, y)) >> (Shift(t) + 1));
}

uint8_t T17(State& t, int32_t x, int32_t y) {
  const int32_t g = XorRow(t, y);
  const bool odd = Odd(x, y);
  Warp(t, x, y);
  return Colour(odd ? Mirror(t, 0, x, y) >> Shift(t) : XorTexture(t, x, g));
}

uint8_t T18(State& t, int32_t x, int32_t y) {
  const bool odd = Odd(x, y);
  Warp(t, x, y);
  const int32_t v = std::abs(Mirror(t, odd ? 0 : 1, x, y));
  // Set before use at each pixel, so the incoming shift has no effect here; whatever runs next on
  // this state finds 7 or 5, by the parity of the last pixel.
  t.s = odd ? 7 : 5;
  return Colour(v >> t.s);
}

uint8_t T19(State& t, int32_t x, int32_t y) {
  const bool odd = Odd(x, y);
  Warp(t, x, y);
  const int32_t s = Shift(t);
  const int64_t mx = int64_t(t.X) - x;
  const int64_t my = int64_t(t.Y) - y;
  int32_t v;
  if (odd) {
    // The column profile read at a row index: bounded on tall surfaces.
    v = (std::abs(C(t, x) + R(t, y)) >> s) + ((std::abs(R(t, my) + C(t, mx)) >> s) & 7) +
        ((std::abs(C(t, std::min(y, t.X)) + R(t, my)) >> s) & 7);
  } else {
    v = (std::abs(C(t, mx) + R(t, my)) >> s) + ((std::abs(C(t, mx) + R(t, y)) >> s) & 7) +
        ((std::abs(R(t, y) + C(t, x)) >> s) & 7);
  }
  return Colour(v);
}

uint8_t T20(State& t, int32_t x, int32_t y) {
  if (t.parametric) ParametricWarp(t.warp, x, y);
  // Parity is tested after the parametric warp and only odd results get turbulence, which is why
  // Warp is not used here.
  if (t.turbulence && Odd(x, y)) TurbulenceWarp(t.warp, x, y, t.kind);
  return Colour(std::abs(DirectWave(t, 0, x, y)) >> (Shift(t) + 1));
}

}  // namespace

const std::array<PatternTextureFn, kPatternTextureSlots> PatternTexture = {
    T0, T1, T2, T3, T4, T5, T6, T7, T8, T9, T10, T11, T12, T13, T14, T15, T16, T17, T18, T19,
    T20, T0};

PatternTextureFn PatternTextureFor(int32_t type) {
  if (type < 0 || type >= kPatternFunctions) return PatternTexture[0];
  return PatternTexture[size_t(type)];
}

}  // namespace morva::draw
