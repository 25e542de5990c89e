// Squiggle: a closed 3-D Lissajous curve tumbling in space, drawn as a
// polyline through a fixed camera with rotational copies and mirrored tiles.
// Every drawn curve is recorded (angles, copies, tiles), so the trail is
// erased by drawing the oldest record again in black.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "draw/shapes.h"
#include "draw/tiling.h"
#include "draw/trail.h"
#include "engine/controls.h"
#include "engine/module.h"
#include "engine/overlay.h"
#include "engine/rand.h"
#include "engine/render.h"
#include "platform/clock.h"
#include "platform/gfx/dc.h"

namespace morva::modules {
namespace {

using engine::ModuleRecord;
using engine::LiveValueWithin;
using engine::StartValue;
using engine::WithinLimits;
using gfx::Point;

// ---------------------------------------------------------------- controls

enum Slot : int {
  kPoints = 0,
  kLatheX = 1,
  kLatheY = 2,
  kLatheZ = 3,
  kRadius = 4,
  kRotateX = 5,
  kRotateY = 6,
  kRotateZ = 7,
  kDuration = 8,
  kStrength = 9,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
  kSymmetry = 14,
  kSweep = 15,
  kPenWidth = 17,
  kTrailLength = 18,
};

using engine::ControlDef;

constexpr ControlDef kControls[] = {
    {kPoints, 0, "Points", 2, 400, 2, 400, 40, 0, 10, 0},
    {kLatheX, 1, "Lathe X", 2, 100, 2, 100, 9, 0, 10, 0},
    {kLatheY, 2, "Lathe Y", 2, 100, 2, 100, 25, 0, 10, 0},
    {kLatheZ, 3, "Lathe Z", 2, 100, 2, 100, 22, 0, 10, 0},
    {kRadius, 4, "Radius", 0, 100, 0, 100, 90, 0, 10, 0},
    {kRotateX, 5, "Rotate X", 0, 500, 0, 500, 32, 0, 10, 1},
    {kRotateY, 6, "Rotate Y", 0, 500, 0, 500, 27, 0, 10, 1},
    {kRotateZ, 7, "Rotate Z", 0, 500, 0, 500, 16, 0, 10, 1},
    {kDuration, 16, "Duration", 1, 1000, 1, 1000, 30, 0, 10, 0},
    {kStrength, 9, "Strength", -10, 10, -10, 10, 1, 0, 10, 0},
    {kXTiling, 10, "X Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kYTiling, 11, "Y Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kTileType, 12, "Tile Type", 0, 3, 0, 3, 0, 0, 10, 0},
    {kSymmetry, 14, "Symmetry", 1, 20, 1, 20, 3, 0, 10, 1},
    {kSweep, -1, "Sweep", 1, 360, 1, 360, 360, 0, 10, 1},
    {kPenWidth, 15, "Width", 1, 50, 1, 50, 1, 0, 10, 0},
    {kTrailLength, 8, "Trail Length", 1, 100, 1, 100, 100, 0, 10, 0},
};

// ------------------------------------------------------------------- state

constexpr int32_t kRingSize = 300;  // Trail Length 100 (L = 300) never erases
// The pen colour swings between entry 0 and this one.
constexpr int32_t kLastColour = 235;
// Turns a Rotate setting into an angle step per frame: 32 gives about 0.0107.
constexpr float kRotateScale = 0.00033333333f;
constexpr double kFocal = 400.0;

// What one curve was drawn with; erasing replays it.
struct FrameRecord {
  // The curve, the pen width and the camera are not recorded. They must stay as they were while
  // any record is still to be erased, or the black lines would miss the drawn ones.
  int32_t symmetry, sweep, xTiling, yTiling, tileType;
  float angleX, angleY, angleZ;
};

struct SquiggleState {
  std::optional<draw::Camera> camera;  // between DoPreInitialize and DoClose
  std::vector<draw::Vec3> curve;
  draw::TrailRing<FrameRecord, kRingSize> trail;
  // The settings of the current frame; a copy goes into the trail before each drawing.
  FrameRecord live{};
  float stepX = 0.0f, stepY = 0.0f, stepZ = 0.0f;
  int32_t penWidth = 1;
  int32_t colour = 0;
  int32_t direction = 1;
  uint32_t endTime = 0;
  int32_t width = 0, height = 0;
  Point centre;
  // Reused so a frame does not allocate.
  std::vector<Point> projected, rotated, scratch;
};

SquiggleState g_squiggle;

// ----------------------------------------------------------------- helpers

double Unit() { return double(engine::Rand()) * 3.0518509e-5; }

// Each axis is a sine with its own random starting phase. Over the n points its phase advances by
// about its lathe value in radians: 9 over 40 points is 0.225 per point. The ends therefore need
// not meet. n must not be zero.
void BuildCurve(SquiggleState& s, int32_t n, int32_t latheX, int32_t latheY, int32_t latheZ,
                double amplitude) {
  double px = Unit() * 6.28;
  double py = Unit() * 6.28;
  double pz = Unit() * 6.28;
  const double sx = double(latheX) / n;
  const double sy = double(latheY) / n;
  const double sz = double(latheZ) / n;
  s.curve.resize(size_t(n));
  for (draw::Vec3& p : s.curve) {
    // Coordinates are cut to whole units toward zero, as the curve is stored before any rotation.
    p = {std::trunc(amplitude * std::sin(px)), std::trunc(amplitude * std::sin(py)),
         std::trunc(amplitude * std::sin(pz))};
    px += sx;
    py += sy;
    pz += sz;
  }
}

void DrawTiledPolyline(SquiggleState& s, gfx::Dc& dc, const FrameRecord& r,
                       std::span<const Point> points) {
  // The grid comes from the record and not from the live settings, so an old curve is erased in
  // the tiles it was drawn in even after the tiling has changed.
  const draw::TileGrid grid = draw::MakeTileGrid(s.width, s.height, r.xTiling, r.yTiling);
  draw::DrawTiledClipped(
      dc, grid, r.tileType, points, s.scratch,
      [](gfx::Dc& d) { engine::ExcludeVisibleBoxes(d); },
      [&dc](std::span<const Point> placed) { (void)dc.Polyline(placed); });
}

// Draws with whatever pen is selected.
void DrawCurve(SquiggleState& s, gfx::Dc& dc, const FrameRecord& r) {
  s.projected.resize(s.curve.size());
  for (size_t i = 0; i < s.curve.size(); ++i) {
    // Works on a copy. The stored curve is never rotated itself, so rounding does not build up
    // from frame to frame and any record can be replayed from its angles alone.
    draw::Vec3 p = s.curve[i];
    draw::Rotate3D(p, r.angleX, r.angleY, r.angleZ);
    // A point too near the camera is not dropped: it lands on the origin.
    const Point q = draw::Project(*s.camera, p).value_or(Point{});
    // Moves the projection's origin to the middle of the screen, which is also where the copies
    // turn.
    s.projected[i] = {q.x + s.centre.x, q.y + s.centre.y};
  }
  if (r.symmetry <= 1) {
    DrawTiledPolyline(s, dc, r, s.projected);
    return;
  }
  const float step = draw::SymmetryStep(r.sweep, r.symmetry);
  for (int32_t i = 0; i < r.symmetry; ++i) {
    // Every copy is turned from the same projected points and not from the copy before, so errors
    // do not add up.
    draw::RotatePointsAbout(s.projected, s.centre, float(i) * step, s.rotated);
    DrawTiledPolyline(s, dc, r, s.rotated);
  }
}

// Used for drawing and erasing alike, so both follow the same path and differ only in colour. The
// stock pen is put back so that the context does not keep this one selected.
void DrawCurveWithPen(SquiggleState& s, gfx::Dc& dc, const FrameRecord& r, gfx::Colour colour) {
  dc.SetPen(gfx::Pen::Solid(s.penWidth, colour));
  DrawCurve(s, dc, r);
  dc.SetPen(gfx::Pen::StockBlack());
}

// Has to run while the curve, pen width and camera are still those the trail was drawn with.
// Without a camera or a context it leaves the trail alone.
void EraseTrail(SquiggleState& s, ModuleRecord* rec) {
  if (!s.camera || !rec->Dc) return;
  s.trail.Flush(
      [&](const FrameRecord& old) { DrawCurveWithPen(s, *rec->Dc, old, gfx::kBlackColour); });
}

// ----------------------------------------------------------------- entries

int32_t PreInitializeSquiggle(ModuleRecord*) {
  g_squiggle.trail.Allocate();
  g_squiggle.camera = draw::CreateCamera();
  return 0;
}

int32_t InitializeSquiggle(ModuleRecord* rec) {
  SquiggleState& s = g_squiggle;
  // CloseSquiggle releases both, so they are made again here if the module is started without its
  // pre-initialization.
  if (!s.trail.Allocated() || !s.camera) (void)PreInitializeSquiggle(rec);
  engine::RandomizeControls(rec);
  engine::EvaluateControls(rec);

  const auto value = [rec](int slot) { return StartValue(rec, slot); };
  const int32_t n = value(kPoints);
  s.stepX = float(value(kRotateX)) * kRotateScale;
  s.stepY = float(value(kRotateY)) * kRotateScale;
  s.stepZ = float(value(kRotateZ)) * kRotateScale;
  s.endTime = platform::TickCount() + uint32_t(value(kDuration)) * 1000u;
  s.live.xTiling = value(kXTiling);
  s.live.yTiling = value(kYTiling);
  s.live.tileType = rec->Value[kTileType];
  s.live.symmetry = value(kSymmetry);
  s.live.sweep = value(kSweep);
  s.penWidth = value(kPenWidth);
  // Three records per unit of Trail Length: 20 gives 60, and 100 fills the ring of 300.
  s.trail.Start(3 * value(kTrailLength));

  s.width = rec->Width;
  s.height = rec->Height;
  s.centre = {s.width / 2, s.height / 2};
  // The factor is 1 / 150, so Radius 100 reaches two thirds of the half width. With width 1920 and
  // Radius 90 the amplitude is about 576.
  const double amplitude = double(s.width / 2) * (double(value(kRadius)) * 0.006666667);
  BuildCurve(s, n, value(kLatheX), value(kLatheY), value(kLatheZ), amplitude);

  // The camera stands half a screen width from the origin. At width 1920 and Radius 100 each axis
  // reaches 640, but a corner lies up to about 1108 away, so a turned point can pass the camera at
  // 960; DrawCurve handles that case.
  s.camera->position = {0.0, 0.0, -double(s.width / 2)};
  s.camera->focal = kFocal;
  s.live.angleX = s.live.angleY = s.live.angleZ = 0.0f;

  s.colour = 0;
  s.direction = 1;
  return 0;
}

int32_t DrawSquiggleFrame(ModuleRecord* rec) {
  SquiggleState& s = g_squiggle;
  if (!s.trail.Allocated() || !s.camera || !rec->Dc) return 0;
  gfx::Dc& dc = *rec->Dc;
  FrameRecord& live = s.live;

  // The step comes before the test, so a new curve starts with entry 1. On reaching 235 the
  // direction flips and the next frame uses 234; the same happens at 0.
  s.colour += s.direction;
  if (s.colour == kLastColour || s.colour == 0) s.direction = -s.direction;

  // Without a live source the step keeps the value set at initialization.
  if (engine::IsSourceLive(rec->Source[kRotateX]))
    s.stepX = float(LiveValueWithin(rec, kRotateX, 0)) * kRotateScale;
  if (engine::IsSourceLive(rec->Source[kRotateY]))
    s.stepY = float(LiveValueWithin(rec, kRotateY, 0)) * kRotateScale;
  if (engine::IsSourceLive(rec->Source[kRotateZ]))
    s.stepZ = float(LiveValueWithin(rec, kRotateZ, 0)) * kRotateScale;
  // These changes affect only the curves drawn from now on; older records keep their own values
  // for erasing.
  live.xTiling = LiveValueWithin(rec, kXTiling, live.xTiling);
  live.yTiling = LiveValueWithin(rec, kYTiling, live.yTiling);
  live.symmetry = LiveValueWithin(rec, kSymmetry, live.symmetry);
  live.sweep = LiveValueWithin(rec, kSweep, live.sweep);

  // The angles are running totals and not per-frame changes, which is what lets a record stand on
  // its own.
  live.angleX += s.stepX;
  live.angleY += s.stepY;
  live.angleZ += s.stepZ;
  (void)s.trail.Record(live);

  DrawCurveWithPen(s, dc, live, gfx::PaletteIndexColour(uint32_t(s.colour)));

  // Comes after the drawing, so the new curve is on the screen before the oldest is replayed in
  // black.
  s.trail.EndStep(
      [&](const FrameRecord& old) { DrawCurveWithPen(s, dc, old, gfx::kBlackColour); });

  if (platform::TickLater(platform::TickCount(), s.endTime)) {
    // The order matters: initialization replaces the curve and may change the pen width, after
    // which the old trail could no longer be matched.
    EraseTrail(s, rec);
    (void)InitializeSquiggle(rec);
  }
  return 0;
}

int32_t CloseSquiggle(ModuleRecord* rec) {
  SquiggleState& s = g_squiggle;
  // Erasing needs the ring, the curve and the camera, so it comes before all three are released.
  EraseTrail(s, rec);
  s.trail.Free();
  s.curve.clear();
  // Clearing alone would keep the allocated capacity.
  s.curve.shrink_to_fit();
  // An empty camera also makes DrawSquiggleFrame and EraseTrail return at once.
  s.camera.reset();
  return 0;
}

}  // namespace

MORVA_REGISTER_MODULE(Squiggle, engine::DefineControlsEntry<kControls>, DrawSquiggleFrame,
                      PreInitializeSquiggle, InitializeSquiggle, CloseSquiggle);

}  // namespace morva::modules
