/*
 * Runs the wipe module through its record on a small surface in virtual time, and checks which
 * pixels turn black, when a wipe comes due and how long it pauses. A typical test fixes the
 * controls with Start, fills the surface with kPaint, draws one frame and reads pixels back.
 * Module pauses go to StoppingClock, which advances its own time and, after a chosen number of
 * pauses, clears CurrentRun.RunFlag so that a half-finished wipe can be inspected. Expected
 * positions rest on a wipe area 6 pixels larger than the surface each way: 46 x 36 for the usual
 * 40 x 30.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <memory>
#include <utility>

#include "engine/controls.h"
#include "engine/module.h"
#include "engine/rand.h"
#include "engine/render.h"
#include "modules/module_fixture.h"
#include "platform/clock.h"
#include "platform/gfx/dc.h"

namespace morva::engine {
namespace {

enum Slot {
  kType = 0,
  kXStep = 1,
  kYStep = 2,
  kSpeed = 3,
  kDuration = 8,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
};

// Must differ from 0, the colour of a wiped pixel, or untouched pixels would pass as black.
constexpr uint8_t kPaint = 77;

// The tests fill this with designated initialisers, which must follow the declaration order, so
// moving a field breaks their compilation. A field left out keeps a value that gives one untiled
// wipe on every frame.
struct WipeParams {
  int32_t type = 0, xStep = 8, yStep = 8, speed = 64, xt = 1, yt = 1, tileType = 0,
          duration = 0;
};

// Virtual time whose pauses can stop the run after a number of them.
class StoppingClock final : public platform::Clock {
 public:
  uint32_t Now() override { return now_; }
  void Sleep(uint32_t ms) override {
    now_ += ms;
    ++sleeps_;
    // A stopAfter_ of 0 means the run is never stopped. The flag is cleared inside the pause, so
    // the module sees it as soon as it resumes. The count runs from the clock's creation, not from
    // the call to StopAfter.
    if (stopAfter_ > 0 && sleeps_ >= stopAfter_) CurrentRun.RunFlag.store(0);
  }
  void Advance(uint32_t ms) { now_ += ms; }
  void StopAfter(int n) { stopAfter_ = n; }
  int Sleeps() const { return sleeps_; }

 private:
  uint32_t now_ = 5000;
  int sleeps_ = 0;
  int stopAfter_ = 0;
};

class WipeTest : public morva::testing::ModuleFixture<ModuleId::Wipe> {
 protected:
  void SetUp() override { Reset(40, 30); }
  // Hides the three-argument version of the base class, so the call has to be qualified; an
  // unqualified one would find only this function.
  void Reset(int32_t w, int32_t h) { ModuleFixture::Reset(w, h, 4321); }

  // Marks the listed controls as set, so that initialisation keeps the given values instead of
  // drawing random ones. The values have to be in the record before the two initialise calls,
  // because set-up also schedules the first wipe from Duration.
  void Start(const WipeParams& p) {
    const std::pair<int, int32_t> values[] = {
        {kType, p.type},       {kXStep, p.xStep}, {kYStep, p.yStep},     {kSpeed, p.speed},
        {kXTiling, p.xt},      {kYTiling, p.yt},  {kTileType, p.tileType}, {kDuration, p.duration}};
    for (const auto& [slot, v] : values) {
      rec().Source[slot] = kSourceSet;
      rec().Value[slot] = v;
    }
    rec().DoPreInitialize(&rec());
    rec().DoInitialize(&rec());
  }
  void Frame() { EXPECT_EQ(rec().DoDrawFrame(&rec()), 0); }

  void Paint() {
    for (int32_t y = 0; y < H(); ++y) std::fill_n(surface_->Row(y), W(), kPaint);
  }
  int32_t W() const { return surface_->Width(); }
  int32_t H() const { return surface_->Height(); }
  // Means something only if the surface held paint beforehand; callers that want proof of a wipe
  // call Paint first.
  bool AllBlack() const {
    for (int32_t y = 0; y < H(); ++y)
      for (int32_t x = 0; x < W(); ++x)
        if (At(x, y) != 0) return false;
    return true;
  }

  // Installed after the fixture's clock, so it is the one in use.
  StoppingClock clock_;
  // Declared after clock_ so that it is destroyed first, while the clock it points to still
  // exists.
  platform::ScopedClock scoped_{&clock_};
};

TEST_F(WipeTest, DefinesItsControls) {
  struct Def {
    int slot;
    const char* name;
    // min and max bound what a control may hold, lo and hi bound what a random draw may give: X
    // Step allows 1 to 100 but is drawn from 1 to 10.
    int32_t min, max, lo, hi, value, source;
  };
  const Def defs[] = {
      {0, "Type", 0, 3, 0, 3, 0, kSourceRandom},
      {1, "X Step", 1, 100, 1, 10, 8, kSourceRandom},
      {2, "Y Step", 1, 100, 1, 10, 8, kSourceRandom},
      {3, "Speed", 1, 64, 1, 64, 6, kSourceSet},
      {8, "Duration", 0, 1000, 0, 1000, 20, kSourceSet},
      {9, "Strength", -10, 10, -10, 10, 1, kSourceSet},
      {10, "X Tiling", 1, 20, 3, 8, 4, kSourceRandom},
      {11, "Y Tiling", 1, 20, 3, 8, 4, kSourceRandom},
      {12, "Tile Type", 0, 3, 0, 3, 0, kSourceSet},
  };
  // Counting the defined slots catches an extra control, which the loop over the table would never
  // look at.
  int defined = 0;
  for (int i = 0; i < kControlSlots; ++i) defined += rec().Defined[i];
  EXPECT_EQ(defined, int(std::size(defs)));
  for (const Def& d : defs) {
    SCOPED_TRACE(d.name);
    EXPECT_STREQ(rec().ControlName[d.slot], d.name);
    EXPECT_EQ(rec().RegistryIndex[d.slot], d.slot);
    EXPECT_EQ(rec().Min[d.slot], d.min);
    EXPECT_EQ(rec().Max[d.slot], d.max);
    EXPECT_EQ(rec().RangeLo[d.slot], d.lo);
    EXPECT_EQ(rec().RangeHi[d.slot], d.hi);
    EXPECT_EQ(rec().Value[d.slot], d.value);
    EXPECT_EQ(rec().Source[d.slot], d.source);
    EXPECT_EQ(rec().Sense[d.slot], 10);
    EXPECT_EQ(rec().DynamicAllowed[d.slot], 0);
  }
}

TEST_F(WipeTest, DefaultSourcesPickTypeStepsAndTilingInTheirRanges) {
  rec().DoPreInitialize(&rec());
  // Pre-initialisation runs once, while each further DoInitialize draws again, so the bounds are
  // checked on 20 separate draws.
  for (int run = 0; run < 20; ++run) {
    rec().DoInitialize(&rec());
    EXPECT_GE(rec().Value[kType], 0);
    EXPECT_LE(rec().Value[kType], 3);
    for (int slot : {kXStep, kYStep}) {
      EXPECT_GE(rec().Value[slot], 1);
      EXPECT_LE(rec().Value[slot], 10);
    }
    for (int slot : {kXTiling, kYTiling}) {
      EXPECT_GE(rec().Value[slot], 3);
      EXPECT_LE(rec().Value[slot], 8);
    }
  }
}

// The name becomes part of the test's name, so it has to be unique within the suite and made of
// letters, digits or underscores.
struct CoverCase {
  const char* name;
  WipeParams p;
};

class WipeCoverTest : public WipeTest, public ::testing::WithParamInterface<CoverCase> {};

TEST_P(WipeCoverTest, OneWipeLeavesTheWholeSurfaceBlack) {
  Start(GetParam().p);
  Paint();
  Frame();
  EXPECT_TRUE(AllBlack());
}

// Several steps do not divide the width: with xStep 7 the fifth column ends at 35 and a sixth has
// to cover the rest up to 39. Right to left appears only with a step that leaves no strip; the
// next test covers the case that does.
INSTANTIATE_TEST_SUITE_P(
    Types, WipeCoverTest,
    ::testing::Values(
        CoverCase{"LeftToRight", {.type = 0, .xStep = 7, .speed = 1}},
        CoverCase{"LeftToRightTiled", {.type = 0, .xStep = 5, .speed = 1, .xt = 3, .yt = 2}},
        CoverCase{"LeftToRightTileType3", {.type = 0, .xStep = 9, .xt = 4, .yt = 3, .tileType = 3}},
        CoverCase{"RightToLeftStepBelowTiling", {.type = 1, .xStep = 3, .xt = 4, .yt = 3}},
        CoverCase{"Diagonal", {.type = 2, .xStep = 4, .yStep = 4, .speed = 20}},
        CoverCase{"DiagonalUnequalSteps", {.type = 2, .xStep = 3, .yStep = 7, .speed = 20}},
        CoverCase{"DiagonalTiled", {.type = 2, .xStep = 6, .yStep = 5, .xt = 3, .yt = 4}},
        CoverCase{"RandomBlocks", {.type = 3, .xStep = 4, .yStep = 3}},
        CoverCase{"RandomBlocksWithGaps", {.type = 3, .xStep = 100, .yStep = 100, .xt = 2}},
        CoverCase{"RandomBlocksTileType1", {.type = 3, .xStep = 2, .yStep = 2, .tileType = 1}}),
    [](const ::testing::TestParamInfo<CoverCase>& param) { return std::string(param.param.name); });

TEST_F(WipeTest, RightToLeftLeavesAStripNarrowerThanTheStepAtTheLeft) {
  // Wd = 46: x runs 46, 42, ..., 2, so columns 0 and 1 are never reached.
  Start({.type = 1, .xStep = 4});
  Paint();
  Frame();
  for (int32_t y = 0; y < H(); ++y) {
    EXPECT_EQ(At(0, y), kPaint);
    EXPECT_EQ(At(1, y), kPaint);
    // ASSERT ends the test at the first wrong pixel; EXPECT would report up to 38 x 30 of them.
    for (int32_t x = 2; x < W(); ++x) ASSERT_EQ(At(x, y), 0) << x << "," << y;
  }
}

TEST_F(WipeTest, CheckerboardTileTypesBlackenEveryOtherTile) {
  for (int32_t tileType : {1, 2}) {
    SCOPED_TRACE(tileType);
    Start({.type = 0, .xStep = 5, .xt = 2, .yt = 2, .tileType = tileType});
    Paint();
    Frame();
    // Wd = 46, Hd = 36: tiles of 23 x 18. The last column reaches past the
    // wipe area, so a mirrored tile spills 2 pixels into its neighbour;
    // looked at 3 pixels away from the borders.
    for (int32_t c = 0; c < 2; ++c) {
      for (int32_t r = 0; r < 2; ++r) {
        const bool odd = (c + r) % 2 == 1;
        // Type 1 blackens tiles whose column plus row is odd, type 2 the even ones. Tile (0,1) is
        // odd: for type 1 the comparison is true == true and gives 0, for type 2 it is true ==
        // false and gives kPaint.
        const uint8_t expected = odd == (tileType == 1) ? 0 : kPaint;
        // The upper tiles are read over rows 3 to 14; the lower ones would reach row 32 but are
        // cut at the surface's last row, 29.
        for (int32_t y = r * 18 + 3; y < std::min(H(), r * 18 + 15); ++y)
          for (int32_t x = c * 23 + 3; x < std::min(W(), c * 23 + 20); ++x)
            ASSERT_EQ(At(x, y), expected) << "tile " << c << "," << r << " at " << x << "," << y;
      }
    }
  }
}

// A single tile has column plus row 0, which is even, and type 1 blackens odd tiles only.
TEST_F(WipeTest, TileType1WithOneTileWipesNothingButRandomBlocksStillEndBlack) {
  Start({.type = 0, .xStep = 5, .tileType = 1});
  Paint();
  Frame();
  EXPECT_EQ(At(W() / 2, H() / 2), kPaint);
  // No second Paint: the check above found the centre still painted, so there is paint left for
  // this run to clear.
  Start({.type = 3, .xStep = 5, .tileType = 1});
  Frame();
  EXPECT_TRUE(AllBlack());
}

TEST_F(WipeTest, DurationZeroWipesEveryFrame) {
  Start({.type = 0, .xStep = 10, .duration = 0});
  for (int frame = 0; frame < 3; ++frame) {
    Paint();
    Frame();
    EXPECT_TRUE(AllBlack()) << frame;
  }
}

TEST_F(WipeTest, TheFirstWipeComesDurationSecondsAfterSetUp) {
  Start({.type = 0, .xStep = 10, .speed = 1, .duration = 2});
  Paint();
  Frame();
  // Together with the next advance this brackets the due time: 1999 ms after set-up nothing
  // happens, at 2000 ms the wipe runs.
  clock_.Advance(1999);
  Frame();
  EXPECT_EQ(At(0, 0), kPaint);
  clock_.Advance(1);
  Frame();
  EXPECT_TRUE(AllBlack());
  // The set-up after the wipe schedules the next one.
  Paint();
  clock_.Advance(1000);
  Frame();
  EXPECT_EQ(At(0, 0), kPaint);
}

struct PaceCase {
  int32_t speed;
  uint32_t totalMs;
};

class WipePaceTest : public WipeTest, public ::testing::WithParamInterface<PaceCase> {};

// 64 columns one pixel wide: two runs of the 32-step pacing pattern, so the
// total does not depend on where the process-wide step counter stood.
TEST_P(WipePaceTest, PausesFollowSpeed) {
  // The wipe area is 6 wider than the surface, so 58 gives the 64 columns.
  Reset(58, 10);
  Start({.type = 0, .xStep = 1, .speed = GetParam().speed});
  // Read after Start, so only pauses made while drawing the frame are counted.
  const uint32_t before = clock_.Now();
  Frame();
  EXPECT_EQ(clock_.Now() - before, GetParam().totalMs);
  EXPECT_TRUE(AllBlack());
}

// Up to speed 31 the speed is the number of 10 ms pauses in 32 steps: speed 6 gives 6 per run, 12
// over 64 columns, 120 ms. From 32 on every column pauses and the pause itself grows, from 20 ms
// at 32 to 340 ms at 64.
INSTANTIATE_TEST_SUITE_P(Speeds, WipePaceTest,
                         ::testing::Values(PaceCase{1, 2 * 10}, PaceCase{6, 12 * 10},
                                           PaceCase{31, 62 * 10}, PaceCase{32, 64 * 20},
                                           PaceCase{64, 64 * 340}));

TEST_F(WipeTest, ClearingRunFlagStopsAWipeAfterTheCurrentQuadrilateral) {
  // Speed 64 pauses after every column; the run stops at the second pause.
  Start({.type = 0, .xStep = 10, .speed = 64});
  Paint();
  clock_.StopAfter(2);
  Frame();
  EXPECT_EQ(clock_.Sleeps(), 2);
  for (int32_t y = 0; y < H(); ++y) {
    // Two columns of 10 reach x = 20 inclusive, because a quadrilateral also paints its far edge;
    // 21 is the first untouched column.
    for (int32_t x = 0; x <= 20; ++x) ASSERT_EQ(At(x, y), 0) << x << "," << y;
    for (int32_t x = 21; x < W(); ++x) ASSERT_EQ(At(x, y), kPaint) << x << "," << y;
  }
}

// After the given number of pauses the black point must be wiped and the painted point untouched.
// Each pair lies close to the edge of the first steps: a left column of step 6 covers 0 to 6, so
// column 7 is still painted.
struct FirstStepCase {
  const char* name;
  WipeParams p;
  int stops;
  int32_t blackX, blackY, paintedX, paintedY;
};

class WipeFirstStepTest : public WipeTest, public ::testing::WithParamInterface<FirstStepCase> {};

// Where each type starts: the run stops after the first quadrilaterals.
TEST_P(WipeFirstStepTest, StartsWhereItsTypeSays) {
  const FirstStepCase& k = GetParam();
  Start(k.p);
  Paint();
  clock_.StopAfter(k.stops);
  Frame();
  EXPECT_EQ(At(k.blackX, k.blackY), 0);
  EXPECT_EQ(At(k.paintedX, k.paintedY), kPaint);
}

INSTANTIATE_TEST_SUITE_P(
    Types, WipeFirstStepTest,
    ::testing::Values(
        FirstStepCase{"LeftColumn", {.type = 0, .xStep = 6, .speed = 64}, 1, 0, 29, 7, 0},
        // From x = Wd = 46: the first column lies wholly beyond the right edge.
        FirstStepCase{"RightColumns", {.type = 1, .xStep = 8, .speed = 64}, 2, 38, 29, 37, 0},
        FirstStepCase{"TopLeftCorner", {.type = 2, .xStep = 6, .yStep = 6, .speed = 64}, 1, 1, 1, 8, 8},
        // Tiles of 15 columns: the middle one is mirrored and starts at its right.
        FirstStepCase{"MirroredTile", {.type = 0, .xStep = 4, .speed = 64, .xt = 3}, 1, 29, 5, 27, 5}),
    [](const ::testing::TestParamInfo<FirstStepCase>& param) { return std::string(param.param.name); });

// Unlike the column wipe, which leaves the rest painted when stopped, random blocks finish with a
// black area even after RunFlag is cleared. The pause count of 3 shows that the blocks themselves
// did stop early.
TEST_F(WipeTest, StoppedRandomBlocksStillEndWithABlackArea) {
  Start({.type = 3, .xStep = 2, .yStep = 2, .speed = 64});
  Paint();
  clock_.StopAfter(3);
  Frame();
  EXPECT_EQ(clock_.Sleeps(), 3);
  EXPECT_TRUE(AllBlack());
}

TEST_F(WipeTest, StepsAndTilingLargerThanTheSurfaceEndWithoutFault) {
  Reset(3, 2);
  for (int32_t type = 0; type < 4; ++type) {
    SCOPED_TRACE(type);
    Start({.type = type, .xStep = 100, .yStep = 100, .speed = 1, .xt = 20, .yt = 20});
    Paint();
    Frame();
    // For the other types only completion of the frame is checked; how much they cover at this
    // size is left open.
    if (type == 3) {
      EXPECT_TRUE(AllBlack());
    }
  }
}

}  // namespace
}  // namespace morva::engine
