// Star: a flight through a field of points. Each frame every star comes
// nearer by Speed, the field turns about the three axes, and the star is
// drawn as a streak of shape stamps from where it was on the screen to where
// it is now. Nothing is erased; the palette animation makes the streaks flow.
// With no stars asked for, 20 stars on a ring make a tunnel.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "draw/shape_controls.h"
#include "draw/shapes.h"
#include "draw/tiling.h"
#include "engine/controls.h"
#include "engine/module.h"
#include "engine/rand.h"
#include "platform/gfx/dc.h"

namespace morva::modules {
namespace {

using engine::ModuleRecord;
using engine::StartValue;
using gfx::Point;

// ---------------------------------------------------------------- controls

enum Slot : int {
  // Each value indexes rec->Value and rec->Source. The second number in a kControls row can
  // differ, as with 14 and 13 for kSymmetry, so lookups must go by the slot.
  kStars = 0,
  kSpeed = 2,
  kXRevolve = 3,
  kYRevolve = 4,
  kZRevolve = 5,
  kStrength = 9,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
  kSymmetry = 14,
  kType = 20,
  kDiameter = 21,
  kRotation = 22,
  kSides = 23,
  kDiameter2 = 24,
  kRotation2 = 25,
  kSides2 = 26,
  kDiameter3 = 27,
  kRotation3 = 28,
  kSides3 = 29,
};

using engine::ControlDef;

constexpr ControlDef kControls[] = {
    {kStars, 0, "Stars", 0, 99, 0, 99, 20, 0, 10, 0},
    {kSpeed, 2, "Speed", 1, 60, 1, 60, 4, 0, 10, 1},
    {kXRevolve, 3, "X Revolve", -99, 99, -99, 99, 0, 0, 10, 1},
    {kYRevolve, 4, "Y Revolve", -99, 99, -99, 99, 0, 0, 10, 1},
    {kZRevolve, 5, "Z Revolve", -99, 99, -99, 99, 0, 0, 10, 1},
    {kStrength, 9, "Strength", -10, 10, -10, 10, 1, 0, 10, 0},
    {kXTiling, 10, "X Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kYTiling, 11, "Y Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kTileType, 12, "Tile Type", 0, 3, 0, 3, 0, 0, 10, 0},
    {kSymmetry, 13, "Symmetry", 1, 128, 1, 128, 1, 0, 10, 1},
    {kType, 8, "Type", 0, 17, 0, 17, 0, 0, 10, 0},
    {kDiameter, 1, "Diameter", 1, 320, 1, 320, 1, 0, 10, 1},
    {kRotation, 6, "Rotation", -100, 100, -100, 100, 10, 0, 10, 1},
    {kSides, 7, "Sides", 1, 10, 1, 10, 1, 0, 10, 0},
    {kDiameter2, 14, "Diameter (2)", 1, 320, 1, 320, 1, 0, 10, 1},
    {kRotation2, 15, "Rotation  (2)", -100, 100, -100, 100, 10, 0, 10, 1},
    {kSides2, 16, "Sides (2)", 1, 10, 1, 10, 1, 0, 10, 0},
    {kDiameter3, 17, "Diameter (3)", 1, 320, 1, 320, 1, 0, 10, 1},
    {kRotation3, 18, "Rotation  (3)", -100, 100, -100, 100, 10, 0, 10, 1},
    {kSides3, 19, "Sides (3)", 1, 10, 1, 10, 1, 0, 10, 0},
};

constexpr draw::ShapeControlSlots kShapeSlots{kType,
                                              {kSides, kSides2, kSides3},
                                              {kDiameter, kDiameter2, kDiameter3},
                                              {kRotation, kRotation2, kRotation3}};

// ------------------------------------------------------------------- state

constexpr int32_t kMaxStars = 99;
// Takes the place of a Stars setting of 0, so the star loops still have something to move in
// tunnel mode.
constexpr int32_t kTunnelStars = 20;
constexpr int32_t kColourCount = 236;
// Turns a Revolve setting into the angle added each frame: 99 gives 0.0396.
constexpr double kRevolveScale = 0.0004;
constexpr float kRotationScale = 0.007f;
constexpr float kFullTurn = 6.2832f;

struct Star {
  draw::Vec3 pos;
  Point screen;
};

struct StarState {
  std::optional<draw::Camera> camera;  // between DoPreInitialize and DoClose
  // InitializeStar clamps the count to kMaxStars, so indices run from 0 to 98 at most. Entries at
  // or beyond count are not touched.
  std::array<Star, kMaxStars + 2> stars{};
  int32_t count = 0;
  bool tunnel = false;
  int32_t speed = 4;
  double revolveX = 0.0, revolveY = 0.0, revolveZ = 0.0;
  int32_t xTiling = 1, yTiling = 1, tileType = 0;
  int32_t symmetry = 1;
  // Angle between neighbouring copies. It must be recomputed whenever symmetry changes, because
  // DrawStreak multiplies it by the copy's number.
  float symmetryStep = kFullTurn;
  int32_t width = 0, height = 0;
  Point centre;
  draw::ShapeSpec shape{};
  int32_t colour = 0;
  std::vector<Point> rotated;  // reused so a frame does not allocate
};

StarState g_star;

// ----------------------------------------------------------------- helpers

double Unit() { return double(engine::Rand()) * 3.0518509e-5; }

// Places a star, both at the start and when one can no longer be projected. In a tunnel it lands
// on a circle of radius 90 around the z axis, at a depth of 200 to 350; at speed 4 with no
// revolving, that depth lasts roughly 50 to 88 frames. It leaves star.screen stale, so callers
// project the star straight afterwards.
void CreateStar(StarState& s, Star& star) {
  if (s.tunnel) {
    const double theta = Unit() * 6.28;
    star.pos.x = 90.0 * std::sin(theta);
    star.pos.y = 90.0 * std::cos(theta);
    star.pos.z = Unit() * 150.0 + 200.0;
    return;
  }
  // The spread follows the area's size and is centred on the axis. For a width of 640, x runs from
  // -1280 to 1280 and z from 0 to 2560. Width and height must therefore be stored before the first
  // star is created.
  const double w = s.width;
  const double h = s.height;
  star.pos.x = Unit() * 4.0 * w - 4.0 * double(s.width / 2);
  star.pos.y = Unit() * 4.0 * h - 4.0 * double(s.height / 2);
  star.pos.z = Unit() * 4.0 * w;
}

// Needs an existing camera. A star that cannot be projected gets Point{}; a zero point fails the
// strict tests on the old position in DrawStarFrame, so no streak starts from it.
Point ProjectStar(StarState& s, const Star& star) {
  return draw::Project(*s.camera, star.pos).value_or(Point{});
}

// Takes the end point first, the reverse of DrawStreak. Both ends are shrunk once and then placed
// in each selected tile, so the tiles repeat the same streak.
void DrawStreakTiled(StarState& s, Point to, Point from) {
  const draw::TileGrid grid = draw::MakeTileGrid(s.width, s.height, s.xTiling, s.yTiling);
  // The diameters are divided on a copy. Dividing s.shape itself would make the stamps smaller
  // with every streak drawn.
  draw::ShapeSpec copy = s.shape;
  const float divisor = float(draw::TileSizeDivisor(s.xTiling, s.yTiling));
  for (float& d : copy.diameter) d /= divisor;
  const Point a = draw::ShrinkForTiles(grid, to);
  const Point b = draw::ShrinkForTiles(grid, from);
  for (int32_t c = 0; c < grid.xt; ++c) {
    for (int32_t r = 0; r < grid.yt; ++r) {
      if (!draw::TileSelected(c, r, s.tileType)) continue;
      const Point pa = draw::PlaceShrunkInTile(grid, a, c, r);
      const Point pb = draw::PlaceShrunkInTile(grid, b, c, r);
      draw::DrawShapeLine(pa.x, pa.y, pb.x, pb.y, copy);
    }
  }
}

// Below two copies the ends go straight through without rotation. Otherwise copy 0 is turned by 0
// and the rest follow in equal steps: with symmetry 4, by about 0, 1.57, 3.14 and 4.71.
void DrawStreak(StarState& s, Point from, Point to) {
  if (s.symmetry < 2) {
    DrawStreakTiled(s, to, from);
    return;
  }
  const Point ends[2] = {from, to};
  for (int32_t j = 0; j < s.symmetry; ++j) {
    draw::RotatePointsAbout(ends, s.centre, float(j) * s.symmetryStep, s.rotated);
    DrawStreakTiled(s, s.rotated[1], s.rotated[0]);
  }
}

// ----------------------------------------------------------------- entries

int32_t PreInitializeStar(ModuleRecord*) {
  g_star.camera = draw::CreateCamera();
  return 0;
}

int32_t InitializeStar(ModuleRecord* rec) {
  StarState& s = g_star;
  // Covers a start after CloseStar has dropped the camera; the viewport and the projections below
  // dereference it.
  if (!s.camera) s.camera = draw::CreateCamera();
  engine::RandomizeControls(rec);
  engine::EvaluateControls(rec);

  const auto value = [rec](int slot) { return rec->Value[slot]; };
  s.count = std::clamp(value(kStars), 0, kMaxStars);
  s.speed = value(kSpeed);
  s.revolveX = value(kXRevolve) * kRevolveScale;
  s.revolveY = value(kYRevolve) * kRevolveScale;
  s.revolveZ = value(kZRevolve) * kRevolveScale;
  s.xTiling = StartValue(rec, kXTiling);
  s.yTiling = StartValue(rec, kYTiling);
  s.tileType = value(kTileType);
  s.symmetry = StartValue(rec, kSymmetry);
  s.symmetryStep = kFullTurn / float(s.symmetry);

  // The mode has to be decided before the count is replaced by 20, and before the loop below,
  // since CreateStar chooses its layout by it.
  s.tunnel = s.count == 0;
  if (s.tunnel) s.count = kTunnelStars;

  // Speed must already be read here. The integer division gives 4 for a speed of 4 and 23 for 60.
  draw::SetupShape(rec->Dc, draw::ReadShapeControls(kShapeSlots, kRotationScale, value),
                   s.speed / 3 + 3, s.shape);

  // The viewport comes before the star loop, which already projects each star through this camera.
  draw::SetViewport(*s.camera, {0, 0, rec->Width, rec->Height});
  s.width = rec->Width;
  s.height = rec->Height;
  s.centre = {s.width / 2, s.height / 2};
  s.colour = 0;

  // Every star gets a screen position now, so the first frame has a point to start its streak
  // from.
  for (int32_t i = s.count - 1; i >= 0; --i) {
    Star& star = s.stars[size_t(i)];
    CreateStar(s, star);
    star.screen = ProjectStar(s, star);
  }
  return 0;
}

int32_t DrawStarFrame(ModuleRecord* rec) {
  StarState& s = g_star;
  if (!s.camera || !rec->Dc) return 0;

  // Counts before use: the first frame after a start uses entry 1, and entry 235 is followed by 0.
  if (++s.colour >= kColourCount) s.colour = 0;
  draw::SelectShapePen(s.shape, gfx::PaletteIndexColour(uint32_t(s.colour)));

  s.speed = engine::LiveValueWithin(rec, kSpeed, s.speed);
  // The stored angle is already scaled, so it cannot serve as the fallback the way s.speed does
  // above. Without a live source the angle from InitializeStar stays in force.
  if (engine::IsSourceLive(rec->Source[kXRevolve]))
    s.revolveX = engine::LiveValueWithin(rec, kXRevolve, 0) * kRevolveScale;
  if (engine::IsSourceLive(rec->Source[kYRevolve]))
    s.revolveY = engine::LiveValueWithin(rec, kYRevolve, 0) * kRevolveScale;
  if (engine::IsSourceLive(rec->Source[kZRevolve]))
    s.revolveZ = engine::LiveValueWithin(rec, kZRevolve, 0) * kRevolveScale;
  s.xTiling = engine::LiveValueWithin(rec, kXTiling, s.xTiling);
  s.yTiling = engine::LiveValueWithin(rec, kYTiling, s.yTiling);
  if (engine::IsSourceLive(rec->Source[kSymmetry])) {
    s.symmetry = engine::LiveValueWithin(rec, kSymmetry, s.symmetry);
    // The lower bound of 1 keeps the division finite if the live symmetry is 0; DrawStreak then
    // draws a single unrotated copy.
    s.symmetryStep = kFullTurn / float(std::max(1, s.symmetry));
  }
  draw::FollowShapeControls(rec, kShapeSlots, kRotationScale, draw::LiveShape::kTruncated,
                            s.shape);

  for (int32_t i = 0; i < s.count; ++i) {
    Star& star = s.stars[size_t(i)];
    // The approach and the turn both change the stored position, so they add up from frame to
    // frame. The z step comes first, along the viewer's axis, before the field is turned.
    star.pos.z -= s.speed;
    const Point old = star.screen;
    draw::Rotate3D(star.pos, s.revolveX, s.revolveY, s.revolveZ);
    const std::optional<Point> now = draw::Project(*s.camera, star.pos);
    // The star can no longer be projected, so it is replaced. Skipping the rest of the pass avoids
    // a streak joining the old star's last point to the new star's first.
    if (!now) {
      CreateStar(s, star);
      star.screen = ProjectStar(s, star);
      continue;
    }
    // Stored even when nothing is drawn, so a star coming into the area next frame starts its
    // streak from the right place.
    star.screen = *now;
    // Just the starting point is tested, and the borders themselves are excluded. A star leaving
    // the area thus still draws its last streak across the edge, then moves on undrawn.
    if (old.x > 0 && old.x < s.width && old.y > 0 && old.y < s.height)
      DrawStreak(s, old, star.screen);
  }

  // Turned once per frame, after all streaks, so every star and copy in a frame is drawn with the
  // same rotation.
  draw::TurnShape(s.shape);
  draw::ReleaseShapePen(s.shape);
  return 0;
}

int32_t CloseStar(ModuleRecord*) {
  // Without a camera DrawStarFrame returns at once, until PreInitializeStar or InitializeStar
  // makes a new one.
  g_star.camera.reset();
  return 0;
}

}  // namespace

MORVA_REGISTER_MODULE(Star, engine::DefineControlsEntry<kControls>, DrawStarFrame,
                      PreInitializeStar, InitializeStar, CloseStar);

}  // namespace morva::modules
