// Bezier: cubic curves whose control points drift and bounce off a border
// beyond the screen, drawn each step in a colour sweeping up and down the
// palette. The trail is erased by a lagging copy of the points that replays
// the same motion and redraws the old curves in black.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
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
using gfx::Point;

// ---------------------------------------------------------------- controls

enum Slot : int {
  // Slot numbers index the module record's `Value` array, so the gaps at 1, 7 and 13 must stay.
  kBeziers = 0,
  kTrailLength = 2,
  kWidth = 3,
  kSpeed = 4,
  kXCenter = 5,
  kYCenter = 6,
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
    {kBeziers, 0, "Beziers", 1, 20, 1, 20, 1, 0, 10, 0},
    {kTrailLength, 2, "Trail Length", 1, 100, 1, 100, 100, 0, 10, 0},
    {kWidth, 3, "Width", 1, 200, 1, 200, 12, 0, 10, 1},
    {kSpeed, 4, "Speed", 1, 320, 1, 320, 4, 0, 10, 1},
    {kXCenter, -1, "X Center", 0, 100, 0, 100, 50, 0, 10, 1},
    {kYCenter, -1, "Y Center", 0, 100, 0, 100, 50, 0, 10, 1},
    {kDuration, 5, "Duration", 1, 1000, 1, 1000, 30, 0, 10, 0},
    {kStrength, 9, "Strength", -10, 10, -10, 10, 1, 0, 10, 0},
    {kXTiling, 6, "X Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kYTiling, 7, "Y Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kTileType, 8, "Tile Type", 0, 3, 0, 3, 0, 0, 10, 0},
    {kSymmetry, 1, "Symmetry", 1, 32, 1, 32, 10, 0, 10, 1},
    {kSweep, -1, "Sweep", 1, 360, 1, 360, 360, 0, 10, 1},
};

// ------------------------------------------------------------------- state

constexpr int32_t kMaxBeziers = 20;
// Must cover the `pointCount` that InitializeBezier sets: 20 beziers give 44 points.
constexpr int32_t kMaxPoints = 2 * kMaxBeziers + 4;
constexpr int32_t kHistorySteps = 300;  // Trail Length 100 (T = 300) never erases
constexpr int32_t kLastColour = 235;

// What one step was drawn with; the trail replays it.
struct StepParams {
  int32_t symmetry, sweep, xTiling, yTiling, width, speed, tileType, xCenter, yCenter;
};
static_assert(sizeof(StepParams) == 36);

// Velocities are -1 or 1 on each axis; the speed is kept in StepParams because it may differ from
// step to step.
struct Motion {
  std::array<Point, kMaxPoints> pos{};
  std::array<Point, kMaxPoints> vel{};
};

// The minimum is inside the border, the maximum just outside it.
struct Border {
  int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};

struct BezierState {
  StepParams params{};
  draw::TrailRing<StepParams, kHistorySteps> trail;
  int32_t beziers = 1;
  int32_t pointCount = 6;
  Motion live;
  Motion lagging;  // T steps behind `live`
  Border border;
  int32_t colour = 0;
  int32_t direction = 1;
  uint32_t endTime = 0;
  // Reused by the curve drawing so a frame does not allocate.
  std::vector<Point> rotated;
  std::vector<Point> tileScratch;
};

// The single state all entries share: PreInitializeBezier allocates its trail, InitializeBezier
// fills the rest and CloseBezier frees the trail.
BezierState g_bezier;

// ----------------------------------------------------------------- helpers

// The one bounce rule of both the live and the lagging points: the lagging
// copy stays on the trail only because both move identically.
void MovePoints(Motion& m, int32_t count, int32_t speed, const Border& b) {
  for (int32_t i = 0; i < count; ++i) {
    Point& p = m.pos[size_t(i)];
    Point& v = m.vel[size_t(i)];
    // Widened to 64 bits so that neither the product nor the sum can overflow before the border
    // test.
    const int64_t nx = int64_t(p.x) + int64_t(v.x) * speed;
    // A step that would cross the border only turns the velocity; the coordinate waits. With xMax
    // 1052 and speed 4, a point at 1049 would reach 1053, so it stays at 1049 and is at 1045 a
    // step later.
    if (nx >= b.xMax || nx < b.xMin)
      v.x = -v.x;
    else
      p.x = int32_t(nx);
    const int64_t ny = int64_t(p.y) + int64_t(v.y) * speed;
    if (ny >= b.yMax || ny < b.yMin)
      v.y = -v.y;
    else
      p.y = int32_t(ny);
  }
}

