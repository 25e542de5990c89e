/*
 * Exercises the control slots of a ModuleRecord: defining them, drawing random values, clamping,
 * and turning a source (oscillation, a sound level or band) into a number between the two range
 * ends. The tests write player flags and levels into a SharedBlock with link::Store, then read the
 * outcome through SoundLevel, EvaluateSource or the slot helpers. Between calls, state lives in
 * two places: a phase per slot, and global gain peaks and floors that also depend on earlier
 * samples. The block pointer, ForcedExtreme and ActiveModules are global too, so the fixture
 * resets them around its tests, and the order of calls within a test matters.
 */
#include "engine/controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "engine/rand.h"
#include "block/shared_block.h"

namespace morva::engine {
namespace {

class ControlsTest : public ::testing::Test {
 protected:
  // The record and block are plain memory to these tests, so both are cleared bytewise. The gain
  // state has to be reset as well, because a peak left by an earlier test would change the scaling
  // of the first level here.
  void SetUp() override {
    std::memset(static_cast<void*>(&rec_), 0, sizeof(rec_));
    std::memset(static_cast<void*>(&block_), 0, sizeof(block_));
    ResetGainState();
    ForcedExtreme = 0;
    SetSharedBlock(&block_);
  }
  // block_ dies with the fixture, so the global pointer must be dropped first or it would dangle.
  // ActiveModules is cleared because the duration test switches modules on.
  void TearDown() override {
    SetSharedBlock(nullptr);
    ForcedExtreme = 0;
    for (auto& a : ActiveModules) a = 0;
  }
  // IsSourceLive wants both flags for a sound source. EvaluateSource and EvaluateControls do not
  // look at them, so tests that call those directly get sound values even without this.
  void PlayerOn() {
    link::Store(block_.PlayerRunning, 1);
    link::Store(block_.ModuleSoundAllowed, 1);
  }
  // Fixed scale 1: the levels are used as they are.
  void FixedScale() {
    // With AutoGain 0 a level is divided by its scale and no peak or floor takes part, which makes
    // the expected numbers independent of earlier samples.
    link::Store(block_.AutoGain, 0);
    link::Store(block_.LevelScale, 1.0f);
    link::Store(block_.BandScale, 1.0f);
  }
  void SetLevels(float left, float right) {
    link::Store(block_.LeftLevel, left);
    link::Store(block_.RightLevel, right);
  }
  // Min and Max are set wide, at -1000 and 1000, so that clamping does not disturb the range under
  // test. The slot number doubles as registry index, and the value starts at 0. A failed ASSERT
  // leaves just this helper, not the calling test.
  void Define(int slot, int32_t lo, int32_t hi, int32_t source, int32_t sense = 10) {
    ASSERT_EQ(DefineControl(&rec_, slot, slot, "C", -1000, 1000, lo, hi, 0, source, sense, 1), 1);
  }

