/*
 * Runs the Line module, which moves a four-cornered band over the surface, and checks each frame
 * pixel by pixel. A test sets its controls, calls Start, advances with Frames and may call Close,
 * which blacks out the trail still on screen. Each step paints in the next palette entry, so the
 * colour of a pixel tells which step covered it. Expected pictures come from an earlier run that
 * never erases or from a separate model of the motion, and the remaining tests cover erasing,
 * restart and extreme control values.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "modules/module_fixture.h"

namespace morva::testing {
namespace {

using engine::ModuleId;

// Slot numbers of the controls set here; slot 9, Strength, is defined by the module but not
// changed by these tests.
enum Slot {
  kDeltaX1 = 0,
  kDeltaY1 = 1,
  kDeltaX2 = 2,
  kDeltaY2 = 3,
  kX1 = 4,
  kY1 = 5,
  kX2 = 6,
  kY2 = 7,
  kDuration = 8,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
  kSymmetry = 14,
  kSweep = 15,
  kTrailLength = 18,
};

class LineTest : public ModuleFixture<ModuleId::Line> {};

TEST_F(LineTest, DefinesItsControls) {
  ExpectControls({{0, "Delta X1", 0, 0, 50, 5, 0},
                  {1, "Delta Y1", 1, 0, 50, 5, 0},
                  {2, "Delta X2", 2, 0, 50, 5, 0},
                  {3, "Delta Y2", 3, 0, 50, 5, 0},
                  {4, "X1", 4, 0, 100, 25, 0},
                  {5, "Y1", 5, 0, 100, 25, 1},
                  {6, "X2", 6, 0, 100, 75, 1},
                  {7, "Y2", 7, 0, 100, 75, 1},
                  {8, "Duration", 16, 1, 1000, 30, 0},
                  {9, "Strength", 9, -10, 10, 1, 0},
                  {10, "X Tiling", 10, 1, 20, 1, 1},
                  {11, "Y Tiling", 11, 1, 20, 1, 1},
                  {12, "Tile Type", 12, 0, 3, 0, 0},
                  {14, "Symmetry", 14, 1, 20, 3, 1},
                  {15, "Sweep", -1, 1, 360, 360, 1},
                  {18, "Trail Length", 8, 1, 100, 100, 0}});
}

struct Shape {
  const char* name;
  int32_t dx1, dy1, dx2, dy2, symmetry, sweep, xt, yt, tileType;
};
// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

constexpr Shape kShapes[] = {
    {"Plain", 3, 2, 4, 5, 1, 360, 1, 1, 0},           {"ThreeCopies", 5, 5, 5, 5, 3, 360, 1, 1, 0},
    {"FanTiled", 7, 3, 2, 9, 4, 90, 3, 2, 0},         {"Checker", 11, 13, 6, 4, 2, 360, 4, 3, 1},
    {"FastBounces", 40, 35, 45, 50, 5, 200, 2, 2, 2},
};

class LineShapeTest : public LineTest, public ::testing::WithParamInterface<Shape> {
 protected:
  // Only the trail length differs between runs of one shape, so the bands recorded in one run can
  // be compared with those of another.
  void Configure(int32_t trailLength) {
    const Shape& s = GetParam();
    Set(kDeltaX1, s.dx1);
    Set(kDeltaY1, s.dy1);
    Set(kDeltaX2, s.dx2);
    Set(kDeltaY2, s.dy2);
    Set(kSymmetry, s.symmetry);
    Set(kSweep, s.sweep);
    Set(kXTiling, s.xt);
    Set(kYTiling, s.yt);
    Set(kTileType, s.tileType);
    Set(kTrailLength, trailLength);
  }
};

// Step k paints its band in entry k (k < 235), so a run that never erases
// tells which pixels each band covers. With a trail of T steps, frame f must
// paint band f and then black out band f - T, nothing more and nothing less.
TEST_P(LineShapeTest, EachFrameErasesTheBandDrawnTrailStepsEarlier) {
  // Must stay below 235 so that each band has its own entry, and above 60, the longest trail
  // tested, so that erasing takes place for each trail.
  constexpr int kFrames = 70;
  Configure(100);
  Start();
  std::vector<std::vector<bool>> band;
  for (int k = 1; k <= kFrames; ++k) {
    Frames(1);
    // Taken straight after the frame, while band k lies on top and is complete; later bands may
    // cover parts of it.
    std::vector<bool> covered;
    for (uint8_t v : Snapshot()) covered.push_back(v == gfx::DeviceIndexOfEntry(k));
    band.push_back(std::move(covered));
  }
  Close();

  for (int32_t trail : {1, 4, 20}) {
    SCOPED_TRACE("Trail Length " + std::to_string(trail));
    // One unit of Trail Length is three steps, so 1, 4 and 20 mean 3, 12 and 60 steps.
    const int t = 3 * trail;
    // Must match the surface size of the recording run, because band is indexed by pixel.
    Reset(64, 48);
    Configure(trail);
    Start();
    Pixels want(Snapshot().size(), 0);
    bool everLit = false;
    for (int f = 1; f <= kFrames; ++f) {
      for (size_t j = 0; j < want.size(); ++j)
        if (band[size_t(f - 1)][j]) want[j] = gfx::DeviceIndexOfEntry(f);
      // Black comes after the new band, so a pixel in both ends up black. With three steps, frame
      // 4 paints band 4 and then clears band 1.
      if (f > t)
        for (size_t j = 0; j < want.size(); ++j)
          if (band[size_t(f - 1 - t)][j]) want[j] = 0;
      EXPECT_EQ(Frame(), 0);
      ASSERT_EQ(Snapshot(), want) << "frame " << f;
      everLit = everLit || Lit() > 0;
    }
    // Guards against a shape that paints nothing, for which all the comparisons would pass.
    EXPECT_TRUE(everLit);
    Close();
    EXPECT_EQ(Lit(), 0u) << "the trail was not flushed at close";
  }
}

TEST_P(LineShapeTest, FlushAfterTheRingWrapsLeavesTheSurfaceBlack) {
  // Trail Length 97 is 291 steps, and 650 frames go through that number more than twice before
  // Close has to clear what is left.
  Configure(97);
  Start();
  Frames(650);
  EXPECT_TRUE(OnlyEntriesOrBlack(Snapshot()));
  EXPECT_GT(Lit(), 0u);
  Close();
  EXPECT_EQ(Lit(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Shapes, LineShapeTest, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& p) {
                           // GoogleTest accepts only letters, digits and underscores here, so the
                           // shape names must have no spaces and must be unique.
                           return std::string(p.param.name);
                         });

// The band predicted from the documented start and bounce rules, drawn with
// the device's own polygon call: the module must paint the same pixels.
TEST_F(LineTest, BandFollowsTheDocumentedMotionPixelForPixel) {
  struct Corner {
    int32_t x, y, vx, vy;
  };
  const struct {
    int32_t x1, y1, x2, y2, dx1, dy1, dx2, dy2;
  } cases[] = {
      {0, 10, 90, 100, 4, 3, 5, 7}, {100, 0, 0, 100, 8, 11, 1, 0}, {50, 50, 50, 50, 0, 9, 13, 0}};
  constexpr int32_t kW = 64, kH = 48;
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << "X1 " << k.x1 << " Y1 " << k.y1);
    Reset(kW, kH);
    Set(kX1, k.x1);
    Set(kY1, k.y1);
    Set(kX2, k.x2);
    Set(kY2, k.y2);
    Set(kDeltaX1, k.dx1);
    Set(kDeltaY1, k.dy1);
    Set(kDeltaX2, k.dx2);
    Set(kDeltaY2, k.dy2);
    Set(kSymmetry, 1);
    Start();
    // Positions are percentages of the surface, rounded down: 90 of a width of 64 gives 57, and 10
    // of a height of 48 gives 4.
    const gfx::Point q0{k.x1 * kW / 100, k.y1 * kH / 100};
    const gfx::Point q1{k.x2 * kW / 100, k.y2 * kH / 100};
    // The last two corners lie one step behind the first two, in reverse order so that the outline
    // closes. In the first case Q0 is (0, 4) and Q3 is (-4, 1).
    Corner q[4] = {{q0.x, q0.y, k.dx1, k.dy1},
                   {q1.x, q1.y, k.dx2, k.dy2},
                   {q1.x - k.dx2, q1.y - k.dy2, k.dx2, k.dy2},
                   {q0.x - k.dx1, q0.y - k.dy1, k.dx1, k.dy1}};
    // A step that would leave [lo, hi) only turns the velocity; the coordinate waits one frame.
    // With hi = 104, x = 101 and v = 4 the first call keeps 101 and the next one moves to 97.
    const auto bounce = [](int32_t& x, int32_t& v, int32_t lo, int32_t hi) {
      if (x + v >= hi || x + v < lo)
        v = -v;
      else
        x += v;
    };
    // The reference is not cleared between frames: Trail Length is at its default of 100, so in 90
    // frames the module does not erase either.
    auto refSurface = gfx::Surface::Create(kW, kH);
    gfx::Dc ref(refSurface.get());
    ref.SetPen(gfx::Pen::NullPen());
    int c = 0, d = 1;
    for (int f = 1; f <= 90; ++f) {
      c += d;
      if (c == 235 || c == 0) d = -d;
      gfx::Point pts[4];
      for (int i = 0; i < 4; ++i) {
        bounce(q[i].x, q[i].vx, -40, kW + 40);
        bounce(q[i].y, q[i].vy, -40, kH + 40);
        pts[i] = {q[i].x, q[i].y};
      }
      ref.SetBrush(gfx::Brush::Solid(gfx::PaletteIndexColour(uint32_t(c))));
      (void)ref.Polygon(pts);
      Frames(1);
      Pixels want;
      for (int32_t y = 0; y < kH; ++y)
        want.insert(want.end(), refSurface->Row(y), refSurface->Row(y) + kW);
      ASSERT_EQ(Snapshot(), want) << "frame " << f;
    }
  }
}

TEST_F(LineTest, FullTrailNeverErases) {
  Start();
  Pixels before = Snapshot();
  // 320 frames exceed the 300 steps that three per unit would give, which shows that Trail Length
  // 100 turns erasing off. Close must leave the picture alone too.
  for (int f = 0; f < 320; ++f) {
    Frames(1);
    const Pixels now = Snapshot();
    for (size_t j = 0; j < now.size(); ++j)
      ASSERT_TRUE(before[j] == 0 || now[j] != 0) << "pixel " << j << " erased at frame " << f;
    before = now;
  }
  EXPECT_GT(Lit(), 0u);
  Close();
  EXPECT_EQ(Snapshot(), before);
}

// All four Delta controls 0: the band does not move and its corners pair up
// (Q3 on Q0, Q2 on Q1), a strip of no area. Filled with the null pen it
// covers no pixel, step after step, as on the original device; one pixel of
// Delta X1 is enough to paint a ribbon.
TEST_F(LineTest, StillBandIsAStripOfNoAreaAndPaintsNothing) {
  struct Case {
    int32_t dx1;
    bool lit;
  };
  for (const Case c : {Case{0, false}, Case{1, true}}) {
    SCOPED_TRACE(c.dx1);
    Reset(64, 48);
    for (int slot : {kDeltaX1, kDeltaY1, kDeltaX2, kDeltaY2}) Set(slot, 0);
    Set(kDeltaX1, c.dx1);
    Set(kSymmetry, 1);
    Set(kTrailLength, 100);
    Start();
    for (int f = 1; f <= 40; ++f) {
      Frames(1);
      // Checked after each frame, so even a single stray pixel is reported with its step.
      if (!c.lit) {
        ASSERT_EQ(Lit(), 0u) << "frame " << f;
      }
    }
    if (c.lit) {
      EXPECT_GT(Lit(), 40u);
    }
  }
}

TEST_F(LineTest, ColourRunsUpAndDownThePalette) {
  Set(kSymmetry, 1);
  Set(kTrailLength, 100);
  Start();
  int c = 0, d = 1;
  // The colour rises to 235, falls to 0 at the 470th frame and is rising again at the end, so 480
  // frames cover both turns.
  for (int f = 0; f < 480; ++f) {
    c += d;
    if (c == 235 || c == 0) d = -d;
    const Pixels before = Snapshot();
    Frames(1);
    const Pixels now = Snapshot();
    for (size_t j = 0; j < now.size(); ++j)
      if (now[j] != before[j]) {
        ASSERT_EQ(now[j], gfx::DeviceIndexOfEntry(c)) << "frame " << f;
      }
  }
}

TEST_F(LineTest, ThreeCopiesContainTheUnrotatedBand) {
  // Resets for each call so that both runs start from the same band and colour and differ only in
  // the number of copies.
  const auto firstFrame = [this](int32_t symmetry) {
    Reset(64, 48);
    Set(kSymmetry, symmetry);
    Start();
    Frames(1);
    return Snapshot();
  };
  const Pixels one = firstFrame(1);
  const Pixels three = firstFrame(3);
  size_t litOne = 0, litThree = 0;
  for (size_t j = 0; j < one.size(); ++j) {
    litOne += one[j] != 0;
    litThree += three[j] != 0;
    if (one[j] != 0) {
      EXPECT_EQ(three[j], one[j]) << "pixel " << j;
    }
  }
  ASSERT_GT(litOne, 0u);
  // The copies may overlap, so the test asks for more than twice the pixels rather than exactly
  // three times.
  EXPECT_GT(litThree, 2 * litOne);
}

// The erase must use the tiling and copies each step was drawn with.
TEST_F(LineTest, LiveTilingAndCopiesAreReplayedFromTheRecordedSteps) {
  // A trail of 18 steps means 150 frames erase 132 bands while tiling and copies keep changing.
  // Erasing with the current values instead of the recorded ones would leave lit pixels after
  // Close.
  Set(kTrailLength, 6);
  SetOscillating(kXTiling, 1, 4, 7);
  SetOscillating(kYTiling, 3, 1, 5);
  SetOscillating(kSymmetry, 1, 6, 9);
  SetOscillating(kSweep, 40, 360, 3);
  Start();
  Frames(150);
  EXPECT_GT(Lit(), 0u);
  Close();
  EXPECT_EQ(Lit(), 0u);
}

TEST_F(LineTest, LiveDeltaLeavesOldBandsPartlyUnerased) {
  Set(kSymmetry, 1);
  Set(kTrailLength, 3);
  SetOscillating(kDeltaX1, 1, 30);
  SetOscillating(kDeltaY2, 20, 2);
  Start();
  Frames(120);
  Close();
  // Unlike tiling and copies, a Delta changed during the run is expected to leave remains, and
  // those must still be palette entries.
  EXPECT_GT(Lit(), 0u);
  EXPECT_TRUE(OnlyEntriesOrBlack(Snapshot()));
}

TEST_F(LineTest, AfterDurationTheTrailIsFlushedAndTheBandStartsAgain) {
  Set(kTrailLength, 5);
  Set(kDuration, 2);
  Start();
  Frames(30);
  clock_.Set(kStartTick + 2000);  // the end time itself is not past
  Frames(1);
  ASSERT_GT(Lit(), 0u);
  clock_.Set(kStartTick + 2001);
  // The first frame past the end finishes with a black surface. The next one shows entry 1 alone,
  // so the colour starts again along with the trail.
  Frames(1);
  EXPECT_EQ(Lit(), 0u);
  Frames(1);
  EXPECT_EQ(EntriesShown(), std::set<int>{1});
}

TEST_F(LineTest, FlushStopsWhenTheRunEnds) {
  // Ten units are 30 steps, so after 20 frames nothing has been erased and the whole trail is
  // still waiting when the run flag is cleared.
  Set(kTrailLength, 10);
  Start();
  Frames(20);
  const Pixels drawn = Snapshot();
  ASSERT_GT(Lit(), 0u);
  engine::CurrentRun.RunFlag.store(0);
  Close();
  EXPECT_EQ(Snapshot(), drawn);
}

TEST_F(LineTest, HostileValuesStayInsideTheControlLimits) {
  Set(kX1, -1000000);
  // Without the control limits, 1 << 30 times the surface height would overflow 32 bits.
  Set(kY2, 1 << 30);
  Set(kDeltaX1, 1 << 30);
  Set(kTrailLength, -4);
  SetOscillating(kXTiling, -50, 100000);
  SetOscillating(kSymmetry, 1 << 30, -7);
  SetOscillating(kDeltaY1, -100, 1 << 30);
  Start();
  Frames(10);
  EXPECT_TRUE(OnlyEntriesOrBlack(Snapshot()));
  Reset(3, 2);
  // 3 / 20 is 0 in whole numbers, so a tile can end up with no width.
  Set(kXTiling, 20);
  Start();
  Frames(20);
  EXPECT_TRUE(OnlyEntriesOrBlack(Snapshot()));
}

}  // namespace
}  // namespace morva::testing
