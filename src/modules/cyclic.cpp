// Cyclic: a ring of objects riding nested sine curves about the centre of
// the screen, each drawing its path as a line of shape stamps. Four running
// phases drive every object; the x and y formulas are picked per run. The
// trail is erased by a lagging copy of the objects that replays the recorded
// steps in black.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "draw/shape_controls.h"
#include "draw/shapes.h"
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
  kObjects = 0,
  kSpasticity = 1,
  kTrailLength = 2,
  kDuration = 8,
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
    {kObjects, 0, "Objects", 1, 99, 1, 99, 4, 0, 10, 0},
    {kSpasticity, 1, "Spasticity", -50, 50, -50, 50, 25, 0, 10, 1},
    {kTrailLength, 2, "Trail Length", 1, 100, 1, 100, 100, 0, 10, 0},
    {kDuration, 8, "Duration", 1, 1000, 1, 1000, 30, 0, 10, 0},
    {kStrength, 9, "Strength", -10, 10, -10, 10, 1, 0, 10, 0},
    {kXTiling, 10, "X Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kYTiling, 11, "Y Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kTileType, 12, "Tile Type", 0, 3, 0, 3, 0, 0, 10, 0},
    {kSymmetry, 4, "Symmetry", 1, 32, 1, 32, 1, 0, 10, 1},
    {kSweep, -1, "Sweep", 1, 360, 1, 360, 360, 0, 10, 1},
    {kType, 7, "Type", 0, 17, 0, 17, 0, 0, 10, 0},
    {kDiameter, 3, "Diameter", 0, 320, 0, 320, 100, 0, 10, 1},
    {kRotation, 5, "Rotation", -100, 100, -100, 100, 10, 0, 10, 1},
    {kSides, 6, "Sides", 1, 10, 1, 10, 1, 0, 10, 0},
    {kDiameter2, 14, "Diameter (2)", 0, 320, 0, 320, 100, 0, 10, 1},
    {kRotation2, 15, "Rotation  (2)", -100, 100, -100, 100, 10, 0, 10, 1},
    {kSides2, 16, "Sides (2)", 1, 10, 1, 10, 1, 0, 10, 0},
    {kDiameter3, 17, "Diameter (3)", 0, 320, 0, 320, 100, 0, 10, 1},
    {kRotation3, 18, "Rotation  (3)", -100, 100, -100, 100, 10, 0, 10, 1},
    {kSides3, 19, "Sides (3)", 1, 10, 1, 10, 1, 0, 10, 0},
};

constexpr draw::ShapeControlSlots kShapeSlots{kType,
                                              {kSides, kSides2, kSides3},
                                              {kDiameter, kDiameter2, kDiameter3},
                                              {kRotation, kRotation2, kRotation3}};

// ------------------------------------------------------------------- state

constexpr int32_t kMaxObjects = 99;
constexpr int32_t kObjectCapacity = 101;
constexpr int32_t kHistorySteps = 300;  // Trail Length 100 (T = 300) never erases
constexpr int32_t kLastColour = 235;
constexpr float kRotationScale = 0.007f;
constexpr int32_t kPulseDiameter = 80;

// What one step was drawn with; the trail replays it.
struct StepRecord {
  // Held per step because live controls can change these from frame to frame; a replay with other
  // values would not cover the old line.
  draw::ShapeSpec shape;
  float rateA, rateB, rateC;
  int32_t symmetry, sweep, xTiling, yTiling, tileType;
};

struct CyclicObject {
  // Both ends of the segment drawn in a step: the previous position and the new one.
  int32_t x, y, prevX, prevY;
  // The object's own angle on the ring, which the running phases scale before the sine and cosine
  // are taken.
  float offset;
};

struct ObjectSet {
  // The three phases advance by the rates in a StepRecord, while d must be recomputed whenever c
  // changes.
  float a, b, c, d;  // running phases; d = sin(c)
  std::array<CyclicObject, kObjectCapacity> objects;
};

