/*
 * Draws nested polygon stamps and projects 3D points for them. SetupShape fills a ShapeSpec,
 * SelectShapePen sets the pen and brush on its Dc, and DrawShape or DrawShapeLine then stamps it;
 * DrawLevel recurses, using each corner as the centre of a shape on the next level. DrawShape
 * leaves the angles alone, so a caller turns the shape with TurnShape. The camera half is
 * separate: Project maps a point to the viewport and records in the camera whether it was refused.
 */
#include "draw/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/controls.h"
#include "engine/rand.h"

namespace morva::draw {

namespace {

float RandUnitFloat() { return float(engine::Rand()) * (1.0f / 32767.0f); }

// Truncation toward zero that cannot overflow on absurd sizes.
int64_t TruncateOffset(float v) {
  // Only NaN differs from itself; it would pass through the clamp, and converting it to an integer
  // is undefined.
  if (!(v == v)) return 0;
  // The limit lies beyond the 32-bit range yet leaves ample room to add a coordinate in 64 bits.
  return int64_t(std::clamp(v, -4.0e9f, 4.0e9f));
}

int32_t ClampCoordinate(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// How far from its centre a stamp starting at `level` can reach, pen
// included; a stamp centred further off the surface than this touches
// nothing, so it is skipped.
double StampReach(const ShapeSpec& s, int level) {
  // Levels add up because each is centred on a corner of the one before: diameters 100 and 30 with
  // a pen of 4 reach 130 + 2 + 2 = 134. The absolute value covers negative diameters.
  double reach = 0.0;
  for (int i = level; i <= s.depth && i < kShapeLevels; ++i)
    reach += std::fabs(double(s.diameter[i]));
  const double pen = s.dc ? double(s.dc->CurrentPen().width) : 0.0;
  return reach + pen / 2.0 + 2.0;
}

bool StampMissesSurface(const ShapeSpec& s, int32_t x, int32_t y, double reach) {
  const gfx::Surface* target = s.dc ? s.dc->Target() : nullptr;
  // Having no surface counts as a miss, so DrawShape then draws nothing.
  if (!target) return true;
  return double(x) + reach < 0.0 || double(y) + reach < 0.0 ||
         double(x) - reach > double(target->Width()) ||
         double(y) - reach > double(target->Height());
}

void DrawSegment(gfx::Dc& dc, gfx::Point a, gfx::Point b) {
  dc.MoveTo(a);
  dc.LineTo(b);
}

void DrawLevel(int32_t x, int32_t y, const ShapeSpec& s, int level) {
  gfx::Dc& dc = *s.dc;
  const int depth = std::min<int>(s.depth, kShapeLevels - 1);
  // Fewer than two sides on the innermost level means a dot: a one-pixel stroke whose size comes
  // from the pen width set in SelectShapePen.
  if (level == depth && s.sides[level] < 2) {
    DrawSegment(dc, {x, y}, {ClampCoordinate(int64_t(x) + 1), ClampCoordinate(int64_t(y) + 1)});
    return;
  }
  // The limit keeps the loop inside `corners`.
  const int n = std::min<int>(s.sides[level], kMaxShapeSides);
  if (n <= 0) return;
  gfx::Point corners[kMaxShapeSides];
  const float step = 6.2831855f / float(n);
  // Serves as the distance from centre to corner, so 50 puts opposite corners of a square 100
  // apart.
  const float d = s.diameter[level];
  float a = 0.0f;
  for (int k = 0; k < n; ++k, a += step) {
    const float turned = a + s.angle[level];
    corners[k] = {ClampCoordinate(int64_t(x) + TruncateOffset(std::sin(turned) * d)),
                  ClampCoordinate(int64_t(y) + TruncateOffset(std::cos(turned) * d))};
  }
  if (level < depth) {
    // The number of stamps multiplies with depth: sides 3, 4 and 5 at depth 2 draw 3 * 4 = 12
    // pentagons.
    for (int k = 0; k < n; ++k) DrawLevel(corners[k].x, corners[k].y, s, level + 1);
  } else if (n == 2) {
    DrawSegment(dc, corners[0], corners[1]);
  } else {
    (void)dc.Polygon({corners, size_t(n)});
  }
}

}  // namespace

void SetupShape(gfx::Dc* dc, const uint8_t sides[kShapeLevels], uint8_t type, int32_t spacing,
                const int32_t diameters[kShapeLevels], const float rotations[kShapeLevels],
                ShapeSpec& shape) {
  // For a random unit value from 0 to 1, k1 lies between about 0.18 and 0.67, so derived levels
  // shrink, and k2 between 0.5 and 1.5. Both are drawn even when the type does not use them, so
  // each call takes five random numbers.
  const float k1 = 1.0f / (RandUnitFloat() * 4.0f + 1.5f);
  const float k2 = RandUnitFloat() + 0.5f;
  // The remainder holds two choices: type 14 gives t = 5, so style 2 and depth 1. Types above 8
  // repeat the same nine combinations but keep each level's own controls.
  const int t = type % 9;
  shape.style = uint8_t(t % 3);
  shape.depth = uint8_t(t / 3);
  shape.dc = dc;
  for (int i = 0; i < kShapeLevels; ++i) {
    shape.sides[i] = sides[i];
    shape.diameter[i] = float(diameters[i]);
    shape.angle[i] = RandUnitFloat();
    shape.rotStep[i] = rotations[i];
  }
  if (type <= 8) {
    // Runs upwards since each level builds on the one just derived: with k1 = 0.5, a diameter of
    // 90 leads to 46 and then 24.
    for (int i = 1; i < kShapeLevels; ++i) {
      shape.sides[i] = shape.sides[i - 1];
      shape.diameter[i] = k1 * shape.diameter[i - 1] + 1.0f;
      // The input of the level above, not its derived step.
      shape.rotStep[i] = k2 * rotations[i - 1];
    }
  }
  const int last = shape.depth;
  // Two corners make a line with no inside to fill. This and the next test look at the derived
  // values, so they follow the loop above.
  if (shape.sides[last] == 2) shape.style = kShapeOutline;
  // Too small to show corners, so the innermost shape becomes a dot.
  if (shape.diameter[last] < 4.0f) shape.sides[last] = 1;
  shape.spacing = spacing;
  shape.counter = 0;
}

void SelectShapePen(const ShapeSpec& shape, gfx::Colour colour) {
  gfx::Dc* dc = shape.dc;
  if (!dc) return;
  const int last = std::min<int>(shape.depth, kShapeLevels - 1);
  if (shape.sides[last] > 1) {
    switch (shape.style) {
      case kShapeFilledBlackOutline:
        dc->SetPen(gfx::Pen::Solid(0, gfx::kBlackColour));
        dc->SetBrush(gfx::Brush::Solid(colour));
        break;
      case kShapeFilled:
        dc->SetPen(gfx::Pen::Solid(0, colour));
        dc->SetBrush(gfx::Brush::Solid(colour));
        break;
      default:
        dc->SetPen(gfx::Pen::Solid(0, colour));
        dc->SetBrush(gfx::Brush::Hollow());
        break;
    }
    return;
  }
  // For a dot the diameter becomes the pen width, since DrawLevel strokes only one pixel.
  const float w = shape.diameter[last];
  // Clamped so a runaway diameter cannot ask for a pen wider than any surface.
  const int32_t width = w == w ? int32_t(std::clamp(w, 0.0f, 65536.0f)) : 0;
  dc->SetPen(gfx::Pen::Solid(width, colour));
}

void ReleaseShapePen(const ShapeSpec& shape) {
  if (!shape.dc) return;
  shape.dc->SetPen(gfx::Pen::StockBlack());
  shape.dc->SetBrush(gfx::Brush::StockBlack());
}

void DrawShape(int32_t x, int32_t y, const ShapeSpec& shape) {
  // The reach includes the current pen, so SelectShapePen should run before this.
  if (!shape.dc || StampMissesSurface(shape, x, y, StampReach(shape, 0))) return;
  DrawLevel(x, y, shape, 0);
}

void DrawShapeLine(int32_t xA, int32_t yA, int32_t xB, int32_t yB, const ShapeSpec& shape) {
  if (!shape.dc) return;
  // Nudges the start of a vertical line by a pixel, so (100, 0) to (100, 50) starts at x = 101.
  if (xA == xB) xA = ClampCoordinate(int64_t(xA) + 1);
  // A single dot level needs no stamping: one stroke with the wide pen covers the line.
  if (shape.sides[0] <= 1 && shape.depth == 0) {
    DrawSegment(*shape.dc, {xA, yA}, {xB, yB});
    return;
  }
  ShapeSpec s = shape;  // the caller's angles and counter stay untouched
  s.counter = 0;
  const int64_t len = std::max(std::llabs(int64_t(xA) - xB), std::llabs(int64_t(yA) - yB));
  // Float division: spacing 0 makes the quotient infinite and the steps 0.
  const float perStamp = float(len) / float(s.spacing);
  // Spreads about one rotation step over the whole line: length 100 and spacing 9 give 11.1, so a
  // step of 1.0 becomes 0.09 per stamp.
  for (float& step : s.rotStep) step = step / perStamp;
  const double reach = StampReach(s, 0);
  gfx::WalkLine({xB, yB}, {xA, yA}, [&](gfx::Point p) {
    if (s.counter == 0) {
      if (!StampMissesSurface(s, p.x, p.y, reach)) DrawLevel(p.x, p.y, s, 0);
      // Turned for skipped stamps too, so the visible ones keep their angles when part of the line
      // is off the surface.
      for (int i = 0; i < kShapeLevels; ++i) s.angle[i] += s.rotStep[i];
    }
    const int32_t before = s.counter++;
    // The counter runs from 0 to spacing inclusive, so stamps are spacing + 1 points apart: 9
    // means every tenth point, 0 every point.
    if (before == s.spacing) s.counter = 0;
  });
}

void TurnShape(ShapeSpec& shape) {
  for (int i = 0; i < kShapeLevels; ++i) shape.angle[i] += shape.rotStep[i];
}

// ------------------------------------------------------------------ camera

Camera CreateCamera(std::optional<gfx::Size> client) {
  Camera c;
  if (client) SetViewport(c, {0, 0, client->cx, client->cy});
  return c;
}

void SetViewport(Camera& camera, const gfx::Rect& r) {
  // Right and bottom are taken as the size, so the rectangle has to start at 0, 0, as the one from
  // CreateCamera does.
  camera.width = double(r.right);
  camera.height = double(r.bottom);
  camera.halfWidth = camera.width * 0.5;
  camera.halfHeight = camera.height * 0.5;
}

std::optional<gfx::Point> Project(Camera& camera, const Vec3& p) {
  camera.rejected = false;
  // Accepts only points at least 10 in front of the camera, which also keeps the divisor below
  // away from zero.
  if (!(p.z - 10.0 >= camera.position.z)) {
    // Also catches NaN, which no comparison passes.
    camera.rejected = true;
    return std::nullopt;
  }
  const double d = p.z - camera.position.z;
  const double sx = (p.x - camera.position.x) / d * camera.focal + camera.position.x +
                    camera.halfWidth;
  // Subtracted from the half height so that larger y goes up. With the camera at 0, focal 500 and
  // half height 240, y = 50 at distance 100 lands at 240 - 250 = -10.
  const double sy = camera.halfHeight -
                    ((p.y - camera.position.y) / d * camera.focal + camera.position.y);
  return gfx::Point{engine::TruncateToInt(sx), engine::TruncateToInt(sy)};
}

void Rotate3D(Vec3& p, double ax, double ay, double az) {
  // Turns about z, then x, then y, in radians; the order matters, as each step takes the
  // coordinates left by the one before. The temporaries keep old values until both results are
  // computed. A quarter turn in az takes (1, 0, 0) to (0, -1, 0).
  const double x1 = p.x * std::cos(az) + p.y * std::sin(az);
  const double y1 = p.y * std::cos(az) - p.x * std::sin(az);
  const double y2 = y1 * std::cos(ax) + p.z * std::sin(ax);
  const double z1 = p.z * std::cos(ax) - y1 * std::sin(ax);
  const double z2 = z1 * std::cos(ay) + x1 * std::sin(ay);
  const double x2 = x1 * std::cos(ay) - z1 * std::sin(ay);
  p = {x2, y2, z2};
}

}  // namespace morva::draw
