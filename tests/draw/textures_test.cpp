#include "draw/textures.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <vector>

#include "draw/warp.h"

namespace morva::draw {
namespace {

// An 8 x 6 surface with hand-made profiles (one negative entry each, as the
// signed types have), a wave table T[i] = (37 i mod 5000) - 1000 and two
// waves with periods that are easy to divide by.
class TextureTest : public ::testing::Test {
 protected:
  TextureTest() {
    for (int32_t i = 0; i < 2048; ++i) wave[size_t(i)] = (i * 37) % 5000 - 1000;
    t.cols = cols.data();
    t.rows = rows.data();
    t.wave = wave.data();
    t.X = 7;
    t.Y = 5;
    t.fx.fill(3.0f);
    t.fy.fill(3.0f);
    t.fx[0] = 1.0f;
    t.fx[1] = 0.5f;
    t.fy[0] = 0.25f;
    t.fy[1] = 2.0f;
    t.K = 2;
    t.s = 6;
    t.band = 650;
    t.D = 3;
    t.Af = 1.5f;
    t.Bf = 2.25f;
    t.warp.maxX = t.X;
    t.warp.maxY = t.Y;
    t.warp.cols = cols.data();
    t.warp.rows = rows.data();
  }

  uint8_t F(int32_t type, int32_t x, int32_t y) { return PatternTextureFor(type)(t, x, y); }

