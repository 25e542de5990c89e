/*
 * Runs the squiggle module frame by frame and checks the surface: where the curves land, which
 * palette entries they take, how long they stay, and what closing or a new set-up removes. A
 * drawing test sets its controls first, then calls Start, runs frames and reads the pixels back.
 * Pixel value 0 means unlit, while palette entry e is stored as kFirstAnimatedIndex + e, so a
 * curve in entry 0 still counts as lit. Set-up times are tested by moving clock_ by hand, in
 * milliseconds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <set>

#include "engine/controls.h"
#include "engine/module.h"
#include "engine/rand.h"
#include "engine/render.h"
#include "module_fixture.h"

namespace morva::testing {
namespace {

using engine::ModuleId;

// These values index the module's control slots and must agree with the table in
// DefinesItsControls. Slot 9, Strength, has no name here because no test sets it.
enum Slot {
  kPoints = 0,
  kLatheX = 1,
  kLatheY = 2,
  kLatheZ = 3,
  kRadius = 4,
  kRotateX = 5,
  kRotateY = 6,
  kRotateZ = 7,
  kDuration = 8,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
  kSymmetry = 14,
  kSweep = 15,
  kPenWidth = 17,
  kTrailLength = 18,
};

// The colour of the k-th frame (1-based): up to 235, down to 0, up again.
int ColourOfFrame(int k) {
  // The cycle is 470 frames long because both turning points are drawn once: frame 235 gives 235,
  // frame 236 gives 234, frame 469 gives 1 and frame 470 gives 0.
  const int m = k % 470;
  return m <= 235 ? m : 470 - m;
}

class SquiggleTest : public ModuleFixture<ModuleId::Squiggle> {
 protected:
  // Wide enough that the camera's (160, 100) offset stays on the surface.
  void SetUp() override { Reset(400, 240); }
  // Fast, well separated curves so consecutive frames barely overlap.
  void Spin() {
    Set(kRotateX, 500);
    Set(kRotateY, 430);
    Set(kRotateZ, 370);
  }
  // All four edges are inclusive. An area with nothing lit leaves the starting values in place, so
  // callers test left against INT32_MAX before trusting the other edges.
  struct Box {
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  };
  // Scans x0 to x1 - 1 and y0 to y1 - 1, so the limits passed in are exclusive although the
  // returned edges are inclusive.
  Box LitBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
    Box b;
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x)
        if (At(x, y) != 0) {
          b.left = std::min(b.left, x);
          b.right = std::max(b.right, x);
          b.top = std::min(b.top, y);
          b.bottom = std::max(b.bottom, y);
        }
    return b;
  }
};

TEST_F(SquiggleTest, DefinesItsControls) {
  // The columns are slot, name, registry index, minimum, maximum, default and whether the control
  // may change live. Slot and registry index can differ: Duration is slot 8 with index 16, while
  // Trail Length is slot 18 with index 8.
  ExpectControls({
      {0, "Points", 0, 2, 400, 40, 0},
      {1, "Lathe X", 1, 2, 100, 9, 0},
      {2, "Lathe Y", 2, 2, 100, 25, 0},
      {3, "Lathe Z", 3, 2, 100, 22, 0},
      {4, "Radius", 4, 0, 100, 90, 0},
      {5, "Rotate X", 5, 0, 500, 32, 1},
      {6, "Rotate Y", 6, 0, 500, 27, 1},
      {7, "Rotate Z", 7, 0, 500, 16, 1},
      {8, "Duration", 16, 1, 1000, 30, 0},
      {9, "Strength", 9, -10, 10, 1, 0},
      {10, "X Tiling", 10, 1, 20, 1, 1},
      {11, "Y Tiling", 11, 1, 20, 1, 1},
      {12, "Tile Type", 12, 0, 3, 0, 0},
      {14, "Symmetry", 14, 1, 20, 3, 1},
      {15, "Sweep", -1, 1, 360, 360, 1},
      {17, "Width", 15, 1, 50, 1, 0},
      {18, "Trail Length", 8, 1, 100, 100, 0},
  });
}

TEST_F(SquiggleTest, NeverAsksToYield) {
  Start();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Frame(), 0);
}

// Two points, no turning: the segment lands where the documented curve and
// the 320 x 200 camera put it, in the first colour.
TEST_F(SquiggleTest, TwoPointCurveLandsWhereTheCameraProjectsIt) {
  Reset(640, 400);
  Set(kPoints, 2);
  Set(kLatheX, 2);
  Set(kLatheY, 3);
  Set(kLatheZ, 5);
  Set(kRadius, 20);
  Set(kRotateX, 0);
  Set(kRotateY, 0);
  Set(kRotateZ, 0);
  Set(kSymmetry, 1);

  // The expected points hold only if this seed equals the one Reset uses by default and the three
  // phases are drawn in the order x, y, z. Each draw is scaled to the range 0 to 6.28.
  ReferenceRand r{1234};
  const double px = r.Next() * 3.0518509e-5 * 6.28;
  const double py = r.Next() * 3.0518509e-5 * 6.28;
  const double pz = r.Next() * 3.0518509e-5 * 6.28;
  const double rho = 320 * (20 * 0.006666667);
  auto screen = [&](double ax, double ay, double az) {
    // Coordinates are cut to whole numbers before projection, which moves the result by visible
    // pixels. With rho = 42.67, a sine of 1 and z = 0, x becomes 42, then 160 + 400 * 42 / 320 =
    // 212.5, cut to 212 and shifted by half the width to 532.
    const double x = std::trunc(rho * std::sin(ax));
    const double y = std::trunc(rho * std::sin(ay));
    const double z = std::trunc(rho * std::sin(az));
    return gfx::Point{int32_t(160.0 + 400.0 * x / (z + 320.0)) + 320,
                      int32_t(100.0 - 400.0 * y / (z + 320.0)) + 200};
  };
  const gfx::Point a = screen(px, py, pz);
  // Each axis advances by its Lathe value divided by the number of points: 2 / 2, 3 / 2 and 5 / 2.
  const gfx::Point b = screen(px + 1.0, py + 1.5, pz + 2.5);

  Start();
  (void)Frame();
  EXPECT_EQ(At(a.x, a.y), gfx::kFirstAnimatedIndex + 1);
  EXPECT_EQ(At(b.x, b.y), 0) << "a polyline leaves its last point unlit";
  const Box box = LitBox(0, 0, 640, 400);
  EXPECT_GE(box.left, std::min(a.x, b.x));
  EXPECT_LE(box.right, std::max(a.x, b.x));
  EXPECT_GE(box.top, std::min(a.y, b.y));
  EXPECT_LE(box.bottom, std::max(a.y, b.y));
  EXPECT_EQ(EntriesShown(), (std::set<int>{1}));
}

// A tiny curve shows where the camera puts the origin: 160, 100 off the area
// centre; a second copy is that point turned half way round the centre.
TEST_F(SquiggleTest, SymmetryOneIsOffCentreAndTwoCopiesFaceEachOther) {
  for (const int32_t symmetry : {1, 2}) {
    SCOPED_TRACE(symmetry);
    Reset(400, 240);
    // Radius 1 gives rho = 2.13, so coordinates stay within -2 to 2 and the projected curve within
    // about 3 pixels of its origin. The windows below allow 5.
    Set(kRadius, 1);
    Set(kSymmetry, symmetry);
    Start();
    Frames(3);
    const Box near = LitBox(350, 210, 370, 230);
    EXPECT_NE(near.left, INT32_MAX) << "the curve sits near (360, 220)";
    EXPECT_GE(near.left, 355);
    EXPECT_LE(near.right, 365);
    EXPECT_GE(near.top, 215);
    EXPECT_LE(near.bottom, 225);
    // Half a turn about the centre (200, 120) takes (360, 220) to (40, 20).
    const Box far = LitBox(30, 10, 50, 30);
    if (symmetry == 1) {
      EXPECT_EQ(far.left, INT32_MAX);
      // Equal counts show that every lit pixel lies inside the near window.
      size_t inNear = 0;
      for (int32_t y = 210; y < 230; ++y)
        for (int32_t x = 350; x < 370; ++x) inNear += At(x, y) != 0;
      EXPECT_EQ(inNear, Lit()) << "nothing outside the one copy";
    } else {
      EXPECT_NE(far.left, INT32_MAX) << "the turned copy sits near (40, 20)";
      EXPECT_GE(far.left, 35);
      EXPECT_LE(far.right, 45);
    }
    Close();
  }
}

TEST_F(SquiggleTest, RadiusZeroDrawsNothing) {
  for (const int32_t pen : {1, 7}) {
    Reset(96, 64);
    Set(kRadius, 0);
    Set(kPenWidth, pen);
    Start();
    Frames(5);
    EXPECT_EQ(Lit(), 0u) << "pen " << pen;
    Close();
  }
}

// Trail Length t keeps 3t curves: only the newest 3t colours are on screen,
// and the newest one always is.
TEST_F(SquiggleTest, TrailKeepsThreeCurvesPerStep) {
  for (const int32_t trail : {1, 2}) {
    SCOPED_TRACE(trail);
    Reset(400, 240);
    Spin();
    Set(kRadius, 40);
    Set(kSymmetry, 1);
    Set(kTrailLength, trail);
    Start();
    const int kept = 3 * trail;
    // 250 frames carry the colour past its peak at frame 235, so the trail is also checked while
    // the colour runs down.
    for (int k = 1; k <= 250; ++k) {
      (void)Frame();
      const std::set<int> shown = EntriesShown();
      ASSERT_FALSE(shown.empty());
      EXPECT_TRUE(shown.count(ColourOfFrame(k))) << "frame " << k;
      std::set<int> allowed;
      // Before the trail is full the range starts at frame 1. Around the peak colours repeat:
      // frames 234 to 236 give 234, 235, 234, so the set can hold fewer than kept entries.
      for (int j = std::max(1, k - kept + 1); j <= k; ++j) allowed.insert(ColourOfFrame(j));
      for (int e : shown) ASSERT_TRUE(allowed.count(e)) << "frame " << k << " entry " << e;
      // The count is checked here alone because the first kept frames have distinct colours, 1 to
      // kept, and none of them is due for erasing yet.
      if (k == kept) {
        EXPECT_EQ(shown.size(), size_t(kept));
      }
    }
    Close();
  }
}

TEST_F(SquiggleTest, ColourRunsUpToTheTopAndBackDownThroughBlack) {
  Reset(400, 240);
  Spin();
  Set(kRadius, 40);
  Set(kSymmetry, 1);
  Set(kTrailLength, 1);
  Start();
  // With three curves kept, frames 468 to 470 are on screen in entries 2, 1 and 0, and entry 235
  // is long gone.
  Frames(470);  // frame 470 draws entry 0, the first entry
  EXPECT_TRUE(EntriesShown().count(0));
  EXPECT_FALSE(EntriesShown().count(235));
  (void)Frame();
  EXPECT_TRUE(EntriesShown().count(1));
}

struct EraseCase {
  const char* name;
  int32_t trail, symmetry, sweep, xt, yt, tileType, pen;
  bool liveCopies;  // tiling, symmetry and sweep oscillate every frame
  int frames;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const EraseCase& c, std::ostream* os) { *os << c.name; }

class SquiggleEraseTest : public SquiggleTest, public ::testing::WithParamInterface<EraseCase> {};

// Replaying the recorded frames in black must take away exactly what was
// drawn, however the copies and tiles changed from frame to frame.
TEST_P(SquiggleEraseTest, CloseLeavesTheSurfaceBlack) {
  const EraseCase& c = GetParam();
  Set(kTrailLength, c.trail);
  Set(kSymmetry, c.symmetry);
  Set(kSweep, c.sweep);
  Set(kXTiling, c.xt);
  Set(kYTiling, c.yt);
  Set(kTileType, c.tileType);
  Set(kPenWidth, c.pen);
  // The live ranges are set after the fixed values and take their place. A frame drawn with, say,
  // 4 copies must be erased with 4 even if Symmetry has since moved to 7.
  if (c.liveCopies) {
    SetOscillating(kXTiling, 1, 4, 40);
    SetOscillating(kYTiling, 3, 1, 30);
    SetOscillating(kSymmetry, 1, 7, 50);
    SetOscillating(kSweep, 30, 360, 60);
    SetOscillating(kRotateX, 0, 500, 20);
  }
  Start();
  Frames(c.frames);
  // Without this check a case that drew nothing would pass the test for black below.
  EXPECT_GT(Lit(), 0u);
  Close();
  EXPECT_EQ(Lit(), 0u);
}

// Every case runs for more frames than its trail holds, for example 40 frames against 15 curves in
// "ring", so curves are erased both while running and on closing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SquiggleEraseTest,
    ::testing::Values(EraseCase{"single", 1, 1, 360, 1, 1, 0, 1, false, 20},
                      EraseCase{"ring", 5, 5, 360, 1, 1, 0, 1, false, 40},
                      EraseCase{"halfSweep", 3, 4, 180, 1, 1, 0, 3, false, 30},
                      EraseCase{"tiles", 2, 3, 360, 3, 2, 0, 1, false, 30},
                      EraseCase{"checker", 4, 2, 360, 2, 3, 1, 2, false, 30},
                      EraseCase{"widePen", 2, 1, 360, 1, 1, 0, 9, false, 20},
                      EraseCase{"liveCopies", 3, 1, 360, 1, 1, 0, 1, true, 60},
                      EraseCase{"liveCopiesWide", 7, 1, 360, 1, 1, 2, 4, true, 60}),
    [](const ::testing::TestParamInfo<EraseCase>& i) { return std::string(i.param.name); });

TEST_F(SquiggleTest, FullTrailIsNeverErased) {
  Set(kTrailLength, 100);
  Set(kDuration, 1);
  Start();
  Frames(20);
  const Pixels before = Snapshot();
  // One millisecond past the Duration of 1 s, since a set-up needs strictly more than that time.
  clock_.Advance(1001);
  (void)Frame();  // a new set-up
  const Pixels after = Snapshot();
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i] != 0) {
      // Only blackness counts as erasing; a later curve may cross the pixel and change its colour.
      ASSERT_NE(after[i], 0) << "pixel " << i << " was erased";
    }
  Close();
  EXPECT_GT(Lit(), 0u) << "closing leaves a full trail on screen";
}

TEST_F(SquiggleTest, NewSetupWipesTheTrailAndRestartsTheColour) {
  Spin();
  Set(kTrailLength, 2);
  Set(kDuration, 1);
  Start();
  Frames(10);
  EXPECT_GT(Lit(), 0u);
  clock_.Advance(1000);
  (void)Frame();
  EXPECT_GT(Lit(), 0u) << "only later than the set-up time counts";
  clock_.Advance(1);
  (void)Frame();
  // The frame that makes the new set-up ends with a black surface; the one after it draws in entry
  // 1 instead of going on from the earlier count.
  EXPECT_EQ(Lit(), 0u);
  (void)Frame();
  EXPECT_EQ(EntriesShown(), (std::set<int>{1}));
}

TEST_F(SquiggleTest, TilesOutsideTheCheckerStayBlack) {
  for (const int32_t type : {1, 2}) {
    SCOPED_TRACE(type);
    Reset(400, 240);
    Set(kSymmetry, 3);
    Set(kXTiling, 2);
    Set(kYTiling, 1);
    Set(kTileType, type);
    // A full trail is never erased, so the box covers the curves of all ten frames.
    Set(kTrailLength, 100);
    Start();
    Frames(10);
    // Type 1 keeps tile (1, 0), type 2 keeps tile (0, 0).
    const Box box = LitBox(0, 0, 400, 240);
    ASSERT_NE(box.left, INT32_MAX);
    if (type == 1) {
      // Two tiles across 400 pixels meet at x = 200, which already belongs to tile (1, 0).
      EXPECT_GE(box.left, 200);
    } else {
      EXPECT_LT(box.right, 200);
    }
    Close();
  }
}

TEST_F(SquiggleTest, WithoutRunFlagTheTrailStays) {
  Set(kTrailLength, 3);
  Start();
  Frames(5);
  // The flag must be cleared before Close, which otherwise blacks out a trail of this length, as
  // in the erase cases.
  engine::CurrentRun.RunFlag.store(0);
  Close();
  EXPECT_GT(Lit(), 0u);
}

TEST_F(SquiggleTest, HostileValuesNeverFault) {
  const int32_t extremes[] = {INT32_MIN, -1, 0, INT32_MAX};
  for (const int32_t v : extremes) {
    SCOPED_TRACE(v);
    Reset(32, 24);
    for (int slot : {kPoints, kLatheX, kLatheY, kLatheZ, kRadius, kRotateX, kRotateY, kRotateZ,
                     kDuration, kXTiling, kYTiling, kTileType, kSymmetry, kSweep, kPenWidth,
                     kTrailLength})
      Set(slot, v);
    SetOscillating(kXTiling, -50, 5000, 90);
    SetOscillating(kYTiling, 1, 2, 90);  // keeps the widest case affordable
    // Halving both limits keeps their distance at exactly INT32_MAX, so the span itself still fits
    // in 32 bits.
    SetOscillating(kSymmetry, INT32_MIN / 2, INT32_MAX / 2, 70);
    SetOscillating(kRotateY, -100000, 100000, 30);
    Start();
    (void)Frame();
    // 2,000,000 ms is twice the longest Duration in the control's range, 1000 s.
    clock_.Advance(2000000);
    (void)Frame();
    Close();
  }
  Reset(1, 1);
  Start();
  Frames(3);
  Close();
}

}  // namespace
}  // namespace morva::testing