struct CyclicState {
  std::vector<ObjectSet> sets;        // live and lagging, while a run is prepared
  draw::TrailRing<StepRecord, kHistorySteps> trail;
  StepRecord live{};
  // Shared by both sets, so it changes only when a new run places them afresh.
  int32_t objects = 1;
  int32_t spasticityDivisor = 1;
  int32_t colour = 0;
  int32_t direction = 1;
  int32_t xFormula = 1;
  int32_t yFormula = 1;
  int32_t width = 0, height = 0;
  Point centre;
  float amplitude = 0.0f;  // W / 2, for both axes
  bool pulse = false;
  float pulsePhase = 0.0f;
  float pulseSpeed = 0.0f;
  uint32_t endTime = 0;
  std::vector<Point> rotated;  // reused so a frame does not allocate
};

CyclicState g_cyclic;

ObjectSet& LiveSet(CyclicState& s) { return s.sets[0]; }
ObjectSet& LaggingSet(CyclicState& s) { return s.sets[1]; }

// ----------------------------------------------------------------- helpers

float Unit() { return float(engine::Rand()) * (1.0f / 32767.0f); }

// A larger divisor means slower phases. 50 gives 1, 25 gives 26, 1 gives 50, 0 gives 1, -1 gives
// 16 and -50 gives 751. The result stays at least 1 for inputs from -50 to 50, and DrawRates
// divides by it.
int32_t SpasticityDivisor(int32_t s) { return s > 0 ? 51 - s : 15 * std::abs(s) + 1; }

void DrawRates(CyclicState& s) {
  const float sp = float(s.spasticityDivisor);
  // The added 0.05 keeps a rate above zero when Unit gives 0. With divisor 26 and a unit draw of
  // 0.5, rateA is 0.55 / 78, about 0.007 radians a step.
  s.live.rateA = (Unit() + 0.05f) / (3.0f * sp);
  s.live.rateB = (Unit() + 0.05f) / (5.0f * sp);
  s.live.rateC = (Unit() + 0.05f) / (4.0f * sp);
}

struct Factors {
  float amplitude, angle;
};

// Turns the phases into two numbers, each within -1 to 1: one scales the size of the ring on an
// axis, the other multiplies each object's offset. InitializeCyclic picks n from 1 to 8, so
// default is formula 8.
Factors Formula(int32_t n, const ObjectSet& o) {
  switch (n) {
    case 1: return {std::sin(o.a), std::cos(o.b)};
    case 2: return {std::sin(o.a), std::sin(o.b + o.a)};
    case 3: return {std::sin(o.b + o.a), std::sin(o.b)};
    case 4: return {std::sin(o.d + o.a), std::sin(o.d + o.b)};
    case 5: return {std::sin(o.a), std::sin(std::cos(o.b) + o.d)};
    case 6: return {std::sin(std::cos(o.a) + o.d), std::sin(o.a)};
    case 7: return {std::sin(o.d), std::sin(std::sin(o.d) + o.d)};
    default: return {std::sin(o.d + o.b), std::sin(o.d)};
  }
}

int32_t TruncateOffset(float v) {
  // Only NaN differs from itself, and it becomes 0. The clamp comes before the cast because
  // converting an out-of-range float to an integer is undefined; a limit of 1e9 also leaves room
  // for adding half the screen size.
  return v == v ? int32_t(std::clamp(v, -1.0e9f, 1.0e9f)) : 0;
}

