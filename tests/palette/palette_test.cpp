/*
 * Checks the palette animation stage by stage: control defaults and random draws, the effect flags
 * set at a restart, the brightness ChannelEntry computes, cycling, cross-fades and the colours
 * that reach the device. A restart picks a channel's wave, stride and offset and fills its
 * entries; PaletteStep then starts a fade for due channels, moves the patterns on and sends the
 * scaled result. Tests of single stages write the record's fields and call one function. Tests of
 * whole frames begin with a restart and pass their own times, so nothing waits on a real clock.
 */
#include "palette/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/controls.h"
#include "engine/rand.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/surface.h"

namespace morva::palette {
namespace {

using engine::Rand;
using engine::SeedRand;

class PaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears frame state that lives outside the record, so a test does not inherit it from the one
    // before.
    ResetPaletteFrameState();
    surface = gfx::Surface::Create(4, 4);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
    // record without checking it again.
    ASSERT_TRUE(surface);
    dc = std::make_unique<gfx::Dc>(surface.get(), &device);
    record = CreatePaletteRecord(dc.get(), &device, 1234);
    ASSERT_TRUE(record);
  }

  PaletteRecord& r() { return *record; }
  int32_t& Value(int control, int c) { return r().Value[Slot(control, c)]; }
  int32_t& Source(int control, int c) { return r().Source[Slot(control, c)]; }
  // A wave whose entry i gives base brightness i (for i < 256).
  void RampWave(int c) {
    // An entry's brightness is the wave's magnitude shifted right by 6, so a step of 64 in the
    // wave is one level of brightness.
    for (int i = 0; i < kWaveSize; ++i) r().Waves[c][size_t(i)] = (i % 256) * 64;
    r().Stride[c] = 1;
    r().Offset[c] = 0;
    Value(kDensity, c) = 1;
    // ChannelEntry takes the stride from the density control, so the density must be 1 and its
    // source set, or the stride of 1 would not last.
    Source(kDensity, c) = engine::kSourceSet;
  }
  // With the same value everywhere, the result no longer depends on counter, stride or offset,
  // which leaves only the modulation under test.
  void ConstantWave(int c, int32_t v) {
    r().Waves[c].fill(v);
    r().Stride[c] = 1;
    r().Offset[c] = 0;
  }
  // Palette entries and device entries are numbered differently, so the index has to be converted
  // before reading the device.
  gfx::Rgb DeviceEntry(int n) const { return device.Entry(gfx::DeviceIndexOfEntry(n)); }

  // The order matters at the end: members are destroyed from the last to the first, so the record
  // goes before the dc it points to, and the dc before the surface and the device.
  gfx::DevicePalette device;
  std::unique_ptr<gfx::Surface> surface;
  std::unique_ptr<gfx::Dc> dc;
  std::unique_ptr<PaletteRecord> record;
};

