/*
 * Runs the Bezier module frame by frame on a small surface and judges it by the pixels left there.
 * Tests set controls by slot, call Start, draw with Frames and compare Snapshot or Lit around
 * Close. Controls are set before Start, and a second picture within one test needs a new Reset
 * first. Much rests on what Close does: a short trail is replayed in black, while a full one stays
 * on the surface. Seeds are fixed, so pictures can be compared pixel for pixel.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/controls.h"
#include "engine/module.h"
#include "engine/rand.h"
#include "engine/render.h"
#include "modules/module_fixture.h"
#include "platform/clock.h"
#include "platform/gfx/dc.h"

namespace morva::engine {
namespace {

// These numbers go to Set and index the arrays of rec(), so they must agree with the table in the
// first test. Slots 5, 6 and 9 are defined by the module too but are not set here.
enum Slot {
  kBeziers = 0,
  kDuration = 8,
  kTrailLength = 2,
  kWidth = 3,
  kSpeed = 4,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
  kSymmetry = 14,
  kSweep = 15,
};

using morva::testing::Pixels;

class BezierTest : public morva::testing::ModuleFixture<ModuleId::Bezier> {
 protected:
  void SetUp() override { Reset(96, 64, 1234); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) EXPECT_EQ(Frame(), 0);
  }
};

TEST_F(BezierTest, DefinesItsControlsWithStrengthInSlotNine) {
  const std::pair<int, const char*> named[] = {
      {0, "Beziers"},  {2, "Trail Length"}, {3, "Width"},     {4, "Speed"},
      {5, "X Center"}, {6, "Y Center"},     {8, "Duration"},  {9, "Strength"},
      {10, "X Tiling"}, {11, "Y Tiling"},   {12, "Tile Type"}, {14, "Symmetry"},
      {15, "Sweep"}};
  // The loop over the table looks only at listed slots, so an extra control would show up only in
  // this total, as 14 instead of 13.
  int defined = 0;
  for (int i = 0; i < kControlSlots; ++i) defined += rec().Defined[i];
  EXPECT_EQ(defined, int(std::size(named)));
  for (const auto& [slot, name] : named) {
    EXPECT_EQ(rec().Defined[slot], 1) << name;
    EXPECT_STREQ(rec().ControlName[slot], name);
  }
  EXPECT_EQ(rec().RegistryIndex[14], 1);  // Symmetry is kept as "Control1"
  EXPECT_EQ(rec().RegistryIndex[15], -1);
  EXPECT_EQ(rec().Value[2], 100);
  EXPECT_EQ(rec().Value[14], 10);
}

struct TrailCase {
  const char* name;
  int32_t beziers, trail, width, symmetry, sweep, xt, yt, tileType, speed;
  int frames;
  bool drawsSomething;
};

class BezierTrailTest : public BezierTest, public ::testing::WithParamInterface<TrailCase> {};

// Replaying the recorded steps in black must take away exactly what was drawn.
TEST_P(BezierTrailTest, FlushAtCloseLeavesTheSurfaceBlack) {
  const TrailCase& k = GetParam();
  Set(kBeziers, k.beziers);
  Set(kTrailLength, k.trail);
  Set(kWidth, k.width);
  Set(kSymmetry, k.symmetry);
  Set(kSweep, k.sweep);
  Set(kXTiling, k.xt);
  Set(kYTiling, k.yt);
  Set(kTileType, k.tileType);
  Set(kSpeed, k.speed);
  Start();
  Frames(k.frames);
  // Checked before Close, because a run that drew nothing would pass the final black check as
  // well.
  if (k.drawsSomething)
    EXPECT_GT(Lit(), 0u);
  else
    EXPECT_EQ(Lit(), 0u);
  Close();
  EXPECT_EQ(Lit(), 0u);
}

// The numbers follow the field order of TrailCase: RingWraps is 5 beziers, trail 99, width 3, and
// so on up to 700 frames. The lambda makes the name part of the test's name, so names must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, BezierTrailTest,
    ::testing::Values(
        TrailCase{"Defaults", 1, 1, 12, 10, 360, 1, 1, 0, 4, 40, true},
        TrailCase{"FewerFramesThanTrail", 3, 20, 5, 1, 360, 1, 1, 0, 4, 25, true},
        TrailCase{"RingWraps", 5, 99, 3, 3, 200, 1, 1, 0, 7, 700, true},
        TrailCase{"WidePenTiled", 4, 7, 16, 4, 90, 3, 2, 0, 9, 60, true},
        TrailCase{"CheckerTiles", 2, 2, 2, 6, 360, 4, 3, 1, 13, 50, true},
        TrailCase{"EvenTiles", 20, 5, 1, 2, 360, 2, 2, 2, 30, 50, true},
        TrailCase{"TypeOneSingleTileDrawsNothing", 6, 3, 8, 5, 360, 1, 1, 1, 4, 30, false}),
    [](const ::testing::TestParamInfo<TrailCase>& p) { return std::string(p.param.name); });

// The width swings between 1 and 30 while drawing. A flush that used one width for all steps would
// leave the rims of wider ones lit.
TEST_F(BezierTest, EraseUsesTheWidthEachStepWasDrawnWith) {
  Set(kTrailLength, 4);
  Set(kSymmetry, 2);
  rec().Source[kWidth] = kSourceOscillate;
  rec().RangeLo[kWidth] = 1;
  rec().RangeHi[kWidth] = 30;
  rec().Sense[kWidth] = 10;
  Start();
  Frames(80);
  EXPECT_GT(Lit(), 0u);
  Close();
  EXPECT_EQ(Lit(), 0u);
}

// Trail Length stays at its default of 100, so neither a frame nor Close may erase. A lit pixel
// may change colour but must not return to 0.
TEST_F(BezierTest, FullTrailNeverErases) {
  Set(kSymmetry, 3);
  Start();
  Pixels before = Snapshot();
  for (int i = 0; i < 60; ++i) {
    Frames(1);
    const Pixels now = Snapshot();
    for (size_t j = 0; j < now.size(); ++j)
      ASSERT_TRUE(before[j] == 0 || now[j] != 0) << "pixel " << j << " erased at frame " << i;
    before = now;
  }
  EXPECT_GT(Lit(), 0u);
  Close();
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(BezierTest, ColourSweepsUpAndDownThePalette) {
  Reset(200, 150);
  Set(kWidth, 1);
  Set(kSymmetry, 1);
  Start();
  // c mirrors the expected palette entry as a triangle wave: frame 1 uses entry 1, frame 235 uses
  // 235, frame 236 uses 234 and frame 470 is back at 0. The 480 frames thus cover one full period
  // and the turn at the bottom.
  int c = 0, d = 1, framesWithChanges = 0;
  Pixels before = Snapshot();
  for (int i = 0; i < 480; ++i) {
    c += d;
    if (c == 235 || c == 0) d = -d;
    Frames(1);
    const Pixels now = Snapshot();
    bool changed = false;
    for (size_t j = 0; j < now.size(); ++j) {
      if (now[j] == before[j]) continue;
      changed = true;
      ASSERT_EQ(now[j], gfx::DeviceIndexOfEntry(c)) << "frame " << i;
    }
    framesWithChanges += changed;
    before = now;
  }
  // Only changed pixels are compared, so without this bound a module that stopped drawing would
  // pass.
  EXPECT_GT(framesWithChanges, 240);
}

TEST_F(BezierTest, CurveCountIsHalfTheBeziersRoundedUp) {
  const auto firstFrame = [this](int32_t beziers) {
    Reset(96, 64);
    Set(kBeziers, beziers);
    Set(kSymmetry, 1);
    Start();
    Frames(1);
    Close();  // Trail Length 100: nothing is erased
    return Snapshot();
  };
  // The first points are drawn from the generator identically for every
  // count, so equal curve counts give equal pictures.
  const Pixels one = firstFrame(1);
  EXPECT_EQ(firstFrame(2), one);
  const Pixels three = firstFrame(3);
  EXPECT_NE(three, one);
  // The single frame has one colour, so the second curve can cover the first without changing its
  // value; every pixel of the one-curve picture must reappear.
  for (size_t j = 0; j < one.size(); ++j) {
    if (one[j] == 0) continue;
    EXPECT_EQ(three[j], one[j]);
  }
  // Both counts give 10 curves, as (19 + 1) / 2 and 20 / 2.
  EXPECT_EQ(firstFrame(20), firstFrame(19));
}

TEST_F(BezierTest, SameSeedSamePictureInAnimatedEntriesOnly) {
  const auto run = [this] {
    Reset(96, 64);
    Set(kBeziers, 7);
    Set(kXTiling, 2);
    Start();
    Frames(30);
    Close();
    return Snapshot();
  };
  const Pixels a = run();
  EXPECT_EQ(run(), a);
  for (uint8_t v : a) {
    if (v == 0) continue;
    ASSERT_GE(v, gfx::kFirstAnimatedIndex);
    ASSERT_LT(v, gfx::kFirstAnimatedIndex + gfx::kAnimatedCount);
  }
}

TEST_F(BezierTest, PointsThatWouldCrossTheBorderTurnWithoutMoving) {
  // Speed 320 leaves the border (-41 .. 137 across) from anywhere, so every
  // step only reverses: each step redraws the same curves in a new colour.
  Set(kWidth, 1);
  Set(kSpeed, 320);
  Set(kSymmetry, 1);
  Set(kBeziers, 4);
  Start();
  Frames(1);
  std::vector<bool> first;
  for (uint8_t v : Snapshot()) first.push_back(v != 0);
  ASSERT_GT(Lit(), 0u);
  // With the first frame this makes ten colour steps, hence entry 10 below, while the lit shape
  // must stay that of frame one.
  Frames(9);
  const Pixels now = Snapshot();
  for (size_t j = 0; j < now.size(); ++j) {
    ASSERT_EQ(now[j] != 0, first[j]) << "pixel " << j;
    if (now[j] == 0) continue;
    ASSERT_EQ(now[j], gfx::DeviceIndexOfEntry(10));
  }
}

TEST_F(BezierTest, AfterDurationTheTrailIsFlushedAndDrawingStartsAnew) {
  platform::VirtualClock clock(5000);
  // Declared after the clock, so it is destroyed first and never outlives the clock it points to.
  platform::ScopedClock use(&clock);
  Set(kTrailLength, 5);
  // Started at 5000, a duration of 2 ends at 7000. The frame at 7000 still draws; the one at 7001
  // only flushes and leaves the surface black.
  Set(kDuration, 2);
  Start();
  Frames(30);
  clock.Set(7000);  // the end time itself is not yet past
  Frames(1);
  ASSERT_GT(Lit(), 0u);
  clock.Set(7001);
  Frames(1);
  EXPECT_EQ(Lit(), 0u);
  Frames(1);  // the colour starts again from the bottom
  ASSERT_GT(Lit(), 0u);
  for (uint8_t v : Snapshot()) {
    if (v == 0) continue;
    ASSERT_EQ(v, gfx::DeviceIndexOfEntry(1));
  }
}

TEST_F(BezierTest, FlushStopsWhenTheRunEnds) {
  Set(kTrailLength, 10);
  Start();
  Frames(20);
  const Pixels drawn = Snapshot();
  ASSERT_GT(Lit(), 0u);
  // With the run flag cleared, Close must leave the trail as it is, although a length of 10 would
  // otherwise be flushed.
  CurrentRun.RunFlag.store(0);
  Close();
  EXPECT_EQ(Snapshot(), drawn);
}

}  // namespace
}  // namespace morva::engine