// The one motion of both the live and the lagging objects: the lagging set
// stays on the trail only because both move identically.
void MoveObjects(CyclicState& s, ObjectSet& set, const StepRecord& step) {
  // Both axes read the phases before they advance below, so x and y of one step belong to the same
  // moment.
  const Factors fx = Formula(s.xFormula, set);
  const Factors fy = Formula(s.yFormula, set);
  const float ampX = fx.amplitude * s.amplitude;
  const float ampY = fy.amplitude * s.amplitude;
  for (int32_t k = s.objects - 1; k >= 0; --k) {
    CyclicObject& o = set.objects[size_t(k)];
    // The old position is saved before it is overwritten, since DrawObjects joins the two.
    o.prevX = o.x;
    o.prevY = o.y;
    o.x = TruncateOffset(std::sin(fx.angle * o.offset) * ampX) + s.width / 2;
    // The amplitude is half the width on this axis too, so objects can leave a wide screen: at 800
    // by 600, y lies between -100 and 700.
    o.y = TruncateOffset(std::cos(fy.angle * o.offset) * ampY) + s.height / 2;
  }
  // The rates come from the step passed in, not from s.live, so a replay advances exactly as the
  // recorded step did even if the live rates were redrawn since.
  set.a += step.rateA;
  set.b += step.rateB;
  set.c += step.rateC;
  set.d = std::sin(set.c);
  // Uses the phases just advanced. Each object gets the same drift, so their spacing in offset is
  // kept; the new offsets take effect at the next move.
  const float drift = 0.01f * std::sin(set.a + set.b);
  for (int32_t k = 0; k < s.objects; ++k) set.objects[size_t(k)].offset += drift;
}

void DrawSegmentTiled(const StepRecord& step, int32_t w, int32_t h, Point from, Point to) {
  const draw::TileGrid grid = draw::MakeTileGrid(w, h, step.xTiling, step.yTiling);
  // The diameters are divided in a copy because the step's shape goes on to the next segment and
  // must keep its full size.
  draw::ShapeSpec copy = step.shape;
  const float divisor = float(draw::TileSizeDivisor(step.xTiling, step.yTiling));
  for (float& d : copy.diameter) d /= divisor;
  // The end points are shrunk once and then only placed per tile. The line runs from the new end
  // back to the previous one.
  const Point a = draw::ShrinkForTiles(grid, to);
  const Point b = draw::ShrinkForTiles(grid, from);
  for (int32_t c = 0; c < grid.xt; ++c) {
    for (int32_t r = 0; r < grid.yt; ++r) {
      if (!draw::TileSelected(c, r, step.tileType)) continue;
      const Point pa = draw::PlaceShrunkInTile(grid, a, c, r);
      const Point pb = draw::PlaceShrunkInTile(grid, b, c, r);
      draw::DrawShapeLine(pa.x, pa.y, pb.x, pb.y, copy);
    }
  }
}

void DrawObjects(CyclicState& s, const ObjectSet& set, StepRecord& step) {
  // Sweep and symmetry come from the step, so an erased step is rotated with the values it was
  // drawn with.
  const float angleStep = draw::SymmetryStep(step.sweep, step.symmetry);
  float angle = 0.0f;  // runs on from object to object
  for (int32_t k = s.objects - 1; k >= 0; --k) {
    const CyclicObject& o = set.objects[size_t(k)];
    const Point ends[2] = {{o.prevX, o.prevY}, {o.x, o.y}};
    // Below two there is nothing to rotate: the segment is drawn once and the angle does not
    // advance.
    if (step.symmetry < 2) {
      DrawSegmentTiled(step, s.width, s.height, ends[0], ends[1]);
      continue;
    }
    for (int32_t j = 0; j < step.symmetry; ++j) {
      // The helper's result lands in s.rotated in the order of ends, so index 0 is the previous
      // position and index 1 the new one.
      draw::RotatePointsAbout(ends, s.centre, angle, s.rotated);
      DrawSegmentTiled(step, s.width, s.height, s.rotated[0], s.rotated[1]);
      angle += angleStep;
    }
  }
  // Turns the shape once per step, after the last object, so that all objects of a step show the
  // same angle. This changes the step passed in.
  draw::TurnShape(step.shape);
}