TEST_F(PaletteTest, DefaultsFollowTheControlTableForEveryChannel) {
  struct Row {
    const char* name;
    const char* label;
    PaletteControlDefaults d;
  };
  const Row rows[kPaletteControls] = {
      {"Scale", "Brightness", {0, 100, 100, 0, 0, 100, 7, 1}},
      {"Density", "Color Frequency", {1, 80, 6, 1, 1, 12, 7, 1}},
      {"FadeFactor", "Fade Frequency", {1, 300, 14, 0, 1, 200, 7, 1}},
      {"RampDecay", "Ramp Frequency", {1, 300, 14, 0, 1, 200, 7, 1}},
      {"Seconds", "Duration", {0, 300, 16, 0, 10, 30, 7, 0}},
      {"CycleRate", "Cycle Rate", {10, 200, 30, 0, 10, 60, 7, 0}},
      {"Event", "Event Rate", {0, 3000, 1000, 0, 10, 600, 7, 0}},
      {"Direction", "Direction", {-50, 50, 1, 0, -3, 3, 7, 1}},
      {"MorphRate", "Morph Rate", {1, 64, 9, 1, 6, 16, 7, 1}},
      {"Intensity", "Intensity", {0, 200, 100, 0, 0, 100, 7, 1}},
  };
  // Makes the state dirty before the defaults are applied: Custom has to be cleared by them, while
  // the chosen Effect has to survive.
  r().Effect[1] = kEffectCoarse;
  r().Custom[2] = 1;
  PaletteDefaults(r());
  for (int k = 0; k < kPaletteControls; ++k) {
    const Row& row = rows[k];
    EXPECT_STREQ(PaletteControlName(k), row.name);
    EXPECT_STREQ(PaletteControlLabel(k), row.label);
    // Limits are stored once per control and indexed by k, while values, sources and ranges exist
    // per channel and are indexed by Slot(k, c).
    EXPECT_EQ(r().Min[k], row.d.min) << row.name;
    EXPECT_EQ(r().Max[k], row.d.max) << row.name;
    EXPECT_EQ(r().DynamicAllowed[k], row.d.dynamicAllowed) << row.name;
    for (int c = 0; c < kChannels; ++c) {
      const int s = Slot(k, c);
      EXPECT_EQ(r().Value[s], row.d.value) << row.name << c;
      EXPECT_EQ(r().DefaultValue[s], row.d.value);
      EXPECT_EQ(r().Source[s], row.d.source) << row.name << c;
      EXPECT_EQ(r().DefaultSource[s], row.d.source);
      EXPECT_EQ(r().RangeLo[s], row.d.rangeLo);
      EXPECT_EQ(r().RangeHi[s], row.d.rangeHi);
      EXPECT_EQ(r().DefaultRangeLo[s], row.d.rangeLo);
      EXPECT_EQ(r().DefaultRangeHi[s], row.d.rangeHi);
      EXPECT_EQ(r().Sense[s], 7);
      EXPECT_EQ(r().Phase[s], 0.5f);
    }
  }
  for (int c = 0; c < kChannels; ++c) {
    EXPECT_EQ(r().EventPeriod[c], 15000);
    EXPECT_EQ(r().EventTime[c], 0u);
    EXPECT_EQ(r().Custom[c], 0);
  }
  EXPECT_EQ(r().Effect[1], kEffectCoarse);
  // Valid controls are 0 to 9; a number past the end gives null, not a name.
  EXPECT_EQ(PaletteControlName(10), nullptr);
  EXPECT_STREQ(ChannelName(kBlue), "Blue");
  EXPECT_STREQ(EffectName(kEffectCustom), "Custom");
  EXPECT_EQ(EffectName(7), nullptr);
}

TEST_F(PaletteTest, CreationSelectsRealisesAndSeedsTheCustomWalk) {
  EXPECT_EQ(dc->SelectedPalette(), r().Entries.get());
  EXPECT_EQ(r().Entries->Count(), kEntries);
  EXPECT_EQ(r().Animate, 1);
  EXPECT_EQ(r().Dc, dc.get());

  // Repeats the draws made at creation from the same seed. Their order is part of the result:
  // three starting components first, then three step sizes.
  SeedRand(1234);
  int32_t component[3], step[3];
  for (int32_t& v : component) v = Rand() & 255;
  for (int32_t& v : step) v = Rand() % 10;
  for (int k = 0; k < 3; ++k) {
    // Entry 0 already has one step applied. A step that would pass 255 is not taken: 250 with step
    // 9 stays at 250.
    const int32_t next = component[k] + step[k];
    EXPECT_EQ(r().CustomColours[0][k], next <= 255 ? next : component[k]) << k;
  }
  for (int i = 0; i < kEntries; ++i) {
    EXPECT_EQ(r().CustomColours[i][3], 1);
    if (i == 0) continue;
    for (int k = 0; k < 3; ++k) {
      // Steps are drawn as Rand() % 10, so neighbouring entries differ by at most 9.
      EXPECT_LE(std::abs(r().CustomColours[i][k] - r().CustomColours[i - 1][k]), 9);
    }
  }

  // A record can be made without a dc or device, and its custom colours depend on the seed alone.
  auto again = CreatePaletteRecord(nullptr, nullptr, 1234);
  ASSERT_TRUE(again);
  EXPECT_EQ(std::memcmp(again->CustomColours, r().CustomColours, sizeof r().CustomColours), 0);

  // Gives up the fixture's record, so r() must not be used after this. Freeing also deselects the
  // palette from the dc.
  FreePaletteRecord(std::move(record));
  EXPECT_EQ(dc->SelectedPalette(), nullptr);
}

TEST_F(PaletteTest, RandomControlsDrawInTheirWorkingRange) {
  for (int k = 0; k < kPaletteControls; ++k) Source(k, kGreen) = engine::kSourceSet;
  Source(kDirection, kGreen) = engine::kSourceRandom;
  // The range is given upside down, and the draw must still cover both ends inclusively. With
  // seven possible values, 400 draws leave practically no chance of missing one.
  r().RangeLo[Slot(kDirection, kGreen)] = 3;
  r().RangeHi[Slot(kDirection, kGreen)] = -3;
  Source(kScale, kGreen) = engine::kSourceRandom;
  r().RangeLo[Slot(kScale, kGreen)] = 5;
  // A range of one value must give that value on every draw.
  r().RangeHi[Slot(kScale, kGreen)] = 5;
  Value(kSeconds, kGreen) = 77;
  std::set<int32_t> seen;
  for (int i = 0; i < 400; ++i) {
    RandomizePaletteControls(r(), kGreen);
    seen.insert(Value(kDirection, kGreen));
    ASSERT_EQ(Value(kScale, kGreen), 5);
  }
  EXPECT_EQ(seen, (std::set<int32_t>{-3, -2, -1, 0, 1, 2, 3}));
  EXPECT_EQ(Value(kSeconds, kGreen), 77);  // Set stays
}

