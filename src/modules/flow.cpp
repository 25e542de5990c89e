// Flow: a winding funnel of regular polygon outlines, each a little larger
// than the last and pushed off centre by two sine waves, coloured along the
// palette. The waves' phases advance every step. In 3-D mode the polygons
// are spread along z, turned and seen through the perspective camera. Each
// step replays the funnel of Trail Length steps ago in black.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "draw/shapes.h"
#include "draw/tiling.h"
#include "engine/controls.h"
#include "engine/module.h"
#include "engine/overlay.h"
#include "engine/render.h"
#include "platform/clock.h"
#include "platform/gfx/dc.h"

namespace morva::modules {
namespace {

using engine::ModuleRecord;
using engine::StartValue;
using engine::WithinLimits;
using gfx::Point;

// ---------------------------------------------------------------- controls

enum Slot : int {
  kSides = 0,
  kThickness = 1,
  kXRate = 2,
  kYRate = 3,
  kRotateRate = 4,
  kDepth = 5,
  kXSpan = 6,
  kYSpan = 7,
  kDuration = 8,
  kStrength = 9,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
  kFlux = 14,
  kTrailLength = 15,
  kXRotation = 16,
  kYRotation = 17,
  kZRotation = 18,
  kSpacing = 19,
};

using engine::ControlDef;

constexpr ControlDef kControls[] = {
    {kSides, 0, "Sides", 3, 20, 3, 20, 5, 0, 10, 1},
    {kThickness, 1, "Thickness", 1, 50, 1, 50, 1, 0, 10, 1},
    {kXRate, 2, "X Rate", -100, 100, -100, 100, 15, 0, 10, 1},
    {kYRate, 3, "Y Rate", -100, 100, -100, 100, 11, 0, 10, 1},
    {kRotateRate, 4, "Rotate Rate", -100, 100, -100, 100, 1, 0, 10, 1},
    {kDepth, 8, "Depth", 1, 198, 1, 198, 32, 0, 10, 1},
    {kXSpan, 6, "X Span", 1, 50, 1, 50, 20, 0, 10, 1},
    {kYSpan, 7, "Y Span", 1, 50, 1, 50, 20, 0, 10, 1},
    {kDuration, 5, "Duration", 1, 1000, 1, 1000, 30, 0, 10, 0},
    {kStrength, 9, "Strength", -10, 10, -10, 10, 1, 0, 10, 0},
    {kXTiling, 10, "X Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kYTiling, 11, "Y Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kTileType, 12, "Tile Type", 0, 3, 0, 3, 0, 0, 10, 0},
    {kFlux, 14, "Flux", 1, 50, 1, 50, 25, 0, 10, 1},
    {kTrailLength, 15, "Trail Length", 1, 30, 1, 30, 1, 0, 10, 0},
    {kXRotation, 16, "X Rotation", -100, 100, -100, 100, 0, 0, 10, 1},
    {kYRotation, 17, "Y Rotation", -100, 100, -100, 100, 0, 0, 10, 1},
    {kZRotation, 18, "Z Rotation", -100, 100, -100, 100, 0, 0, 10, 1},
    {kSpacing, 19, "Spacing", 0, 100, 0, 100, 25, 0, 10, 1},
};

// ------------------------------------------------------------------- state

constexpr int32_t kHistoryLength = 31;
constexpr int32_t kMaxSides = 20;
constexpr int32_t kTopColour = 235;
constexpr int32_t kCoordinateLimit = 8192;
constexpr float kFullTurn = 6.2831855f;
constexpr double kCameraZ = -500.0;
constexpr double kFocal = 400.0;

// One step's funnel: what it takes to draw it again (in black).
struct Funnel {
  // A default Funnel has depth 0 and sides 0, so replaying an unfilled history entry draws
  // nothing.
  int32_t xTiling, yTiling, thickness, tileType, sides, depth;
  float xPhase, yPhase, xRate, yRate, turnPhase, turnRate, flux;
  float xSpan, ySpan;
  float ax, ay, az;
  int32_t spacing;
};

struct FlowState {
  std::optional<draw::Camera> camera;  // between DoPreInitialize and DoClose
  std::array<Funnel, kHistoryLength> history{};  // 0 now, k: k steps ago
  // The index in history of the funnel that is erased next.
  int32_t trail = 1;
  float rateX = 0.0f, rateY = 0.0f, rateZ = 0.0f;
  // Decided once per run in InitializeFlow; rotation rates that change live do not switch the
  // mode.
  bool threeD = false;
  int32_t width = 0, height = 0;
  Point centre;
  float R = 0.0f;
  uint32_t endTime = 0;
  // Reused so a step does not allocate once warmed up.
  std::vector<Point> corners;
  std::vector<Point> tileScratch;
};

FlowState g_flow;

// ----------------------------------------------------------------- helpers

bool Live(const ModuleRecord* rec, int slot) { return engine::IsSourceLive(rec->Source[slot]); }
int32_t LiveRead(ModuleRecord* rec, int slot) {
  return WithinLimits(rec, slot, engine::EvaluateControl(rec, slot));
}

void SetSides(Funnel& f, const ModuleRecord* rec, int32_t v) {
  f.sides = WithinLimits(rec, kSides, v);
}
// The rate is in radians and serves twice, as the phase difference between neighbouring polygons
// and as the advance per step. 15 gives 0.075.
void SetXRate(Funnel& f, int32_t v) { f.xRate = float(v * 0.005); }
void SetYRate(Funnel& f, int32_t v) { f.yRate = float(v * 0.005); }
void SetTurnRate(Funnel& f, int32_t v) { f.turnRate = float(v * 0.0033333334); }
// The control is a percentage of the screen: 20 on a width of 640 gives a swing of 128 pixels to
// either side.
void SetXSpan(Funnel& f, int32_t v, int32_t width) { f.xSpan = float(v * 0.01 * width); }
void SetYSpan(Funnel& f, int32_t v, int32_t height) { f.ySpan = float(v * 0.01 * height); }
// Adding 3 keeps the divisor in PolygonCorners well above zero over the control's range: 1 gives 4
// and 25 gives 28.
void SetFlux(Funnel& f, int32_t v) { f.flux = float(v + 3); }
void SetSpacing(Funnel& f, int32_t v) { f.spacing = v * 20; }
float RotationRate(int32_t v) { return float(v * 0.001); }

// The corners of polygon i of a funnel drawn with n polygons; false when
// the polygon is not drawn (3-D corners behind the camera or far off).
bool PolygonCorners(FlowState& s, const Funnel& f, int32_t i, int32_t n, std::vector<Point>& out) {
  out.clear();
  const int32_t sides = std::clamp(f.sides, 0, kMaxSides);
  if (sides < 1) return false;
  const float fi = float(i);
  const int32_t cx = s.centre.x + engine::TruncateToInt(std::sin(fi * f.xRate + f.xPhase) * f.xSpan);
  const int32_t cy = s.centre.y + engine::TruncateToInt(std::sin(fi * f.yRate + f.yPhase) * f.ySpan);
  // The angle of the first corner: a sine of the index bends the funnel's twist, turnRate adds an
  // even twist, and turnPhase spins the whole over time.
  const float t = std::sin(fi / f.flux) + fi * f.turnRate + f.turnPhase;
  // In 2-D the radius grows with the index: with R = 768 and depth 32, polygon 0 is a point and
  // polygon 16 has radius 384. In 3-D it stays at a third of R, and perspective makes the
  // difference in size. DrawFunnel calls only for i below the depth, so the depth is not zero
  // here.
  const float r = s.threeD ? s.R * 0.33333334f : fi * s.R / float(f.depth);
  const float step = kFullTurn / float(sides);
  float a = t;
  for (int32_t k = 0; k < sides; ++k, a += step)
    out.push_back({cx + engine::TruncateToInt(std::sin(a) * r),
                   cy + engine::TruncateToInt(std::cos(a) * r)});
  if (!s.threeD) return true;

  const int64_t spacing = f.spacing;
  // Centres the funnel on z = 0. With 32 polygons and spacing 500, i = 0 lies at -8000, i = 16 at
  // 0 and i = 31 at 7500. The 64-bit product cannot overflow.
  const double z = double(int64_t(i) * spacing - (int64_t(n) * spacing) / 2);
  for (Point& p : out) {
    // Rotation turns about the origin, so the corners are first moved from screen coordinates to
    // ones relative to the screen centre.
    draw::Vec3 v{double(p.x - s.width / 2), double(p.y - s.height / 2), z};
    draw::Rotate3D(v, f.ax, f.ay, f.az);
    const std::optional<Point> q = draw::Project(*s.camera, v);
    // One unusable corner rejects the whole polygon, as leaving out a single corner would change
    // its outline. A projection to exactly (0, 0) counts as unusable too.
    if (!q || (q->x == 0 && q->y == 0) || q->x < -kCoordinateLimit || q->x > kCoordinateLimit ||
        q->y < -kCoordinateLimit || q->y > kCoordinateLimit)
      return false;
    p = *q;
  }
  return true;
}

void ExcludeBoxes(gfx::Dc& dc) { engine::ExcludeVisibleBoxes(dc); }
const draw::ExcludeBoxesHook kExcludeBoxes = ExcludeBoxes;

void DrawPolygon(FlowState& s, gfx::Dc& dc, const Funnel& f, int32_t i, int32_t n,
                 gfx::Colour colour) {
  if (!PolygonCorners(s, f, i, n, s.corners)) return;
  // The pen is set only after the corners prove drawable, so a rejected polygon costs no pen.
  dc.SetPen(gfx::Pen::Solid(std::max(f.thickness, 0), colour));
  const std::span<const Point> corners(s.corners);
  // A single tile needs no shrinking or clipping, so the corners go straight to the DC.
  if (f.xTiling == 1 && f.yTiling == 1) {
    (void)dc.Polygon(corners);
    return;
  }
  const draw::TileGrid grid = draw::MakeTileGrid(s.width, s.height, f.xTiling, f.yTiling);
  draw::DrawTiledClipped(dc, grid, f.tileType, corners, s.tileScratch, kExcludeBoxes,
                         [&dc](std::span<const Point> placed) { (void)dc.Polygon(placed); });
}

// Polygon i of the old funnel is erased just before polygon i of the new
// one is drawn. The colour runs 1, 2, .. 234, 235, 234, .. 0, 1, ..
void DrawFunnel(FlowState& s, gfx::Dc& dc, const Funnel& next, const Funnel& old, bool drawNext) {
  // Loops over the deeper of the two so that a funnel that has just become shallower still has its
  // old polygons erased.
  const int32_t n = std::max(next.depth, old.depth);
  int32_t v = 0;
  int32_t step = 1;
  for (int32_t i = 0; i < n; ++i) {
    // Traced from the start: polygon 0 gets colour 1, and with a depth of 32 the last one gets 32.
    // Colour advances even for an index where only the old funnel is drawn.
    int32_t c = v + step;
    if (c > kTopColour - 1) {
      c = kTopColour;
      step = -step;
    }
    if (i < old.depth) DrawPolygon(s, dc, old, i, n, gfx::kBlackColour);
    v = c > 0 ? c : 0;
    if (drawNext && i < next.depth) DrawPolygon(s, dc, next, i, n, gfx::PaletteIndexColour(uint32_t(v)));
    if (c <= 0) step = -step;
  }
}

void EraseOldest(FlowState& s, gfx::Dc& dc) {
  const gfx::Brush brush = dc.SetBrush(gfx::Brush::Hollow());
  // With drawNext false the first funnel contributes only its depth, and nothing but black is
  // drawn.
  DrawFunnel(s, dc, s.history[0], s.history[size_t(s.trail)], false);
  dc.SetPen(gfx::Pen::StockBlack());
  dc.SetBrush(brush);
}

// ----------------------------------------------------------------- entries

int32_t PreInitializeFlow(ModuleRecord* rec) {
  g_flow.camera = draw::CreateCamera(gfx::Size{rec->Width, rec->Height});
  return 0;
}

int32_t InitializeFlow(ModuleRecord* rec) {
  FlowState& s = g_flow;
  engine::RandomizeControls(rec);
  engine::EvaluateControls(rec);
  // Clears the phases and angles too, so each run starts its waves and rotation from zero and has
  // no earlier funnel to erase.
  s.history.fill(Funnel{});

  s.width = rec->Width;
  s.height = rec->Height;
  Funnel& f = s.history[0];
  SetSides(f, rec, rec->Value[kSides]);
  f.thickness = StartValue(rec, kThickness);
  f.depth = StartValue(rec, kDepth);
  SetXRate(f, StartValue(rec, kXRate));
  SetYRate(f, StartValue(rec, kYRate));
  SetTurnRate(f, StartValue(rec, kRotateRate));
  // The spans scale with the screen, so width and height must be stored before this.
  SetXSpan(f, StartValue(rec, kXSpan), s.width);
  SetYSpan(f, StartValue(rec, kYSpan), s.height);
  f.xTiling = StartValue(rec, kXTiling);
  f.yTiling = StartValue(rec, kYTiling);
  f.tileType = StartValue(rec, kTileType);
  SetFlux(f, StartValue(rec, kFlux));
  SetSpacing(f, StartValue(rec, kSpacing));
  s.trail = StartValue(rec, kTrailLength);
  s.rateX = RotationRate(StartValue(rec, kXRotation));
  s.rateY = RotationRate(StartValue(rec, kYRotation));
  s.rateZ = RotationRate(StartValue(rec, kZRotation));
  s.endTime = platform::TickCount() + uint32_t(StartValue(rec, kDuration)) * 1000u;

  // Rates are multiples of 0.001, so the threshold only separates zero from nonzero: any rotation
  // control other than 0 selects 3-D.
  s.threeD = std::fabs(s.rateX) > 0.0001f || std::fabs(s.rateY) > 0.0001f ||
             std::fabs(s.rateZ) > 0.0001f;
  s.centre = {s.width >> 1, s.height >> 1};
  // CloseFlow drops the camera, so a run started without PreInitializeFlow makes its own here.
  if (!s.camera) s.camera = draw::CreateCamera();
  draw::SetViewport(*s.camera, {0, 0, s.width, s.height});
  s.camera->position.z = kCameraZ;
  s.camera->focal = kFocal;
  // Allows for the sideways swing: at 640 by 480 with both spans at 20, it compares 480 + 96 with
  // 640 + 128 and takes 768. Spans that change live do not alter it until the next run.
  s.R = float(std::max(s.height + engine::TruncateToInt(f.ySpan),
                       s.width + engine::TruncateToInt(f.xSpan)));
  return 0;
}

int32_t DrawFlowFrame(ModuleRecord* rec) {
  FlowState& s = g_flow;
  // A missing camera means the module is closed or not yet prepared; PolygonCorners dereferences
  // it without checking.
  if (!s.camera || !rec->Dc) return 0;
  gfx::Dc& dc = *rec->Dc;

  // A reference to entry 0, which stays the current funnel after the history shifts below.
  Funnel& f = s.history[0];
  // Only controls with a live source are read again. Changes affect this step's funnel alone,
  // since the older entries keep the values they were drawn with.
  if (Live(rec, kSides)) SetSides(f, rec, LiveRead(rec, kSides));
  if (Live(rec, kThickness)) f.thickness = LiveRead(rec, kThickness);
  if (Live(rec, kXRate)) SetXRate(f, LiveRead(rec, kXRate));
  if (Live(rec, kYRate)) SetYRate(f, LiveRead(rec, kYRate));
  if (Live(rec, kRotateRate)) SetTurnRate(f, LiveRead(rec, kRotateRate));
  if (Live(rec, kDepth)) f.depth = LiveRead(rec, kDepth);
  if (Live(rec, kXSpan)) SetXSpan(f, LiveRead(rec, kXSpan), s.width);
  if (Live(rec, kYSpan)) SetYSpan(f, LiveRead(rec, kYSpan), s.height);
  if (Live(rec, kXTiling)) f.xTiling = LiveRead(rec, kXTiling);
  if (Live(rec, kYTiling)) f.yTiling = LiveRead(rec, kYTiling);
  if (Live(rec, kFlux)) SetFlux(f, LiveRead(rec, kFlux));
  if (Live(rec, kSpacing)) SetSpacing(f, LiveRead(rec, kSpacing));
  if (Live(rec, kXRotation)) s.rateX = RotationRate(LiveRead(rec, kXRotation));
  if (Live(rec, kYRotation)) s.rateY = RotationRate(LiveRead(rec, kYRotation));
  if (Live(rec, kZRotation)) s.rateZ = RotationRate(LiveRead(rec, kZRotation));

  const gfx::Brush brush = dc.SetBrush(gfx::Brush::Hollow());
  DrawFunnel(s, dc, s.history[0], s.history[size_t(s.trail)], true);
  // Selecting a stock pen releases the last polygon's pen from the DC.
  dc.SetPen(gfx::Pen::StockBlack());
  dc.SetBrush(brush);

  // Shifts after drawing, so the funnel just drawn becomes entry 1 and the oldest entry drops out.
  // The copy runs backwards because the ranges overlap; forwards, entry 0 would spread over the
  // whole array.
  std::copy_backward(s.history.begin(), s.history.end() - 1, s.history.end());
  // The phase moves by the same amount as one polygon index, so with a steady rate polygon i takes
  // over the wave position that i + 1 had a step before, and the bends travel along the funnel.
  f.xPhase += f.xRate;
  f.yPhase += f.yRate;
  f.turnPhase += f.turnRate;
  f.ax += s.rateX;
  f.ay += s.rateY;
  f.az += s.rateZ;

  if (platform::TickLater(platform::TickCount(), s.endTime)) {
    // Must come before InitializeFlow, which clears the history that the erasing reads.
    EraseOldest(s, dc);
    (void)InitializeFlow(rec);
  }
  return 0;
}

int32_t CloseFlow(ModuleRecord* rec) {
  FlowState& s = g_flow;
  // Erasing needs the camera, the history and a DC, so it runs before they are released, and only
  // while the run flag is set.
  if (s.camera && rec->Dc && engine::CurrentRun.RunFlag.load() != 0) EraseOldest(s, *rec->Dc);
  s.history.fill(Funnel{});
  s.camera.reset();
  s.corners = {};
  s.tileScratch = {};
  return 0;
}

}  // namespace

MORVA_REGISTER_MODULE(Flow, engine::DefineControlsEntry<kControls>, DrawFlowFrame,
                      PreInitializeFlow, InitializeFlow, CloseFlow);

}  // namespace morva::modules
