// Whip: cubic Bezier curves whose control points drift and bounce, each
// sampled along its length and stamped with the shape brush, the stamps
// swelling in a pulse that travels along the whip while the colour steps.
// Every frame's parameters are recorded and a second set of points repeats
// the same moves, so the oldest frame is erased by replaying it in black.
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
using engine::LiveValueWithin;
using engine::StartValue;
using engine::WithinLimits;
using gfx::Point;

// ---------------------------------------------------------------- controls

enum Slot : int {
  kWhips = 0,
  kTrailLength = 2,
  kSpeed = 4,
  kDuration = 8,
  kStrength = 9,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
  kSymmetry = 14,
  kSweep = 15,
  kAngularity = 16,
  kDensity = 17,
  kFrequency = 18,
  kOffset = 19,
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
    {kWhips, 0, "Whips", 1, 20, 1, 20, 1, 0, 10, 0},
    {kTrailLength, 2, "Trail Length", 1, 100, 1, 100, 2, 0, 10, 0},
    {kSpeed, 4, "Speed", 1, 320, 1, 320, 6, 0, 10, 1},
    {kDuration, 5, "Duration", 1, 1000, 1, 1000, 30, 0, 10, 0},
    {kStrength, 9, "Strength", -10, 10, -10, 10, 1, 0, 10, 0},
    {kXTiling, 10, "X Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kYTiling, 11, "Y Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kTileType, 12, "Tile Type", 0, 3, 0, 3, 0, 0, 10, 0},
    {kSymmetry, 1, "Symmetry", 1, 32, 1, 32, 1, 0, 10, 1},
    {kSweep, -1, "Sweep", 1, 360, 1, 360, 360, 0, 10, 1},
    {kAngularity, 14, "Angularity", 1, 100, 1, 100, 60, 0, 10, 0},
    {kDensity, 15, "Density", 1, 1000, 1, 1000, 100, 0, 10, 0},
    {kFrequency, 16, "Frequency", 1, 30, 1, 30, 8, 0, 10, 1},
    {kOffset, 17, "Offset", 1, 30, 1, 30, 2, 0, 10, 1},
    {kType, 8, "Type", 0, 17, 0, 17, 2, 0, 10, 0},
    {kDiameter, 3, "Diameter", 1, 200, 1, 200, 60, 0, 10, 1},
    {kRotation, 6, "Rotation", -100, 100, -100, 100, 10, 0, 10, 1},
    {kSides, 7, "Sides", 1, 10, 1, 10, 4, 0, 10, 0},
    {kDiameter2, 20, "Diameter (2)", 1, 200, 1, 200, 60, 0, 10, 1},
    {kRotation2, 21, "Rotation  (2)", -100, 100, -100, 100, 10, 0, 10, 1},
    {kSides2, 22, "Sides (2)", 1, 10, 1, 10, 4, 0, 10, 0},
    {kDiameter3, 23, "Diameter (3)", 1, 200, 1, 200, 60, 0, 10, 1},
    {kRotation3, 24, "Rotation  (3)", -100, 100, -100, 100, 10, 0, 10, 1},
    {kSides3, 25, "Sides (3)", 1, 10, 1, 10, 4, 0, 10, 0},
};

constexpr draw::ShapeControlSlots kShapeSlots{kType,
                                              {kSides, kSides2, kSides3},
                                              {kDiameter, kDiameter2, kDiameter3},
                                              {kRotation, kRotation2, kRotation3}};

// ------------------------------------------------------------------- state

constexpr int32_t kRingSize = 100;  // Trail Length 100 never erases
constexpr int32_t kMaxWhips = 20;
// Room for the largest set-up: 20 whips need 2 * 20 + 4 = 44 points. Raising the top of the Whips
// control means raising kMaxWhips too.
constexpr int32_t kMaxPoints = 2 * kMaxWhips + 4;
// Points may drift this many pixels outside the area before they turn back.
constexpr int32_t kBorder = 70;
constexpr int32_t kLastColour = 235;
// Lies outside the 0 to kLastColour range, so no real colour can be mistaken for it.
constexpr int32_t kEraseMarker = 4095;
constexpr float kRotationScale = 0.007f;
constexpr float kFrequencyScale = 0.033333335f;
constexpr float kOffsetScale = 0.0033333334f;
constexpr float kPulseStart = -10000.0f;

// What one frame was drawn with; erasing replays it.
struct FrameRecord {
  // Whatever can change between frames and alters the moves or stamps must be recorded here, or
  // the black replay would miss the pixels. Values such as whips and angularity stay in WhipState
  // because only InitializeWhip changes them, after the trail is erased.
  draw::ShapeSpec shape;
  int32_t symmetry, sweep, xTiling, yTiling, speed, tileType;
  float pulseFrequency, pulseOffset, pulsePhase;
};

