#include "draw/wave_display_textures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "draw/warp.h"
#include "engine/controls.h"
#include "engine/rand.h"

namespace morva::draw {
namespace {

// A 40 x 30 area with cosine-sum textures; tests pick the tables.
class WaveTextureTest : public ::testing::Test {
 protected:
  WaveTextureTest() {
    s.W1 = 39;
    s.H1 = 29;
    s.warp.maxX = s.W1;
    s.warp.maxY = s.H1;
    s.warp.cols = engine::SineTable.data();
    s.warp.rows = engine::SineTable.data();
    s.warp.A = 0.6f;
    s.warp.B = -0.3f;
    s.warp.cx = 11;
    s.warp.cy = 7;
    s.warp.scale = 30000.0f;
    s.K1 = 1.0f;
    s.K2 = 1.0f;
    s.D = 1;
    s.bandWidth = 1;
  }
  // Every frequency 0: each triple sums to 3, so T is 3 x 236 = 708, whose
  // low byte is 196.
  void ConstantTexture() {
    s.mode = 0;
    s.components = 1;
    s.freq[0] = {0.0f, 0.0f, 0.0f};
  }
  // A texture that changes along both axes.
  void VaryingTexture() {
    engine::SeedRand(77);
    FillWaveTables(s, 7);
    s.components = 4;
    s.mode = 0;
    s.DX2 = 2;
    s.DY2 = 3;
  }
  int F(int index, int32_t x, int32_t y) { return WaveTextureFor(index)(s, x, y); }

