// Polygon: one filled polygon per step whose corners bounce inside the
// screen, in a colour sweeping up and down the palette. Nothing is erased:
// the polygons pile up into bands the palette animation sets moving.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "draw/tiling.h"
#include "engine/controls.h"
#include "engine/module.h"
#include "engine/rand.h"
#include "platform/clock.h"
#include "platform/gfx/dc.h"

namespace morva::modules {
namespace {

using engine::ModuleRecord;
using gfx::Point;

// ---------------------------------------------------------------- controls

enum Slot : int {
  kVertices = 0,
  kSpeed = 2,
  kOutline = 3,
  kDuration = 8,
  kStrength = 9,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
  kSymmetry = 14,
  kSweep = 15,
};

using engine::ControlDef;

constexpr ControlDef kControls[] = {
    {kVertices, 0, "Vertices", 2, 20, 2, 20, 3, 0, 10, 0},
    {kSpeed, 2, "Speed", 1, 320, 1, 320, 4, 0, 10, 1},
    {kOutline, 3, "Outline", 0, 1, 0, 1, 0, 0, 10, 0},
    {kDuration, 8, "Duration", 1, 1000, 1, 1000, 30, 0, 10, 0},
    {kStrength, 9, "Strength", -10, 10, -10, 10, 1, 0, 10, 0},
    {kXTiling, 4, "X Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kYTiling, 5, "Y Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kTileType, 6, "Tile Type", 0, 3, 0, 3, 0, 0, 10, 0},
    {kSymmetry, 1, "Symmetry", 1, 50, 1, 50, 10, 0, 10, 1},
    {kSweep, -1, "Sweep", 1, 360, 1, 360, 360, 0, 10, 1},
};

// ------------------------------------------------------------------- state

constexpr int32_t kMinCorners = 2;
constexpr int32_t kMaxCorners = 20;
constexpr int32_t kStartSpeedCap = 100;  // a live Speed is not capped
constexpr int32_t kLastColour = 235;

struct PolygonState {
  int32_t corners = 3;
  std::array<Point, kMaxCorners> pos{};
  std::array<Point, kMaxCorners> vel{};
  int32_t speed = 4;
  bool outline = false;
  int32_t xTiling = 1, yTiling = 1, tileType = 0, symmetry = 10, sweep = 360;
  draw::TileGrid grid;
  Point centre;
  int32_t colour = 1;
  int32_t direction = 1;
  uint32_t endTime = 0;
  // Reused by the drawing so a frame does not allocate once warmed up.
  std::vector<Point> rotated;
  std::vector<Point> tileScratch;
};

PolygonState g_polygon;

// ----------------------------------------------------------------- helpers

// Start values come from the record, which a display file may have filled
// with anything; keep them inside what the arrays and loops can take.
int32_t StartValue(const ModuleRecord* rec, int slot, int32_t lo, int32_t hi) {
  return std::clamp(rec->Value[slot], lo, hi);
}

// The test is x > W, so a corner may rest on the far edge itself.
void MoveAxis(int32_t& x, int32_t& v, int32_t speed, int32_t limit) {
  const int64_t nx = int64_t(x) + int64_t(v) * speed;
  if (nx < 0 || nx > limit)
    v = -v;
  else
    x = int32_t(nx);
}

// ----------------------------------------------------------------- entries

int32_t InitializePolygon(ModuleRecord* rec) {
  PolygonState& s = g_polygon;
  engine::RandomizeControls(rec);
  engine::EvaluateControls(rec);

  s.corners = StartValue(rec, kVertices, kMinCorners, kMaxCorners);
  s.speed = StartValue(rec, kSpeed, 1, kStartSpeedCap);
  s.outline = rec->Value[kOutline] != 0;
  s.xTiling = StartValue(rec, kXTiling, 1, rec->Max[kXTiling]);
  s.yTiling = StartValue(rec, kYTiling, 1, rec->Max[kYTiling]);
  s.tileType = rec->Value[kTileType];
  s.symmetry = StartValue(rec, kSymmetry, 1, rec->Max[kSymmetry]);
  s.sweep = rec->Value[kSweep];

  s.direction = 1;
  s.colour = 1;
  // Two corners make a line, which only the pen draws.
  if (s.corners == 2) s.outline = true;

  s.grid = draw::MakeTileGrid(rec->Width, rec->Height, s.xTiling, s.yTiling);
  s.centre = {rec->Width / 2, rec->Height / 2};

  // All corners start inside the top-left tile.
  for (int32_t i = s.corners - 1; i >= 0; --i) {
    Point& p = s.pos[size_t(i)];
    Point& v = s.vel[size_t(i)];
    const int32_t rx = engine::Rand();
    p.x = s.grid.tw > 0 ? rx % s.grid.tw : 0;
    const int32_t ry = engine::Rand();
    p.y = s.grid.th > 0 ? ry % s.grid.th : 0;
    v.x = (engine::Rand() & 1) ? -1 : 1;
    v.y = (engine::Rand() & 1) ? -1 : 1;
  }

  s.endTime = platform::TickCount() + uint32_t(std::max(rec->Value[kDuration], 0)) * 1000u;
  return 0;
}

int32_t DrawPolygonFrame(ModuleRecord* rec) {
  PolygonState& s = g_polygon;
  if (!rec->Dc) return 0;
  gfx::Dc& dc = *rec->Dc;

  s.speed = engine::LiveValueWithin(rec, kSpeed, s.speed);
  s.xTiling = engine::LiveValueWithin(rec, kXTiling, s.xTiling);
  s.yTiling = engine::LiveValueWithin(rec, kYTiling, s.yTiling);
  s.symmetry = engine::LiveValueWithin(rec, kSymmetry, s.symmetry);
  s.sweep = engine::LiveValueWithin(rec, kSweep, s.sweep);
  s.grid = draw::MakeTileGrid(rec->Width, rec->Height, s.xTiling, s.yTiling);

  s.colour += s.direction;
  if (s.colour == kLastColour || s.colour == 0) s.direction = -s.direction;

  // Entry 236 (when the colour is back at 0) lies beyond the palette and
  // falls back to entry 0 on the device.
  dc.SetPen(s.outline ? gfx::Pen::Solid(1, gfx::PaletteIndexColour(uint32_t(236 - s.colour)))
                      : gfx::Pen::NullPen());
  dc.SetBrush(gfx::Brush::Solid(gfx::PaletteIndexColour(uint32_t(s.colour))));

  const auto drawTiled = [&](std::span<const Point> points) {
    draw::DrawTiled(s.grid, s.tileType, points, s.tileScratch,
                    [&dc](std::span<const Point> placed) { (void)dc.Polygon(placed); });
  };
  const std::span<const Point> corners(s.pos.data(), size_t(s.corners));
  (void)draw::DrawSymmetric(s.symmetry, s.sweep, s.centre, corners, s.rotated, drawTiled);

  dc.SetBrush(gfx::Brush::StockBlack());
  if (s.outline) dc.SetPen(gfx::Pen::NullPen());

  for (int32_t i = 0; i < s.corners; ++i) {
    Point& p = s.pos[size_t(i)];
    Point& v = s.vel[size_t(i)];
    MoveAxis(p.x, v.x, s.speed, rec->Width);
    MoveAxis(p.y, v.y, s.speed, rec->Height);
  }

  if (platform::TickLater(platform::TickCount(), s.endTime)) (void)InitializePolygon(rec);
  return 0;
}

}  // namespace

MORVA_REGISTER_MODULE(Polygon, engine::DefineControlsEntry<kControls>, DrawPolygonFrame,
                      engine::EmptyEntry, InitializePolygon, engine::EmptyEntry);

}  // namespace morva::modules