// dx and dy are only directions, 1 or -1; the frame's speed is multiplied in when the point moves.
struct MovingPoint {
  int32_t x, y, dx, dy;
};

using PointSet = std::array<MovingPoint, kMaxPoints>;

struct WhipState {
  draw::TrailRing<FrameRecord, kRingSize> trail;  // between DoPreInitialize and DoClose
  FrameRecord live{};
  // eraser starts as a copy of points and gets the same moves later, one recorded frame at a time.
  PointSet points{}, eraser{};
  int32_t whips = 1;
  int32_t pointCount = 6;
  int32_t width = 0, height = 0;
  Point centre;
  // Kept across set-ups: the stamps keep turning from where they were.
  float angle[draw::kShapeLevels] = {0.0f, 0.0f, 0.0f};
  int32_t colour = 0;
  int32_t direction = 1;
  uint32_t endTime = 0;
  int32_t angularity = 60;
  // Reused so a frame does not allocate.
  std::vector<Point> unturned, turned;
};

WhipState g_whip;

// ----------------------------------------------------------------- helpers

void MovePoints(WhipState& s, PointSet& set, int32_t speed) {
  const int32_t right = s.width + kBorder;
  const int32_t bottom = s.height + kBorder;
  for (int32_t i = 0; i < s.pointCount; ++i) {
    MovingPoint& p = set[size_t(i)];
    // A step that would cross the border only flips the direction. With width 640 the limit is
    // 710: from 706 at speed 6, 712 is refused, x stays at 706 and the next step gives 700.
    // Nothing here is random, so the eraser retraces the path exactly.
    const int32_t x = p.x + p.dx * speed;
    if (x >= right || x < -kBorder)
      p.dx = -p.dx;
    else
      p.x = x;
    const int32_t y = p.y + p.dy * speed;
    if (y >= bottom || y < -kBorder)
      p.dy = -p.dy;
    else
      p.y = y;
  }
}

struct RealPoint {
  float x, y;
};

// De Casteljau at t = j / g.
RealPoint BezierAt(const Point (&ctrl)[4], int32_t j, int32_t g) {
  RealPoint p[4];
  for (int k = 0; k < 4; ++k) p[k] = {float(ctrl[k].x), float(ctrl[k].y)};
  const float a = float(j);
  const float b = float(g - j);
  const float d = float(g);
  // Each pass blends neighbours with weights j / g and (g - j) / g, leaving one point fewer.
  // Working in place is sound because p[k + 1] is read before it is overwritten. j = 0 yields the
  // first control point and j = g the last; g must not be zero.
  for (int pass = 3; pass > 0; --pass)
    for (int k = 0; k < pass; ++k)
      p[k] = {(a * p[k + 1].x + b * p[k].x) / d, (a * p[k + 1].y + b * p[k].y) / d};
  return p[0];
}

int32_t Truncate(float v) { return engine::TruncateToInt(double(v)); }

// One whip in one tile; the colour runs on from (c, d) along the whip.
void DrawWhip(const WhipState& s, const FrameRecord& r, const Point (&ctrl)[4], int32_t c,
              int32_t d) {
  // Diameters, angles and pulse phase change from stamp to stamp. Keeping that in a copy lets
  // every tile start from the same record.
  FrameRecord copy = r;
  Point previous = ctrl[0];
  const int32_t g = s.angularity;
  // Both ends are included, so Angularity 60 gives 61 stamps; the first runs from ctrl[0] to
  // itself.
  for (int32_t j = 0; j <= g; ++j) {
    const RealPoint b = BezierAt(ctrl, j, g);
    // The size swings between 0.33 and 0.99 of the recorded diameter, so 60 runs from about 20 to
    // 59. It is worked out from r, not from the copy, so that the swelling does not compound. Each
    // level lags the one before by pulseFrequency.
    for (int k = 0; k < draw::kShapeLevels; ++k)
      copy.shape.diameter[k] = std::sin(float(k) * copy.pulseFrequency + copy.pulsePhase) * 0.33f *
                                   r.shape.diameter[k] +
                               0.66f * r.shape.diameter[k];
    gfx::Colour pen = gfx::kBlackColour;
    if (c != kEraseMarker) {
      // The colour bounces between the limits: 234 steps to 235, d turns negative, and the next
      // stamp gets 234. c and d are passed by value, so the caller's colour is untouched.
      c += d;
      if (c >= kLastColour) {
        c = kLastColour;
        d = -d;
      } else if (c <= 0) {
        c = 0;
        d = -d;
      }
      pen = gfx::PaletteIndexColour(uint32_t(c));
    }
    // The colour can differ at every stamp, so a pen is selected and released around each one.
    draw::SelectShapePen(copy.shape, pen);
    const Point to{Truncate(b.x), Truncate(b.y)};
    draw::DrawShapeLine(to.x, to.y, previous.x, previous.y, copy.shape);
    draw::ReleaseShapePen(copy.shape);
    previous = to;
    for (int k = 0; k < draw::kShapeLevels; ++k) copy.shape.angle[k] += r.shape.rotStep[k];
    copy.pulsePhase += copy.pulseOffset;
  }
}