  std::array<int32_t, 8> cols{100, 2000, 3000, -4000, 5000, 6000, 7000, 8000};
  std::array<int32_t, 6> rows{10, 20000, 640, 1280, -2560, 5120};
  std::array<int32_t, 2048> wave{};
  TextureState t;
};

constexpr int32_t kPoints[][2] = {{0, 0}, {1, 0}, {3, 2}, {6, 5}, {7, 4}, {3, 4}, {2, 1}, {5, 3}};

// Worked out from the formulas by hand and by an independent script. For
// example type 0 at (6, 5): (5120 + 7000) >> 6 = 189; type 2 at (1, 0):
// ((2010 >> 6) AND 31) + ((1 XOR 0) / 3) = 31.
TEST_F(TextureTest, EveryTypeAtSamplePixelsWithoutWarp) {
  const std::array<std::array<int, 8>, 21> expected = {{
      {1, 31, 183, 189, 85, 133, 123, 113},   // 0
      {1, 109, 88, 109, 85, 14, 170, 66},     // 1
      {1, 31, 11, 29, 22, 29, 7, 17},         // 2
      {1, 31, 52, 189, 85, 102, 123, 113},    // 3
      {1, 109, 98, 109, 85, 14, 170, 66},     // 4
      {1, 31, 20, 29, 22, 10, 7, 17},         // 5
      {31, 30, 26, 19, 19, 23, 28, 23},       // 6
      {125, 111, 42, 31, 78, 14, 6, 103},     // 7
      {31, 47, 69, 31, 78, 129, 88, 14},      // 8
      {1, 189, 98, 111, 197, 38, 170, 113},   // 9
      {205, 31, 52, 189, 85, 102, 123, 56},   // 10
      {1, 29, 32, 29, 16, 6, 37, 48},         // 11
      {14, 44, 54, 204, 95, 108, 128, 121},   // 12
      {103, 110, 75, 110, 199, 10, 206, 85},  // 13
      {1, 31, 41, 62, 6, 69, 170, 21},        // 14
      {205, 109, 98, 109, 85, 14, 170, 56},   // 15
      {15, 15, 12, 8, 8, 10, 13, 12},         // 16
      {0, 31, 183, 189, 85, 133, 123, 1},     // 17
      {174, 15, 26, 94, 42, 51, 179, 113},    // 18
      {211, 37, 56, 201, 93, 114, 128, 59},   // 19
      {15, 15, 12, 8, 8, 10, 13, 10},         // 20
  }};
  for (int32_t type = 0; type < kPatternFunctions; ++type) {
    for (size_t i = 0; i < std::size(kPoints); ++i) {
      t.s = 6;  // type 18 changes it
      EXPECT_EQ(F(type, kPoints[i][0], kPoints[i][1]), expected[size_t(type)][i])
          << "type " << type << " at (" << kPoints[i][0] << ", " << kPoints[i][1] << ")";
    }
  }
}

TEST_F(TextureTest, TypeZeroAtTheOriginIsTheShiftedSumModuloTheColours) {
  rows[0] = 30000;
  cols[0] = 5000;
  EXPECT_EQ(F(0, 0, 0), (35000 >> 6) % 236);  // 546 -> 74
  t.s = 7;
  EXPECT_EQ(F(0, 0, 0), (35000 >> 7) % 236);
}

TEST_F(TextureTest, TypeEighteenKeepsTheShiftItLastChose) {
  ASSERT_EQ(t.s, 6);
  (void)F(18, 1, 0);
  EXPECT_EQ(t.s, 7);
  // Type 0 now reads with the changed shift: (2010 >> 7) = 15.
  EXPECT_EQ(F(0, 1, 0), 15);
  (void)F(18, 2, 0);
  EXPECT_EQ(t.s, 5);
}

TEST_F(TextureTest, UnresolvedTypesDrawAsTypeZero) {
  EXPECT_EQ(PatternTexture.size(), size_t(kPatternTextureSlots));
  for (const int32_t type : {21, 22, -1, 1000})
    EXPECT_EQ(PatternTextureFor(type), PatternTexture[0]) << type;
  EXPECT_EQ(PatternTexture[21], PatternTexture[0]);
  for (int32_t type = 0; type < kPatternFunctions; ++type)
    EXPECT_EQ(PatternTextureFor(type), PatternTexture[size_t(type)]);
}

// Types whose every term reads the warped pixel give the unwarped function's
// value at the warped coordinates.
TEST_F(TextureTest, ParametricWarpFeedsTheFunctionItsCoordinates) {
  for (int32_t& c : cols) c = std::abs(c);
  for (int32_t& r : rows) r = std::abs(r);
  t.warp.A = 0.7f;
  t.warp.B = -0.4f;
  t.warp.cx = 3;
  t.warp.cy = 2;
  for (const int32_t type : {0, 1, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14}) {
    for (int32_t y = 0; y <= t.Y; ++y)
      for (int32_t x = 0; x <= t.X; ++x) {
        int32_t wx = x, wy = y;
        ParametricWarp(t.warp, wx, wy);
        t.parametric = false;
        const uint8_t direct = F(type, wx, wy);
        t.parametric = true;
        EXPECT_EQ(F(type, x, y), direct) << "type " << type << " at " << x << "," << y;
      }
  }
}

// Type 20 applies turbulence only where the (parametric) pixel is odd.
TEST_F(TextureTest, TypeTwentyRipplesEveryOtherPixel) {
  t.turbulence = true;
  t.kind = 0;
  t.warp.scale = 40.0f;
  int rippled = 0;
  for (int32_t y = 0; y <= t.Y; ++y)
    for (int32_t x = 0; x <= t.X; ++x) {
      int32_t wx = x, wy = y;
      const bool odd = ((x + y) & 1) != 0;
      if (odd) TurbulenceWarp(t.warp, wx, wy, 0);
      t.turbulence = false;
      const uint8_t expected = F(20, wx, wy);
      const uint8_t plain = F(20, x, y);
      t.turbulence = true;
      EXPECT_EQ(F(20, x, y), expected) << x << "," << y;
      rippled += odd && expected != plain;
    }
  EXPECT_GT(rippled, 0);
}

// The parity of the checkerboard types belongs to the unwarped pixel.
TEST_F(TextureTest, CheckerTypesTestParityBeforeTheWarp) {
  t.turbulence = true;
  t.kind = 5;  // a kind that leaves the coordinates alone
  t.parametric = true;
  t.warp.A = 1.0f;
  t.warp.B = 0.0f;
  t.warp.cx = 0;
  t.warp.cy = 0;
  // (1, 0) is odd and so is its image (trunc(0.318 * 7) = 2, 1): |M0| there,
  // R[1] + C[2] = 23000 >> 6 = 359 -> 123.
  EXPECT_EQ(F(10, 1, 0), 123);
  // (1, 2) is odd but its image (0, 2) even: still |M0| at the image,
  // R[2] + C[0] = 740 >> 6 = 11 (|M1| would give 9280 >> 6 = 145).
  EXPECT_EQ(F(10, 1, 2), 11);
}

TEST_F(TextureTest, TallSurfacesBoundTheColumnLookupOfTypeNineteen) {
  // 2 columns, 10 rows: odd pixels read the column profile at row indexes.
  std::array<int32_t, 2> narrow{640, 1280};
  std::array<int32_t, 10> tall{};
  for (size_t i = 0; i < tall.size(); ++i) tall[i] = int32_t(i) * 700;
  t.cols = narrow.data();
  t.rows = tall.data();
  t.X = 1;
  t.Y = 9;
  // (0, 9) is odd: (|C0 + R9| >> 6) + ((|R0 + C1| >> 6) AND 7)
  //                + ((|C[min(9, 1)] + R0| >> 6) AND 7) = 108 + 4 + 4.
  EXPECT_EQ(F(19, 0, 9), 116);
  for (int32_t y = 0; y <= 9; ++y)
    for (int32_t x = 0; x <= 1; ++x) EXPECT_LE(F(19, x, y), 235);
}

// Factors no picture would have (a hand-edited state, zero periods) and
// coordinates far outside the surface still give an index in 0..235.
TEST_F(TextureTest, BadFactorsAndCoordinatesStayInRange) {
  const int32_t coords[] = {0, 3, -1, 1000000, std::numeric_limits<int32_t>::max(),
                            std::numeric_limits<int32_t>::min()};
  const auto sweep = [&] {
    for (int32_t type = 0; type < kPatternTextureSlots; ++type)
      for (const int32_t x : coords)
        for (const int32_t y : coords) {
          const uint8_t v = PatternTexture[size_t(type)](t, x, y);
          EXPECT_LE(v, 235) << "type " << type;
        }
  };
  sweep();
  t.K = 0;
  t.band = 0;
  t.D = 0;
  t.s = 99;
  t.fx.fill(0.0f);
  t.fy.fill(-0.0f);
  sweep();
  t.K = -5;
  t.band = -3;
  t.D = -1;
  t.s = -2;
  t.parametric = true;
  t.turbulence = true;
  t.warp.scale = 0.0f;
  for (int32_t kind = 0; kind < 6; ++kind) {
    t.kind = kind;
    sweep();
  }
}

}  // namespace
}  // namespace morva::draw
