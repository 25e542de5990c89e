/*
 * Computes palette indices for the points of a wave picture. FillWaveTables loads the basis and
 * frequency tables, and WaveSample reads one of them, through LatticeNoise or CosineSum as the
 * mode says. The F functions, picked through WaveTextureFor, mostly warp their copy of the point
 * first and then combine samples or coordinates into a byte. DiffuseRun adds speckle to finished
 * values. The tables must be filled before sampling, or the noise is 0 and the cosines are flat.
 */
#include "draw/wave_display_textures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/rand.h"

namespace morva::draw {

namespace {

constexpr float kGolden = 0.6180339f;
constexpr int32_t kHashPrimeA = 173;
constexpr int32_t kHashPrimeB = 263;
constexpr int32_t kHashPrimeC = 337;
constexpr double kBasisScale = 4.6566145e-10;
constexpr double kRandUnit = 3.0518509e-5;
// Basis entries are stored scaled down by kBasisScale, and the two factors together make about
// 2.654. Where the entries read were all filled from 1.0, the sample is 2.654 * 236 = 626, whose
// low byte is 114.
constexpr double kNoiseGain = 5.7e9;
// Beyond this a lattice coordinate has no fraction left to weigh.
constexpr double kLatticeLimit = 1e15;

double Unit() { return double(engine::Rand()) * kRandUnit; }

// Takes the fraction of m times kGolden, which keeps the result in 0..prime-1: m = 1 with prime
// 173 gives 0.618 * 173, cut to 106.
int32_t Hash(int64_t m, int32_t prime) {
  const double t = double(m) * double(kGolden);
  return int32_t((t - std::floor(t)) * prime);
}

struct Weights {
  double w[3];
};

Weights SplineWeights(double f) {
  return {{(1.0 - f) * (1.0 - f) * 0.5, 0.5 + f - f * f, f * f * 0.5}};
}

// The integer part's low byte, as an unsigned byte, then mod 236.
int32_t LowByteIndex(double v) {
  // NaN and larger magnitudes fail the test and count as 0, because converting them would be
  // undefined. Bytes 236..255 fold onto 0..19: 354 gives 98, while -1 gives 255 and then 19.
  const int64_t i = std::fabs(v) < 9.0e18 ? int64_t(v) : 0;
  return int32_t(uint8_t(uint64_t(i) & 0xFFu)) % kWaveColours;
}

int32_t Mod236(int64_t v) { return WrapIndex(v, kWaveColours); }

// The order matters: turbulence works on the point that the parametric warp has already moved.
void Warp(WaveTextureState& s, int32_t& x, int32_t& y) {
  if (s.parametric) ParametricWarp(s.warp, x, y);
  if (s.turbulence) TurbulenceWarp(s.warp, x, y, s.kind);
}

int32_t Band(const WaveTextureState& s, int32_t t) { return (t / std::max(s.bandWidth, 1)) & 3; }

// Coordinate products kept inside int32 whatever the warps returned.
int32_t Scaled(int32_t v, int32_t k) {
  return int32_t(std::clamp<int64_t>(int64_t(v) * k, -INT32_MAX, INT32_MAX));
}
int32_t Mirror(int32_t max, int32_t v) {
  return int32_t(std::clamp<int64_t>(int64_t(max) - v, -INT32_MAX, INT32_MAX));
}

uint8_t T(const WaveTextureState& s, int32_t x, int32_t y) { return uint8_t(WaveSample(s, x, y)); }

uint8_t F0(WaveTextureState& s, int32_t x, int32_t y) {
  Warp(s, x, y);
  return T(s, x, y);
}

uint8_t F1(WaveTextureState& s, int32_t x, int32_t y) {
  Warp(s, x, y);
  return T(s, Mirror(s.W1, x), Mirror(s.H1, y));
}

uint8_t F2(WaveTextureState& s, int32_t x, int32_t y) {
  Warp(s, x, y);
  return T(s, Mirror(s.W1, x), y);
}

// Samples the point as given, with no Warp, so a call from F8 does not bend it a second time.
uint8_t F3(WaveTextureState& s, int32_t x, int32_t y) { return T(s, x, Mirror(s.H1, y)); }

// One of the four mirror images, chosen by the band of the first sample.
uint8_t MirrorByBand(const WaveTextureState& s, int32_t c, int32_t x, int32_t y) {
  switch (Band(s, c)) {
    case 1:
      return T(s, Mirror(s.W1, x), Mirror(s.H1, y));
    case 2:
      return T(s, x, Mirror(s.H1, y));
    case 3:
      return T(s, Mirror(s.W1, x), y);
    default:
      return uint8_t(c);
  }
}

uint8_t F4(WaveTextureState& s, int32_t x, int32_t y) {
  Warp(s, x, y);
  return MirrorByBand(s, T(s, x, y), x, y);
}

// The stripe comes from y before the warp and is crossed with x after it, so moving either line
// past Warp changes the pattern.
uint8_t F5(WaveTextureState& s, int32_t x, int32_t y) {
  const int32_t stripe = Mod236(TruncSaturate(double(y) * double(s.K2)));
  Warp(s, x, y);
  const int32_t c = T(s, x, y);
  const int32_t across = Mod236(TruncSaturate(double(x) * double(s.K1)));
  // The XOR can reach 255 although both operands are below 236. With D = 1 the sum can thus pass
  // 255, and the cast keeps its low byte.
  return uint8_t((c & 31) + ((across ^ stripe) / std::max(s.D, 1)));
}

uint8_t F6(WaveTextureState& s, int32_t x, int32_t y) {
  Warp(s, x, y);
  const int32_t c = T(s, x, y);
  // The sample is never negative, so only the upper end of the sum needs a limit.
  return T(s, int32_t(std::min<int64_t>(int64_t(x) + c, INT32_MAX)),
           int32_t(std::min<int64_t>(int64_t(y) + c, INT32_MAX)));
}

// The band comes from a sample at four times the coordinates. Band 0 shows that sample itself,
// while the other bands sample mirror images of the unscaled point.
uint8_t F7(WaveTextureState& s, int32_t x, int32_t y) {
  Warp(s, x, y);
  return MirrorByBand(s, T(s, Scaled(x, 4), Scaled(y, 4)), x, y);
}

// Bands 2 and 3 go on to F4 and F5, which call Warp again, so those points are bent twice. In band
// 1, F3 mirrors y back, which leaves only x mirrored.
uint8_t F8(WaveTextureState& s, int32_t x, int32_t y) {
  Warp(s, x, y);
  const int32_t c = T(s, x, y);
  switch (Band(s, c)) {
    case 1:
      return F3(s, Mirror(s.W1, x), Mirror(s.H1, y));
    case 2:
      return F4(s, x, Mirror(s.H1, y));
    case 3:
      return F5(s, Mirror(s.W1, x), y);
    default:
      return uint8_t(c);
  }
}

uint8_t F9(WaveTextureState& s, int32_t x, int32_t y) {
  Warp(s, x, y);
  return uint8_t(Mod236(x));
}

uint8_t F10(WaveTextureState& s, int32_t x, int32_t y) {
  Warp(s, x, y);
  return uint8_t(Mod236(y));
}

uint8_t F11(WaveTextureState& s, int32_t x, int32_t y) {
  Warp(s, x, y);
  return uint8_t(Mod236(int64_t(x) + y));
}

uint8_t F12(WaveTextureState& s, int32_t x, int32_t y) {
  Warp(s, x, y);
  // This applies even when s.parametric is off; when it is on, the point goes through the
  // parametric warp twice.
  ParametricWarp(s.warp, x, y);
  return uint8_t(Mod236(int64_t(x) + y));
}

uint8_t F13(WaveTextureState& s, int32_t x, int32_t y) {
  Warp(s, x, y);
  const int32_t c = T(s, x, y);
  switch (Band(s, c)) {
    case 1:
      return uint8_t(Mod236(x));
    case 2:
      return uint8_t(Mod236(y));
    case 3:
      return uint8_t(Mod236(int64_t(x) + y));
    default:
      return uint8_t(c);
  }
}

}  // namespace

double LatticeNoise(const std::array<float, kWaveBasisSize>& basis, double a, double b, double c) {
  a = std::fabs(a);
  b = std::fabs(b);
  c = std::fabs(c);
  // Written as a negation so that NaN, for which each comparison is false, also returns 0.
  if (!(a < kLatticeLimit && b < kLatticeLimit && c < kLatticeLimit)) return 0.0;
  const double fa = std::floor(a), fb = std::floor(b), fc = std::floor(c);
  const int64_t ia = int64_t(fa), ib = int64_t(fb), ic = int64_t(fc);
  const Weights wa = SplineWeights(a - fa), wb = SplineWeights(b - fb), wc = SplineWeights(c - fc);
  int32_t hb[3], hc[3];
  for (int j = 0; j < 3; ++j) {
    hb[j] = Hash(ib + j, kHashPrimeB);
    hc[j] = Hash(ic + j, kHashPrimeC);
  }
  double sum = 0.0;
  for (int i = 0; i < 3; ++i) {
    const int32_t ha = Hash(ia + i, kHashPrimeA);
    for (int j = 0; j < 3; ++j) {
      const double wij = wa.w[i] * wb.w[j];
      for (int k = 0; k < 3; ++k) {
        // The hashes are at most 172, 262 and 336, so the index does not pass 770 and the mask
        // changes nothing with the present primes.
        const size_t index = size_t((ha + hb[j] + hc[k]) & (kWaveBasisSize - 1));
        sum += wij * wc.w[k] * double(basis[index]);
      }
    }
  }
  return sum;
}

double CosineSum(const WaveTextureState& s, double a, double b, double c) {
  // At least one triple is summed, so the division below cannot be by zero. Each term lies in
  // 0..3, and so does the mean.
  const int32_t n = std::clamp(s.components, 1, kWaveFrequencies);
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const WaveFrequency& f = s.freq[size_t(i)];
    sum += std::fabs(std::cos(a * double(f.fx)) + std::cos(b * double(f.fy)) +
                     std::cos(c * double(f.fz)));
  }
  return sum / double(n);
}