void DrawWhipTiled(const WhipState& s, const FrameRecord& r, const Point* p, int32_t c,
                   int32_t d) {
  const draw::TileGrid grid = draw::MakeTileGrid(s.width, s.height, r.xTiling, r.yTiling);
  Point shrunk[4];
  // Only the control points are shrunk; the stamps keep the recorded diameters in every tile.
  for (int k = 0; k < 4; ++k) shrunk[k] = draw::ShrinkForTiles(grid, p[k]);
  for (int32_t e = 0; e < grid.xt; ++e) {
    for (int32_t row = 0; row < grid.yt; ++row) {
      if (!draw::TileSelected(e, row, r.tileType)) continue;
      Point placed[4];
      for (int k = 0; k < 4; ++k) placed[k] = draw::PlaceShrunkInTile(grid, shrunk[k], e, row);
      DrawWhip(s, r, placed, c, d);
    }
  }
}

// `r` is the record in the live place: its pulse phase runs on per whip.
void DrawAllWhips(WhipState& s, const PointSet& set, FrameRecord& r, int32_t c, int32_t d) {
  s.unturned.resize(size_t(s.pointCount));
  for (int32_t i = 0; i < s.pointCount; ++i) s.unturned[size_t(i)] = {set[size_t(i)].x, set[size_t(i)].y};
  const int32_t copies = std::max(1, r.symmetry);
  const float step = draw::SymmetryStep(r.sweep, copies);
  for (int32_t i = 0; i < copies; ++i) {
    const Point* pts = s.unturned.data();
    if (copies > 1) {
      // Each copy is turned from the original points by its full angle, so rounding does not build
      // up from copy to copy.
      draw::RotatePointsAbout(s.unturned, s.centre, float(i) * step, s.turned);
      pts = s.turned.data();
    }
    // A curve uses the four points from w on and the next begins two further: points 0 to 3, then
    // 2 to 5. Neighbours thus share two control points.
    for (int32_t w = 0; w < s.whips; w += 2) {
      DrawWhipTiled(s, r, pts + w, c, d);
      // Changes the caller's record, which is how the pulse carries over to the next curve and,
      // for the live record, to the next frame.
      r.pulsePhase += r.pulseOffset;
    }
  }
}

// The oldest record stands in for the live one while it is replayed.
void EraseStep(WhipState& s, const FrameRecord& old) {
  // DrawAllWhips advances the pulse phase, so the replay works on a copy. Moving first and drawing
  // second matches DrawWhipFrame.
  FrameRecord replay = old;
  MovePoints(s, s.eraser, replay.speed);
  DrawAllWhips(s, s.eraser, replay, kEraseMarker, 1);
}

void EraseTrail(WhipState& s, ModuleRecord* rec) {
  if (!rec->Dc) return;
  // Records have to come oldest first, since each replay moves the eraser on by that record's
  // speed.
  s.trail.Flush([&](const FrameRecord& old) { EraseStep(s, old); });
}

// ----------------------------------------------------------------- entries

int32_t PreInitializeWhip(ModuleRecord*) {
  g_whip.trail.Allocate();
  return 0;
}