// Shared by drawing and erasing, so both take the same path and differ only in set, step and
// colour. The move must precede the drawing, which needs the new segment ends, and the pen is held
// only for this one step.
void DrawStep(CyclicState& s, ObjectSet& set, StepRecord& step, gfx::Colour colour) {
  draw::SelectShapePen(step.shape, colour);
  MoveObjects(s, set, step);
  DrawObjects(s, set, step);
  draw::ReleaseShapePen(step.shape);
}

// Advances the lagging set by one step as a side effect, so each recorded step must pass through
// here once and in the order it was drawn; a skipped one would shift all later erasing.
void EraseStep(CyclicState& s, StepRecord& old) {
  DrawStep(s, LaggingSet(s), old, gfx::kBlackColour);
}

void FlushTrail(CyclicState& s, ModuleRecord* rec) {
  if (s.sets.empty() || !rec->Dc) return;
  s.trail.Flush([&](StepRecord& old) { EraseStep(s, old); });
}

// Starts the whole ring at the centre, with offsets spread over one turn in falling order. With 4
// objects they are about 4.71, 3.14, 1.57 and 0. The count is at least 1, so the division is
// defined.
void PlaceObjects(CyclicState& s, ObjectSet& set) {
  set.a = set.b = set.c = 0.0f;
  set.d = std::sin(0.0f);
  const int32_t n = s.objects;
  for (int32_t k = 0; k < n; ++k) {
    CyclicObject& o = set.objects[size_t(k)];
    o = {s.centre.x, s.centre.y, s.centre.x, s.centre.y,
         float(n - 1 - k) * 6.283184f / float(n)};
  }
}

// ----------------------------------------------------------------- entries

int32_t PreInitializeCyclic(ModuleRecord*) {
  // Exactly two sets are needed, as LiveSet and LaggingSet index 0 and 1.
  g_cyclic.sets.assign(2, ObjectSet{});
  g_cyclic.trail.Allocate();
  return 0;
}

int32_t InitializeCyclic(ModuleRecord* rec) {
  CyclicState& s = g_cyclic;
  // Prepares the state again if it was never set up or CloseCyclic has released it.
  if (s.sets.empty() || !s.trail.Allocated()) (void)PreInitializeCyclic(rec);
  engine::RandomizeControls(rec);
  engine::EvaluateControls(rec);

  const auto value = [rec](int slot) { return rec->Value[slot]; };
  StepRecord& live = s.live;
  s.objects = std::clamp(value(kObjects), 1, kMaxObjects);
  s.spasticityDivisor = SpasticityDivisor(std::clamp(value(kSpasticity), -50, 50));
  // One unit of Trail Length is three steps, so 30 keeps 90 steps.
  s.trail.Start(std::clamp(value(kTrailLength), 0, kHistorySteps / 3) * 3);
  s.endTime = platform::TickCount() + uint32_t(value(kDuration)) * 1000u;
  live.xTiling = StartValue(rec, kXTiling);
  live.yTiling = StartValue(rec, kYTiling);
  live.tileType = value(kTileType);
  live.symmetry = StartValue(rec, kSymmetry);
  live.sweep = value(kSweep);

  draw::ShapeStart shape = draw::ReadShapeControls(kShapeSlots, kRotationScale, value);

  s.pulsePhase = 0.0f;
  const float u = Unit();
  s.pulseSpeed = u / float(engine::Rand() % 5 + 5);
  // A first diameter of 0 selects the pulsing shape. It is replaced before SetupShape so that the
  // setup starts from a visible size; DrawCyclicFrame then overwrites the diameters each frame.
  s.pulse = shape.diameters[0] == 0;
  if (s.pulse) shape.diameters[0] = kPulseDiameter;

  // Integer division maps Spasticity to a small positive number: -50 gives 1, 25 gives 8 and 50
  // gives 11.
  draw::SetupShape(rec->Dc, shape, (value(kSpasticity) + 51) / 10 + 1, live.shape);
  DrawRates(s);

  s.width = rec->Width;
  s.height = rec->Height;
  s.centre = {s.width / 2, s.height / 2};
  s.amplitude = float(s.width / 2);
  s.xFormula = engine::Rand() % 8 + 1;
  s.yFormula = engine::Rand() % 8 + 1;

  // Both sets get the same start and the same first move, which keeps them in step from the
  // outset. Size, formulas and rates must be set before this. That first move is not drawn, so no
  // line runs from the placing point at the centre.
  PlaceObjects(s, LaggingSet(s));
  PlaceObjects(s, LiveSet(s));
  MoveObjects(s, LaggingSet(s), live);
  MoveObjects(s, LiveSet(s), live);

  s.colour = 0;
  s.direction = 1;
  return 0;
}

