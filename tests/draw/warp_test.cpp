#include "draw/warp.h"
#include "engine/rand.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace morva::draw {
namespace {

struct XY {
  int32_t x, y;
  friend bool operator==(const XY&, const XY&) = default;
};

XY Parametric(const WarpParams& p, XY in) {
  ParametricWarp(p, in.x, in.y);
  return in;
}
XY Turbulence(const WarpParams& p, XY in, int32_t kind) {
  TurbulenceWarp(p, in.x, in.y, kind);
  return in;
}

std::ostream& operator<<(std::ostream& os, const XY& v) { return os << "(" << v.x << ", " << v.y << ")"; }

TEST(ParametricWarp, DirectionAndDistanceAboutTheCentre) {
  struct Case {
    float a, b;
    XY in, expected;
  };
  // Centre (10, 10), surface 101 x 51.
  const Case cases[] = {
      // The centre itself: distance 0.0001, direction 0.
      {1.0f, 0.0f, {10, 10}, {0, 0}},
      // (3, 4) from the centre: g = 3/5, x = trunc(0.6 * 0.3184713 * 100) = 19, y = 5.
      {1.0f, 0.0f, {13, 14}, {19, 5}},
      // The opposite direction folds onto the same fan.
      {1.0f, 0.0f, {7, 6}, {19, 5}},
      // Perpendicular to the axis: g = 0; distance 60 wraps at 50.
      {1.0f, 0.0f, {10, 70}, {0, 10}},
      // g = 0.5 * 0.8 + 0.5 * 0.6 = 0.7: trunc(22.29) = 22.
      {0.5f, 0.5f, {13, 14}, {22, 5}},
      // Distance truncates: sqrt(2) = 1.41.
      {0.0f, 1.0f, {11, 11}, {22, 1}},
  };
  for (const Case& k : cases) {
    WarpParams p;
    p.A = k.a;
    p.B = k.b;
    p.cx = 10;
    p.cy = 10;
    p.maxX = 100;
    p.maxY = 50;
    EXPECT_EQ(Parametric(p, k.in), k.expected) << k.in;
  }
}

TEST(ParametricWarp, StaysInsideTheSurfaceEvenWhenItIsOnePixel) {
  WarpParams p;
  p.A = 1.01f;
  p.B = -0.99f;
  p.cx = 37;
  p.cy = 5;
  for (const XY size : {XY{100, 50}, XY{0, 7}, XY{9, 0}, XY{0, 0}, XY{1, 1}}) {
    p.maxX = size.x;
    p.maxY = size.y;
    for (int32_t y = -20; y < 80; y += 3)
      for (int32_t x = -30; x < 130; x += 7) {
        const XY r = Parametric(p, {x, y});
        EXPECT_GE(r.x, 0);
        EXPECT_LE(r.x, std::max(size.x - 1, 0));
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.y, std::max(size.y - 1, 0));
      }
  }
}

// scale 2048 makes the sine index the quotient's numerator itself.
// Sine table entries used: [0] 50, [100] 4995, [511] 16382, [1535] -16382,
// [1700] -14327, [2047] 0.
class TurbulenceWarpTest : public ::testing::Test {
 protected:
  TurbulenceWarpTest() {
    p.scale = 2048.0f;
    p.maxX = 9;
    p.maxY = 4;
    p.cols = cols.data();
    p.rows = rows.data();
  }
  std::array<int32_t, 10> cols{};
  std::array<int32_t, 5> rows{};
  WarpParams p;
};

TEST_F(TurbulenceWarpTest, RadialRippleAboutTheSurfaceCentre) {
  p.maxX = 100;  // centre (50, 30)
  p.maxY = 60;
  p.cols = nullptr;
  p.rows = nullptr;
  // S(0) = 50 / 32766: the centre shrinks to nothing.
  EXPECT_EQ(Turbulence(p, {50, 30}, 0), (XY{0, 0}));
  // Distance^2 100: w = 4995 / 32766 = 0.1524; 60 -> 9.15, 30 -> 4.57.
  EXPECT_EQ(Turbulence(p, {60, 30}, 0), (XY{9, 4}));
  // Distance^2 1700: w = -0.4373, the absolute values are kept.
  EXPECT_EQ(Turbulence(p, {90, 40}, 0), (XY{39, 17}));
}

TEST_F(TurbulenceWarpTest, ProfileAndCrossedRipples) {
  rows[2] = 400;
  cols[7] = 111;  // sum 511: w = 16382 / 32766, just under a half
  EXPECT_EQ(Turbulence(p, {7, 2}, 1), (XY{3, 0}));
  rows[2] = 511;
  cols[7] = 512;  // two near-halves: w just under 1
  EXPECT_EQ(Turbulence(p, {7, 2}, 2), (XY{6, 1}));
  // A negative sum masks to its two's-complement low bits: -513 -> 1535.
  rows[3] = -513;
  cols[5] = 0;
  EXPECT_EQ(Turbulence(p, {5, 3}, 1), (XY{2, 1}));
  // -1 -> 2047, whose entry is 0.
  rows[3] = -1;
  EXPECT_EQ(Turbulence(p, {5, 3}, 1), (XY{0, 0}));
}

TEST_F(TurbulenceWarpTest, DoubleRippleReadsTheProfilesAgainAtTheFirstResult) {
  rows[4] = 500;
  cols[9] = 11;  // 511: (9, 4) -> (4, 1)
  rows[1] = 1000;
  cols[4] = 700;  // 1700 at (4, 1): w = -0.4373 -> (1, 0)
  EXPECT_EQ(Turbulence(p, {9, 4}, 1), (XY{4, 1}));
  EXPECT_EQ(Turbulence(p, {9, 4}, 4), (XY{1, 0}));
}