// ceil(N / 2) curves, curve m through points 2m .. 2m+3, each repeated by
// symmetry and then by tiling.
void DrawCurves(BezierState& s, gfx::Dc& dc, int32_t w, int32_t h, const Motion& m,
                const StepParams& p) {
  const draw::TileGrid grid = draw::MakeTileGrid(w, h, p.xTiling, p.yTiling);
  const auto drawCurve = [&dc](std::span<const Point> curve) { (void)dc.PolyBezier(curve); };
  const auto drawAll = [&](std::span<const Point> points) {
    // Neighbouring curves share two points: with 5 beziers, c runs over 0, 1 and 2, using points 0
    // to 3, 2 to 5 and 4 to 7.
    for (int32_t c = 0; 2 * c < s.beziers; ++c)
      draw::DrawTiled(grid, p.tileType, points.subspan(size_t(2 * c), 4), s.tileScratch,
                      drawCurve);
  };
  const std::span<const Point> points(m.pos.data(), size_t(s.pointCount));
  (void)draw::DrawSymmetric(p.symmetry, p.sweep,
                            draw::SymmetryCentre(p.xCenter, p.yCenter, w, h), points, s.rotated,
                            drawAll);
}

void EraseStep(BezierState& s, ModuleRecord* rec, const StepParams& old) {
  // Moves before drawing, as DrawBezierFrame does, and by the speed recorded for that step;
  // otherwise the black curve would miss the coloured one.
  MovePoints(s.lagging, s.pointCount, old.speed, s.border);
  gfx::Dc& dc = *rec->Dc;
  // The recorded width is used because the Width control may have changed since the curve was
  // drawn.
  dc.SetPen(gfx::Pen::Solid(old.width, gfx::RgbColour(0, 0, 0)));
  DrawCurves(s, dc, rec->Width, rec->Height, s.lagging, old);
  dc.SetPen(gfx::Pen::StockBlack());
}

void FlushTrail(BezierState& s, ModuleRecord* rec) {
  // Without a device context there is nothing to paint on, and the trail is left as it is.
  if (!rec->Dc) return;
  s.trail.Flush([&](const StepParams& old) { EraseStep(s, rec, old); });
}

// ----------------------------------------------------------------- entries

int32_t PreInitializeBezier(ModuleRecord*) {
  g_bezier.trail.Allocate();
  return 0;
}

// Starts a run with fresh controls and points. DrawBezierFrame calls it again when the duration is
// over, so it must not assume a first start.
int32_t InitializeBezier(ModuleRecord* rec) {
  BezierState& s = g_bezier;
  engine::RandomizeControls(rec);
  engine::EvaluateControls(rec);

  const auto value = [rec](int slot) { return rec->Value[slot]; };
  s.beziers = std::clamp(value(kBeziers), 1, kMaxBeziers);
  // Three steps per unit of Trail Length: 50 gives 150 steps, 100 the full 300.
  s.trail.Start(std::clamp(value(kTrailLength), 0, kHistorySteps / 3) * 3);
  s.params.width = value(kWidth);
  s.params.speed = value(kSpeed);
  s.params.xCenter = value(kXCenter);
  s.params.yCenter = value(kYCenter);
  s.params.xTiling = value(kXTiling);
  s.params.yTiling = value(kYTiling);
  s.params.tileType = value(kTileType);
  s.params.symmetry = value(kSymmetry);
  s.params.sweep = value(kSweep);
  s.endTime = platform::TickCount() + uint32_t(value(kDuration)) * 1000u;
  s.colour = 0;
  s.pointCount = 2 * s.beziers + 4;

  const int32_t w = rec->Width;
  const int32_t h = rec->Height;
  // At width 12 the points turn 52 pixels beyond the screen's edges. The border stays fixed for
  // the run even if the live width changes, since the lagging points must bounce where the live
  // ones did.
  const int32_t margin = s.params.width + 40;
  s.border = {-margin, w + margin, -margin, h + margin};

  // A width of 1920 gives a span of 1911, so the largest remainder, 1910, puts a point at 1915.
  // The absolute value and the + 1 keep the divisor above zero on tiny screens.
  const int32_t xSpan = std::abs(w - 10) + 1;
  const int32_t ySpan = std::abs(h - 10) + 1;
  for (int32_t i = 0; i < s.pointCount; ++i) {
    Point& p = s.live.pos[size_t(i)];
    Point& v = s.live.vel[size_t(i)];
    p.x = engine::Rand() % xSpan + 5;
    p.y = engine::Rand() % ySpan + 5;
    v.x = (engine::Rand() & 1) ? -1 : 1;
    v.y = (engine::Rand() & 1) ? -1 : 1;
  }
  // Both copies start from the same points and velocities; from here `lagging` moves only in
  // EraseStep, one recorded step at a time.
  s.lagging = s.live;

  s.direction = 1;
  return 0;
}

