// Vortex: a ring of vertices starting at the corners' distance from the
// middle collapses into the middle while it twists back and forth; the band
// each pair of neighbours sweeps in a frame is filled in its own colour, so
// the screen fills with a spiral. After a pause a new ring paints over it.
#include <algorithm>
#include <cmath>
#include <cstdint>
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
using engine::StartValue;
using gfx::Point;

// ---------------------------------------------------------------- controls

enum Slot : int {
  kVertices = 0,
  kSpasticity = 1,
  kAmplitude = 2,
  kType = 4,
  kCollapseRate = 5,
  kRadiusFlux = 6,
  kFluxAmplitude = 7,
  kDuration = 8,
  kStrength = 9,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
};

using engine::ControlDef;

constexpr ControlDef kControls[] = {
    {kVertices, 0, "Vertices", 2, 199, 2, 199, 60, 0, 10, 0},
    {kSpasticity, 1, "Spasticity", 1, 300, 1, 300, 300, 0, 10, 1},
    {kAmplitude, 2, "Amplitude", 1, 200, 1, 200, 20, 0, 10, 1},
    {kType, 4, "Type", 0, 5, 0, 5, 1, 0, 10, 0},
    {kCollapseRate, 5, "Collapse Rate", 1, 50, 1, 50, 5, 0, 10, 1},
    {kRadiusFlux, 6, "Radius Flux", 0, 100, 0, 100, 34, 0, 10, 1},
    {kFluxAmplitude, 7, "Flux Amplitude", 0, 400, 0, 400, 0, 0, 10, 1},
    {kDuration, 3, "Duration", 0, 1000, 0, 1000, 20, 0, 10, 0},
    {kStrength, 9, "Strength", -10, 10, -10, 10, 1, 0, 10, 0},
    {kXTiling, 10, "X Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kYTiling, 11, "Y Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kTileType, 12, "Tile Type", 0, 3, 0, 3, 0, 0, 10, 0},
};

// ------------------------------------------------------------------- state

constexpr int32_t kMinVertices = 2;
constexpr int32_t kMaxVertices = 199;
constexpr int32_t kEntries = 236;
constexpr float kRandScale = 3.0518509e-5f;  // one draw as a real in 0..1
// About 1/300. An Amplitude of 20 limits the turn to about 0.067 radians per frame, and 200 to
// about 0.67.
constexpr float kAmplitudeScale = 0.0033333334f;
constexpr float kFluxScale = 0.031836994f;
constexpr float kFullTurn = 6.283184f;

struct Vertex {
  int32_t x, y;    // where it is now
  int32_t px, py;  // where it was a frame ago
  // An unreduced offset: type 3 can reach 197 * 197 = 38809. DrawBands brings it into the palette
  // range.
  int32_t colour;
  // In radians, with x from the sine and y from the cosine, so angle 0 points along positive y.
  float angle;
};

struct VortexState {
  std::vector<Vertex> ring;
  Point centre;
  // Also the phase of the twist in MoveRing, and it may fall below zero while flux keeps some
  // vertices out.
  float radius = 0.0f;
  float twistPeriod = 3.0f;  // Ps
  float twistAmplitude = 0.0f;
  float collapse = 1.0f;
  float fluxFrequency = 0.0f;
  float fluxAmplitude = 0.0f;
  int32_t type = 1;
  int32_t xTiling = 1, yTiling = 1, tileType = 0;
  uint32_t pause = 0;
  // Pushed forward in every active frame, so the pause counts from the last frame that moved the
  // ring.
  uint32_t nextStart = 0;
  int32_t colourCounter = 1;  // kept modulo kEntries
  bool active = false;
};

VortexState g_vortex;

// ----------------------------------------------------------------- helpers

float RandUnitF() { return float(engine::Rand()) * kRandScale; }

// Higher spasticity gives a shorter period and quicker reversals: 300 yields 3 to 4, while 1
// yields 900 to 1200. Each call draws a new random number. Up to 300 the result stays positive,
// which matters because MoveRing divides by it.
float TwistPeriod(double spasticity) { return (RandUnitF() + 3.0f) * float(301.0 - spasticity); }