  ModuleRecord rec_;
  link::SharedBlock block_;
};

// --- definitions ---

TEST_F(ControlsTest, DefineStoresEveryFieldAndEmptiesPath) {
  // The path is filled beforehand so that finding it empty afterwards proves that DefineControl
  // cleared it.
  std::strcpy(rec_.Path, "/pictures");
  // The arguments after the slot are registry index 17, the name, Min 1, Max 50, range 3 to 40,
  // value 99, source 2, sense 7 and the dynamic flag. Value, source, range and sense are each
  // stored twice, as current setting and as default.
  EXPECT_EQ(DefineControl(&rec_, 4, 17, "Trail Length", 1, 50, 3, 40, 99, 2, 7, 1), 1);
  EXPECT_STREQ(rec_.ControlName[4], "Trail Length");
  EXPECT_EQ(rec_.Path[0], '\0');
  EXPECT_EQ(rec_.Defined[4], 1);
  EXPECT_EQ(rec_.RegistryIndex[4], 17);
  EXPECT_EQ(rec_.Value[4], 99);  // outside Min..Max is kept until clamping
  EXPECT_EQ(rec_.DefaultValue[4], 99);
  EXPECT_EQ(rec_.Source[4], 2);
  EXPECT_EQ(rec_.DefaultSource[4], 2);
  EXPECT_EQ(rec_.RangeLo[4], 3);
  EXPECT_EQ(rec_.DefaultRangeLo[4], 3);
  EXPECT_EQ(rec_.RangeHi[4], 40);
  EXPECT_EQ(rec_.DefaultRangeHi[4], 40);
  EXPECT_EQ(rec_.Min[4], 1);
  EXPECT_EQ(rec_.Max[4], 50);
  EXPECT_EQ(rec_.Sense[4], 7);
  EXPECT_EQ(rec_.DefaultSense[4], 7);
  // Phase 0.5 is the middle of the range, where an oscillation begins.
  EXPECT_EQ(rec_.Phase[4], 0.5f);
  EXPECT_EQ(rec_.DynamicAllowed[4], 1);
  EXPECT_EQ(rec_.Defined[3], 0);
  EXPECT_EQ(rec_.Defined[5], 0);
}

TEST_F(ControlsTest, DefineCutsLongNamesAndIgnoresBadSlots) {
  // Of the 40 characters 31 are kept, followed by the terminating zero.
  const std::string longName(40, 'n');
  ASSERT_EQ(DefineControl(&rec_, 0, 0, longName.c_str(), 0, 1, 0, 1, 0, 0, 1, 0), 1);
  EXPECT_EQ(std::string(rec_.ControlName[0]), std::string(31, 'n'));

  // The snapshot shows that a refused call writes nothing at all, neither to the slot nor to
  // neighbouring memory in the record.
  const ModuleRecord before = rec_;
  EXPECT_EQ(DefineControl(&rec_, 30, 0, "X", 0, 1, 0, 1, 0, 0, 1, 0), 0);
  EXPECT_EQ(DefineControl(&rec_, -1, 0, "X", 0, 1, 0, 1, 0, 0, 1, 0), 0);
  EXPECT_EQ(DefineControl(nullptr, 1, 0, "X", 0, 1, 0, 1, 0, 0, 1, 0), 0);
  EXPECT_EQ(std::memcmp(&before, &rec_, sizeof(rec_)), 0);
}

TEST_F(ControlsTest, PluginDefinitionsRefuseStrengthAndOutOfRangeSlots) {
  std::strcpy(rec_.Path, "keep");
  const ModuleRecord before = rec_;
  // Slot 9 is where DefineStrengthControl puts Strength, so a plug-in may not take it; the other
  // three lie outside the slots. The path set above must survive too, although a successful
  // definition empties it.
  for (int32_t slot : {9, 30, 31, -1}) {
    EXPECT_EQ(DefinePluginControl(&rec_, slot, "X", 0, 9, 0, 9, 1, 0, 5, 1), 0) << slot;
  }
  EXPECT_EQ(std::memcmp(&before, &rec_, sizeof(rec_)), 0);

  EXPECT_EQ(DefinePluginControl(&rec_, 29, "Speed", 0, 9, 0, 9, 1, 0, 5, 1), 1);
  // A plug-in passes no registry index, so the slot number is used for it.
  EXPECT_EQ(rec_.RegistryIndex[29], 29);
  EXPECT_STREQ(rec_.ControlName[29], "Speed");
}

TEST_F(ControlsTest, StrengthIsTheSameInEveryModule) {
  ASSERT_EQ(DefineStrengthControl(&rec_), 1);
  EXPECT_STREQ(rec_.ControlName[9], "Strength");
  EXPECT_EQ(rec_.RegistryIndex[9], 9);
  EXPECT_EQ(rec_.Min[9], -10);
  EXPECT_EQ(rec_.Max[9], 10);
  EXPECT_EQ(rec_.RangeLo[9], -10);
  EXPECT_EQ(rec_.RangeHi[9], 10);
  EXPECT_EQ(rec_.Value[9], 1);
  EXPECT_EQ(rec_.Source[9], kSourceSet);
  EXPECT_EQ(rec_.Sense[9], 10);
  EXPECT_EQ(rec_.DynamicAllowed[9], 0);
  // Defining the slot a second time is allowed and overwrites it. The optional argument ends up in
  // DynamicAllowed and is 0 when left out.
  ASSERT_EQ(DefineStrengthControl(&rec_, 1), 1);
  EXPECT_EQ(rec_.DynamicAllowed[9], 1);
}

// The source number is a direct index into the names; a number on either side of the list gives
// null instead of reading past it.
TEST(ControlSourceTest, NamesFollowTheSourceList) {
  EXPECT_STREQ(SourceName(0), "Set");
  EXPECT_STREQ(SourceName(2), "Oscillate");
  EXPECT_STREQ(SourceName(5), "Right");
  EXPECT_STREQ(SourceName(6), "150Hz");
  EXPECT_STREQ(SourceName(12), "2KHz");
  EXPECT_STREQ(SourceName(21), "18KHz");
  EXPECT_EQ(SourceName(22), nullptr);
  EXPECT_EQ(SourceName(-1), nullptr);
}

// --- sine table ---

TEST(SineTableTest, QuotedEntries) {
  // Entry i holds the sine of step i + 1, not step i. Entry 511 is therefore step 512 of 2048, a
  // quarter turn, with the full amplitude 16382, and entry 0 is already 50 rather than 0.
  EXPECT_EQ(SineTable[511], 16382);
  EXPECT_EQ(SineTable[2047], 0);
  EXPECT_EQ(SineTable[1967], -3980);
  EXPECT_EQ(SineTable[0], 50);
  EXPECT_EQ(SineTable[1023], 0);
  EXPECT_EQ(SineTable[1535], -16382);
}

TEST(SineTableTest, MatchesTheLibrarySineEverywhere) {
  // The step is narrowed to float before it is widened again, which shifts the angles slightly. A
  // step kept in double could round some entry to a neighbouring integer.
  const double step = static_cast<float>(2.0 * std::numbers::pi / 2048.0);
  for (int i = 0; i < kSineTableSize; ++i) {
    ASSERT_EQ(SineTable[i], static_cast<int32_t>(std::lround(16382.0 * std::sin((i + 1) * step))))
        << i;
  }
}

// --- randomisation, evaluation, clamping ---

TEST_F(ControlsTest, RandomizeDrawsInSlotOrderFromTheSharedGenerator) {
  // Each random slot takes the low end of its interval plus the draw modulo the interval's size.
  // Slot 0 gets 41 % 10 = 1, slot 2 gets 18467 % 10 = 7 and slot 3 gets -5 + 6334 % 10 = -1. The
  // Set slot must not consume a draw, or slot 2 would receive 6334 and become 4.
  Define(0, 0, 9, kSourceRandom);
  Define(1, 0, 9, kSourceSet);
  Define(2, 9, 0, kSourceRandom);  // reversed ends give the same interval
  Define(3, -5, 4, kSourceRandom);
  rec_.Value[1] = 123;
  SeedRand(1);  // draws 41, 18467, 6334
  RandomizeControls(&rec_);
  EXPECT_EQ(rec_.Value[0], 1);
  EXPECT_EQ(rec_.Value[1], 123);
  EXPECT_EQ(rec_.Value[2], 7);
  EXPECT_EQ(rec_.Value[3], -5 + 4);
}

TEST_F(ControlsTest, RandomizeStaysInsideTheRange) {
  // Slot 0 has a single possible value, so a size computed without the extra 1 would divide by
  // zero. Slot 2 spans 2^32 values, which does not fit in 32 bits.
  Define(0, 5, 5, kSourceRandom);
  Define(1, 3, -3, kSourceRandom);
  Define(2, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
         kSourceRandom);
  SeedRand(5);
  std::set<int32_t> seen;
  for (int i = 0; i < 500; ++i) {
    RandomizeControls(&rec_);
    ASSERT_EQ(rec_.Value[0], 5);
    ASSERT_GE(rec_.Value[1], -3);
    ASSERT_LE(rec_.Value[1], 3);
    // A draw is at most 32767, so on the widest range the value stays close to the bottom end.
    ASSERT_LE(rec_.Value[2] - std::numeric_limits<int32_t>::min(), 32767);
    seen.insert(rec_.Value[1]);
  }
  // Reversed ends 3 and -3 include both limits, giving seven values, and 500 draws are enough to
  // meet each of them.
  EXPECT_EQ(seen.size(), 7u);
}

// A value outside Min..Max falls back to the default instead of the nearest limit: both -1 and 11
// become 4. A bad range end goes to its own limit whichever side it is on, so a low end of -3 or
// 11 becomes 0 and a high end of 12 or -1 becomes 10.
TEST_F(ControlsTest, ClampReplacesOutOfRangeFields) {
  struct Case {
    int32_t value, lo, hi;
    int32_t wantValue, wantLo, wantHi;
  };
  // Min 0, Max 10, default 4.
  const Case cases[] = {
      {5, 2, 8, 5, 2, 8},     {-1, 2, 8, 4, 2, 8},  {11, 2, 8, 4, 2, 8},
      {0, -3, 8, 0, 0, 8},    {10, 2, 12, 10, 2, 10}, {3, 11, -1, 3, 0, 10},
      {7, 9, 1, 7, 9, 1},  // reversed but inside: kept
  };
  for (const Case& c : cases) {
    ASSERT_EQ(DefineControl(&rec_, 0, 0, "X", 0, 10, c.lo, c.hi, 4, 0, 1, 0), 1);
    rec_.Value[0] = c.value;
    ClampControls(&rec_);
    EXPECT_EQ(rec_.Value[0], c.wantValue) << c.value << " " << c.lo << " " << c.hi;
    EXPECT_EQ(rec_.RangeLo[0], c.wantLo) << c.value << " " << c.lo << " " << c.hi;
    EXPECT_EQ(rec_.RangeHi[0], c.wantHi) << c.value << " " << c.lo << " " << c.hi;
  }
  // The default itself is not checked again.
  ASSERT_EQ(DefineControl(&rec_, 1, 1, "Y", 0, 10, 0, 10, 50, 0, 1, 0), 1);
  ClampControls(&rec_);
  EXPECT_EQ(rec_.Value[1], 50);
}

// Converting a double that does not fit into an int is undefined in C++, so TruncateToInt has to
// sort out large values, infinities and NaN before the cast.
TEST(TruncateTest, TowardZeroAndSaturating) {
  struct Case {
    double in;
    int32_t out;
  };
  const Case cases[] = {{-2.7, -2},
                        {2.7, 2},
                        {-0.5, 0},
                        {1e20, std::numeric_limits<int32_t>::max()},
                        {-1e20, std::numeric_limits<int32_t>::min()},
                        {std::nan(""), 0},
                        {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()}};
  for (const Case& c : cases) EXPECT_EQ(TruncateToInt(c.in), c.out) << c.in;
}

TEST_F(ControlsTest, EvaluateControlsTouchesOnlyDynamicSourcesAndTruncates) {
  PlayerOn();
  FixedScale();
  SetLevels(0.73f, 0.0f);
  Define(0, -10, 0, kSourceLeft);  // -10 + 10 * 0.73 = -2.7
  Define(1, 0, 100, kSourceSet);
  Define(2, 0, 100, kSourceRandom);
  Define(3, 0, 100, kSourceOscillate);
  rec_.Value[1] = 61;
  rec_.Value[2] = 62;
  EvaluateControls(&rec_);
  EXPECT_EQ(rec_.Value[0], -2);
  EXPECT_EQ(rec_.Value[1], 61);
  EXPECT_EQ(rec_.Value[2], 62);
  // One step at sense 10 moves the phase from 0.5 to 0.525, and 50 + 50 * sin(2 * pi * 0.525) is
  // about 42.2.
  EXPECT_EQ(rec_.Value[3], 42);
  EXPECT_EQ(rec_.Phase[1], 0.5f);

  // Liveness is not asked: with the player gone the sound slot still moves.
  std::memset(static_cast<void*>(&block_), 0, sizeof(block_));
  // Clearing the block also wiped the scales. They are put back so that the result comes from a
  // level of 0, which gives the low end -10.
  FixedScale();
  EvaluateControls(&rec_);
  EXPECT_EQ(rec_.Value[0], -10);
}

// --- oscillation ---

TEST_F(ControlsTest, OscillateStartsMidRangeAndFirstMovesDown) {
  float phase = 0.5f;
  std::vector<int32_t> up, down;
  // The phase is passed by reference and carries over, so each call continues where the previous
  // one stopped. Here it grows by 0.025 a call.
  for (int i = 0; i < 40; ++i) up.push_back(TruncateToInt(EvaluateSource(2, phase, 10, 0, 100)));
  phase = 0.5f;
  for (int i = 0; i < 40; ++i) down.push_back(TruncateToInt(EvaluateSource(2, phase, 10, 100, 0)));

  EXPECT_EQ(up[0], 42);
  EXPECT_EQ(down[0], 57);
  EXPECT_LT(up[1], up[0]);
  EXPECT_GT(down[1], down[0]);
  // A full swing takes 40 evaluations at sense 10 and reaches both ends.
  EXPECT_LE(*std::min_element(up.begin(), up.end()), 1);
  EXPECT_GE(*std::max_element(up.begin(), up.end()), 99);
  EXPECT_NEAR(up[39], 50, 2);
  // The reversed range mirrors the values (up to truncation).
  for (int i = 0; i < 40; ++i) EXPECT_NEAR(up[i] + down[i], 100, 1) << i;
}

TEST_F(ControlsTest, OscillatePeriodFollowsSense) {
  float phase = 0.5f;
  for (int i = 0; i < 400; ++i) (void)EvaluateSource(2, phase, 1, 0, 100);
  // The phase gains 0.0025 per unit of sense, so 400 calls at sense 1 add exactly one turn. It is
  // not wrapped back below 1, and the tolerance covers the rounding of 400 float additions.
  EXPECT_NEAR(phase, 1.5f, 1e-4);
  phase = 0.5f;
  (void)EvaluateSource(2, phase, 4, 0, 100);
  EXPECT_FLOAT_EQ(phase, 0.51f);
}

TEST_F(ControlsTest, OscillateSurvivesHugePhases) {
  // Such phases cannot be scaled to an integer table index directly, and NaN compares false with
  // any limit. The result must still land within the range.
  for (float p : {1e9f, -1e9f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
    float phase = p;
    const double v = EvaluateSource(2, phase, 10, 0, 100);
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 100.0);
  }
}

// --- sound ---

TEST_F(ControlsTest, SenseTenFollowsTheLevelExactly) {
  // The new phase is (level * sense + old phase * (10 - sense)) / 10. At sense 10 the old phase
  // has no weight, so exact comparison is possible.
  PlayerOn();
  FixedScale();
  for (float level : {0.0f, 0.1f, 0.3f, 0.55f, 0.999f, 1.0f}) {
    SetLevels(level, 0.0f);
    float phase = 0.5f;
    EXPECT_EQ(EvaluateSource(kSourceLeft, phase, 10, 20, 220), 20 + 200.0 * level) << level;
    phase = 0.5f;
    // Reversed ends follow the sound inverted.
    EXPECT_EQ(EvaluateSource(kSourceLeft, phase, 10, 220, 20), 20 + 200.0 * static_cast<float>(1.0 - level))
        << level;
  }
  SetLevels(1.0f, 1.0f);
  float phase = 0.5f;
  EXPECT_EQ(EvaluateSource(kSourceVolume, phase, 10, 10, 2), 2.0);
}

TEST_F(ControlsTest, LowSenseSmoothsTowardTheLevel) {
  PlayerOn();
  FixedScale();
  SetLevels(1.0f, 1.0f);
  float phase = 0.0f;
  // steps counts the calls that fell short of 90. At sense 1 the phase after n calls is 1 - 0.9^n,
  // which first reaches 0.9 at n = 22, so 21 calls fall short and the next one ends the loop.
  int steps = 0;
  while (EvaluateSource(kSourceVolume, phase, 1, 0, 100) < 90.0) ++steps;
  EXPECT_EQ(steps + 1, 22);
  phase = 0.0f;
  EXPECT_NEAR(EvaluateSource(kSourceVolume, phase, 5, 0, 100), 50.0, 1e-4);
}

// Volume and bands use the mean of both channels before scaling: (2 + 6) / 2 / 4 = 1 for volume
// and (3 + 5) / 2 / 2 = 2 for the band. A source that is not sound, or lies past the last band,
// reads as 0.
TEST_F(ControlsTest, FixedScaleLevels) {
  FixedScale();
  link::Store(block_.LevelScale, 4.0f);
  link::Store(block_.BandScale, 2.0f);
  SetLevels(2.0f, 6.0f);
  link::Store(block_.ChannelBands[0][6], 3.0f);  // 2.5KHz
  link::Store(block_.ChannelBands[1][6], 5.0f);
  EXPECT_DOUBLE_EQ(SoundLevel(kSourceVolume), 1.0);
  EXPECT_DOUBLE_EQ(SoundLevel(kSourceLeft), 0.5);
  EXPECT_DOUBLE_EQ(SoundLevel(kSourceRight), 1.5);  // no upper bound
  EXPECT_DOUBLE_EQ(SoundLevel(kSourceFirstBand + 6), 2.0);
  EXPECT_DOUBLE_EQ(SoundLevel(kSourceFirstBand + 7), 0.0);
  EXPECT_DOUBLE_EQ(SoundLevel(kSourceOscillate), 0.0);
  EXPECT_DOUBLE_EQ(SoundLevel(kSourceLastBand + 1), 0.0);
  link::Store(block_.LevelScale, 0.0f);  // a player that wrote no scale
  EXPECT_DOUBLE_EQ(SoundLevel(kSourceLeft), 0.0);
}

// The sample first widens peak or floor and is then divided by the distance between them, capped
// at 1. After samples 2, 1 and 0 the peak is 2 and the floor 0, so 0.5 gives 0.25; the sample 3
// lifts the peak and gives 1.
TEST_F(ControlsTest, AutomaticGainTracksPeakAndFloor) {
  link::Store(block_.AutoGain, 1);
  link::Store(block_.GainDivisor, 2u);
  struct Step {
    float left;
    double want;
  };
  // Levels are left / 2: 2, 1, 0, 0.5, 3.
  const Step steps[] = {{4.0f, 1.0}, {2.0f, 1.0}, {0.0f, 0.0}, {1.0f, 0.25}, {6.0f, 1.0}};
  for (const Step& s : steps) {
    SetLevels(s.left, 0.0f);
    EXPECT_DOUBLE_EQ(SoundLevel(kSourceLeft), s.want) << s.left;
  }
  const GainState g = CurrentGainState();
  EXPECT_EQ(g.levelPeak, 3.0f);
  EXPECT_EQ(g.levelFloor, 0.0f);
  // Bands keep their own peak and floor.
  EXPECT_EQ(g.bandPeak, 1e-11f);
  link::Store(block_.ChannelBands[0][0], 2.0f);
  link::Store(block_.ChannelBands[1][0], 4.0f);
  EXPECT_DOUBLE_EQ(SoundLevel(kSourceFirstBand), 1.0);  // first sample: span 0, positive
  EXPECT_EQ(CurrentGainState().bandPeak, 3.0f);
  EXPECT_EQ(CurrentGainState().levelPeak, 3.0f);
}

// A zero divisor must give silence instead of a division. NaN and infinity count as 0, because an
// infinite peak would stay in the gain state and spoil the levels that follow.
TEST_F(ControlsTest, AutomaticGainGuardsAgainstBadInput) {
  link::Store(block_.AutoGain, 1);
  link::Store(block_.GainDivisor, 0u);
  SetLevels(5.0f, 5.0f);
  EXPECT_DOUBLE_EQ(SoundLevel(kSourceVolume), 0.0);
  link::Store(block_.GainDivisor, 1u);
  SetLevels(std::nanf(""), std::numeric_limits<float>::infinity());
  EXPECT_DOUBLE_EQ(SoundLevel(kSourceVolume), 0.0);  // first sample 0: span 1e-11, level 0
  SetLevels(2.0f, 2.0f);
  const double l = SoundLevel(kSourceVolume);
  EXPECT_TRUE(std::isfinite(l));
  EXPECT_LE(l, 1.0);
}

TEST_F(ControlsTest, SlowCpuMakesEveryBandVolume) {
  PlayerOn();
  FixedScale();
  link::Store(block_.SlowCPU, 1);
  link::Store(block_.ChannelBands[0][6], 0.9f);
  link::Store(block_.ChannelBands[1][6], 0.9f);
  // Each source needs its own phase since every call changes it. Equal starts and equal sense keep
  // the three in step: the first round has level (0.2 + 0.6) / 2 = 0.4, phase (0.4 * 3 + 0.5 * 7)
  // / 10 = 0.47 and value 470. The band's own 0.9 would give 620.
  float volPhase = 0.5f, bandPhase = 0.5f, leftPhase = 0.5f;
  const float lefts[] = {0.2f, 0.8f, 0.4f, 0.0f};
  for (float left : lefts) {
    SetLevels(left, 0.6f);
    const double vol = EvaluateSource(kSourceVolume, volPhase, 3, 0, 1000);
    EXPECT_EQ(EvaluateSource(kSourceFirstBand + 6, bandPhase, 3, 0, 1000), vol);
    EXPECT_EQ(EvaluateSource(kSourceLeft, leftPhase, 3, 0, 1000), vol);
  }
}

// Oscillate needs no player and is live even without a block. Set and Random have nothing that
// moves between frames, so they are not live with both flags on.
TEST_F(ControlsTest, LivenessNeedsPlayerAndPermission) {
  struct Case {
    int32_t running, allowed, source;
    bool live;
  };
  const Case cases[] = {
      {0, 0, kSourceOscillate, true}, {0, 0, kSourceSet, false},   {1, 1, kSourceRandom, false},
      {1, 1, kSourceVolume, true},    {1, 1, kSourceLastBand, true}, {1, 0, kSourceLeft, false},
      {0, 1, kSourceRight, false},    {0, 0, kSourceVolume, false},
  };
  for (const Case& c : cases) {
    link::Store(block_.PlayerRunning, c.running);
    link::Store(block_.ModuleSoundAllowed, c.allowed);
    EXPECT_EQ(IsSourceLive(c.source), c.live) << c.running << c.allowed << " " << c.source;
  }
  SetSharedBlock(nullptr);
  EXPECT_FALSE(IsSourceLive(kSourceVolume));
  EXPECT_TRUE(IsSourceLive(kSourceOscillate));
}

TEST_F(ControlsTest, NoBlockMeansSilence) {
  SetSharedBlock(nullptr);
  float phase = 0.5f;
  EXPECT_EQ(SoundLevel(kSourceVolume), 0.0);
  EXPECT_EQ(EvaluateSource(kSourceFirstBand, phase, 10, 0, 100), 0.0);
  // Silence is evaluated like any other level: at sense 10 the phase follows it down to 0 instead
  // of staying put.
  EXPECT_EQ(phase, 0.0f);
}

TEST_F(ControlsTest, ShiftForcesAnEndOfTheRange) {
  PlayerOn();
  FixedScale();
  SetLevels(0.5f, 0.5f);
  // The casts give the list one element type, which the deduction of a braced list in a range for
  // requires.
  for (int32_t source : {int32_t{kSourceOscillate}, int32_t{kSourceVolume}, int32_t{kSourceFirstBand + 3}}) {
    float phase = 0.5f;
    ForcedExtreme = kForceLow;
    // Low and high mean the smaller and larger number, not the first and second end, so swapping
    // 10 and 2 makes no difference.
    EXPECT_EQ(EvaluateSource(source, phase, 10, 10, 2), 2.0);
    EXPECT_EQ(EvaluateSource(source, phase, 10, 2, 10), 2.0);
    ForcedExtreme = kForceHigh;
    EXPECT_EQ(EvaluateSource(source, phase, 10, 10, 2), 10.0);
    EXPECT_EQ(EvaluateSource(source, phase, 10, 2, 10), 10.0);
    EXPECT_EQ(phase, 0.5f);  // forced values do not advance the phase
    ForcedExtreme = 0;
  }
}

TEST_F(ControlsTest, ControlHelpersUseTheSlot) {
  Define(3, 0, 100, kSourceOscillate);
  rec_.Value[3] = 77;
  EXPECT_EQ(ControlValue(&rec_, 3), 77);
  EXPECT_EQ(ControlValue(&rec_, 30), 0);
  // LiveControlValue evaluates with the slot's stored phase and advances it, but leaves Value
  // alone. The next evaluation therefore continues at phase 0.55, near 34.5.
  EXPECT_EQ(LiveControlValue(&rec_, 3), 42);
  EXPECT_EQ(rec_.Value[3], 77);  // the module decides whether to keep it
  EXPECT_FLOAT_EQ(rec_.Phase[3], 0.525f);
  EXPECT_NEAR(EvaluateControlReal(&rec_, 3), 34.3, 0.5);

  // A sound source that is not live returns the stored Value, and its phase must not move.
  Define(4, 0, 100, kSourceLeft);  // player not running: keeps the start value
  rec_.Value[4] = 12;
  EXPECT_EQ(LiveControlValue(&rec_, 4), 12);
  EXPECT_EQ(rec_.Phase[4], 0.5f);
  EXPECT_EQ(EvaluateControl(&rec_, -1), 0);
}

// --- gain homing ---

TEST_F(ControlsTest, PeaksHomeTowardFloors) {
  link::Store(block_.AutoGain, 1);
  link::Store(block_.GainDivisor, 1u);
  SetLevels(10.0f, 0.0f);
  (void)SoundLevel(kSourceLeft);
  SetLevels(0.0f, 0.0f);
  (void)SoundLevel(kSourceLeft);  // peak 10, floor 0

  // This call must not schedule anything for time 5000 and beyond, because the next one comes with
  // the earlier time 100 and has to take effect.
  DecayGainPeaks(1000, 5000);  // 1000: no homing at all
  EXPECT_EQ(CurrentGainState().levelPeak, 10.0f);

  DecayGainPeaks(0, 100);
  // With the floor at 0 a homing step takes 2 percent off the peak: 10, then 9.8, then 9.604. The
  // next one is due at now + 4 * rate + 50, so at 150 here, and a call at 149 changes nothing.
  EXPECT_FLOAT_EQ(CurrentGainState().levelPeak, 9.8f);
  EXPECT_EQ(CurrentGainState().nextHoming, 150u);
  DecayGainPeaks(0, 149);
  EXPECT_FLOAT_EQ(CurrentGainState().levelPeak, 9.8f);
  DecayGainPeaks(0, 150);  // every 50 ms at HomingRate 0
  EXPECT_FLOAT_EQ(CurrentGainState().levelPeak, 9.604f);
  EXPECT_EQ(CurrentGainState().levelFloor, 0.0f);  // floors never rise

  DecayGainPeaks(25, 300);
  EXPECT_EQ(CurrentGainState().nextHoming, 300u + 4u * 25u + 50u);
}

// A display without sound sources runs first: homing must not pull the
// untouched peaks toward the starting floor, or the first real level reads
// as almost nothing.
TEST_F(ControlsTest, NoHomingBeforeTheFirstSample) {
  link::Store(block_.AutoGain, 1);
  link::Store(block_.GainDivisor, 1u);
  // These are 4000 calls, each far enough from the last to be due, so a peak that homed without
  // samples would have moved.
  for (uint32_t t = 0; t < 200000; t += 50) DecayGainPeaks(0, t);
  EXPECT_EQ(CurrentGainState().levelPeak, 1e-11f);
  EXPECT_EQ(CurrentGainState().bandPeak, 1e-11f);

  SetLevels(0.5f, 0.5f);
  EXPECT_DOUBLE_EQ(SoundLevel(kSourceVolume), 1.0);  // the first sample sets both
  DecayGainPeaks(0, 200000);
  SetLevels(0.25f, 0.25f);
  EXPECT_GT(SoundLevel(kSourceVolume), 0.5);
  // Bands were never sampled: their peak stays where it started.
  EXPECT_EQ(CurrentGainState().bandPeak, 1e-11f);
}

// Homing runs on the tick wrap as anywhere else.
TEST_F(ControlsTest, HomingSurvivesTheTickWrap) {
  link::Store(block_.AutoGain, 1);
  link::Store(block_.GainDivisor, 1u);
  SetLevels(10.0f, 0.0f);
  (void)SoundLevel(kSourceLeft);
  SetLevels(0.0f, 0.0f);
  (void)SoundLevel(kSourceLeft);
  // The next homing falls due at 0xFFFFFFF0 + 50, which wraps to 34. A plain comparison would find
  // the tick 10 ms later greater than 34 and home too early; a wrapped difference gets it right.
  const uint32_t nearWrap = 0xFFFFFFF0u;
  DecayGainPeaks(0, nearWrap);
  EXPECT_FLOAT_EQ(CurrentGainState().levelPeak, 9.8f);
  DecayGainPeaks(0, nearWrap + 10u);  // too soon
  EXPECT_FLOAT_EQ(CurrentGainState().levelPeak, 9.8f);
  DecayGainPeaks(0, nearWrap + 50u);  // past the wrap
  EXPECT_FLOAT_EQ(CurrentGainState().levelPeak, 9.604f);
}

// A display file can hold any number as a sense.
TEST_F(ControlsTest, ExtremeSenseIsClampedAndEvaluatedWithoutOverflow) {
  PlayerOn();
  FixedScale();
  SetLevels(0.5f, 0.0f);
  const int32_t senses[] = {std::numeric_limits<int32_t>::min(), -7, 0, 11,
                            std::numeric_limits<int32_t>::max()};
  for (int32_t sense : senses) {
    float phase = 0.5f;
    // The weights are computed in double because 10 - sense overflows 32 bits for the smallest
    // sense. With level and phase both 0.5 the sum is 5 for any sense, so the expected phase is
    // 0.5.
    const double s = sense;
    const float want = static_cast<float>((0.5 * s + (10.0 - s) * 0.5) * 0.1);
    (void)EvaluateSource(kSourceLeft, phase, sense, 0, 100);
    EXPECT_EQ(phase, want) << sense;

    Define(3, 0, 100, kSourceLeft);
    rec_.Sense[3] = sense;
    ClampControls(&rec_);
    EXPECT_EQ(rec_.Sense[3], sense < kMinSense ? kMinSense : kMaxSense) << sense;

    // Unclamped (a palette control), evaluated again and again: the phase
    // stays a finite number, on sound and on Oscillate.
    for (int32_t source : {kSourceLeft, kSourceOscillate}) {
      // The start differs from the level on purpose, since 0.5 would stay fixed. Each round
      // multiplies the distance by 1 - sense / 10, about -2e8 for the largest sense, which would
      // leave the range of float in the fifth round if nothing bounded it.
      float p = 0.1f;
      for (int i = 0; i < 50; ++i) (void)EvaluateSource(source, p, sense, 0, 100);
      EXPECT_TRUE(std::isfinite(p)) << sense << " source " << source;
    }
  }
}

// --- durations ---

TEST_F(ControlsTest, AdjustDurationsOnActiveModulesOnly) {
  static ModuleRecord table[kModuleCount];
  std::memset(static_cast<void*>(table), 0, sizeof(table));
  // The control is found by its exact label, so the near miss "Durations" in slot 7 has to stay as
  // it is.
  for (int m : {0, 1, 5}) {
    ASSERT_EQ(DefineControl(&table[m], 8, 8, "Duration", 5, 100, 10, 20, 15, 0, 1, 0), 1);
    ASSERT_EQ(DefineControl(&table[m], 7, 7, "Durations", 5, 100, 10, 20, 15, 0, 1, 0), 1);
  }
  ActiveModules[0] = 1;
  ActiveModules[5] = 1;

  // Value and both range ends move by the same amount: 15, 10 and 20 become 7, 2 and 12, and the 2
  // is then lifted to Min 5.
  AdjustDurations(table, -8, 5);  // record 5 lies beyond the count
  EXPECT_EQ(table[0].Value[8], 7);
  EXPECT_EQ(table[0].RangeLo[8], 5);  // raised to Min
  EXPECT_EQ(table[0].RangeHi[8], 12);
  EXPECT_EQ(table[0].Value[7], 15);  // other labels untouched
  EXPECT_EQ(table[1].Value[8], 15);  // inactive
  EXPECT_EQ(table[5].Value[8], 15);

  AdjustDurations(table, 1000, kModuleCount);  // no upper clamp
  EXPECT_EQ(table[5].Value[8], 1015);
  // Record 5 already holds 1015, so the sum would overflow; it stops at the largest integer
  // instead.
  AdjustDurations(table, std::numeric_limits<int32_t>::max(), 99);
  EXPECT_EQ(table[5].Value[8], std::numeric_limits<int32_t>::max());
}

}  // namespace
}  // namespace morva::engine