TEST_F(PaletteTest, EvaluationTouchesOnlyMovingSources) {
  Source(kIntensity, kBlue) = engine::kSourceOscillate;
  // Both starting values lie outside their control's limits, so any write shows: the oscillating
  // Intensity must be replaced and Scale must keep its -2.
  Value(kIntensity, kBlue) = -1;
  Value(kScale, kBlue) = -2;
  EvaluatePaletteControls(r(), kBlue);
  // Oscillation from the middle of 0..100 first moves down.
  EXPECT_GE(Value(kIntensity, kBlue), 0);
  EXPECT_LT(Value(kIntensity, kBlue), 50);
  EXPECT_EQ(Value(kScale, kBlue), -2);
}

TEST_F(PaletteTest, EachEffectSetsItsFlagsAtRestart) {
  struct Case {
    int32_t effect;
    int ramp, fade, blackout, custom;
    int spikes;  // -1: random
  };
  const Case cases[] = {
      {kEffectRamp, 1, 0, 0, 0, -1},     {kEffectFade, 0, 1, 0, 0, -1},
      {kEffectSmooth, 0, 0, 0, 0, 0},    {kEffectCoarse, 0, 0, 0, 0, 1},
      {kEffectBlackout, 0, 0, 1, 0, -1}, {kEffectCustom, 0, 0, 0, 1, -1},
  };
  for (const Case& c : cases) {
    // Custom stays on across restarts, so the defaults are needed here to keep one case from
    // leaking into the next.
    PaletteDefaults(r());
    // The flags start switched on, so a restart has to clear those that its effect does not use.
    r().Ramp[0] = r().Fade[0] = r().Blackout[0] = 1;
    r().Effect[0] = c.effect;
    int spikes = 0;
    for (int i = 0; i < 200; ++i) {
      StartChannelEffect(r(), 0);
      ASSERT_EQ(r().Ramp[0], c.ramp) << c.effect;
      ASSERT_EQ(r().Fade[0], c.fade) << c.effect;
      ASSERT_EQ(r().Blackout[0], c.blackout) << c.effect;
      ASSERT_EQ(r().Custom[0], c.custom) << c.effect;
      if (c.spikes >= 0) {
        ASSERT_EQ(r().Spikes[0], c.spikes) << c.effect;
      }
      spikes += r().Spikes[0];
    }
    if (c.spikes < 0) {
      // A fair choice gives 100 of 200 with a standard deviation of about 7, so these bounds lie
      // more than four deviations away.
      EXPECT_GT(spikes, 70) << c.effect;
      EXPECT_LT(spikes, 130) << c.effect;
    }
  }
}

TEST_F(PaletteTest, RandomEffectRampsOneInSixAndFadesOnlyWithoutRamp) {
  r().Effect[2] = kEffectRandom;
  int ramps = 0, fades = 0;
  const int n = 3600;
  for (int i = 0; i < n; ++i) {
    StartChannelEffect(r(), 2);
    // A channel never ramps and fades together, since the fade is drawn only when the ramp was
    // not.
    ASSERT_FALSE(r().Ramp[2] && r().Fade[2]);
    ramps += r().Ramp[2];
    fades += r().Fade[2];
  }
  EXPECT_NEAR(ramps, n / 6, 90);
  // One sixth of the five sixths without a ramp: 3600 * 5 / 36 is 500. The standard deviation is
  // about 21, so 90 leaves wide room.
  EXPECT_NEAR(fades, n * 5 / 36, 90);
}

TEST_F(PaletteTest, CustomStaysOnUntilDefaults) {
  r().Effect[1] = kEffectCustom;
  StartChannelEffect(r(), 1);
  r().Effect[1] = kEffectSmooth;
  StartChannelEffect(r(), 1);
  EXPECT_EQ(r().Custom[1], 1);
  PaletteDefaults(r());
  EXPECT_EQ(r().Custom[1], 0);
}