// Even vertices keep their index as colour, so the type decides how odd ones contrast. For b = 5
// and n = 60, types 1 to 5 give 55, 25, 25, 2 and 10; any other gives 5. With 0 <= b < n no result
// is negative, so the remainder in DrawBands is a valid entry.
int32_t OddVertexColour(int32_t type, int32_t b, int32_t n) {
  switch (type) {
    case 1: return n - b;
    case 2: return b + 20;
    case 3: return b * b;
    case 4: return b >> 1;
    case 5: return 2 * b;
    default: return b;
  }
}

// Places the ring with the current radius and angles, then shrinks and turns it for the next call.
// The ring stays active while at least one vertex has a radius of zero or more. When the last one
// drops below, this call puts them all on the centre, and DrawVortexFrame still draws that closing
// band.
void MoveRing(VortexState& s) {
  s.active = false;
  for (int32_t b = int32_t(s.ring.size()) - 1; b >= 0; --b) {
    Vertex& v = s.ring[size_t(b)];
    v.px = v.x;
    v.py = v.y;
    // The wave runs over the vertex index, so vertex 0 always has the plain radius while others
    // reach the middle sooner or later.
    float rb = std::sin(float(b) * s.fluxFrequency) * s.fluxAmplitude + s.radius;
    if (rb >= 0.0f)
      s.active = true;
    else
      rb = 0.0f;
    v.x = int32_t(std::sin(v.angle) * rb) + s.centre.x;
    v.y = int32_t(std::cos(v.angle) * rb) + s.centre.y;
  }
  s.radius -= s.collapse;
  // One turn is shared by all vertices, so their spacing is kept. As the radius falls, the sine
  // changes sign and the twist reverses.
  const float turn = std::sin(s.radius / s.twistPeriod) * s.twistAmplitude;
  for (Vertex& v : s.ring) v.angle += turn;
}

// Tiles outer, quads inner, so overlapping quads keep the order they had.
void DrawBands(VortexState& s, gfx::Dc& dc, int32_t w, int32_t h) {
  const draw::TileGrid grid = draw::MakeTileGrid(w, h, s.xTiling, s.yTiling);
  const size_t n = s.ring.size();
  dc.SetPen(gfx::Pen::NullPen());
  for (int32_t c = 0; c < grid.xt; ++c) {
    for (int32_t r = 0; r < grid.yt; ++r) {
      if (!draw::TileSelected(c, r, s.tileType)) continue;
      // The remainder closes the ring: with 60 vertices the last pair is 59 and 0. With two
      // vertices both passes cover the same band, and the second colour ends on top.
      for (size_t k = 1; k <= n; ++k) {
        const Vertex& p = s.ring[k - 1];
        const Vertex& q = s.ring[k % n];
        // For a colour of 38809 and a counter of 1: 38809 % 236 is 105, so the entry is 106. The
        // outer remainder wraps sums past 235.
        const int32_t entry = (p.colour % kEntries + s.colourCounter) % kEntries;
        dc.SetBrush(gfx::Brush::Solid(gfx::PaletteIndexColour(uint32_t(entry))));
        // The corners go along the new edge and back along the old one. Swapping the last two
        // would make the quad cross itself.
        const Point quad[4] = {
            draw::TilePoint(grid, {p.x, p.y}, c, r), draw::TilePoint(grid, {q.x, q.y}, c, r),
            draw::TilePoint(grid, {q.px, q.py}, c, r), draw::TilePoint(grid, {p.px, p.py}, c, r)};
        (void)dc.Polygon(quad);
        dc.SetBrush(gfx::Brush::Hollow());
      }
    }
  }
  // Advanced after all tiles, so they share the same colours within a frame and the next band
  // moves on by one entry.
  s.colourCounter = (s.colourCounter + 1) % kEntries;
}

// ----------------------------------------------------------------- entries

