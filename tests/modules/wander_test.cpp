/*
 * Checks the Wander module, whose shape moves in straight steps, bounces off the surface's edges
 * and is repeated by symmetry and tiling. WanderModel walks beside it with its own generator,
 * seeded alike, and Move has to be called once for each module frame so that both stay at the same
 * step. FramePixels then draws the expected streaks on a scratch surface. Other tests look at
 * rotation, shape size, extreme settings and fractional live values.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "draw/tiling.h"
#include "module_fixture.h"

namespace morva::testing {
namespace {

using engine::ModuleId;
using gfx::Point;

enum Slot {
  kYSpeed = 1,
  kXSpeed = 2,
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
  kDiameter3 = 27,
};

// Type 9 with diameter 1 is the plain one-pixel line, so a frame's pixels
// can be predicted exactly.
constexpr int32_t kPlainLineType = 9;

class WanderTest : public ModuleFixture<ModuleId::Wander> {
 protected:
  void PlainLines() {
    Set(kType, kPlainLineType);
    Set(kDiameter, 1);
    Set(kSides, 1);
  }
  bool LitNear(int x, int y, int r) const {
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) {
        const int px = x + dx, py = y + dy;
        if (px >= 0 && py >= 0 && px < surface_->Width() && py < surface_->Height() &&
            At(px, py) != 0)
          return true;
      }
    return false;
  }
};

TEST_F(WanderTest, DefinesItsControls) {
  ExpectControls({
      {1, "Y Speed", 1, 1, 60, 5, 0},
      {2, "X Speed", 2, 1, 60, 5, 0},
      {9, "Strength", 9, -10, 10, 1, 0},
      {10, "X Tiling", 10, 1, 20, 2, 1},
      {11, "Y Tiling", 11, 1, 20, 2, 1},
      {12, "Tile Type", 12, 0, 3, 0, 0},
      {14, "Symmetry", 14, 1, 128, 8, 1},
      {15, "Sweep", 15, 1, 360, 360, 1},
      {20, "Type", 20, 0, 17, 6, 0},
      {21, "Diameter", 21, 1, 320, 80, 1},
      {22, "Rotation", 22, -100, 100, 10, 1},
      {23, "Sides", 23, 1, 10, 4, 0},
      {24, "Diameter (2)", 24, 1, 320, 1, 1},
      {25, "Rotation  (2)", 25, -100, 100, 10, 1},
      {26, "Sides (2)", 26, 1, 10, 1, 0},
      {27, "Diameter (3)", 27, 1, 320, 1, 1},
      {28, "Rotation  (3)", 28, -100, 100, 10, 1},
      {29, "Sides (3)", 29, 1, 10, 1, 0},
  });
}

// The documented walk: start point, bounces, copies and mirrored tiles, with
// the plain line stamped from the new point back to the old one.
struct WanderCase {
  const char* name;
  int32_t w, h;
  int32_t ySpeed, xSpeed;  // slot 1 steps x, slot 2 steps y
  int32_t symmetry, sweep, xt, yt, tileType;
  int frames;
};

struct WanderModel {
  WanderCase c;
  ReferenceRand rand;
  Point pos, old;
  int32_t sx, sy;
  int edgeHits[4] = {0, 0, 0, 0};  // right, bottom, left, top

  // Gives a start in the second sixth of the extent: for 40, third is 6 and the result 6 to 11.
  // The extent must be at least 6, or third is 0 and the remainder divides by zero.
  static int32_t Start(ReferenceRand& r, int32_t extent) {
    const int32_t third = (extent / 2) / 3;
    const int32_t v = r.Next();
    return third + v % third;
  }
  WanderModel(const WanderCase& wc, uint32_t seed) : c(wc), rand{seed} {
    for (int i = 0; i < 5; ++i) (void)rand.Next();  // the shape's set-up
    // x takes the sixth number and y the seventh, so the order of these two calls matters.
    pos.x = Start(rand, c.w);
    pos.y = Start(rand, c.h);
    old = pos;
    sx = c.ySpeed;
    sy = c.xSpeed;
  }
  void Move() {
    old = pos;
    pos.x += sx;
    pos.y += sy;
    // The coordinate is set to the edge it passed and its step reversed: from 37 with step 7 and
    // width 40, x becomes 40 and then 33. The width itself is a legal position, one past the last
    // column. Steps larger than the surface go from edge to edge.
    if (pos.x > c.w) sx = -sx, pos.x = c.w, ++edgeHits[0];
    if (pos.y > c.h) sy = -sy, pos.y = c.h, ++edgeHits[1];
    if (pos.x < 0) sx = -sx, pos.x = 0, ++edgeHits[2];
    if (pos.y < 0) sy = -sy, pos.y = 0, ++edgeHits[3];
  }
  std::set<std::pair<int, int>> FramePixels() const {
    std::set<std::pair<int, int>> out;
    // The device's own one-pixel line is the reference raster.
    const auto scratch = gfx::Surface::Create(c.w, c.h);
    gfx::Dc dc(scratch.get());
    dc.SetPen(gfx::Pen::StockWhite());
    const draw::TileGrid g = draw::MakeTileGrid(c.w, c.h, c.xt, c.yt);
    const Point ends[2] = {old, pos};
    std::vector<Point> turned;
    const float step = draw::SymmetryStep(c.sweep, c.symmetry);
    // Copies are turned about the centre first and tiled afterwards, so each selected tile holds
    // the whole pattern.
    for (int i = 0; i < c.symmetry; ++i) {
      draw::RotatePointsAbout(ends, {c.w / 2, c.h / 2}, float(i) * step, turned);
      for (int32_t col = 0; col < g.xt; ++col)
        for (int32_t row = 0; row < g.yt; ++row) {
          if (!draw::TileSelected(col, row, c.tileType)) continue;
          Point a = draw::TilePoint(g, turned[1], col, row);
          const Point b = draw::TilePoint(g, turned[0], col, row);
          // Moves the start of a vertical streak one column over, which also gives a streak of a
          // single point some length.
          if (a.x == b.x) ++a.x;
          dc.MoveTo(a);
          dc.LineTo(b);
        }
    }
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        if (scratch->Row(y)[x] != 0) out.insert({x, y});
    return out;
  }
};

class WanderWalk : public WanderTest, public ::testing::WithParamInterface<WanderCase> {};

TEST_P(WanderWalk, EveryFrameDrawsTheDocumentedStreaksInTheNextColour) {
  const WanderCase& c = GetParam();
  Reset(c.w, c.h, 777);
  PlainLines();
  Set(kYSpeed, c.ySpeed);
  Set(kXSpeed, c.xSpeed);
  Set(kSymmetry, c.symmetry);
  Set(kSweep, c.sweep);
  Set(kXTiling, c.xt);
  Set(kYTiling, c.yt);
  Set(kTileType, c.tileType);
  Start();
  WanderModel model(c, 777);
  for (int f = 1; f <= c.frames; ++f) {
    ASSERT_EQ(Frame(), 0);
    model.Move();
    // No case runs past 120 frames, so a colour is used once per run and the pixels holding it
    // belong to this frame alone. From frame 237 on, colours would repeat and older pixels would
    // be counted too.
    const uint8_t colour = gfx::DeviceIndexOfEntry(f % 236);
    std::set<std::pair<int, int>> drawn;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        if (At(x, y) == colour) drawn.insert({x, y});
    ASSERT_EQ(drawn, model.FramePixels()) << "frame " << f << " at " << model.pos.x << ","
                                          << model.pos.y;
  }
  // Applies to OneCopyBouncing and SpeedsAboveTheArea, which would otherwise pass without showing
  // that the walk met each edge.
  if (c.symmetry == 1 && c.xt == 1) {
    for (int e = 0; e < 4; ++e) EXPECT_GT(model.edgeHits[e], 0) << "edge " << e;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WanderWalk,
    ::testing::Values(WanderCase{"OneCopyBouncing", 40, 30, 7, 11, 1, 360, 1, 1, 0, 120},
                      WanderCase{"EightCopies", 64, 64, 3, 5, 8, 360, 1, 1, 0, 40},
                      WanderCase{"QuarterSweep", 64, 48, 4, 2, 4, 90, 1, 1, 0, 40},
                      WanderCase{"DefaultTiles", 64, 48, 5, 5, 1, 360, 2, 2, 0, 60},
                      WanderCase{"CheckerTiles", 60, 40, 6, 3, 3, 360, 3, 2, 1, 40},
                      WanderCase{"SpeedsAboveTheArea", 20, 16, 60, 60, 1, 360, 1, 1, 0, 30}),
    [](const auto& p) { return std::string(p.param.name); });

// Symmetry and Sweep are left at their defaults of 8 and 360, on which the eighth turn depends.
TEST_F(WanderTest, EightCopiesAreAnEighthTurnApart) {
  Reset(65, 65);
  PlainLines();
  Set(kXTiling, 1);
  Set(kYTiling, 1);
  Set(kYSpeed, 3);
  Set(kXSpeed, 4);
  Start();
  Frames(30);
  ASSERT_GT(Lit(), 100u);
  // A quarter turn about (32, 32) maps the picture onto itself, two copies
  // on; copies cut by the border are left out.
  int checked = 0;
  for (int y = 0; y < 65; ++y)
    for (int x = 0; x < 65; ++x)
      if (At(x, y) != 0 && std::hypot(x - 32, y - 32) < 28.0) {
        ++checked;
        // The offset (8, 0) becomes (0, -8), so (40, 32) pairs with (32, 24).
        EXPECT_TRUE(LitNear(32 + (y - 32), 32 - (x - 32), 2)) << x << "," << y;
      }
  EXPECT_GT(checked, 50);
}

// A square of diameter 24 reaches 24 pixels from its centre at its corners;
// the 2 x 2 default tiling halves that.
TEST_F(WanderTest, DefaultTilingHalvesTheShapes) {
  for (int tiles : {1, 2}) {
    SCOPED_TRACE(tiles);
    Reset(160, 160, 99);
    Set(kType, kPlainLineType);
    Set(kSides, 4);
    Set(kDiameter, 24);
    Set(kSymmetry, 1);
    Set(kXTiling, tiles);
    Set(kYTiling, tiles);
    Set(kYSpeed, 1);
    Set(kXSpeed, 1);
    Start();
    WanderModel model({"", 160, 160, 1, 1, 1, 360, tiles, tiles, 0, 1}, 99);
    Frames(1);
    model.Move();
    // After one move, old is still the start point. It lies at 26 to 51 on both axes, so a reach
    // of 24 is not cut off by the border.
    const Point c = draw::TilePoint(draw::MakeTileGrid(160, 160, tiles, tiles), model.old, 0, 0);
    double reach = 0.0;
    // Only the first tile is searched, since shapes in other tiles would count as a longer reach.
    for (int y = 0; y < 160 / tiles; ++y)
      for (int x = 0; x < 160 / tiles; ++x)
        if (At(x, y) != 0) reach = std::max(reach, std::hypot(x - c.x, y - c.y));
    // The bounds come to 21 and 25.5 for one tile and to 9 and 13.5 for two, so a shape that was
    // not halved fails the second pass.
    const double r = 24.0 / tiles;
    EXPECT_GE(reach, r - 3.0);
    EXPECT_LE(reach, r + 1.5);
  }
}

TEST_F(WanderTest, HostileValuesNeitherFaultNorRunAway) {
  // By the model's formula the first two sizes leave no start range, as (5 / 2) / 3 is 0. The last
  // two put the speed at the ends of the 32-bit range.
  struct Case {
    int32_t w, h, speed;
  } cases[] = {{1, 1, 5}, {5, 3, 60}, {7, 200, INT_MAX}, {64, 48, INT_MIN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    Reset(c.w, c.h);
    Set(kYSpeed, c.speed);
    Set(kXSpeed, c.speed);
    Set(kType, 999);
    Set(kSides, -4);
    Set(kDiameter, INT_MAX);
    Set(kSymmetry, 100000);
    Set(kXTiling, 0);
    Set(kYTiling, -3);
    Set(kSweep, -720);
    Start();
    Frames(3);
    Close();
  }
  // Live sources beyond their limits are held at them.
  Reset(48, 32);
  for (int slot : {kXTiling, kYTiling, kSymmetry, kDiameter, kDiameter2, kDiameter3, kRotation})
    SetOscillating(slot, -1000000, 1000000);
  Set(kYSpeed, 13);
  Start();
  Frames(20);
  EXPECT_TRUE(OnlyEntriesOrBlack(Snapshot()));
}

// Live sizes and turns are not truncated: at sense 0 an oscillating slot
// holds 50.85 over 1..101, which must draw neither the picture of 50 (the
// start value) nor that of 51.
TEST_F(WanderTest, LiveDiameterAndRotationStayReal) {
  // Each call resets with the same seed, so pictures differ only through the slot's value. When
  // live is true, value is ignored.
  const auto picture = [this](int slot, bool live, int32_t value) {
    Reset(96, 96, 5);
    Set(kSides, 4);
    Set(kSymmetry, 2);
    Set(kYSpeed, 3);
    Set(kXSpeed, 2);
    if (live)
      SetOscillating(slot, 1, 101, 0);
    else
      Set(slot, value);
    Start();
    Frames(60);
    return Snapshot();
  };
  // 50 and 51 lie on either side of 50.85, so cutting off the fraction or rounding it would make
  // one of the pairs equal.
  for (int slot : {kDiameter, kRotation}) {
    SCOPED_TRACE(slot);
    const Pixels real = picture(slot, true, 0);
    EXPECT_NE(real, picture(slot, false, 50));
    EXPECT_NE(real, picture(slot, false, 51));
  }
}

TEST_F(WanderTest, NothingIsDrawnAfterCloseOrWithoutASurface) {
  Start();
  Close();
  Frames(3);
  EXPECT_EQ(Lit(), 0u);
  // The fixture's surface still exists and is what Lit reads, though the module now has none to
  // draw on.
  engine::ResetModuleTable(64, 48, nullptr);
  engine::RegisterModule(ModuleId::Wander, *engine::BuiltinModule(ModuleId::Wander));
  Start();
  Frames(3);
  EXPECT_EQ(Lit(), 0u);
}

}  // namespace
}  // namespace morva::testing
