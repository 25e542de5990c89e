/*
 * Runs the Star module through ModuleFixture on small surfaces and checks the pixels it leaves, in
 * two tests against a model held here. The model takes its numbers from the same Rand state as the
 * module, so a test must seed the generator, discard the shape's five draws and then build stars
 * in the module's order. ModelProject turns a star into a surface point, and a streak runs from a
 * star's previous point to its new one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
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

enum Slot {
  kStars = 0,
  kSpeed = 2,
  kXRevolve = 3,
  kYRevolve = 4,
  kZRevolve = 5,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
  kSymmetry = 14,
  kType = 20,
  kDiameter = 21,
  kSides = 23,
};

using Pixels = std::vector<uint8_t>;

// A star as the documented generator sequence and projection place it.
struct ModelStar {
  double x, y, z;
};
double Unit() { return double(Rand()) * 3.0518509e-5; }
// Takes two numbers for a tunnel star and three otherwise. Each draw has its own statement,
// because a changed order would hand one coordinate the number meant for another. With w = 64, x
// runs from -128 to 128 and z from 0 to 256 as Unit goes from 0 to 1.
ModelStar NewModelStar(bool tunnel, int32_t w, int32_t h) {
  if (tunnel) {
    const double theta = Unit() * 6.28;
    const double z = Unit() * 150.0 + 200.0;
    return {90.0 * std::sin(theta), 90.0 * std::cos(theta), z};
  }
  const double x = Unit() * 4.0 * w - 4.0 * (w / 2);
  const double y = Unit() * 4.0 * h - 4.0 * (h / 2);
  const double z = Unit() * 4.0 * w;
  return {x, y, z};
}
// Returns false and leaves sx and sy as they were once z is below -115. Otherwise y is flipped,
// since rows count downwards, and the casts cut towards zero: on a 160 x 160 surface, x = 90 at z
// = 200 gives 90 / 325 * 200 + 80 = 135.4, so column 135.
bool ModelProject(const ModelStar& s, int32_t w, int32_t h, int32_t& sx, int32_t& sy) {
  if (s.z + 125.0 < 10.0) return false;
  sx = int32_t(s.x / (s.z + 125.0) * 200.0 + w * 0.5);
  sy = int32_t(h * 0.5 - s.y / (s.z + 125.0) * 200.0);
  return true;
}
void SkipShapeDraws() {
  for (int i = 0; i < 5; ++i) (void)Rand();
}

class StarTest : public morva::testing::ModuleFixture<ModuleId::Star> {
 protected:
  // The clock is set first because Reset carries its current reading over.
  void SetUp() override {
    clock_.Set(500);
    Reset(96, 64);
  }
  // The clock runs on across a reset.
  void Reset(int32_t w, int32_t h) {
    const uint32_t now = clock_.Now();
    ModuleFixture::Reset(w, h, kSeed);
    clock_.Set(now);
    w_ = w;
    h_ = h;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) EXPECT_EQ(Frame(), 0);
  }
  // Searches a square of side 2r + 1. Pixels off the surface are skipped, so w_ and h_ must match
  // the current surface, which holds while the size is changed through this class's Reset.
  bool LitNear(int x, int y, int r) const {
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) {
        const int px = x + dx, py = y + dy;
        if (px >= 0 && py >= 0 && px < w_ && py < h_ && At(px, py) != 0) return true;
      }
    return false;
  }

  static constexpr uint32_t kSeed = 31337;
  int32_t w_ = 0, h_ = 0;
};

TEST_F(StarTest, DefinesItsControls) {
  const std::pair<int, const char*> named[] = {
      {0, "Stars"},         {2, "Speed"},         {3, "X Revolve"},     {4, "Y Revolve"},
      {5, "Z Revolve"},     {9, "Strength"},      {10, "X Tiling"},     {11, "Y Tiling"},
      {12, "Tile Type"},    {14, "Symmetry"},     {20, "Type"},         {21, "Diameter"},
      {22, "Rotation"},     {23, "Sides"},        {24, "Diameter (2)"}, {25, "Rotation  (2)"},
      {26, "Sides (2)"},    {27, "Diameter (3)"}, {28, "Rotation  (3)"}, {29, "Sides (3)"}};
  // Counting over all slots catches an extra control that the table does not name.
  int defined = 0, dynamic = 0;
  for (int i = 0; i < kControlSlots; ++i) {
    defined += rec().Defined[i];
    dynamic += rec().DynamicAllowed[i];
  }
  EXPECT_EQ(defined, int(std::size(named)));
  EXPECT_EQ(dynamic, 13);
  for (const auto& [slot, name] : named) {
    EXPECT_EQ(rec().Defined[slot], 1) << name;
    EXPECT_STREQ(rec().ControlName[slot], name);
  }
  EXPECT_EQ(rec().RegistryIndex[14], 13);
  EXPECT_EQ(rec().RegistryIndex[21], 1);
  EXPECT_EQ(rec().RegistryIndex[20], 8);
  EXPECT_EQ(rec().Max[14], 128);
  EXPECT_EQ(rec().Min[0], 0);
  EXPECT_EQ(rec().Value[0], 20);
  EXPECT_EQ(rec().Value[21], 1);
}

// Tunnel stars land between about 38 and 55 pixels from the centre here, 90 / 475 * 200 and 90 /
// 325 * 200, so no streak is lost at a border.
TEST_F(StarTest, NoStarsMakesATunnelOfTwentyOnARing) {
  Reset(160, 160);
  Set(kStars, 0);
  Set(kSpeed, 1);
  Start();
  Frames(1);

  // Module and model share one generator, so the replay has to wait until the module's frame has
  // run.
  SeedRand(kSeed);
  SkipShapeDraws();
  struct Streak {
    int32_t ox, oy, nx, ny;
  };
  std::vector<Streak> streaks;
  for (int i = 19; i >= 0; --i) {
    ModelStar s = NewModelStar(true, 160, 160);
    EXPECT_NEAR(std::hypot(s.x, s.y), 90.0, 1e-9);
    EXPECT_GE(s.z, 200.0);
    EXPECT_LE(s.z, 350.0);
    Streak k{};
    ASSERT_TRUE(ModelProject(s, 160, 160, k.ox, k.oy));
    s.z -= 1;
    ASSERT_TRUE(ModelProject(s, 160, 160, k.nx, k.ny));
    streaks.push_back(k);
  }
  for (const Streak& k : streaks)
    EXPECT_TRUE(LitNear(k.ox, k.oy, 1)) << "no streak at " << k.ox << "," << k.oy;
  // Everything lit lies on one of the 20 streaks.
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 160; ++x) {
      if (At(x, y) == 0) continue;
      bool onStreak = false;
      // A box around the old point, wide enough for the new one in either direction: for a streak
      // from column 100 to 101 it accepts columns 98 to 102.
      for (const Streak& k : streaks)
        onStreak = onStreak || (std::abs(x - k.ox) <= 1 + std::abs(k.nx - k.ox) &&
                                std::abs(y - k.oy) <= 1 + std::abs(k.ny - k.oy));
      EXPECT_TRUE(onStreak) << x << "," << y;
    }
}

// One star on a 64 x 64 surface, frame by frame, as documented.
struct ModelFrame {
  int32_t ox, oy, sx, sy;
  bool replaced, streak;
  bool OldInside() const { return ox > 0 && ox < 64 && oy > 0 && oy < 64; }
  // Next to the border a streak may fall wholly outside.
  bool OldAtBorder() const { return ox <= 1 || oy <= 1 || ox >= 62 || oy >= 62; }
};
// Steps one star towards the camera and notes each frame's two points. From z = 200 at speed 25
// the 12th step reaches -100, which still projects; the 13th reaches -125, so a new star is made
// at once and its point becomes the next frame's old one.
std::vector<ModelFrame> ModelOneStar(uint32_t seed, int32_t speed, int frames) {
  SeedRand(seed);
  SkipShapeDraws();
  ModelStar star = NewModelStar(false, 64, 64);
  int32_t sx = 0, sy = 0;
  (void)ModelProject(star, 64, 64, sx, sy);
  std::vector<ModelFrame> out;
  for (int f = 0; f < frames; ++f) {
    star.z -= speed;
    ModelFrame m{sx, sy, 0, 0, false, false};
    if (!ModelProject(star, 64, 64, sx, sy)) {
      star = NewModelStar(false, 64, 64);
      (void)ModelProject(star, 64, 64, sx, sy);
      m.replaced = true;
    } else {
      m.streak = m.OldInside();
    }
    m.sx = sx;
    m.sy = sy;
    out.push_back(m);
  }
  return out;
}

// Frames in which the model expects a visible streak are exactly the frames
// that change pixels: a star too near the camera is replaced and draws
// nothing that frame, even from a point on the surface, and a streak needs
// its old point strictly inside.
TEST_F(StarTest, ReplacedStarsLeaveNoStreakThatFrame) {
  constexpr int kFrames = 400;
  constexpr int32_t kSpeed25 = 25;
  // A seed whose star is replaced while its last point is on the surface.
  uint32_t seed = 0;
  std::vector<ModelFrame> model;
  // The loop stops at the first fitting seed before computing another run, so model still belongs
  // to that seed when the frames are compared below.
  for (uint32_t s = 1; s < 5000 && seed == 0; ++s) {
    model = ModelOneStar(s, kSpeed25, kFrames);
    for (const ModelFrame& m : model)
      if (m.replaced && m.OldInside() && !m.OldAtBorder()) seed = s;
  }
  ASSERT_NE(seed, 0u);

  Reset(64, 64);
  // The search above used up numbers of the shared generator, so it is seeded again here, before
  // Start lets the module draw any.
  SeedRand(seed);
  Set(kStars, 1);
  Set(kSpeed, kSpeed25);
  Start();
  int drawn = 0;
  Pixels before = Snapshot();
  for (int f = 0; f < kFrames; ++f) {
    const ModelFrame& m = model[size_t(f)];
    Frames(1);
    const Pixels now = Snapshot();
    drawn += m.streak;
    // A frame without a streak must change nothing, wherever the old point was; only expected
    // streaks at the border are left unjudged.
    if (!m.streak || !m.OldAtBorder()) {
      EXPECT_EQ(now != before, m.streak) << "frame " << f << ": " << m.ox << "," << m.oy
                                         << " to " << m.sx << "," << m.sy;
    }
    before = now;
  }
  EXPECT_GT(drawn, 3);
}

TEST_F(StarTest, ColourStartsAtOneAndWrapsAfter235) {
  Set(kStars, 99);
  Set(kSpeed, 3);
  Start();
  Pixels before = Snapshot();
  int framesWithChanges = 0;
  for (int f = 1; f <= 240; ++f) {
    // Frame 235 uses entry 235, frame 236 entry 0 and frame 237 entry 1, so 240 frames take in the
    // wrap.
    const int expected = f % 236;
    Frames(1);
    const Pixels now = Snapshot();
    bool changed = false;
    for (size_t j = 0; j < now.size(); ++j) {
      if (now[j] == before[j]) continue;
      changed = true;
      ASSERT_EQ(now[j], gfx::DeviceIndexOfEntry(expected)) << "frame " << f;
    }
    framesWithChanges += changed;
    before = now;
  }
  // The loop above looks only at changed pixels, so a module that painted nothing would pass
  // without this.
  EXPECT_GT(framesWithChanges, 200);
}

// Truncating the turned end points and the line's own rounding leave the
// copies up to a few pixels off an exact mirror.
TEST_F(StarTest, HalfTurnSymmetryMirrorsThroughTheCentre) {
  Reset(81, 81);
  Set(kSymmetry, 2);
  Set(kStars, 40);
  Start();
  Frames(30);
  ASSERT_GT(Lit(), 0u);
  for (int y = 0; y < 81; ++y)
    for (int x = 0; x < 81; ++x)
      if (At(x, y) != 0) {
        EXPECT_TRUE(LitNear(80 - x, 80 - y, 3)) << x << "," << y;
      }
}

TEST_F(StarTest, TwoColumnsMirrorEachOther) {
  Reset(80, 40);
  Set(kXTiling, 2);
  Set(kStars, 40);
  Set(kZRevolve, 30);
  Start();
  Frames(30);
  ASSERT_GT(Lit(), 0u);
  // Column 10 pairs with 70. The loop starts at 1 because column 0 would pair with 80, one past
  // the surface.
  for (int y = 0; y < 40; ++y)
    for (int x = 1; x < 80; ++x)
      if (At(x, y) != 0) {
        EXPECT_TRUE(LitNear(80 - x, y, 3)) << x << "," << y;
      }
}

TEST_F(StarTest, TileTypeOneWithOneTileDrawsNothing) {
  Set(kTileType, 1);
  Set(kStars, 50);
  Start();
  Frames(40);
  EXPECT_EQ(Lit(), 0u);
}

TEST_F(StarTest, ShapesAndLiveControlsStayOnTheSurface) {
  Set(kType, 13);
  Set(kSides, 5);
  Set(kDiameter, 12);
  Set(kStars, 30);
  for (int slot : {kSpeed, kXRevolve, kYRevolve, kSymmetry, kXTiling, kDiameter}) {
    rec().Source[slot] = kSourceOscillate;
    rec().Sense[slot] = 10;
  }
  rec().RangeHi[kSymmetry] = 6;
  rec().RangeHi[kXTiling] = 4;
  Start();
  Frames(60);
  EXPECT_GT(Lit(), 0u);
}

TEST_F(StarTest, SameSeedSamePicture) {
  Set(kType, 4);
  Set(kSides, 3);
  Set(kDiameter, 9);
  Set(kYRevolve, 20);
  Start();
  Frames(25);
  const Pixels first = Snapshot();
  Close();
  Reset(96, 64);
  Set(kType, 4);
  Set(kSides, 3);
  Set(kDiameter, 9);
  Set(kYRevolve, 20);
  Start();
  Frames(25);
  EXPECT_EQ(Snapshot(), first);
  // Two blank pictures would be equal too.
  EXPECT_GT(Lit(), 0u);
}

TEST_F(StarTest, FramesAfterCloseOrWithoutASurfaceDrawNothing) {
  Start();
  Close();
  Frames(3);
  EXPECT_EQ(Lit(), 0u);
  // Installs a table with no surface, for which Star is registered again. Lit still reads the
  // fixture's own surface, which must stay black.
  ResetModuleTable(96, 64, nullptr);
  RegisterModule(ModuleId::Star, *BuiltinModule(ModuleId::Star));
  Start();
  Frames(3);
  Close();
  EXPECT_EQ(Lit(), 0u);
}

}  // namespace
}  // namespace morva::engine