TEST_F(PaletteTest, EntryReadsTheWaveAtStrideAndOffsetScaledByIntensity) {
  // Signs alternate from sample to sample, so the test fails unless the magnitude is used. Each
  // position holds 8 times its index.
  for (int i = 0; i < kWaveSize; ++i) r().Waves[0][size_t(i)] = (i % 2 ? -1 : 1) * i * 8;
  r().Stride[0] = 3;
  r().Offset[0] = 5;
  Source(kDensity, 0) = engine::kSourceSet;
  Value(kDensity, 0) = 3;
  r().Counter[0] = 0;
  for (int i = 0; i < kEntries; ++i) ChannelEntry(r(), 0, i);
  for (int i = 0; i < kEntries; ++i) {
    // Entry i reads the wave at stride * i + offset, wrapped to its size. Entry 1 reads position
    // 8, where 64 >> 6 gives brightness 1.
    const int pos = (3 * i + 5) % kWaveSize;
    ASSERT_EQ(r().Current[0][i], std::min(pos * 8 >> 6, 255)) << i;
  }
  EXPECT_EQ(r().Counter[0], kEntries);

  struct Case {
    int32_t wave, intensity;
    int expected;
  };
  // Intensity is a percentage applied after the shift, and the result is capped: 12800 >> 6 is
  // 200, which at 200 percent would be 400 and becomes 255. At 50 percent, 255 is rounded down to
  // 127.
  const Case cases[] = {{16383, 100, 255}, {16383, 50, 127}, {-6400, 100, 100},
                        {-6400, 200, 200}, {12800, 200, 255}, {6400, 0, 0}};
  for (const Case& c : cases) {
    ConstantWave(0, c.wave);
    Value(kIntensity, 0) = c.intensity;
    ChannelEntry(r(), 0, 7);
    EXPECT_EQ(r().Current[0][7], c.expected) << c.wave << " at " << c.intensity;
  }
}

TEST_F(PaletteTest, DensityFollowsItsOscillationPerEntry) {
  Source(kDensity, 1) = engine::kSourceOscillate;
  std::set<int32_t> strides;
  for (int i = 0; i < 200; ++i) {
    ChannelEntry(r(), 1, i);
    strides.insert(r().Stride[1]);
    // Density is evaluated anew for each entry, so the stride changes within a single fill of the
    // palette.
    ASSERT_EQ(r().Stride[1], Value(kDensity, 1));
  }
  EXPECT_GT(strides.size(), 5u);
}

TEST_F(PaletteTest, BlackoutGivesZeroAndHoldsTheCounter) {
  ConstantWave(2, 16383);
  r().Blackout[2] = 1;
  r().Counter[2] = 17;
  ChannelEntry(r(), 2, 3);
  EXPECT_EQ(r().Current[2][3], 0);
  // A blacked-out entry does not use up a wave position, unlike the other paths, which advance the
  // counter by one per entry.
  EXPECT_EQ(r().Counter[2], 17);
}

TEST_F(PaletteTest, FadeModulatesBySineMagnitude) {
  ConstantWave(0, 16383);
  r().Fade[0] = 1;
  Value(kFadeFactor, 0) = 1;
  struct Case {
    int32_t counter;
    int expected;
  };
  // With a fade factor of 1 the counter indexes the sine directly. 511 is near its peak and 1535
  // near its trough, and both give 254 because only the magnitude counts; 2047 is close to a zero
  // crossing and gives 0.
  const Case cases[] = {{511, 255 * 16382 / 16383}, {2047, 0}, {1535, 254}, {1967, 255 * 3980 / 16383}};
  for (const Case& c : cases) {
    r().Counter[0] = c.counter;
    ChannelEntry(r(), 0, 0);
    EXPECT_EQ(r().Current[0][0], c.expected) << c.counter;
  }
}

TEST_F(PaletteTest, RampLightsOnlyTheFallingPositiveHalfOfTheSine) {
  ConstantWave(1, 16383);
  r().Ramp[1] = 1;
  Value(kRampDecay, 1) = 8;
  r().Counter[1] = 0;
  for (int i = 0; i < kEntries; ++i) ChannelEntry(r(), 1, i);
  for (int i = 0; i < kEntries; ++i) {
    const bool lit = r().Current[1][i] != 0;
    // With a decay of 8, entry i reads the sine at 8 * i. Entry 64 reaches the peak at 512 and
    // entry 128 the zero at 1024, so only 65 to 127 lie on the falling positive part.
    if (i <= 64 || i >= 128) {
      EXPECT_FALSE(lit) << i;
    } else {
      EXPECT_TRUE(lit) << i;
      EXPECT_EQ(r().Current[1][i], 255 * engine::SineTable[size_t(8 * i)] / 16383) << i;
    }
  }
}