int32_t DrawBezierFrame(ModuleRecord* rec) {
  BezierState& s = g_bezier;
  if (!s.trail.Allocated() || !rec->Dc) return 0;
  gfx::Dc& dc = *rec->Dc;

  // The first frame of a run draws with index 1. The index climbs to 235, turns, falls to 0 and
  // turns again, a cycle of 470 frames.
  s.colour += s.direction;
  if (s.colour == kLastColour || s.colour == 0) s.direction = -s.direction;

  StepParams& p = s.params;
  // These controls act during a run. Beziers, Trail Length, Duration and Tile Type are read only
  // by InitializeBezier, so they change with the next run.
  p.width = engine::LiveValueWithin(rec, kWidth, p.width);
  p.speed = engine::LiveValueWithin(rec, kSpeed, p.speed);
  p.xCenter = engine::LiveValueWithin(rec, kXCenter, p.xCenter);
  p.yCenter = engine::LiveValueWithin(rec, kYCenter, p.yCenter);
  p.xTiling = engine::LiveValueWithin(rec, kXTiling, p.xTiling);
  p.yTiling = engine::LiveValueWithin(rec, kYTiling, p.yTiling);
  p.symmetry = engine::LiveValueWithin(rec, kSymmetry, p.symmetry);
  p.sweep = engine::LiveValueWithin(rec, kSweep, p.sweep);

  // The live curve is drawn from what Record returns, so that drawing and later erasing work from
  // the same parameters.
  const StepParams& stored = s.trail.Record(p);

  MovePoints(s.live, s.pointCount, stored.speed, s.border);
  dc.SetPen(gfx::Pen::Solid(stored.width, gfx::PaletteIndexColour(uint32_t(s.colour))));
  DrawCurves(s, dc, rec->Width, rec->Height, s.live, stored);
  dc.SetPen(gfx::Pen::StockBlack());

  // Erasing comes after drawing, so where an old curve crosses the new one the black lies on top.
  s.trail.EndStep([&](const StepParams& old) { EraseStep(s, rec, old); });

  if (platform::TickLater(platform::TickCount(), s.endTime)) {
    // Flushed before the restart because EraseStep still needs the old lagging points, point count
    // and border, which InitializeBezier overwrites. The number of curves is not recorded per step
    // either.
    FlushTrail(s, rec);
    (void)InitializeBezier(rec);
  }
  return 0;
}

int32_t CloseBezier(ModuleRecord* rec) {
  // The flush reads the recorded steps, so it has to come before Free.
  FlushTrail(g_bezier, rec);
  g_bezier.trail.Free();
  return 0;
}

}  // namespace

MORVA_REGISTER_MODULE(Bezier, engine::DefineControlsEntry<kControls>, DrawBezierFrame,
                      PreInitializeBezier, InitializeBezier, CloseBezier);

}  // namespace morva::modules