  WaveTextureState s;
};

TEST_F(WaveTextureTest, LatticeNoiseWorkedValuesAndConstantBasis) {
  std::array<float, kWaveBasisSize> basis{};
  for (int i = 0; i < kWaveBasisSize; ++i) basis[size_t(i)] = float(i);
  // At the origin the weights are 1/2, 1/2, 0 on every axis and the hashed
  // offsets are 0 and 106 (a), 162 (b), 208 (c): an eighth of the eight sums.
  EXPECT_DOUBLE_EQ(LatticeNoise(basis, 0.0, 0.0, 0.0),
                   (0 + 208 + 162 + 370 + 106 + 314 + 268 + 476) / 8.0);
  // Negative coordinates are folded.
  EXPECT_DOUBLE_EQ(LatticeNoise(basis, -2.25, 1.5, 0.0), LatticeNoise(basis, 2.25, -1.5, 0.0));

  // The weights sum to one, so a flat basis comes back unchanged anywhere.
  basis.fill(0.75f);
  for (const double a : {0.0, 0.3, 7.99, 1234.5})
    for (const double b : {0.0, 0.5, 91.25}) EXPECT_NEAR(LatticeNoise(basis, a, b, 0.0), 0.75, 1e-12);
  // Coordinates beyond any lattice (and NaN) give 0, not a fault.
  EXPECT_EQ(LatticeNoise(basis, std::numeric_limits<double>::infinity(), 0.0, 0.0), 0.0);
  EXPECT_EQ(LatticeNoise(basis, std::nan(""), 0.0, 0.0), 0.0);
}

TEST_F(WaveTextureTest, SamplerTakesTheLowByteModulo236) {
  ConstantTexture();
  EXPECT_EQ(WaveSample(s, 5, 9), 196);
  // Two triples at half-turn frequencies: |cos(pi) + 1 + 1| = 1 at a = 1,
  // 236 -> 236 mod 236 = 0.
  s.components = 2;
  s.DX2 = 1;
  s.freq[0] = {float(M_PI), 0.0f, 0.0f};
  s.freq[1] = {float(M_PI), 0.0f, 0.0f};
  EXPECT_EQ(WaveSample(s, 1, 0), 0);

  // Lattice noise over a flat basis b: b x 5.7e9 x 236.
  s.mode = 1;
  s.basis.fill(float(1e-10));
  EXPECT_EQ(WaveSample(s, 3, 4), int(uint8_t(int64_t(1e-10f * 5.7e9 * 236.0))) % 236);
}

TEST_F(WaveTextureTest, MirroringFunctionsWithoutWarps) {
  VaryingTexture();
  for (int32_t y = 0; y <= s.H1; y += 3)
    for (int32_t x = 0; x <= s.W1; x += 2) {
      const int t = WaveSample(s, x, y);
      EXPECT_EQ(F(0, x, y), t);
      EXPECT_EQ(F(1, x, y), WaveSample(s, s.W1 - x, s.H1 - y));
      EXPECT_EQ(F(2, x, y), WaveSample(s, s.W1 - x, y));
      EXPECT_EQ(F(3, x, y), WaveSample(s, x, s.H1 - y));
      EXPECT_EQ(F(6, x, y), WaveSample(s, x + t, y + t));
      EXPECT_EQ(F(9, x, y), x % 236);
      EXPECT_EQ(F(10, x, y), y % 236);
      EXPECT_EQ(F(11, x, y), (x + y) % 236);
    }
}

TEST_F(WaveTextureTest, WarpsBendTheSampledPointExceptForFunctionThree) {
  VaryingTexture();
  s.parametric = true;
  s.turbulence = true;
  s.kind = 1;
  for (int32_t y = 0; y <= s.H1; y += 4)
    for (int32_t x = 0; x <= s.W1; x += 3) {
      int32_t wx = x, wy = y;
      ParametricWarp(s.warp, wx, wy);
      TurbulenceWarp(s.warp, wx, wy, 1);
      EXPECT_EQ(F(0, x, y), WaveSample(s, wx, wy));
      EXPECT_EQ(F(3, x, y), WaveSample(s, x, s.H1 - y));
      EXPECT_EQ(F(11, x, y), (wx + wy) % 236);
      // Function 12 applies the parametric warp once more.
      int32_t px = wx, py = wy;
      ParametricWarp(s.warp, px, py);
      EXPECT_EQ(F(12, x, y), (px + py) % 236);
    }
  // With the parametric switch off, function 12 still bends once.
  s.parametric = false;
  s.turbulence = false;
  int32_t px = 20, py = 3;
  ParametricWarp(s.warp, px, py);
  EXPECT_EQ(F(12, 20, 3), (px + py) % 236);
}

TEST_F(WaveTextureTest, BandOfTheFirstSampleChoosesTheBranch) {
  ConstantTexture();  // T = 196 everywhere
  const int32_t x = 30, y = 8;
  struct Case {
    int32_t bandWidth;
    int expected13;
  } cases[] = {
      {1, 196},               // 196 & 3 = 0: the sample
      {196, x % 236},         // 1
      {98, y % 236},          // 2
      {65, (x + y) % 236},    // 3
      {1000, 196},            // 0 again
  };
  for (const Case& c : cases) {
    s.bandWidth = c.bandWidth;
    SCOPED_TRACE(c.bandWidth);
    EXPECT_EQ(F(13, x, y), c.expected13);
    // 4 and 7 only mirror, and a flat texture mirrors to itself.
    EXPECT_EQ(F(4, x, y), 196);
    EXPECT_EQ(F(7, x, y), 196);
  }
  // Function 8's third branch is function 5 at (W1 - x, y).
  s.bandWidth = 65;
  EXPECT_EQ(F(8, x, y), F(5, s.W1 - x, y));
  s.bandWidth = 98;  // function 4 at (x, H1 - y)
  EXPECT_EQ(F(8, x, y), 196);
}

TEST_F(WaveTextureTest, StripesCanLeaveThePaletteRange) {
  ConstantTexture();  // c & 31 = 4
  struct Case {
    int32_t x, y, D;
    int expected;
  } cases[] = {
      {100, 0, 1, 4 + 100},
      {235, 0, 1, 4 + 235},          // 239: past the palette
      {200, 55, 1, (4 + 255) & 255},  // 200 ^ 55 = 255, wraps to 3
      {200, 55, 5, 4 + 255 / 5},
      {236 + 7, 236 + 9, 1, 4 + (7 ^ 9)},  // both stripes wrap at 236
  };
  for (const Case& c : cases) {
    s.D = c.D;
    EXPECT_EQ(F(5, c.x, c.y), c.expected) << c.x << "," << c.y;
  }
  // A zero divisor is never used.
  s.D = 0;
  EXPECT_EQ(F(5, 100, 0), 104);
}

TEST_F(WaveTextureTest, DiffuseRaisesAndCapsAt235) {
  engine::SeedRand(5);
  uint8_t v[] = {10, 239, 250, 235, 0};
  DiffuseRun(v, 5, 1, 1);  // rand mod 1 adds nothing: only the cap shows
  EXPECT_EQ(v[0], 10);
  EXPECT_EQ(v[1], 235);
  EXPECT_EQ(v[2], 235);
  EXPECT_EQ(v[3], 235);
  EXPECT_EQ(v[4], 0);
  uint8_t col[12] = {};
  for (int i = 0; i < 3; ++i) col[i * 4] = 100;
  DiffuseRun(col, 3, 4, 10);
  for (int i = 0; i < 12; ++i) {
    if (i % 4 == 0) {
      EXPECT_GE(col[i], 100);
      EXPECT_LT(col[i], 110);
    } else {
      EXPECT_EQ(col[i], 0) << "between the strided values";
    }
  }
  uint8_t same[] = {7, 8};
  DiffuseRun(same, 2, 1, 0);
  EXPECT_EQ(same[0], 7);
  EXPECT_EQ(same[1], 8);
}

TEST_F(WaveTextureTest, FillersByChoice) {
  FillWaveTables(s, 0);
  EXPECT_NEAR(s.basis[512], 1.0 * 4.6566145e-10, 1e-15);  // sin of a quarter turn
  EXPECT_NEAR(s.freq[25].fx, std::sin(0.5), 1e-6);
  FillWaveTables(s, 2);
  EXPECT_NEAR(s.basis[1024], 0.5 * 4.6566145e-10, 1e-16);
  EXPECT_NEAR(s.freq[10].fx, 1.57, 1e-5);
  EXPECT_NEAR(s.freq[10].fy, 3.14, 1e-5);
  EXPECT_NEAR(s.freq[10].fz, 6.28, 1e-5);
  FillWaveTables(s, 4);
  EXPECT_NEAR(s.basis[39], 0.95 * 4.6566145e-10, 1e-16);
  EXPECT_NEAR(s.freq[8].fx, (8 % 6 - 1) * 0.003 * 8, 1e-7);
  // The random pair keeps entry 0 and draws the rest in 0.2 .. 1.2.
  s.basis[0] = 42.0f;
  engine::SeedRand(9);
  FillWaveTables(s, 13);
  EXPECT_EQ(s.basis[0], 42.0f);
  for (int i = 1; i < kWaveBasisSize; ++i) {
    EXPECT_GE(s.basis[size_t(i)], float(0.2 * 4.6566145e-10) * 0.999f);
    EXPECT_LE(s.basis[size_t(i)], float(1.2 * 4.6566145e-10) * 1.001f);
  }
  for (const WaveFrequency& f : s.freq) {
    EXPECT_GE(f.fx, 0.0f);
    EXPECT_LE(f.fz, 0.1f);
  }
}

TEST_F(WaveTextureTest, HostileStateNeverFaults) {
  VaryingTexture();
  s.parametric = true;
  s.turbulence = true;
  s.components = 1000;
  s.DX2 = 0;
  s.DY2 = -4;
  s.bandWidth = 0;
  for (int kind = 0; kind < 7; ++kind) {
    s.kind = kind;
    for (int f = -1; f <= kWaveFunctions; ++f)
      for (const int32_t v : {INT32_MIN, -1, 0, 5, 100000, INT32_MAX}) {
        const int r = WaveTextureFor(f)(s, v, v / 2);
        EXPECT_GE(r, 0);
        EXPECT_LE(r, 255);
      }
  }
  s.mode = 1;
  s.DX = 0;
  for (const int32_t v : {INT32_MIN, 0, INT32_MAX}) EXPECT_LT(WaveSample(s, v, v), 236);
}

}  // namespace
}  // namespace morva::draw