// The third coordinate is 0, so its cosine is 1 whatever fz holds. In cosine mode the origin
// therefore gives a mean of 3, then 3 * 236 = 708, and index 196.
int32_t WaveSample(const WaveTextureState& s, int32_t x, int32_t y) {
  if (s.mode == 1) {
    const double v = LatticeNoise(s.basis, double(x) / double(std::max(s.DX, 1)),
                                  double(y) / double(std::max(s.DY, 1)), 0.0);
    return LowByteIndex(v * kNoiseGain * double(kWaveColours));
  }
  const double v = CosineSum(s, double(x) / double(std::max(s.DX2, 1)),
                             double(y) / double(std::max(s.DY2, 1)), 0.0);
  return LowByteIndex(v * double(kWaveColours));
}

void FillWaveTables(WaveTextureState& s, int32_t k) {
  constexpr double kBasisStep = 0.003067959;  // one turn over the table
  for (int32_t i = 0; i < kWaveBasisSize; ++i) {
    double v;
    switch (k) {
      case 0:
        v = std::sin(i * kBasisStep);
        break;
      case 1: {
        const double t = std::sin(i * kBasisStep);
        v = t * t;
        break;
      }
      case 2:
        v = double(i) / 2048.0;
        break;
      case 3:
        v = (i % 2 == 0) ? Unit() * 0.2 + 1.0 : Unit() * 0.2;
        break;
      case 4:
        v = double(i % 20) * 0.05;
        break;
      default:
        // Entry 0 also takes no random draw, so the first draw lands in entry 1.
        if (i == 0) continue;
        v = Unit() + 0.2;
        break;
    }
    s.basis[size_t(i)] = float(v * kBasisScale);
  }
  for (int32_t i = 0; i < kWaveFrequencies; ++i) {
    WaveFrequency& f = s.freq[size_t(i)];
    double v = 0.0;
    switch (k) {
      case 0:
        v = std::sin(i / 50.0);
        break;
      case 1: {
        const double t = std::sin(i / 50.0);
        v = t * t;
        break;
      }
      case 2:
        f = {float(0.157 * i), float(0.314 * i), float(0.628 * i)};
        continue;
      case 3:
        // The factor cycles through -1, 0 and 1 while i grows: i = 2 gives 0.006, i = 3 gives
        // -0.009 and i = 4 gives 0.
        v = double(i % 3 - 1) * 0.003 * i;
        break;
      case 4:
        v = double(i % 6 - 1) * 0.003 * i;
        break;
      default:
        // These draws follow those for the basis table, three per triple; reordering them changes
        // which number lands where.
        f.fx = float(Unit() * 0.1);
        f.fy = float(Unit() * 0.1);
        f.fz = float(Unit() * 0.1);
        continue;
    }
    f = {float(v), float(v), float(v)};
  }
}

const std::array<WaveTextureFn, kWaveFunctions> WaveTexture = {
    F0, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13,
};

WaveTextureFn WaveTextureFor(int32_t index) {
  if (index < 0 || index >= kWaveFunctions) return WaveTexture[0];
  return WaveTexture[size_t(index)];
}

void DiffuseRun(uint8_t* values, int32_t count, int32_t stride, int32_t d) {
  if (d <= 0 || !values) return;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t& v = values[ptrdiff_t(i) * stride];
    const int32_t n = int32_t(v) + engine::Rand() % d;
    // The cap also lowers values that start above 235, as F5 can produce, even when the draw adds
    // 0.
    v = uint8_t(n < kWaveColours ? n : kWaveColours - 1);
  }
}

}  // namespace morva::draw
