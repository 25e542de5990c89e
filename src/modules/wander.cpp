// Wander: one point bounces around the area at a constant speed; each frame
// its path since the last frame is drawn with the shape brush, turned about
// the centre into rotated copies and repeated over mirrored tiles. Nothing
// is erased, so the path builds up a web the palette animation sets flowing.
#include <cstdint>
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
  kYSpeed = 1,  // horizontal step, despite its name
  kXSpeed = 2,  // vertical step
  kStrength = 9,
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
  kRotation2 = 25,
  kSides2 = 26,
  kDiameter3 = 27,
  kRotation3 = 28,
  kSides3 = 29,
};

using engine::ControlDef;

constexpr ControlDef kControls[] = {
    {kYSpeed, 1, "Y Speed", 1, 60, 1, 60, 5, 0, 10, 0},
    {kXSpeed, 2, "X Speed", 1, 60, 1, 60, 5, 0, 10, 0},
    {kStrength, 9, "Strength", -10, 10, -10, 10, 1, 0, 10, 0},
    {kXTiling, 10, "X Tiling", 1, 20, 1, 20, 2, 0, 10, 1},
    {kYTiling, 11, "Y Tiling", 1, 20, 1, 20, 2, 0, 10, 1},
    {kTileType, 12, "Tile Type", 0, 3, 0, 3, 0, 0, 10, 0},
    {kSymmetry, 14, "Symmetry", 1, 128, 1, 128, 8, 0, 10, 1},
    {kSweep, 15, "Sweep", 1, 360, 1, 360, 360, 0, 10, 1},
    {kType, 20, "Type", 0, 17, 0, 17, 6, 0, 10, 0},
    {kDiameter, 21, "Diameter", 1, 320, 1, 320, 80, 0, 10, 1},
    {kRotation, 22, "Rotation", -100, 100, -100, 100, 10, 0, 10, 1},
    {kSides, 23, "Sides", 1, 10, 1, 10, 4, 0, 10, 0},
    {kDiameter2, 24, "Diameter (2)", 1, 320, 1, 320, 1, 0, 10, 1},
    {kRotation2, 25, "Rotation  (2)", -100, 100, -100, 100, 10, 0, 10, 1},
    {kSides2, 26, "Sides (2)", 1, 10, 1, 10, 1, 0, 10, 0},
    {kDiameter3, 27, "Diameter (3)", 1, 320, 1, 320, 1, 0, 10, 1},
    {kRotation3, 28, "Rotation  (3)", -100, 100, -100, 100, 10, 0, 10, 1},
    {kSides3, 29, "Sides (3)", 1, 10, 1, 10, 1, 0, 10, 0},
};

constexpr draw::ShapeControlSlots kShapeSlots{kType,
                                              {kSides, kSides2, kSides3},
                                              {kDiameter, kDiameter2, kDiameter3},
                                              {kRotation, kRotation2, kRotation3}};

// ------------------------------------------------------------------- state

constexpr int32_t kColourCount = 236;
constexpr float kRotationScale = 0.007f;

struct WanderState {
  Point pos, old;
  int32_t sx = 5, sy = 5;
  int32_t width = 0, height = 0;
  Point centre;
  int32_t xTiling = 2, yTiling = 2, tileType = 0;
  int32_t symmetry = 8, sweep = 360;
  draw::ShapeSpec shape{};
  int32_t colour = 0;
  bool ready = false;          // DoInitialize ran with a surface
  std::vector<Point> rotated;  // reused so a frame does not allocate
};

WanderState g_wander;

// ----------------------------------------------------------------- helpers

// One draw even when the span is empty (a surface under six pixels), so the
// sequence stays the same and nothing divides by zero.
int32_t StartCoordinate(int32_t extent) {
  const int32_t third = (extent / 2) / 3;
  const int32_t r = engine::Rand();
  return third > 0 ? third + r % third : third;
}

void DrawStreakTiled(WanderState& s, Point to, Point from) {
  const draw::TileGrid grid = draw::MakeTileGrid(s.width, s.height, s.xTiling, s.yTiling);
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

// The four tests in this order: a corner hit reverses both steps.
void Move(WanderState& s) {
  s.old = s.pos;
  s.pos.x += s.sx;
  s.pos.y += s.sy;
  if (s.pos.x > s.width) {
    s.sx = -s.sx;
    s.pos.x = s.width;
  }
  if (s.pos.y > s.height) {
    s.sy = -s.sy;
    s.pos.y = s.height;
  }
  if (s.pos.x < 0) {
    s.sx = -s.sx;
    s.pos.x = 0;
  }
  if (s.pos.y < 0) {
    s.sy = -s.sy;
    s.pos.y = 0;
  }
}

// ----------------------------------------------------------------- entries

int32_t InitializeWander(ModuleRecord* rec) {
  WanderState& s = g_wander;
  engine::RandomizeControls(rec);
  engine::EvaluateControls(rec);

  s.sx = StartValue(rec, kYSpeed);
  s.sy = StartValue(rec, kXSpeed);
  s.xTiling = StartValue(rec, kXTiling);
  s.yTiling = StartValue(rec, kYTiling);
  s.tileType = rec->Value[kTileType];
  s.symmetry = StartValue(rec, kSymmetry);
  s.sweep = StartValue(rec, kSweep);

  const auto value = [rec](int slot) { return StartValue(rec, slot); };
  draw::SetupShape(rec->Dc, draw::ReadShapeControls(kShapeSlots, kRotationScale, value),
                   (s.sx + s.sy) / 3 + 3, s.shape);

  s.width = rec->Width;
  s.height = rec->Height;
  s.centre = {s.width / 2, s.height / 2};
  s.colour = 0;

  s.pos.x = StartCoordinate(s.width);
  s.pos.y = StartCoordinate(s.height);
  s.old = s.pos;
  s.ready = rec->Dc != nullptr && s.width > 0 && s.height > 0;
  return 0;
}

int32_t DrawWanderFrame(ModuleRecord* rec) {
  WanderState& s = g_wander;
  if (!s.ready || rec->Dc == nullptr || rec->Dc != s.shape.dc) return 0;

  if (++s.colour >= kColourCount) s.colour = 0;
  draw::SelectShapePen(s.shape, gfx::PaletteIndexColour(uint32_t(s.colour)));

  s.xTiling = engine::LiveValueWithin(rec, kXTiling, s.xTiling);
  s.yTiling = engine::LiveValueWithin(rec, kYTiling, s.yTiling);
  s.symmetry = engine::LiveValueWithin(rec, kSymmetry, s.symmetry);
  // Sizes and turns stay real, so oscillating shapes grow and turn smoothly.
  draw::FollowShapeControls(rec, kShapeSlots, kRotationScale, draw::LiveShape::kReal, s.shape);

  Move(s);

  const Point ends[2] = {s.old, s.pos};
  const float step = draw::SymmetryStep(s.sweep, s.symmetry);
  for (int32_t i = 0; i < s.symmetry; ++i) {
    draw::RotatePointsAbout(ends, s.centre, float(i) * step, s.rotated);
    DrawStreakTiled(s, s.rotated[1], s.rotated[0]);
  }

  draw::TurnShape(s.shape);
  draw::ReleaseShapePen(s.shape);
  return 0;
}

int32_t CloseWander(ModuleRecord*) {
  g_wander.ready = false;
  return 0;
}

}  // namespace

MORVA_REGISTER_MODULE(Wander, engine::DefineControlsEntry<kControls>, DrawWanderFrame,
                      engine::EmptyEntry, InitializeWander, CloseWander);

}  // namespace morva::modules