TEST_F(TurbulenceWarpTest, RadialStretchWrapsByTheRemainder) {
  p.maxX = 100;
  p.maxY = 60;
  p.scale = 10.0f;
  // Distance^2 25: f = 2.5; 53 -> 132 mod 100, 34 -> 85 mod 60.
  EXPECT_EQ(Turbulence(p, {53, 34}, 3), (XY{32, 25}));
  EXPECT_EQ(Turbulence(p, {60, 30}, 3), (XY{0, 0}));
}

TEST_F(TurbulenceWarpTest, OtherKindsLeaveTheCoordinatesAlone) {
  cols.fill(300);
  rows.fill(-77);
  for (const int32_t kind : {5, 6, -1, 1000, std::numeric_limits<int32_t>::min()})
    EXPECT_EQ(Turbulence(p, {7, 3}, kind), (XY{7, 3})) << kind;
}

// Kinds 0, 1, 2 and 4 only shrink; kind 3 stays inside by the remainder.
// Zero and tiny scales (Turbulence 100 with a strength of 1) must not fault.
TEST_F(TurbulenceWarpTest, ResultsStayInsideTheProfilesForAnyScale) {
  for (size_t i = 0; i < cols.size(); ++i) cols[i] = int32_t(i * 977) - 4000;
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = 16383 - int32_t(i * 5003);
  for (const float scale : {2048.0f, 0.0f, 1e-30f, -3.0f, 1e30f, 30000.0f}) {
    p.scale = scale;
    for (int32_t kind = 0; kind < kTurbulenceKinds; ++kind)
      for (int32_t y = 0; y <= p.maxY; ++y)
        for (int32_t x = 0; x <= p.maxX; ++x) {
          const XY r = Turbulence(p, {x, y}, kind);
          EXPECT_GE(r.x, 0);
          EXPECT_GE(r.y, 0);
          if (kind == 3) {
            EXPECT_LT(r.x, p.maxX);
            EXPECT_LT(r.y, p.maxY);
          } else {
            EXPECT_LE(r.x, x) << "kind " << kind << " scale " << scale;
            EXPECT_LE(r.y, y) << "kind " << kind << " scale " << scale;
          }
        }
  }
}

TEST_F(TurbulenceWarpTest, CoordinatesOutsideTheProfilesReadTheirEnds) {
  cols.fill(0);
  rows.fill(0);
  cols[9] = 511;
  // Far past the right end reads cols[9]: w just under a half.
  EXPECT_EQ(Turbulence(p, {1000000, 0}, 1), (XY{499969, 0}));
  // Before the start reads cols[0] and rows[0]: S(0) + S(0) shrinks to 0.
  EXPECT_EQ(Turbulence(p, {-7, -3}, 2), (XY{0, 0}));
}

TEST(TruncSaturate, TowardZeroAndBoundedSoAbsFits) {
  EXPECT_EQ(TruncSaturate(2.9), 2);
  EXPECT_EQ(TruncSaturate(-2.9), -2);
  EXPECT_EQ(TruncSaturate(1e300), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(TruncSaturate(-1e300), -std::numeric_limits<int32_t>::max());
  EXPECT_EQ(TruncSaturate(std::nan("")), 0);
  EXPECT_EQ(TruncSaturate(-std::numeric_limits<double>::infinity()),
            -std::numeric_limits<int32_t>::max());
}

TEST(WrapIndex, NonNegativeAndNoDivisionByZero) {
  EXPECT_EQ(WrapIndex(7, 5), 2);
  EXPECT_EQ(WrapIndex(-98, 5), 2);
  EXPECT_EQ(WrapIndex(-5, 5), 0);
  EXPECT_EQ(WrapIndex(12345, 0), 0);
  EXPECT_EQ(WrapIndex(12345, -4), 0);
}

}  // namespace
}  // namespace morva::draw

namespace morva::draw {
namespace {

double Half() { return 0.5; }

TEST(ChooseTurbulenceTest, StrengthDecidesOnKindAndScale) {
  engine::SeedRand(7);
  const uint32_t before = engine::RandState();
  TurbulenceChoice c = ChooseTurbulence(0.0, 2, Half);
  EXPECT_FALSE(c.on);
  EXPECT_EQ(c.kind, 2);
  EXPECT_FLOAT_EQ(c.scale, 50000.0f);
  EXPECT_EQ(engine::RandState(), before);  // nothing drawn for a fixed kind below full strength
  c = ChooseTurbulence(0.75, 1, Half);
  EXPECT_TRUE(c.on);
  EXPECT_FLOAT_EQ(c.scale, 7500.0f);
  // Full strength: one draw for on/off, a fresh strength, one draw for a bad kind.
  engine::SeedRand(7);
  const int32_t third = engine::Rand() % 3;
  const int32_t kind = engine::Rand() % kTurbulenceKinds;
  engine::SeedRand(7);
  c = ChooseTurbulence(1.0, 99, Half);
  EXPECT_EQ(c.on, third == 0);
  EXPECT_EQ(c.kind, kind);
  const double scales[] = {1100000.125, 30000, 50000, 1100000, 30000};
  EXPECT_FLOAT_EQ(c.scale, float(0.5 * scales[kind]));
}

}  // namespace
}  // namespace morva::draw