TEST_F(PaletteTest, CustomChannelReadsCustomColoursByCounter) {
  for (int i = 0; i < kEntries; ++i) r().CustomColours[i][kGreen] = uint8_t(i);
  r().Custom[kGreen] = 1;
  Value(kIntensity, kGreen) = 100;
  r().Counter[kGreen] = 230;
  for (int i = 0; i < 10; ++i) ChannelEntry(r(), kGreen, i);
  // The counter, not the entry number, picks the custom colour, and it wraps after the last of the
  // 236 entries: 235 is followed by 0.
  const uint8_t expected[10] = {230, 231, 232, 233, 234, 235, 0, 1, 2, 3};
  EXPECT_EQ(std::memcmp(r().Current[kGreen], expected, 10), 0);
}

TEST_F(PaletteTest, RestartFillsTheChannelAndSchedulesTheNext) {
  Value(kSeconds, 1) = 21;
  RestartChannel(r(), 1, 5000);
  // Seconds are turned into milliseconds and added to the given time: 21 s from 5000 is due at
  // 26000.
  EXPECT_EQ(r().EventPeriod[1], 21000);
  EXPECT_EQ(r().EventTime[1], 26000u);
  EXPECT_EQ(r().Counter[1], kEntries);
  EXPECT_GE(r().Offset[1], 0);
  EXPECT_LT(r().Offset[1], kEntries);
  EXPECT_EQ(r().Stride[1], Value(kDensity, 1));
  EXPECT_GE(Value(kDensity, 1), 1);
  EXPECT_LE(Value(kDensity, 1), 12);
  EXPECT_GE(Value(kMorphRate, 1), 6);
  EXPECT_LE(Value(kMorphRate, 1), 16);
  const bool sine = std::equal(r().Waves[1].begin(), r().Waves[1].end(), engine::SineTable.begin());
  WaveTable triangle;
  StandardTriangle(triangle);
  // Spikes alter the wave, so only a wave without them can be compared with the plain sine and
  // triangle.
  if (!r().Spikes[1]) {
    EXPECT_TRUE(sine || r().Waves[1] == triangle);
  }

  // Same seed, same pattern.
  uint8_t first[kEntries];
  std::memcpy(first, r().Current[1], kEntries);
  SeedRand(55);
  RestartChannel(r(), 1, 0);
  std::memcpy(first, r().Current[1], kEntries);
  SeedRand(55);
  RestartChannel(r(), 1, 0);
  EXPECT_EQ(std::memcmp(first, r().Current[1], kEntries), 0);
}

TEST_F(PaletteTest, CyclingMovesAwayAndGeneratesAtTheFarEnd) {
  for (int32_t d : {3, -3, 1, -1, 50, -50}) {
    RampWave(0);
    r().Blackout[0] = r().Fade[0] = r().Ramp[0] = r().Custom[0] = 0;
    Value(kIntensity, 0) = 100;
    Source(kIntensity, 0) = engine::kSourceSet;
    uint8_t before[kEntries];
    // The old pattern differs from the values 100 and up that the ramp wave generates in order, so
    // an entry shifted by the wrong amount is caught.
    for (int i = 0; i < kEntries; ++i) before[i] = r().Current[0][i] = uint8_t(i ^ 0x55);
    r().Counter[0] = 100;
    Value(kDirection, 0) = d;
    CycleChannel(r(), 0);
    const int n = std::abs(d);
    for (int i = 0; i < kEntries; ++i) {
      int expected;
      if (d > 0) {
        // Entries move towards 0 and the new ones fill the top: for direction 3, entries 233 to
        // 235 get 100, 101 and 102.
        expected = i < kEntries - n ? before[i + n] : 100 + (i - (kEntries - n));
      } else {
        // Entries move up and the new ones come in at 0, the newest outermost: for direction -3,
        // entry 2 gets 100 and entry 0 gets 102.
        expected = i >= n ? before[i - n] : 100 + (n - 1 - i);
      }
      ASSERT_EQ(r().Current[0][i], expected) << "direction " << d << " entry " << i;
    }
    EXPECT_EQ(r().Counter[0], 100 + n);
  }
}

TEST_F(PaletteTest, DirectionZeroLeavesThePatternStill) {
  RestartAllChannels(r(), 0);
  for (int c = 0; c < kChannels; ++c) {
    Value(kDirection, c) = 0;
    // A running fade would change the entries even with no movement, so it is switched off.
    r().Morphing[c] = 0;
  }
  uint8_t before[kChannels][kEntries];
  std::memcpy(before, r().Current, sizeof before);
  PaletteStep(r(), 100);
  EXPECT_EQ(std::memcmp(before, r().Current, sizeof before), 0);
}