int32_t DrawCyclicFrame(ModuleRecord* rec) {
  CyclicState& s = g_cyclic;
  if (!s.trail.Allocated() || s.sets.empty() || !rec->Dc) return 0;
  StepRecord& live = s.live;

  if (s.pulse) {
    s.pulsePhase += s.pulseSpeed;
    const float ph = s.pulsePhase;
    // The three diameters swing between 70 and 140, 30 and 60, and 10 and 20, the second at twice
    // and the third at three times the pace of the first.
    live.shape.diameter[0] = std::fabs(std::sin(ph) * 70.0f) + 70.0f;
    live.shape.diameter[1] = std::fabs(std::sin(2.0f * ph) * 30.0f) + 30.0f;
    live.shape.diameter[2] = std::fabs(std::sin(3.0f * ph) * 10.0f) + 10.0f;
  }

  if (engine::IsSourceLive(rec->Source[kSpasticity])) {
    s.spasticityDivisor = SpasticityDivisor(engine::LiveValueWithin(rec, kSpasticity, 0));
    // A live source draws new random rates every frame; they go into the step's record, so the
    // lagging set can repeat them.
    DrawRates(s);
  }
  live.xTiling = engine::LiveValueWithin(rec, kXTiling, live.xTiling);
  live.yTiling = engine::LiveValueWithin(rec, kYTiling, live.yTiling);
  live.symmetry = engine::LiveValueWithin(rec, kSymmetry, live.symmetry);
  live.sweep = engine::LiveValueWithin(rec, kSweep, live.sweep);
  draw::FollowShapeControls(rec, kShapeSlots, kRotationScale, draw::LiveShape::kTruncated,
                            live.shape);

  s.colour += s.direction;
  // The colour starts at 0, climbs to 235 and runs back to 0, turning at each end without showing
  // an end colour twice in a row.
  if (s.colour == kLastColour || s.colour == 0) s.direction = -s.direction;

  (void)s.trail.Record(live);
  // The step is recorded just before this because DrawStep ends by turning live.shape; recorded
  // afterwards, the replay would start from the turned shape and miss the line.
  DrawStep(s, LiveSet(s), live, gfx::PaletteIndexColour(uint32_t(s.colour)));

  s.trail.EndStep([&](StepRecord& old) { EraseStep(s, old); });

  if (platform::TickLater(platform::TickCount(), s.endTime)) {
    // The old trail must be erased before the new run, because InitializeCyclic moves the lagging
    // set back to the centre and changes the formulas the replay depends on.
    FlushTrail(s, rec);
    (void)InitializeCyclic(rec);
  }
  return 0;
}

int32_t CloseCyclic(ModuleRecord* rec) {
  CyclicState& s = g_cyclic;
  // Flushing comes first since it needs the lagging set. The empty vector afterwards marks the
  // module as unprepared for DrawCyclicFrame and InitializeCyclic.
  FlushTrail(s, rec);
  s.sets.clear();
  s.sets.shrink_to_fit();
  s.trail.Free();
  return 0;
}

}  // namespace

MORVA_REGISTER_MODULE(Cyclic, engine::DefineControlsEntry<kControls>, DrawCyclicFrame,
                      PreInitializeCyclic, InitializeCyclic, CloseCyclic);

}  // namespace morva::modules
