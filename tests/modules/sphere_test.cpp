#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/overlay.h"
#include "module_fixture.h"
#include "platform/gfx/region.h"

namespace morva::testing {
namespace {

using engine::ModuleId;
using gfx::Point;
using gfx::Rect;

enum Slot {
  kSize = 0,
  kClip = 1,
  kReflect = 2,
  kRandomSize = 3,
  kClipTiles = 4,
  kType = 5,
  kRadius = 7,
  kDuration = 8,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
  kSymmetry = 14,
  kSweep = 15,
  kXCenter = 17,
  kYCenter = 18,
};

constexpr int kSquares = 1;

// The ball image of size s, start colour c, as a device index (0 outside
// the outermost shape).
uint8_t BallPixel(int type, int s, int c, int u, int v) {
  const int a = s / 2, r = (s + 2) / 2;
  if (u < 0 || v < 0 || u >= s + 2 || v >= s + 2) return 0;
  int m = -1;
  switch (type) {
    case 1: {
      // Square m covers [a - r + 1 + m, a + r - 3 - m] on both axes: the null
      // pen leaves the right column and bottom row out.
      const int lo = a - r + 1;
      const int hi = a + r - 3;
      m = std::min({u - lo, hi - u, v - lo, hi - v, r - 1});
      break;
    }
    case 2:
      // Bar m covers x in [3m - r + a, 3m - r + a + 2], y in [b - r, b + r - 2].
      if (v <= a + r - 2) m = std::min((u - a + r) / 3, r - 1);
      break;
    case 3:
      if (u <= a + r - 2) m = std::min((v - a + r) / 3, r - 1);
      break;
    default:
      for (int k = 0; k < r; ++k)
        if (gfx::Region::FromEllipse({a - r + 1 + k, a - r + 1 + k, a + r - 1 - k, a + r - 1 - k})
                .Contains({u, v}))
          m = k;
      break;
  }
  return m < 0 ? uint8_t{0} : gfx::DeviceIndexOfEntry((c + m) % 236);
}

class SphereTest : public ModuleFixture<ModuleId::Sphere> {
 protected:
  // Everything fixed: no draws at set-up but the colour multiplier.
  void Fixed(int size, int type, int radius) {
    for (int slot : {kClip, kReflect, kType, kRadius}) rec().Source[slot] = engine::kSourceSet;
    Set(kSize, size);
    Set(kType, type);
    Set(kRadius, radius);
    Set(kClip, 0);
    Set(kReflect, 0);
    Set(kSymmetry, 2);
  }
  // One stamp of image `c / 20` at q, as the frame copies it.
  static void ModelStamp(Pixels& out, int w, int h, int type, int s, int c, int d, Point q) {
    const int half = d / 2;
    const Rect box{q.x - half, q.y - half, q.x + half, q.y + half};
    gfx::Region::FromEllipse(box).ForEachSpan([&](int32_t y, int32_t x0, int32_t x1) {
      for (int32_t x = x0; x < x1; ++x)
        if (x >= 0 && y >= 0 && x < w && y < h)
          out[size_t(y * w + x)] =
              BallPixel(type, s, c, x - box.left + s / 2 - half, y - box.top + s / 2 - half);
    });
  }
  // Where the picture first differs from `expected`, for readable failures.
  ::testing::AssertionResult Matches(const Pixels& expected) const {
    const Pixels now = Snapshot();
    const int w = surface_->Width();
    for (size_t i = 0; i < now.size(); ++i)
      if (now[i] != expected[i])
        return ::testing::AssertionFailure()
               << "at " << int(i) % w << "," << int(i) / w << ": " << int(now[i]) << " not "
               << int(expected[i]);
    return ::testing::AssertionSuccess();
  }
  Rect LitBounds() const {
    Rect b{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (int y = 0; y < surface_->Height(); ++y)
      for (int x = 0; x < surface_->Width(); ++x)
        if (At(x, y) != 0) b = {std::min(b.left, x), std::min(b.top, y),
                                std::max(b.right, x + 1), std::max(b.bottom, y + 1)};
    return b;
  }
};

TEST_F(SphereTest, DefinesItsControls) {
  struct Def {
    int slot;
    const char* name;
    int32_t reg, min, max, def, source, dynamic;
  } defs[] = {
      {0, "Size", 0, 15, 250, 100, 0, 1},        {1, "Clip", 1, 0, 1, 1, 1, 0},
      {2, "Reflect", 2, 0, 1, 0, 1, 0},          {3, "Random Size", 3, 0, 1, 0, 0, 0},
      {4, "Clip Tiles", 4, 0, 1, 0, 0, 0},       {5, "Type", 5, 0, 3, 0, 1, 0},
      {7, "Radius", 7, 0, 100, 100, 1, 1},       {8, "Duration", 3, 1, 1000, 20, 0, 0},
      {9, "Strength", 9, -10, 10, 1, 0, 0},      {10, "X Tiling", 4, 1, 20, 1, 0, 1},
      {11, "Y Tiling", 5, 1, 20, 1, 0, 1},       {12, "Tile Type", 6, 0, 3, 0, 0, 0},
      {14, "Symmetry", 1, 2, 128, 8, 0, 1},      {15, "Sweep", -1, 1, 360, 360, 0, 1},
      {17, "X Center", -1, 0, 100, 50, 0, 1},    {18, "Y Center", -1, 0, 100, 50, 0, 1},
  };
  int defined = 0;
  for (int i = 0; i < engine::kControlSlots; ++i) defined += rec().Defined[i];
  EXPECT_EQ(defined, int(std::size(defs)));
  for (const Def& d : defs) {
    SCOPED_TRACE(d.name);
    EXPECT_EQ(rec().Defined[d.slot], 1);
    EXPECT_STREQ(rec().ControlName[d.slot], d.name);
    EXPECT_EQ(rec().RegistryIndex[d.slot], d.reg);
    EXPECT_EQ(rec().Min[d.slot], d.min);
    EXPECT_EQ(rec().Max[d.slot], d.max);
    EXPECT_EQ(rec().RangeLo[d.slot], d.min);
    EXPECT_EQ(rec().RangeHi[d.slot], d.max);
    EXPECT_EQ(rec().Value[d.slot], d.def);
    EXPECT_EQ(rec().Source[d.slot], d.source);
    EXPECT_EQ(rec().DefaultSource[d.slot], d.source);
    EXPECT_EQ(rec().Sense[d.slot], 10);
    EXPECT_EQ(rec().DynamicAllowed[d.slot], d.dynamic);
  }
}

// Radius 0 puts every copy on the centre point with image 0, so one frame is
// exactly the middle of the first ball seen through the elliptical clip.
TEST_F(SphereTest, RadiusZeroStampsTheMiddleOfTheFirstBallAtTheCentre) {
  struct Case {
    int type, size;
  } cases[] = {{0, 15}, {1, 15}, {2, 15}, {3, 15}, {1, 24}, {0, 31}, {2, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " size " << c.size);
    Reset(60, 50, 4321);
    Fixed(c.size, c.type, 0);
    Start();
    ASSERT_EQ(Frame(), 0);
    Pixels expected(60 * 50, 0);
    const int d = std::clamp(2 * c.size / 2, 10, c.size);
    ModelStamp(expected, 60, 50, c.type, c.size, 0, d, {30, 25});
    EXPECT_TRUE(Matches(expected));
  }
}

// Random Size draws rand mod s after the phase; the stamp is then at least
// 10 and at most s pixels across.
TEST_F(SphereTest, RandomSizeStaysBetweenTenAndTheBallSize) {
  for (int size : {15, 60}) {
    SCOPED_TRACE(size);
    Reset(80, 80, 555);
    Fixed(size, kSquares, 0);
    Set(kRandomSize, 1);
    Start();
    ReferenceRand r{555};
    (void)r.Next();  // colour multiplier
    for (int f = 0; f < 12; ++f) {
      ClearSurface();
      ASSERT_EQ(Frame(), 0);
      (void)r.Next();  // phase
      const int d = std::clamp(r.Next() % size, 10, size);
      Pixels expected(80 * 80, 0);
      ModelStamp(expected, 80, 80, kSquares, size, 0, d, {40, 40});
      ASSERT_TRUE(Matches(expected)) << "frame " << f << ", stamp " << d;
      const Rect b = LitBounds();
      EXPECT_GE(b.Width(), 9);
      EXPECT_LE(b.Width(), size);
    }
  }
}

TEST_F(SphereTest, LiveSizeBuildsTheBallsAtTheTopOfItsRange) {
  Reset(120, 120);
  Fixed(100, kSquares, 0);
  SetOscillating(kSize, 15, 40);
  Start();
  ASSERT_EQ(Frame(), 0);
  Pixels expected(120 * 120, 0);
  ModelStamp(expected, 120, 120, kSquares, 40, 0, 40, {60, 60});
  EXPECT_TRUE(Matches(expected));
}

// Each frame: phase phi = rand/32767 * alpha, alternating with alpha - phi
// from copy to copy; ball j at j*alpha + phi_j, its mirror at
// j*alpha + alpha - phi_j, on a ring of radius R% of the half diagonal.
struct RingCase {
  const char* name;
  int symmetry, sweep, radius;
  bool reflect;
};

class SphereRing : public SphereTest, public ::testing::WithParamInterface<RingCase> {};

TEST_P(SphereRing, OneFramePlacesEveryBallAsDocumented) {
  const RingCase& c = GetParam();
  constexpr int kW = 120, kH = 100, kS = 15;
  constexpr uint32_t kSeed = 2024;
  Reset(kW, kH, kSeed);
  Fixed(kS, kSquares, c.radius);
  Set(kSymmetry, c.symmetry);
  Set(kSweep, c.sweep);
  Set(kReflect, c.reflect ? 1 : 0);
  Start();
  ASSERT_EQ(Frame(), 0);

  ReferenceRand r{kSeed};
  const int k = r.Next() % 8;
  const float half = std::sqrt(float(kW / 2) * float(kW / 2) + float(kH / 2) * float(kH / 2));
  const float scale = half / float(1);
  const float rho = float(c.radius * 0.01 * double(scale));
  const int image = (int(double(rho / scale) * 236) * k / 20) % 10;
  const double alpha = c.sweep * 0.0027777778 * 6.283 / c.symmetry;
  double phi = double(r.Next()) * 3.0518509e-5 * alpha;
  const Point p0{kW / 2, kH / 2};
  const auto at = [&](double angle) {
    return Point{p0.x + int(std::sin(angle) * rho), p0.y + int(std::cos(angle) * rho)};
  };
  Pixels expected(size_t(kW * kH), 0);
  for (int j = 0; j < c.symmetry; ++j) {
    phi = alpha - phi;
    const double theta = j * alpha;
    ModelStamp(expected, kW, kH, kSquares, kS, 20 * image, kS, at(theta + phi));
    if (c.reflect)
      ModelStamp(expected, kW, kH, kSquares, kS, 20 * image, kS, at(theta + alpha - phi));
  }
  EXPECT_TRUE(Matches(expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, SphereRing,
                         ::testing::Values(RingCase{"ThreeCopies", 3, 360, 40, false},
                                           RingCase{"ThreeReflected", 3, 360, 40, true},
                                           RingCase{"QuarterSweep", 6, 90, 70, false},
                                           RingCase{"EightReflected", 8, 360, 100, true},
                                           RingCase{"TwoCopies", 2, 360, 25, false}),
                         [](const auto& p) { return std::string(p.param.name); });

// With Clip each ball is cut to its copy's wedge; Sweep 90 puts every wedge
// in the quarter right of and below the centre.
TEST_F(SphereTest, ClipCutsBallsToTheirWedgesButNotWithSymmetryTwo) {
  struct Case {
    int symmetry;
    bool clipped;
  } cases[] = {{2, false}, {3, true}, {8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symmetry);
    Reset(80, 80);
    Fixed(40, kSquares, 0);
    Set(kClip, 1);
    Set(kSymmetry, c.symmetry);
    Set(kSweep, 90);
    Start();
    Frames(3);
    const Rect b = LitBounds();
    if (c.clipped) {
      EXPECT_GE(b.left, 39);
      EXPECT_GE(b.top, 39);
      EXPECT_GT(Lit(), 200u);
    } else {
      EXPECT_LE(b.left, 22);
      EXPECT_LE(b.top, 22);
    }
  }
}

TEST_F(SphereTest, SweepSpreadsBallsOverItsShareOfTheRing) {
  for (int sweep : {360, 90}) {
    SCOPED_TRACE(sweep);
    Reset(160, 160);
    Fixed(15, kSquares, 40);
    Set(kSymmetry, 4);
    Set(kSweep, sweep);
    Start();
    Frames(20);
    int quarters[4] = {0, 0, 0, 0};
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 160; ++x)
        if (At(x, y) != 0) ++quarters[(x >= 80 ? 1 : 0) + (y >= 80 ? 2 : 0)];
    if (sweep == 360) {
      for (int q : quarters) EXPECT_GT(q, 50);
    } else {
      EXPECT_GT(quarters[3], 200);
      EXPECT_EQ(quarters[0], 0);
    }
  }
}

// Image 9 starts at colour 180; the 125 rings of a size-250 ball (the
// innermost is empty) run past 235 to 68.
TEST_F(SphereTest, BallColoursWrapPastTheLastEntry) {
  uint32_t seed = 1;
  while (ReferenceRand{seed}.Next() % 8 != 7) ++seed;
  Reset(260, 260, seed);
  Fixed(250, 0, 12);  // int(12% of 236) * 7 = 196: image 9
  Start();
  ASSERT_EQ(Frame(), 0);
  const std::set<int> shown = EntriesShown();
  ASSERT_FALSE(shown.empty());
  for (int e : {180, 200, 235, 0, 40, 68}) EXPECT_TRUE(shown.count(e)) << e;
  for (int e : shown) EXPECT_TRUE(e >= 180 || e <= 68) << e;
}

TEST_F(SphereTest, ClipTilesKeepsEachBallInsideItsTile) {
  for (int clipTiles : {0, 1}) {
    SCOPED_TRACE(clipTiles);
    Reset(80, 40);
    Fixed(20, kSquares, 0);
    Set(kXTiling, 2);
    Set(kXCenter, 100);  // the centre of tile c on its right edge
    Set(kClipTiles, clipTiles);
    Start();
    Frames(1);
    // Tile 0's ball straddles x = 40; tile 1's reaches back only to x = 74.
    EXPECT_EQ(At(36, 20) != 0, true);
    EXPECT_EQ(At(44, 20) != 0, clipTiles == 0);
  }
}

TEST_F(SphereTest, DurationRepaintsTheBallsWithTheCurrentSettings) {
  Reset(60, 50);
  Fixed(15, 1, 0);
  Set(kDuration, 2);
  Start();
  Pixels type1(60 * 50, 0), type2(60 * 50, 0);
  ModelStamp(type1, 60, 50, 1, 15, 0, 15, {30, 25});
  ModelStamp(type2, 60, 50, 2, 15, 0, 15, {30, 25});
  ASSERT_NE(type1, type2);

  Set(kType, 2);  // not read until the next set-up
  clock_.Advance(2000);
  ASSERT_EQ(Frame(), 0);
  EXPECT_TRUE(Matches(type1));
  clock_.Advance(1);
  ASSERT_EQ(Frame(), 0);  // late: this frame still stamps type 1, then repaints
  EXPECT_TRUE(Matches(type1));
  ASSERT_EQ(Frame(), 0);
  EXPECT_TRUE(Matches(type2));
}

TEST_F(SphereTest, BallsNeverCoverAVisibleTextBox) {
  Reset(60, 50);
  Fixed(40, kSquares, 0);
  engine::OverlayBox saved = engine::TheOverlay.slogan;
  engine::TheOverlay.slogan.rect = {25, 20, 35, 30};
  engine::TheOverlay.slogan.hide_time = 1;
  Start();
  Frames(2);
  engine::TheOverlay.slogan = saved;
  for (int y = 20; y < 30; ++y)
    for (int x = 25; x < 35; ++x) EXPECT_EQ(At(x, y), 0) << x << "," << y;
  EXPECT_NE(At(22, 25), 0);
  ASSERT_TRUE(dc_->Clip().has_value());
  EXPECT_FALSE(dc_->Clip()->Contains({30, 25}));
  EXPECT_TRUE(dc_->Clip()->Contains({5, 5}));
}

TEST_F(SphereTest, HostileValuesNeitherFaultNorRunAway) {
  struct Case {
    int32_t w, h, size, radius;
  } cases[] = {{1, 1, 15, 100}, {3, 200, INT_MAX, INT_MIN}, {64, 48, -5, INT_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    Reset(c.w, c.h);
    Fixed(c.size, 77, c.radius);
    Set(kSymmetry, 100000);
    Set(kXTiling, 0);
    Set(kYTiling, -2);
    Set(kSweep, -90);
    Set(kXCenter, INT_MAX);
    Set(kYCenter, INT_MIN);
    Set(kDuration, INT_MAX);
    Set(kRandomSize, 1);
    Start();
    Frames(2);
    Close();
  }
  Reset(64, 48);
  for (int slot : {kSize, kRadius, kXTiling, kYTiling, kSymmetry, kSweep, kXCenter, kYCenter})
    SetOscillating(slot, -1000000, 1000000);
  rec().RangeHi[kXTiling] = 4;
  rec().RangeHi[kYTiling] = 4;
  rec().RangeHi[kSymmetry] = 12;
  Start();
  Frames(10);
  EXPECT_TRUE(OnlyEntriesOrBlack(Snapshot()));
}

TEST_F(SphereTest, NothingIsDrawnAfterCloseOrWithoutASurface) {
  Fixed(30, kSquares, 0);
  Start();
  Close();
  Frames(3);
  EXPECT_EQ(Lit(), 0u);
  engine::ResetModuleTable(64, 48, nullptr);
  engine::RegisterModule(ModuleId::Sphere, *engine::BuiltinModule(ModuleId::Sphere));
  Start();
  Frames(3);
  EXPECT_EQ(Lit(), 0u);
}

}  // namespace
}  // namespace morva::testing
