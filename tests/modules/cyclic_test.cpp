/*
 * Drives the Cyclic module through its controls on a virtual clock and checks the resulting
 * pixels. The fixture starts from a fixed size, time and seed; tests then set controls, call
 * Start, draw with Frames and read the surface before or after Close. The main rule under test is
 * that erasing repeats recorded steps exactly, even when controls change while running. Other
 * tests cover colour order, the geometry of the path, the duration limit and runs that must draw
 * nothing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <ostream>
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

// Used both as the argument of Set and as an index into the rec() arrays, so the numbers must
// match the table in DefinesItsControls. Slots 9, 25 and 28 exist in the module but are not set
// here.
enum Slot {
  kObjects = 0,
  kSpasticity = 1,
  kTrailLength = 2,
  kDuration = 8,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
  kSymmetry = 14,
  kSweep = 15,
  kType = 20,
  kDiameter = 21,
  kRotation = 22,
  kSides = 23,
  kDiameter2 = 24,
  kSides2 = 26,
  kDiameter3 = 27,
  kSides3 = 29,
};

using Pixels = std::vector<uint8_t>;

class CyclicTest : public morva::testing::ModuleFixture<ModuleId::Cyclic> {
 protected:
  // The time is set first because Reset reads it and puts it back.
  void SetUp() override {
    clock_.Set(1000);
    Reset(96, 64);
  }
  // The clock runs on across a reset.
  void Reset(int32_t w, int32_t h) {
    const uint32_t now = clock_.Now();
    // This Reset hides the fixture's own, so two-argument calls in these tests get seed 2024 as
    // well. SameSeedSamePicture depends on that.
    ModuleFixture::Reset(w, h, 2024);
    clock_.Set(now);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) EXPECT_EQ(Frame(), 0);
  }
};

TEST_F(CyclicTest, DefinesItsControls) {
  const std::pair<int, const char*> named[] = {
      {0, "Objects"},       {1, "Spasticity"},    {2, "Trail Length"},  {8, "Duration"},
      {9, "Strength"},      {10, "X Tiling"},     {11, "Y Tiling"},     {12, "Tile Type"},
      {14, "Symmetry"},     {15, "Sweep"},        {20, "Type"},         {21, "Diameter"},
      {22, "Rotation"},     {23, "Sides"},        {24, "Diameter (2)"}, {25, "Rotation  (2)"},
      {26, "Sides (2)"},    {27, "Diameter (3)"}, {28, "Rotation  (3)"}, {29, "Sides (3)"}};
  // Counts all defined slots, so a control absent from the table is noticed: the total must be 20.
  int defined = 0;
  for (int i = 0; i < kControlSlots; ++i) defined += rec().Defined[i];
  EXPECT_EQ(defined, int(std::size(named)));
  for (const auto& [slot, name] : named) {
    EXPECT_EQ(rec().Defined[slot], 1) << name;
    EXPECT_STREQ(rec().ControlName[slot], name);
  }
  // The registry index is separate from the slot number: slot 21 has index 3 and slot 25 has index
  // 15.
  EXPECT_EQ(rec().RegistryIndex[14], 4);
  EXPECT_EQ(rec().RegistryIndex[15], -1);
  EXPECT_EQ(rec().RegistryIndex[21], 3);
  EXPECT_EQ(rec().RegistryIndex[25], 15);
  EXPECT_EQ(rec().Min[21], 0);
  EXPECT_EQ(rec().Value[0], 4);
  EXPECT_EQ(rec().Value[1], 25);
  // Spasticity may be driven dynamically, Sides may not.
  EXPECT_EQ(rec().DynamicAllowed[1], 1);
  EXPECT_EQ(rec().DynamicAllowed[23], 0);
}

struct TrailCase {
  const char* name;
  int32_t objects, trail, type, diameter, sides, sides2, symmetry, sweep, xt, yt, tileType,
      spasticity;
  int frames;
  bool drawsSomething;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const TrailCase& k, std::ostream* os) { *os << k.name; }

class CyclicTrailTest : public CyclicTest, public ::testing::WithParamInterface<TrailCase> {};

// Replaying the recorded steps in black must take away exactly what was drawn.
TEST_P(CyclicTrailTest, FlushAtCloseLeavesTheSurfaceBlack) {
  const TrailCase& k = GetParam();
  Set(kObjects, k.objects);
  Set(kTrailLength, k.trail);
  Set(kType, k.type);
  Set(kDiameter, k.diameter);
  // The inner levels are derived from the outer diameter by integer division: 14 gives 7 and 4,
  // and the 0 of PulsingSegments stays 0.
  Set(kDiameter2, k.diameter / 2);
  Set(kDiameter3, k.diameter / 3);
  Set(kSides, k.sides);
  Set(kSides2, k.sides2);
  Set(kSides3, k.sides);
  Set(kSymmetry, k.symmetry);
  Set(kSweep, k.sweep);
  Set(kXTiling, k.xt);
  Set(kYTiling, k.yt);
  Set(kTileType, k.tileType);
  Set(kSpasticity, k.spasticity);
  Start();
  Frames(k.frames);
  // Must come before Close, since an empty run would also end black.
  if (k.drawsSomething)
    EXPECT_GT(Lit(), 0u);
  else
    EXPECT_EQ(Lit(), 0u);
  Close();
  EXPECT_EQ(Lit(), 0u);
}

// After the name come objects, trail, type, diameter, sides, sides2, symmetry, sweep, both
// tilings, tile type, spasticity and frames. sides also fills the third level.
INSTANTIATE_TEST_SUITE_P(
    Cases, CyclicTrailTest,
    ::testing::Values(
        TrailCase{"WideDots", 4, 1, 0, 12, 1, 1, 1, 360, 1, 1, 0, 25, 40, true},
        TrailCase{"FilledTriangles", 3, 5, 0, 10, 3, 1, 2, 360, 1, 1, 0, 40, 50, true},
        TrailCase{"TwoLevelsOwnOutline", 2, 7, 4, 14, 4, 1, 3, 200, 1, 1, 0, -10, 60, true},
        TrailCase{"ThreeLevelsOwnSides", 2, 3, 17, 18, 3, 2, 1, 360, 1, 1, 0, 50, 40, true},
        TrailCase{"PulsingSegments", 3, 4, 1, 0, 2, 1, 1, 360, 1, 1, 0, 10, 60, true},
        TrailCase{"RingWraps", 5, 99, 0, 4, 1, 1, 2, 360, 1, 1, 0, 30, 400, true},
        TrailCase{"TiledMirrors", 4, 6, 9, 20, 5, 1, 2, 90, 3, 2, 0, 45, 50, true},
        TrailCase{"CheckerTiles", 6, 2, 12, 16, 6, 3, 1, 360, 4, 3, 1, -50, 50, true},
        TrailCase{"TypeOneSingleTileDrawsNothing", 6, 3, 0, 8, 4, 1, 5, 360, 1, 1, 1, 25, 30,
                  false}),
    [](const ::testing::TestParamInfo<TrailCase>& p) { return std::string(p.param.name); });

// Five controls oscillate during the run. Rotation and Spasticity keep the ranges they have; the
// other three get explicit ones. A flush that read the current values instead of the recorded ones
// would blacken the wrong shapes and leave pixels lit.
TEST_F(CyclicTest, LiveShapeControlsAreReplayedAsDrawn) {
  Set(kTrailLength, 3);
  Set(kType, 3);
  Set(kSides, 4);
  for (int slot : {kDiameter, kRotation, kSymmetry, kSpasticity, kXTiling}) {
    rec().Source[slot] = kSourceOscillate;
    rec().Sense[slot] = 10;
  }
  rec().RangeLo[kDiameter] = 4;
  rec().RangeHi[kDiameter] = 40;
  rec().RangeLo[kSymmetry] = 1;
  rec().RangeHi[kSymmetry] = 4;
  rec().RangeLo[kXTiling] = 1;
  rec().RangeHi[kXTiling] = 3;
  Start();
  Frames(120);
  EXPECT_GT(Lit(), 0u);
  Close();
  EXPECT_EQ(Lit(), 0u);
}

// Trail Length is left at its default, with which neither the frames nor Close may turn a lit
// pixel back to 0.
TEST_F(CyclicTest, FullTrailNeverErases) {
  Set(kDiameter, 6);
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

TEST_F(CyclicTest, ColourSweepsUpAndDownThePalette) {
  Set(kDiameter, 1);  // one-pixel lines
  Set(kObjects, 6);
  Start();
  int c = 0, d = 1, framesWithChanges = 0;
  Pixels before = Snapshot();
  for (int i = 0; i < 480; ++i) {
    // The expected entry is advanced before the frame, so the first frame is compared with entry
    // 1. The direction flips on reaching 235 or 0, and each end is therefore used once per turn.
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
  // Guards the loop above, which checks nothing in a frame that changes no pixel.
  EXPECT_GT(framesWithChanges, 400);
}

TEST_F(CyclicTest, SingleObjectStartsOnTheVerticalThroughTheCentre) {
  // The swing is 64 / 2 = 32 to either side of the middle at 48, so it spans 16 to 80 and fits in
  // 96 rows.
  Reset(64, 96);  // tall enough for the whole vertical swing (amplitude W / 2)
  Set(kObjects, 1);
  Set(kDiameter, 1);
  Set(kSpasticity, -50);  // slowest phases
  Start();
  Frames(1);
  size_t lit = 0;
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 64; ++x) {
      if (At(x, y) == 0) continue;
      ++lit;
      // The path starts at x = W / 2; equal ends move one pixel right.
      EXPECT_TRUE(x == 32 || x == 33) << x << "," << y;
    }
  // Without this, an empty surface would pass the column check.
  EXPECT_GT(lit, 0u);
}

TEST_F(CyclicTest, HalfTurnSymmetryMirrorsThroughTheCentre) {
  Reset(81, 81);  // an odd size puts the centre on a pixel
  Set(kDiameter, 1);
  Set(kObjects, 3);
  Set(kSymmetry, 2);
  Set(kSweep, 360);
  Start();
  Frames(40);
  ASSERT_GT(Lit(), 0u);
  // For 81 pixels the centre is (81 - 1) / 2 = 40, so a lit pixel at (10, 20) has its partner at
  // (70, 60).
  const int cx = 40, cy = 40;
  for (int y = 0; y < 81; ++y)
    for (int x = 0; x < 81; ++x) {
      if (At(x, y) == 0) continue;
      bool mirrored = false;
      // The partner may lie up to two pixels off on either axis: for (70, 60) that is 68 to 72
      // across and 58 to 62 down.
      for (int dy = -2; dy <= 2 && !mirrored; ++dy)
        for (int dx = -2; dx <= 2 && !mirrored; ++dx) {
          const int mx = 2 * cx - x + dx, my = 2 * cy - y + dy;
          // The range tests come first so that At is not asked for a pixel outside the surface; x
          // = 0 with dx = 2 would give 82.
          mirrored = mx >= 0 && my >= 0 && mx < 81 && my < 81 && At(mx, my) != 0;
        }
      EXPECT_TRUE(mirrored) << x << "," << y;
    }
}

TEST_F(CyclicTest, DurationFlushesTheTrailAndStartsAgain) {
  Set(kTrailLength, 20);
  Set(kDuration, 2);
  Set(kDiameter, 8);
  Start();
  Frames(30);
  EXPECT_GT(Lit(), 0u);
  // The run began at 1000 with a duration of 2, so this reaches its end at 3000 exactly, where
  // frames still draw. One more tick makes the next frame flush.
  clock_.Advance(2000);  // not yet past the end
  Frames(1);
  EXPECT_GT(Lit(), 0u);
  clock_.Advance(1);
  Frames(1);
  EXPECT_EQ(Lit(), 0u) << "the old trail was not flushed";
  Frames(5);
  EXPECT_GT(Lit(), 0u) << "the new run does not draw";
  Close();
  EXPECT_EQ(Lit(), 0u);
}

TEST_F(CyclicTest, FlushStopsWhenTheRunEnds) {
  Set(kTrailLength, 30);
  Start();
  Frames(50);
  // The count is enough here, because replaying any visible step in black would lower it.
  const size_t lit = Lit();
  ASSERT_GT(lit, 0u);
  CurrentRun.RunFlag.store(0);
  Close();
  EXPECT_EQ(Lit(), lit);
}

TEST_F(CyclicTest, SameSeedSamePicture) {
  Set(kType, 13);
  Set(kSides, 5);
  Set(kSides2, 3);
  Set(kDiameter, 20);
  Set(kDiameter2, 6);
  Start();
  Frames(30);
  const Pixels first = Snapshot();
  Close();
  // The controls are set again after this so that both runs have equal settings as well as an
  // equal seed.
  Reset(96, 64);
  Set(kType, 13);
  Set(kSides, 5);
  Set(kSides2, 3);
  Set(kDiameter, 20);
  Set(kDiameter2, 6);
  Start();
  Frames(30);
  EXPECT_EQ(Snapshot(), first);
}

TEST_F(CyclicTest, FramesWithoutASurfaceOrAfterCloseDrawNothing) {
  Start();
  Close();
  // The module is already closed; these frames must still return 0 and leave the surface black.
  Frames(3);
  EXPECT_EQ(Lit(), 0u);
  // The table is set up again with a null pointer in place of a surface, so the module has to be
  // registered once more before Start.
  ResetModuleTable(96, 64, nullptr);
  RegisterModule(ModuleId::Cyclic, *BuiltinModule(ModuleId::Cyclic));
  Start();
  Frames(3);
  Close();
  EXPECT_EQ(Lit(), 0u);
}

}  // namespace
}  // namespace morva::engine
