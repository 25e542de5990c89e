// Line: a segment sweeps across the screen and every step fills the band
// between its current and previous positions, so it paints a ribbon in a
// colour running up and down the palette. The four corners of the band
// bounce independently off a border beyond the screen. A lagging copy of the
// band replays the same motion in black to erase the trail.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "draw/tiling.h"
#include "draw/trail.h"
#include "engine/controls.h"
#include "engine/module.h"
#include "engine/rand.h"
#include "engine/render.h"
#include "platform/clock.h"
#include "platform/gfx/dc.h"

namespace morva::modules {
namespace {

using engine::ModuleRecord;
using engine::StartValue;
using gfx::Point;

// ---------------------------------------------------------------- controls

enum Slot : int {
  kDeltaX1 = 0,
  kDeltaY1 = 1,
  kDeltaX2 = 2,
  kDeltaY2 = 3,
  kX1 = 4,
  kY1 = 5,
  kX2 = 6,
  kY2 = 7,
  kDuration = 8,
  kStrength = 9,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
  kSymmetry = 14,
  kSweep = 15,
  kTrailLength = 18,
};

using engine::ControlDef;

constexpr ControlDef kControls[] = {
    {kDeltaX1, 0, "Delta X1", 0, 50, 0, 50, 5, 0, 10, 0},
    {kDeltaY1, 1, "Delta Y1", 0, 50, 0, 50, 5, 0, 10, 0},
    {kDeltaX2, 2, "Delta X2", 0, 50, 0, 50, 5, 0, 10, 0},
    {kDeltaY2, 3, "Delta Y2", 0, 50, 0, 50, 5, 0, 10, 0},
    {kX1, 4, "X1", 0, 100, 0, 100, 25, 0, 10, 0},
    {kY1, 5, "Y1", 0, 100, 0, 100, 25, 0, 10, 1},
    {kX2, 6, "X2", 0, 100, 0, 100, 75, 0, 10, 1},
    {kY2, 7, "Y2", 0, 100, 0, 100, 75, 0, 10, 1},
    {kDuration, 16, "Duration", 1, 1000, 1, 1000, 30, 0, 10, 0},
    {kStrength, 9, "Strength", -10, 10, -10, 10, 1, 0, 10, 0},
    {kXTiling, 10, "X Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kYTiling, 11, "Y Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kTileType, 12, "Tile Type", 0, 3, 0, 3, 0, 0, 10, 0},
    {kSymmetry, 14, "Symmetry", 1, 20, 1, 20, 3, 0, 10, 1},
    {kSweep, -1, "Sweep", 1, 360, 1, 360, 360, 0, 10, 1},
    {kTrailLength, 8, "Trail Length", 1, 100, 1, 100, 100, 0, 10, 0},
};

// ------------------------------------------------------------------- state

constexpr int32_t kHistorySteps = 300;  // Trail Length 100 (T = 300) never erases
constexpr int32_t kLastColour = 235;
constexpr int32_t kBorderMargin = 40;
constexpr size_t kCorners = 4;

// What one step was drawn with; the trail replays it.
struct StepParams {
  int32_t symmetry, sweep, xTiling, yTiling, tileType, unused;
};
static_assert(sizeof(StepParams) == 24);

struct Band {
  std::array<Point, kCorners> pos{};
  std::array<Point, kCorners> vel{};
};

struct Border {
  int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};

struct LineState {
  StepParams params{};
  draw::TrailRing<StepParams, kHistorySteps> trail;
  Band live;
  Band lagging;  // T steps behind `live`
  Border border;
  Point centre;
  int32_t colour = 0;
  int32_t direction = 1;
  uint32_t endTime = 0;
  std::vector<Point> rotated;
  std::vector<Point> tileScratch;
};

LineState g_line;

// ----------------------------------------------------------------- helpers

// A new speed for a pair of corners, keeping the direction of the first.
void SetSpeed(int32_t& lead, int32_t& follower, int32_t speed) {
  const int32_t v = lead < 0 ? -speed : speed;
  lead = v;
  follower = v;
}

void MoveAxis(int32_t& x, int32_t& v, int32_t lo, int32_t hi) {
  const int64_t nx = int64_t(x) + v;
  if (nx >= hi || nx < lo)
    v = -v;
  else
    x = int32_t(nx);
}

// The one bounce rule of both bands: the lagging band stays on the trail
// only because both move identically.
void MoveBand(Band& b, const Border& border) {
  for (size_t i = 0; i < kCorners; ++i) {
    MoveAxis(b.pos[i].x, b.vel[i].x, border.xMin, border.xMax);
    MoveAxis(b.pos[i].y, b.vel[i].y, border.yMin, border.yMax);
  }
}

// With the null pen and the current brush.
void DrawBand(LineState& s, gfx::Dc& dc, int32_t w, int32_t h, const Band& b,
              const StepParams& p) {
  const draw::TileGrid grid = draw::MakeTileGrid(w, h, p.xTiling, p.yTiling);
  const auto drawTiled = [&](std::span<const Point> points) {
    draw::DrawTiled(grid, p.tileType, points, s.tileScratch,
                    [&dc](std::span<const Point> placed) { (void)dc.Polygon(placed); });
  };
  (void)draw::DrawSymmetric(p.symmetry, p.sweep, s.centre, std::span<const Point>(b.pos),
                            s.rotated, drawTiled);
}

void EraseStep(LineState& s, ModuleRecord* rec, const StepParams& old) {
  MoveBand(s.lagging, s.border);
  gfx::Dc& dc = *rec->Dc;
  dc.SetPen(gfx::Pen::NullPen());
  dc.SetBrush(gfx::Brush::StockBlack());
  DrawBand(s, dc, rec->Width, rec->Height, s.lagging, old);
}

void FlushTrail(LineState& s, ModuleRecord* rec) {
  if (!rec->Dc) return;
  s.trail.Flush([&](const StepParams& old) { EraseStep(s, rec, old); });
}

// ----------------------------------------------------------------- entries

int32_t PreInitializeLine(ModuleRecord*) {
  g_line.trail.Allocate();
  return 0;
}

int32_t InitializeLine(ModuleRecord* rec) {
  LineState& s = g_line;
  engine::RandomizeControls(rec);
  engine::EvaluateControls(rec);

  const int32_t w = rec->Width;
  const int32_t h = rec->Height;
  const Point d1{StartValue(rec, kDeltaX1), StartValue(rec, kDeltaY1)};
  const Point d2{StartValue(rec, kDeltaX2), StartValue(rec, kDeltaY2)};
  Band& b = s.live;
  b.vel = {d1, d2, d2, d1};
  const Point q0{int32_t(int64_t(StartValue(rec, kX1)) * w / 100),
                 int32_t(int64_t(StartValue(rec, kY1)) * h / 100)};
  const Point q1{int32_t(int64_t(StartValue(rec, kX2)) * w / 100),
                 int32_t(int64_t(StartValue(rec, kY2)) * h / 100)};
  // The strip between the segment Q0-Q1 and where it was one step back.
  b.pos = {q0, q1, Point{q1.x - d2.x, q1.y - d2.y}, Point{q0.x - d1.x, q0.y - d1.y}};

  s.endTime = platform::TickCount() + uint32_t(std::max(rec->Value[kDuration], 0)) * 1000u;
  s.params.xTiling = StartValue(rec, kXTiling);
  s.params.yTiling = StartValue(rec, kYTiling);
  s.params.tileType = rec->Value[kTileType];
  s.params.symmetry = StartValue(rec, kSymmetry);
  s.params.sweep = rec->Value[kSweep];
  s.params.unused = 0;
  s.trail.Start(std::clamp(rec->Value[kTrailLength], 0, kHistorySteps / 3) * 3);
  s.border = {-kBorderMargin, w + kBorderMargin, -kBorderMargin, h + kBorderMargin};
  s.centre = {w >> 1, h >> 1};

  s.lagging = s.live;

  s.colour = 0;
  s.direction = 1;
  return 0;
}

int32_t DrawLineFrame(ModuleRecord* rec) {
  LineState& s = g_line;
  if (!s.trail.Allocated() || !rec->Dc) return 0;
  gfx::Dc& dc = *rec->Dc;

  s.colour += s.direction;
  if (s.colour == kLastColour || s.colour == 0) s.direction = -s.direction;

  // Only the drawn band's speeds follow: from here on the erasing band may
  // leave parts of old bands behind.
  Band& b = s.live;
  if (engine::IsSourceLive(rec->Source[kDeltaX1]))
    SetSpeed(b.vel[0].x, b.vel[3].x, engine::LiveValueWithin(rec, kDeltaX1, 0));
  if (engine::IsSourceLive(rec->Source[kDeltaY1]))
    SetSpeed(b.vel[0].y, b.vel[3].y, engine::LiveValueWithin(rec, kDeltaY1, 0));
  if (engine::IsSourceLive(rec->Source[kDeltaX2]))
    SetSpeed(b.vel[1].x, b.vel[2].x, engine::LiveValueWithin(rec, kDeltaX2, 0));
  if (engine::IsSourceLive(rec->Source[kDeltaY2]))
    SetSpeed(b.vel[1].y, b.vel[2].y, engine::LiveValueWithin(rec, kDeltaY2, 0));
  StepParams& p = s.params;
  p.xTiling = engine::LiveValueWithin(rec, kXTiling, p.xTiling);
  p.yTiling = engine::LiveValueWithin(rec, kYTiling, p.yTiling);
  p.symmetry = engine::LiveValueWithin(rec, kSymmetry, p.symmetry);
  p.sweep = engine::LiveValueWithin(rec, kSweep, p.sweep);

  const StepParams& stored = s.trail.Record(p);

  MoveBand(b, s.border);

  dc.SetPen(gfx::Pen::NullPen());
  dc.SetBrush(gfx::Brush::Solid(gfx::PaletteIndexColour(uint32_t(s.colour))));
  DrawBand(s, dc, rec->Width, rec->Height, b, stored);
  dc.SetBrush(gfx::Brush::StockBlack());

  s.trail.EndStep([&](const StepParams& old) { EraseStep(s, rec, old); });

  if (platform::TickLater(platform::TickCount(), s.endTime)) {
    FlushTrail(s, rec);
    (void)InitializeLine(rec);
  }
  return 0;
}

int32_t CloseLine(ModuleRecord* rec) {
  FlushTrail(g_line, rec);
  g_line.trail.Free();
  return 0;
}

}  // namespace

MORVA_REGISTER_MODULE(Line, engine::DefineControlsEntry<kControls>, DrawLineFrame,
                      PreInitializeLine, InitializeLine, CloseLine);

}  // namespace morva::modules
