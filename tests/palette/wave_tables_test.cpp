/*
 * Checks the functions that fill wave tables: exact entries for the triangle, sine and smoothing
 * code, and ranges plus generator use for the random shapes. The random tests rely on one shared
 * generator, so they seed it right before the code they measure. Counting draws matters because an
 * extra or missing one would shift every later random number.
 */
#include "palette/wave_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engine/controls.h"
#include "engine/rand.h"

namespace morva::palette {
namespace {

using engine::Rand;
using engine::RandState;
using engine::SeedRand;

// The generator's state after `n` draws from `seed`.
uint32_t StateAfterDraws(uint32_t seed, int n) {
  // Leaves the shared generator reseeded and advanced, so a caller that draws afterwards must seed
  // again.
  SeedRand(seed);
  for (int i = 0; i < n; ++i) (void)Rand();
  return RandState();
}

bool WithinPeak(const WaveTable& t) {
  return std::all_of(t.begin(), t.end(), [](int32_t v) { return std::abs(v) <= kWavePeak; });
}

TEST(StandardTriangle, OnePeriodFoldedAtThePeaksAndTruncatedTowardZero) {
  WaveTable t;
  // Filled with a nonzero value so that an entry the function fails to write shows up.
  t.fill(7);
  StandardTriangle(t);
  struct Case {
    int index;
    int32_t value;
  };
  // The step is 16383 / 512, about 31.998, so entry 100 is 3199.8 cut to 3199. Each peak is held
  // for two entries, which makes a half period 1025 long and leaves the last entry three steps
  // short of zero.
  const Case cases[] = {
      {0, 0},         {1, 31},        {100, 3199},    {512, 16383},   {513, 16383},
      {514, 16351},   {1024, 31},     {1025, 0},      {1026, -31},    {1537, -16383},
      {1538, -16383}, {1539, -16351}, {2047, -95},
  };
  for (const Case& c : cases) EXPECT_EQ(t[size_t(c.index)], c.value) << "entry " << c.index;
  EXPECT_EQ(*std::max_element(t.begin(), t.end()), kWavePeak);
  EXPECT_EQ(*std::min_element(t.begin(), t.end()), -kWavePeak);
}

TEST(TriangleWave, FoldsBackAtBothPeaksWhateverTheStep) {
  WaveTable t;
  TriangleWave(t, 1000.0);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[16], 16000);
  EXPECT_EQ(t[17], 16383);  // clamped, then falling
  EXPECT_EQ(t[18], 15383);
  EXPECT_TRUE(WithinPeak(t));
  TriangleWave(t, -0.5);
  EXPECT_EQ(t[1], 0);  // -0.5 truncates toward zero
  // The running value is -1.5 here. It has to stay fractional between entries; truncating it at
  // each step would keep the whole table at 0.
  EXPECT_EQ(t[3], -1);
}

TEST(CopySine, CopiesTheSineTable) {
  WaveTable t{};
  CopySine(t);
  EXPECT_TRUE(std::equal(t.begin(), t.end(), engine::SineTable.begin()));
  EXPECT_EQ(t[511], 16382);
  EXPECT_EQ(t[2047], 0);
}

TEST(SmoothWave, RunsLeftToRightOnSmoothedNeighboursAndKeepsTheEnds) {
  WaveTable t{};
  t[0] = 999;
  t[2047] = -999;
  t[100] = 300;
  t[200] = -300;
  SmoothWave(t);
  EXPECT_EQ(t[0], 999);
  EXPECT_EQ(t[2047], -999);
  // Each entry becomes the mean of its already smoothed left neighbour, itself and its right
  // neighbour: (999 + 0 + 0) / 3 = 333, then 333 / 3 = 111. Entry 100 is (100 + 300 + 0) / 3 =
  // 133.
  EXPECT_EQ(t[1], 333);
  EXPECT_EQ(t[2], 111);
  EXPECT_EQ(t[99], 100);
  EXPECT_EQ(t[100], 133);
  EXPECT_EQ(t[101], 44);
  EXPECT_EQ(t[102], 14);
  EXPECT_EQ(t[199], -100);
  EXPECT_EQ(t[200], -133);
  EXPECT_EQ(t[201], -44);
  EXPECT_EQ(t[2046], -333);
}

TEST(SpikeWave, DrawsBothCountsThenThreeNumbersPerSpike) {
  for (uint32_t seed : {1u, 77u, 123456u}) {
    SeedRand(seed);
    // Repeats the first draw to learn the spike count, 32 to 116; seeding again lets SpikeWave
    // draw the same number.
    const int spikes = Rand() % 85 + 32;
    SeedRand(seed);
    WaveTable t{};
    SpikeWave(t);
    EXPECT_EQ(RandState(), StateAfterDraws(seed, 2 + 3 * spikes)) << "seed " << seed;
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[2047], 0);
    EXPECT_TRUE(WithinPeak(t));
    EXPECT_TRUE(std::any_of(t.begin(), t.end(), [](int32_t v) { return v != 0; }));
  }
}

TEST(SpikeWave, SameSeedSameTable) {
  WaveTable a{}, b{};
  SeedRand(99);
  SpikeWave(a);
  SeedRand(99);
  SpikeWave(b);
  EXPECT_EQ(a, b);
}

TEST(NoisyWave, DrawsOnePerEntryAfterTheSlopeAndStaysInRange) {
  const uint32_t seed = 4242;
  SeedRand(seed);
  (void)Rand();
  const int32_t r = Rand();
  WaveTable triangle;
  // The second draw sets the slope: 0 gives 35 and 32767 gives 95 per entry.
  TriangleWave(triangle, r / 32767.0 * 60.0 + 35.0);

  SeedRand(seed);
  WaveTable t;
  NoisyWave(t);
  EXPECT_EQ(RandState(), StateAfterDraws(seed, 2 + kWaveSize));
  EXPECT_TRUE(WithinPeak(t));
  // The first entry is never smoothed: 0 plus its noise.
  EXPECT_GE(t[0], 0);
  EXPECT_LT(t[0], 19659);
  EXPECT_NE(t, triangle);
}

}  // namespace
}  // namespace morva::palette