TEST_F(PaletteTest, DueChannelsCrossFadeFromOldToNewPattern) {
  RestartAllChannels(r(), 0);
  for (int c = 0; c < kChannels; ++c) {
    // The fade's step size would otherwise be drawn at random at the restart, and the frame count
    // below needs exactly 9.
    Source(kMorphRate, c) = engine::kSourceSet;
    Value(kMorphRate, c) = 9;
  }
  uint8_t old[kChannels][kEntries];
  std::memcpy(old, r().Current, sizeof old);
  const uint32_t due = r().EventTime[0];
  // Keeps the other two channels from coming due, to show that each channel follows its own
  // schedule.
  r().EventTime[1] = r().EventTime[2] = due + 100000;

  PaletteStep(r(), due);
  EXPECT_EQ(r().Morphing[0], 1);
  EXPECT_EQ(r().Morphing[1], 0);
  EXPECT_EQ(std::memcmp(r().Old[0], old[0], kEntries), 0);
  EXPECT_EQ(r().MorphStep[0], 9);
  // The position is advanced after the mix is shown: this frame used position 0, the next one uses
  // 9.
  EXPECT_EQ(r().MorphPos[0], 9);
  // Weights add up to 255 but the sum is divided by 256, so even position 0 shows the old pattern
  // slightly dimmed: 200 becomes 199.
  for (int i = 0; i < kEntries; ++i) ASSERT_EQ(r().Current[0][i], old[0][i] * 255 / 256);

  PaletteStep(r(), due + 30);
  for (int i = 0; i < kEntries; ++i) {
    ASSERT_EQ(r().Current[0][i], (r().Old[0][i] * 246 + r().New[0][i] * 9) / 256);
  }
  // Positions 0, 9, ..., 252 are shown; 261 ends the fade.
  int frames = 2;
  while (r().Morphing[0]) {
    PaletteStep(r(), due + 30u * uint32_t(frames));
    ++frames;
    ASSERT_LT(frames, 100);
  }
  // From 0 to 252 in steps of 9 there are 28 steps, so 29 positions are shown, the two frames
  // above included.
  EXPECT_EQ(frames, 29);
  for (int i = 0; i < kEntries; ++i) {
    // The fade ends without a frame of the pure new pattern: its last mix still holds 3 parts of
    // the old one.
    ASSERT_EQ(r().Current[0][i], (r().Old[0][i] * 3 + r().New[0][i] * 252) / 256);
  }
}

// The next cross-fade falls after the 32-bit tick wrap: it waits for its
// time there as anywhere else.
TEST_F(PaletteTest, CrossFadeWaitsForItsTimeAcrossTheTickWrap) {
  const uint32_t nearWrap = 0xFFFFFFFFu - 1000u;
  for (int c = 0; c < kChannels; ++c) {
    RestartChannel(r(), c, nearWrap);
    r().Morphing[c] = 0;
  }
  const uint32_t due = r().EventTime[0];
  r().EventTime[1] = r().EventTime[2] = due;
  // Makes sure the schedule did wrap; otherwise the loop below would pass without testing the
  // case.
  ASSERT_LT(due, nearWrap) << "the next time lies past the wrap";
  // Just before the wrap, now is numerically far larger than due. A plain now >= due would start
  // the fade there, so the comparison has to work on the wrapped difference.
  for (uint32_t now : {nearWrap + 1u, nearWrap + 999u, due - 1u}) {
    PaletteStep(r(), now);
    for (int c = 0; c < kChannels; ++c) ASSERT_EQ(r().Morphing[c], 0) << now << " channel " << c;
  }
  PaletteStep(r(), due);
  for (int c = 0; c < kChannels; ++c) EXPECT_EQ(r().Morphing[c], 1) << c;
}

TEST_F(PaletteTest, SecondsZeroRestartsAtEveryFrameOnceTheFadeEnds) {
  for (int c = 0; c < kChannels; ++c) {
    Value(kSeconds, c) = 0;
    Source(kMorphRate, c) = engine::kSourceSet;
    Value(kMorphRate, c) = 64;
  }
  RestartAllChannels(r(), 0);
  std::vector<int> restartFrames;
  for (int frame = 0; frame < 12; ++frame) {
    const int before = r().Morphing[0];
    PaletteStep(r(), uint32_t(frame));
    // A restart shows position 0 and leaves the position at 64 in the same frame. Requiring that
    // no fade was running before separates it from a frame in the middle of one.
    if (!before && r().MorphStep[0] == 64 && r().MorphPos[0] == 64) restartFrames.push_back(frame);
    EXPECT_EQ(r().EventTime[0] <= uint32_t(frame), true);
  }
  // Positions 0, 64, 128, 192 are shown, the fifth frame restarts again.
  EXPECT_EQ(restartFrames, (std::vector<int>{0, 4, 8}));
}