int32_t InitializeVortex(ModuleRecord* rec) {
  VortexState& s = g_vortex;
  engine::RandomizeControls(rec);
  engine::EvaluateControls(rec);

  // At least two vertices keep the angle step finite and the ring non-empty.
  const int32_t n = std::clamp(rec->Value[kVertices], kMinVertices, kMaxVertices);
  s.twistPeriod = TwistPeriod(StartValue(rec, kSpasticity));
  s.twistAmplitude = float(StartValue(rec, kAmplitude)) * kAmplitudeScale;
  s.type = rec->Value[kType];
  // The random fraction makes runs with equal settings differ: a rate of 5 shrinks the radius by 5
  // to 6 per frame.
  s.collapse = RandUnitF() + float(StartValue(rec, kCollapseRate));
  s.fluxFrequency = float(StartValue(rec, kRadiusFlux)) * kFluxScale;
  s.fluxAmplitude = RandUnitF() + float(StartValue(rec, kFluxAmplitude));
  s.pause = uint32_t(StartValue(rec, kDuration)) * 1000u;
  s.xTiling = StartValue(rec, kXTiling);
  s.yTiling = StartValue(rec, kYTiling);
  s.tileType = rec->Value[kTileType];

  const int32_t w = rec->Width;
  const int32_t h = rec->Height;
  s.centre = {w / 2, h / 2};
  const float hw = float(w) / 2.0f;
  const float hh = float(h) / 2.0f;
  // Half the diagonal: a 640 x 480 area gives 400, which a collapse of 5 to 6 uses up in roughly
  // 67 to 80 frames without flux.
  s.radius = std::sqrt(hw * hw + hh * hh);

  s.ring.assign(size_t(n), Vertex{});
  const float step = kFullTurn / float(n);
  for (int32_t b = n - 1; b >= 0; --b) {
    Vertex& v = s.ring[size_t(b)];
    // A placeholder. The MoveRing call below copies it to px and py, and the first drawn frame
    // overwrites those with the starting ring, so no band is drawn from the centre.
    v.x = s.centre.x;
    v.y = s.centre.y;
    v.angle = float(n - 1 - b) * step;
    v.colour = (b & 1) ? OddVertexColour(s.type, b, n) : b;
  }

  MoveRing(s);  // every vertex gets a previous position
  s.colourCounter = 1;
  s.active = true;
  return 0;
}

int32_t DrawVortexFrame(ModuleRecord* rec) {
  VortexState& s = g_vortex;
  // The ring is empty before the first start and after CloseVortex.
  if (!rec->Dc || s.ring.empty()) return 0;

  const auto live = [rec](int slot) { return engine::IsSourceLive(rec->Source[slot]); };
  const auto real = [rec](int slot) {
    return engine::LiveRealWithin(rec, slot, 0.0);
  };
  // Settings without a live source keep their starting values. A live Spasticity draws a new
  // random period every frame, and a live Collapse Rate loses its random fraction.
  if (live(kSpasticity)) s.twistPeriod = TwistPeriod(real(kSpasticity));
  if (live(kAmplitude)) s.twistAmplitude = float(real(kAmplitude)) * kAmplitudeScale;
  if (live(kCollapseRate)) s.collapse = float(real(kCollapseRate));
  if (live(kRadiusFlux)) s.fluxFrequency = float(real(kRadiusFlux)) * kFluxScale;
  if (live(kFluxAmplitude)) s.fluxAmplitude = RandUnitF() + float(real(kFluxAmplitude));
  if (live(kXTiling)) s.xTiling = engine::TruncateToInt(real(kXTiling));
  if (live(kYTiling)) s.yTiling = engine::TruncateToInt(real(kYTiling));

  const uint32_t now = platform::TickCount();
  if (s.active) {
    MoveRing(s);
    DrawBands(s, *rec->Dc, rec->Width, rec->Height);
    s.nextStart = now + s.pause;
  }
  // A new ring goes through the whole start again, including randomizing and evaluating the
  // controls, so its settings can differ from the last one's.
  if (platform::TickLater(now, s.nextStart)) {
    (void)InitializeVortex(rec);
    return 0;
  }
  return engine::kYieldFrame;
}

int32_t CloseVortex(ModuleRecord*) {
  // The state is global and outlives the module's run, so the vertex storage is given up here.
  g_vortex.ring.clear();
  g_vortex.ring.shrink_to_fit();
  g_vortex.active = false;
  return 0;
}

}  // namespace

MORVA_REGISTER_MODULE(Vortex, engine::DefineControlsEntry<kControls>, DrawVortexFrame,
                      engine::EmptyEntry, InitializeVortex, CloseVortex);

}  // namespace morva::modules
