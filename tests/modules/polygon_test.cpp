/*
 * Checks the Polygon module by comparing its surface with predictions or palette rules. The motion
 * cases rebuild the corner sequence from a seed, move a copy of the corners frame by frame, draw
 * them on a second surface and require identical bytes. The other tests drive the fixture
 * directly: Reset where a fresh size or seed is needed, then controls, then Start, then frames.
 * Pictures pile up on the surface, so tests that look for one colour draw a single frame or clear
 * the surface first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "modules/module_fixture.h"
#include "platform/gfx/dc.h"

namespace morva::testing {
namespace {

using engine::ModuleId;
using gfx::Point;

// The values are control indexes and must agree with the first column checked in
// DefinesItsControls. The gaps are intentional here: index 9, Strength, is defined but no test
// sets it.
enum Slot {
  kVertices = 0,
  kSpeed = 2,
  kOutline = 3,
  kDuration = 8,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
  kSymmetry = 14,
  kSweep = 15,
};

class PolygonTest : public ModuleFixture<ModuleId::Polygon> {};

TEST_F(PolygonTest, DefinesItsControls) {
  ExpectControls({{0, "Vertices", 0, 2, 20, 3, 0},
                  {2, "Speed", 2, 1, 320, 4, 1},
                  {3, "Outline", 3, 0, 1, 0, 0},
                  {8, "Duration", 8, 1, 1000, 30, 0},
                  {9, "Strength", 9, -10, 10, 1, 0},
                  {10, "X Tiling", 4, 1, 20, 1, 1},
                  {11, "Y Tiling", 5, 1, 20, 1, 1},
                  {12, "Tile Type", 6, 0, 3, 0, 0},
                  {14, "Symmetry", 1, 1, 50, 10, 1},
                  {15, "Sweep", -1, 1, 360, 360, 1}});
}

// The corners predicted from the generator's documented sequence and the
// documented motion, drawn with the device's own polygon call on a second
// surface: the module must produce the same pixels frame by frame.
struct Prediction {
  // The two vectors run in parallel by corner. vel holds only a direction, -1 or 1, for each axis;
  // Step multiplies it by the speed.
  std::vector<Point> pos, vel;
};

Prediction PredictStart(uint32_t seed, int n, int32_t tw, int32_t th) {
  ReferenceRand r{seed};
  Prediction p{std::vector<Point>(size_t(n)), std::vector<Point>(size_t(n))};
  // Corners are filled from the last to the first, and each takes four numbers in the order x, y,
  // x direction, y direction. Changing either order gives every corner different values for the
  // same seed.
  for (int i = n - 1; i >= 0; --i) {
    // The remainder lies in 0 to tw - 1, so no corner starts on the far edge itself; only motion
    // can bring it there.
    p.pos[size_t(i)].x = r.Next() % tw;
    p.pos[size_t(i)].y = r.Next() % th;
    p.vel[size_t(i)].x = (r.Next() & 1) ? -1 : 1;
    p.vel[size_t(i)].y = (r.Next() & 1) ? -1 : 1;
  }
  return p;
}

// A move that would leave 0..limit is dropped and only the direction turns, so the corner stands
// still for one frame. With limit 40 and speed 3, a corner at 39 stays at 39, then goes to 36.
// Landing exactly on limit is allowed.
void Step(int32_t& x, int32_t& v, int32_t speed, int32_t limit) {
  const int32_t nx = x + v * speed;
  if (nx < 0 || nx > limit)
    v = -v;
  else
    x = nx;
}

// Whether a corner comes to rest exactly on the far edge within `frames`.
bool ReachesFarEdge(Prediction p, int32_t w, int32_t h, int32_t speed, int frames) {
  for (int f = 0; f < frames; ++f) {
    for (size_t i = 0; i < p.pos.size(); ++i) {
      Step(p.pos[i].x, p.vel[i].x, speed, w);
      Step(p.pos[i].y, p.vel[i].y, speed, h);
      if (p.pos[i].x == w || p.pos[i].y == h) return true;
    }
  }
  return false;
}

// speed is what the control is set to, while movedSpeed feeds the prediction; they differ where
// the module caps the value.
struct MotionCase {
  const char* name;
  int32_t w, h, vertices, speed;
  bool liveSpeed;
  int32_t outline;
  int32_t movedSpeed;  // what the corners must move by
  bool needFarEdge;    // pick a seed whose corners rest on x = W or y = H
  int frames;
};
// Googletest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const MotionCase& c, std::ostream* os) { *os << c.name; }

class PolygonMotionTest : public PolygonTest, public ::testing::WithParamInterface<MotionCase> {};

TEST_P(PolygonMotionTest, MatchesTheDocumentedMotionPixelForPixel) {
  const MotionCase& k = GetParam();
  uint32_t seed = 77;
  if (k.needFarEdge) {
    // PredictStart is run afresh for each seed, and the limit of 5000 turns an endless search into
    // a failure.
    while (!ReachesFarEdge(PredictStart(seed, k.vertices, k.w, k.h), k.w, k.h, k.movedSpeed,
                           k.frames)) {
      ++seed;
      ASSERT_LT(seed, 5000u) << "no seed puts a corner on the far edge";
    }
  }
  Reset(k.w, k.h, seed);
  Set(kVertices, k.vertices);
  Set(kSpeed, k.speed);
  // Both ends of the range equal the wanted speed, so the live value stays constant and the
  // prediction can use one number.
  if (k.liveSpeed) SetOscillating(kSpeed, k.speed, k.speed);
  Set(kOutline, k.outline);
  Set(kSymmetry, 1);
  Start();

  auto refSurface = gfx::Surface::Create(k.w, k.h);
  gfx::Dc ref(refSurface.get());
  Prediction p = PredictStart(seed, k.vertices, k.w, k.h);
  int c = 1, d = 1;
  for (int f = 0; f < k.frames; ++f) {
    // The colour advances before drawing, so the first frame uses entry 2 for the fill and 236 - 2
    // = 234 for the outline. Entry 235 is still drawn before the count runs down.
    c += d;
    if (c == 235 || c == 0) d = -d;
    // Two corners enclose no area, so the pen is needed even with the outline off.
    const bool outline = k.outline != 0 || k.vertices == 2;
    ref.SetPen(outline ? gfx::Pen::Solid(1, gfx::PaletteIndexColour(uint32_t(236 - c)))
                       : gfx::Pen::NullPen());
    ref.SetBrush(gfx::Brush::Solid(gfx::PaletteIndexColour(uint32_t(c))));
    ASSERT_TRUE(ref.Polygon(p.pos));
    // Corners move after the drawing, so frame 0 shows the starting positions.
    for (size_t i = 0; i < p.pos.size(); ++i) {
      Step(p.pos[i].x, p.vel[i].x, k.movedSpeed, k.w);
      Step(p.pos[i].y, p.vel[i].y, k.movedSpeed, k.h);
    }
    EXPECT_EQ(Frame(), 0);
    std::vector<uint8_t> want;
    // Rows are copied one at a time, k.w bytes each, so padding at a row's end cannot enter the
    // comparison.
    for (int32_t y = 0; y < k.h; ++y)
      want.insert(want.end(), refSurface->Row(y), refSurface->Row(y) + k.w);
    ASSERT_EQ(Snapshot(), want) << "frame " << f;
  }
}

// In the far edge case, speed 4 divides both 16 and 12, so a corner starting at a multiple of 4
// can land exactly on the edge. In the live case, 320 exceeds the height of 300, so y only flips
// direction, while x still moves from 80 or below, or from 320 or above. Case names become test
// names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, PolygonMotionTest,
    ::testing::Values(MotionCase{"Triangle", 40, 30, 3, 3, false, 0, 3, false, 30},
                      MotionCase{"OutlinedPentagon", 40, 30, 5, 2, false, 1, 2, false, 30},
                      MotionCase{"CornerRestsOnFarEdge", 16, 12, 3, 4, false, 1, 4, true, 40},
                      MotionCase{"TwoCornersAreALine", 24, 20, 2, 1, false, 0, 1, false, 20},
                      MotionCase{"StartSpeedCappedAt100", 400, 300, 4, 320, false, 0, 100, false,
                                 8},
                      MotionCase{"LiveSpeedNotCapped", 400, 300, 4, 320, true, 0, 320, false, 8}),
    [](const ::testing::TestParamInfo<MotionCase>& p) { return std::string(p.param.name); });

TEST_F(PolygonTest, TwoVerticesDrawALineInTheOutlineColourEvenWithoutOutline) {
  Set(kVertices, 2);
  Set(kOutline, 0);
  Set(kSymmetry, 1);
  Start();
  Frames(1);
  EXPECT_EQ(EntriesShown(), std::set<int>{234});
}

TEST_F(PolygonTest, FillStartsAtTwoAndOutlineMirrorsIt) {
  Set(kVertices, 6);
  Set(kSymmetry, 1);
  Set(kOutline, 0);
  Start();
  Frames(1);
  EXPECT_EQ(EntriesShown(), std::set<int>{2});

  Reset(64, 48);
  Set(kVertices, 6);
  Set(kSymmetry, 1);
  Set(kOutline, 1);
  Start();
  Frames(1);
  EXPECT_EQ(EntriesShown(), (std::set<int>{2, 234}));
}

TEST_F(PolygonTest, NothingIsEverErasedAndOnlyPaletteEntriesAreDrawn) {
  Set(kVertices, 7);
  Set(kOutline, 1);
  Set(kXTiling, 3);
  Set(kYTiling, 2);
  Set(kTileType, 2);
  Set(kSpeed, 5);
  Start();
  Pixels before = Snapshot();
  // Counting from entry 2, the fill reaches 235 on the 234th frame, so 260 frames include some of
  // the way down. A lit pixel may change colour but must not return to 0.
  for (int f = 0; f < 260; ++f) {  // past the turn at the top of the palette
    Frames(1);
    const Pixels now = Snapshot();
    for (size_t j = 0; j < now.size(); ++j)
      ASSERT_TRUE(before[j] == 0 || now[j] != 0) << "pixel " << j << " erased at frame " << f;
    before = now;
  }
  EXPECT_TRUE(OnlyEntriesOrBlack(before));
  EXPECT_GT(Lit(), 0u);
}

// Neither tiling control is set, so the single tile comes from their starting values.
TEST_F(PolygonTest, CheckerTypeOneOnASingleTileDrawsNothing) {
  Set(kTileType, 1);
  Start();
  Frames(20);
  EXPECT_EQ(Lit(), 0u);
}

// Both runs must place the same corners for the pixel comparison to hold. One frame uses one
// colour index per role, so overlapping copies leave the shared pixels unchanged.
TEST_F(PolygonTest, RotatedCopiesIncludeTheUnrotatedPolygon) {
  const auto firstFrame = [this](int32_t symmetry) {
    Reset(64, 48);
    Set(kSymmetry, symmetry);
    Set(kVertices, 4);
    Start();
    Frames(1);
    return Snapshot();
  };
  const Pixels one = firstFrame(1);
  const Pixels four = firstFrame(4);
  size_t litOne = 0, litFour = 0;
  for (size_t j = 0; j < one.size(); ++j) {
    litOne += one[j] != 0;
    litFour += four[j] != 0;
    if (one[j] != 0) {
      EXPECT_EQ(four[j], one[j]) << "pixel " << j;
    }
  }
  ASSERT_GT(litOne, 0u);
  EXPECT_GT(litFour, litOne);
}

TEST_F(PolygonTest, AfterDurationTheCornersArePlacedAnewAndTheColourRestarts) {
  Set(kDuration, 2);
  Set(kSymmetry, 1);
  Start();
  Frames(10);
  clock_.Set(kStartTick + 2000);  // the end time itself is not past
  Frames(1);
  clock_.Set(kStartTick + 2001);
  // A changed generator state stands in for new corners, since placing them consumes random
  // numbers.
  const uint32_t before = engine::RandState();
  Frames(1);
  EXPECT_NE(engine::RandState(), before) << "no corners were drawn anew";
  // Older frames would leave their entries on the surface. Without a restart the next frame, the
  // thirteenth, would show 14 instead of 2.
  ClearSurface();
  Frames(1);
  EXPECT_EQ(EntriesShown(), std::set<int>{2});
}

// The ranges go below and above the limits, one of them runs backwards, and 999 vertices far
// exceeds the 20 in the control table.
TEST_F(PolygonTest, HostileLiveRangesStayInsideTheControlLimits) {
  SetOscillating(kXTiling, -50, 100000);
  SetOscillating(kYTiling, 100000, -50);
  SetOscillating(kSymmetry, -7, 1 << 30);
  SetOscillating(kSpeed, -1000, 1 << 30);
  Set(kVertices, 999);
  Start();
  Frames(4);
  EXPECT_TRUE(OnlyEntriesOrBlack(Snapshot()));
}

// Five columns shared by 20 tiles give 5 / 20 = 0 in whole pixels, the case that sizes and
// divisions must survive.
TEST_F(PolygonTest, TileGridWiderThanTheSurfaceDrawsWithoutFault) {
  Reset(5, 4);
  Set(kXTiling, 20);
  Set(kYTiling, 20);
  Start();
  Frames(10);
  EXPECT_TRUE(OnlyEntriesOrBlack(Snapshot()));
}

}  // namespace
}  // namespace morva::testing