TEST_F(PaletteTest, StepSendsScaledEntriesToTheDevice) {
  RestartAllChannels(r(), 0);
  for (int c = 0; c < kChannels; ++c) Value(kDirection, c) = 0;
  // Puts the next restart far ahead and, with the fades off below, leaves the scale as the only
  // thing between Current and the device.
  r().EventTime[0] = r().EventTime[1] = r().EventTime[2] = 1000000;
  for (int c = 0; c < kChannels; ++c) r().Morphing[c] = 0;
  Value(kScale, kRed) = 50;
  Value(kScale, kGreen) = 100;
  Value(kScale, kBlue) = 0;
  const uint32_t version = device.Version();
  PaletteStep(r(), 10);
  EXPECT_GT(device.Version(), version);
  for (int i = 0; i < kEntries; ++i) {
    const gfx::Rgb e = DeviceEntry(i);
    ASSERT_EQ(e.r, r().Current[kRed][i] / 2) << i;
    ASSERT_EQ(e.g, r().Current[kGreen][i]) << i;
    ASSERT_EQ(e.b, 0) << i;
    ASSERT_EQ(r().Entries->Entry(i), e);
  }
  // Scale above 100 keeps only the low eight bits.
  Value(kScale, kGreen) = 200;
  PaletteStep(r(), 20);
  // A stored 200 doubled is 400, and its low eight bits are 144.
  for (int i = 0; i < kEntries; ++i) ASSERT_EQ(DeviceEntry(i).g, uint8_t(r().Current[kGreen][i] * 2));
}

TEST_F(PaletteTest, RedAndGreenBlackedOutGivePureBlueShades) {
  // Effects are only read when a channel restarts, so they must be written before the restart
  // below.
  r().Effect[kRed] = r().Effect[kGreen] = kEffectBlackout;
  r().Effect[kBlue] = kEffectSmooth;
  RestartAllChannels(r(), 0);
  for (int frame = 0; frame < 40; ++frame) PaletteStep(r(), uint32_t(frame * 30));
  bool anyBlue = false;
  for (int i = 0; i < kEntries; ++i) {
    ASSERT_EQ(DeviceEntry(i).r, 0);
    ASSERT_EQ(DeviceEntry(i).g, 0);
    anyBlue |= DeviceEntry(i).b != 0;
  }
  EXPECT_TRUE(anyBlue);
}

TEST_F(PaletteTest, DirectionMinusThreeBringsNewEntriesInAtZeroToTwo) {
  RestartAllChannels(r(), 0);
  for (int c = 0; c < kChannels; ++c) {
    Value(kDirection, c) = -3;
    r().Morphing[c] = 0;
  }
  r().EventTime[0] = r().EventTime[1] = r().EventTime[2] = 1000000;
  uint8_t before[kEntries];
  std::memcpy(before, r().Current[kBlue], kEntries);
  PaletteStep(r(), 30);
  // Each old entry moves up by three places, so entry 3 now holds what entry 0 held.
  EXPECT_EQ(std::memcmp(r().Current[kBlue] + 3, before, kEntries - 3), 0);
}

TEST_F(PaletteTest, WithoutAPaletteDeviceSendingStops237FramesAfterARestart) {
  auto plain = CreatePaletteRecord(nullptr, nullptr, 9);
  ASSERT_TRUE(plain);
  RestartAllChannels(*plain, 0);
  plain->EventTime[0] = plain->EventTime[1] = plain->EventTime[2] = 1000000;
  int sent = 0;
  for (int frame = 0; frame < 400; ++frame) {
    // Animate is read before the step, so the frame that switches it off is still counted as sent.
    if (plain->Animate) ++sent;
    PaletteStep(*plain, uint32_t(frame));
  }
  EXPECT_EQ(sent, 238);  // 237 counted frames, and the one that notices still sends
  EXPECT_EQ(plain->Animate, 0);

  // A restart sends again.
  RestartNow(*plain, 500);
  PaletteStep(*plain, 500);
  EXPECT_EQ(plain->Animate, 1);

  // With a device it never stops.
  RestartAllChannels(r(), 0);
  for (int frame = 0; frame < 300; ++frame) PaletteStep(r(), uint32_t(frame));
  EXPECT_EQ(r().Animate, 1);
}