namespace morva::engine {
namespace {

// Runs without the fixture, so it attaches its own block and must detach it before the local goes
// out of scope. A level of 40 on range 1 to 50 works out to 1 + 49 * 40 = 1961, which is cut to
// Max. For a slot outside the record the passed value comes back unchanged.
TEST(LiveValueWithinTest, LoudSoundStaysInsideTheLimits) {
  ModuleRecord rec;
  std::memset(static_cast<void*>(&rec), 0, sizeof rec);
  link::SharedBlock block;
  std::memset(static_cast<void*>(&block), 0, sizeof block);
  SetSharedBlock(&block);
  ResetGainState();
  ASSERT_EQ(DefineControl(&rec, 3, 3, "Width", 1, 50, 1, 50, 5, kSourceRight, 10, 1), 1);
  // Not live (no player): the value the module holds.
  EXPECT_EQ(LiveValueWithin(&rec, 3, 17), 17);
  link::Store(block.PlayerRunning, 1);
  link::Store(block.ModuleSoundAllowed, 1);
  link::Store(block.AutoGain, 0);
  link::Store(block.LevelScale, 1.0f);
  link::Store(block.RightLevel, 40.0f);  // forty times full scale
  EXPECT_EQ(LiveValueWithin(&rec, 3, 17), 50);
  EXPECT_EQ(WithinLimits(&rec, 3, -9), 1);
  EXPECT_EQ(LiveValueWithin(&rec, 31, 17), 17);
  SetSharedBlock(nullptr);
}

}  // namespace
}  // namespace morva::engine