int32_t InitializeWhip(ModuleRecord* rec) {
  WhipState& s = g_whip;
  // Covers a set-up that comes while the trail holds no buffer.
  if (!s.trail.Allocated()) (void)PreInitializeWhip(rec);
  engine::RandomizeControls(rec);
  engine::EvaluateControls(rec);

  const auto value = [rec](int slot) { return StartValue(rec, slot); };
  FrameRecord& live = s.live;
  s.whips = value(kWhips);
  s.trail.Start(value(kTrailLength));
  live.speed = value(kSpeed);
  s.endTime = platform::TickCount() + uint32_t(value(kDuration)) * 1000u;
  live.xTiling = value(kXTiling);
  live.yTiling = value(kYTiling);
  live.tileType = rec->Value[kTileType];
  live.symmetry = value(kSymmetry);
  live.sweep = value(kSweep);
  s.angularity = value(kAngularity);
  const int32_t density = value(kDensity);
  // Frequency 8 becomes about 0.27 radians between levels, and Offset 2 below about 0.0067 radians
  // per stamp.
  live.pulseFrequency = float(value(kFrequency)) * kFrequencyScale;
  live.pulseOffset = float(value(kOffset)) * kOffsetScale;

  draw::SetupShape(rec->Dc, draw::ReadShapeControls(kShapeSlots, kRotationScale, value), density,
                   live.shape);

  live.pulsePhase = kPulseStart;
  s.pointCount = 2 * s.whips + 4;
  s.width = rec->Width;
  s.height = rec->Height;
  s.centre = {s.width / 2, s.height / 2};

  // For width 640 the span is 631, so points start from 5 to 635. The absolute value and the added
  // 1 keep the modulus positive for areas of 10 pixels or less.
  const int32_t spanX = std::abs(s.width - 10) + 1;
  const int32_t spanY = std::abs(s.height - 10) + 1;
  for (int32_t i = 0; i < s.pointCount; ++i) {
    MovingPoint& p = s.points[size_t(i)];
    p.x = engine::Rand() % spanX + 5;
    p.y = engine::Rand() % spanY + 5;
    p.dx = (engine::Rand() & 1) ? -1 : 1;
    p.dy = (engine::Rand() & 1) ? -1 : 1;
  }
  // Both sets must start out identical. Any frames still on screen must be erased before this,
  // because their path is lost here.
  s.eraser = s.points;

  s.colour = 0;
  s.direction = 1;
  return 0;
}

int32_t DrawWhipFrame(ModuleRecord* rec) {
  WhipState& s = g_whip;
  if (!s.trail.Allocated() || !rec->Dc) return 0;
  FrameRecord& live = s.live;

  // Moves the colour the whips start from; DrawWhip then steps on from it along each curve with
  // the same bounce.
  s.colour += s.direction;
  if (s.colour >= kLastColour) {
    s.colour = kLastColour;
    s.direction = -s.direction;
  } else if (s.colour <= 0) {
    s.colour = 0;
    s.direction = -s.direction;
  }

  live.speed = LiveValueWithin(rec, kSpeed, live.speed);
  live.xTiling = LiveValueWithin(rec, kXTiling, live.xTiling);
  live.yTiling = LiveValueWithin(rec, kYTiling, live.yTiling);
  live.symmetry = LiveValueWithin(rec, kSymmetry, live.symmetry);
  live.sweep = LiveValueWithin(rec, kSweep, live.sweep);
  // The record holds the scaled value, which can't be passed as the integer fallback, so it is
  // replaced only when a source is live.
  if (engine::IsSourceLive(rec->Source[kFrequency]))
    live.pulseFrequency = float(LiveValueWithin(rec, kFrequency, 0)) * kFrequencyScale;
  if (engine::IsSourceLive(rec->Source[kOffset]))
    live.pulseOffset = float(LiveValueWithin(rec, kOffset, 0)) * kOffsetScale;
  draw::FollowShapeControls(rec, kShapeSlots, kRotationScale, draw::LiveShape::kReal, live.shape);

  for (int i = 0; i < draw::kShapeLevels; ++i) {
    // Summed outside the live shape, which InitializeWhip sets up afresh, then copied in so that
    // the record keeps the angles this frame is drawn with.
    s.angle[i] += live.shape.rotStep[i];
    live.shape.angle[i] = s.angle[i];
  }

  (void)s.trail.Record(live);
  // Comes after the recording, because DrawAllWhips advances live.pulsePhase and a replay needs
  // the phase from before the drawing.
  MovePoints(s, s.points, live.speed);
  DrawAllWhips(s, s.points, live, s.colour, s.direction);
  s.trail.EndStep([&](const FrameRecord& old) { EraseStep(s, old); });

  if (platform::TickLater(platform::TickCount(), s.endTime)) {
    // The replay still reads the present whip count, angularity and size, so the trail has to go
    // before InitializeWhip changes them.
    EraseTrail(s, rec);
    (void)InitializeWhip(rec);
  }
  return 0;
}

int32_t CloseWhip(ModuleRecord* rec) {
  WhipState& s = g_whip;
  // Erasing needs the records, so it comes before the trail is freed.
  EraseTrail(s, rec);
  s.trail.Free();
  return 0;
}

}  // namespace

MORVA_REGISTER_MODULE(Whip, engine::DefineControlsEntry<kControls>, DrawWhipFrame,
                      PreInitializeWhip, InitializeWhip, CloseWhip);

}  // namespace morva::modules