TEST_F(PaletteTest, EventRateDecidesHowOftenDirectionOrPositionJumps) {
  RestartAllChannels(r(), 0);
  Value(kEvent, kRed) = 0;
  Value(kEvent, kGreen) = kEventNever;
  Value(kEvent, kBlue) = 4;
  int redEvents = 0, blueEvents = 0;
  for (int frame = 0; frame < 60; ++frame) {
    // The counts are read before the call, because an event resets its count to 0 within it.
    const int32_t red = r().EventCount[kRed];
    const int32_t blue = r().EventCount[kBlue];
    PaletteEvents(r());
    if (red > 0) {
      ++redEvents;
      ASSERT_EQ(r().EventCount[kRed], 0);
    }
    if (blue > 4) ++blueEvents;
    ASSERT_EQ(r().EventCount[kGreen], 0);
  }
  // An event fires once the count exceeds the rate. At rate 0 the count goes 0, 1 and then fires,
  // so every second frame; at rate 4 it must reach 5, which makes every sixth call an event.
  EXPECT_EQ(redEvents, 30);   // every second frame
  EXPECT_EQ(blueEvents, 10);  // every sixth
}

TEST_F(PaletteTest, AnEventEitherReversesOrJumpsTheCounter) {
  RestartAllChannels(r(), 0);
  Value(kEvent, 0) = 0;
  r().EventCount[0] = 1;
  int reversed = 0, jumped = 0;
  for (int i = 0; i < 200; ++i) {
    // A count of 1 exceeds the rate of 0, so every call in this loop produces an event.
    r().EventCount[0] = 1;
    // A jump lands within the wave, from 0 up, so -1 left in place proves that none happened.
    r().Counter[0] = -1;
    const int32_t d = Value(kDirection, 0);
    PaletteEvents(r());
    const bool rev = Value(kDirection, 0) == -d;
    const bool jump = r().Counter[0] != -1;
    // Exactly one of the two must happen: neither both nor nothing.
    ASSERT_NE(rev, jump);
    if (jump) {
      ASSERT_LT(r().Counter[0], kWaveSize);
    }
    reversed += rev;
    jumped += jump;
  }
  EXPECT_GT(reversed, 60);
  EXPECT_GT(jumped, 60);
}

TEST_F(PaletteTest, HotKeyWritesActAtTheNextFrame) {
  RestartAllChannels(r(), 1000);
  RestartSoon(r(), 2000);
  // RestartSoon makes all channels due half a second after the given time.
  for (uint32_t t : r().EventTime) EXPECT_EQ(t, 2500u);
  SetAllEffects(r(), kEffectCustom);
  for (int32_t e : r().Effect) EXPECT_EQ(e, kEffectCustom);
  Value(kDirection, 0) = 2;
  Value(kDirection, 1) = -1;
  Value(kDirection, 2) = 0;
  ReverseDirections(r());
  EXPECT_EQ(Value(kDirection, 0), -2);
  EXPECT_EQ(Value(kDirection, 1), 1);
  EXPECT_EQ(Value(kDirection, 2), 0);
  RestartNow(r(), 3000);
  PaletteStep(r(), 3000);
  for (int c = 0; c < kChannels; ++c) {
    EXPECT_EQ(r().Morphing[c], 1);
    // Writing the effect alone changes no flag; Custom is switched on by the restart that this
    // step performs.
    EXPECT_EQ(r().Custom[c], 1);
  }
}

TEST_F(PaletteTest, OutlandishValuesNeverIndexOutside) {
  RestartAllChannels(r(), 0);
  for (int c = 0; c < kChannels; ++c) {
    // Far more than the 236 entries in either direction, so the shift has to be limited before any
    // entry is moved.
    Value(kDirection, c) = c == 0 ? 100000 : -100000;
    Value(kDensity, c) = -2000000000;
    Value(kFadeFactor, c) = -7;
    r().Stride[c] = -2000000000;
    // The largest 32-bit value: one more entry would overflow a plain increment, and a negative
    // stride would give a negative position without further reduction.
    r().Counter[c] = 2147483647;
    r().Morphing[c] = 0;
  }
  // With one special path per channel, the fade, the ramp and the custom lookup each meet the
  // extreme values, the last with a negative counter.
  r().Fade[1] = 1;
  r().Ramp[2] = 1;
  r().Custom[0] = 1;
  r().Counter[0] = -5;
  r().EventTime[0] = r().EventTime[1] = r().EventTime[2] = 1000000;
  for (int frame = 0; frame < 5; ++frame) PaletteStep(r(), uint32_t(frame));
  // In milliseconds this is 2 * 10^12, more than 32 bits can hold.
  Value(kSeconds, 0) = 2000000000;
  Value(kMorphRate, 0) = 2147483647;
  Source(kMorphRate, 0) = engine::kSourceSet;
  RestartNow(r(), 1);
  PaletteStep(r(), 1);
  PaletteStep(r(), 2);
  // A morph step this large has to end the fade within two frames instead of wrapping into a
  // negative position.
  EXPECT_EQ(r().Morphing[0], 0);
}

}  // namespace
}  // namespace morva::palette
