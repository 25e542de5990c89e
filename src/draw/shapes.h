// Shape stamps and a simple perspective camera shared by the modules.
//
// A shape is a polygon of up to three levels: the corners of one level carry
// the centres of the next. Modules stamp it at a point or at even spacing
// along a line, the levels turning as they go. The camera projects 3-D points
// onto the surface; it always looks along +z, so modules turn their geometry
// with Rotate3D first.
#pragma once
#include <cstdint>
#include <optional>

#include "platform/gfx/dc.h"
#include "platform/gfx/types.h"

namespace morva::draw {

inline constexpr int kShapeLevels = 3;
inline constexpr int kMaxShapeSides = 10;

enum ShapeStyle : uint8_t {
  kShapeFilledBlackOutline = 0,
  kShapeFilled = 1,  // outline in the fill colour
  kShapeOutline = 2,
};

struct ShapeSpec {
  float diameter[kShapeLevels];  // centre to corner, in pixels (a radius)
  float angle[kShapeLevels];     // current turn, radians
  float rotStep[kShapeLevels];   // radians added per stamp step
  uint8_t sides[kShapeLevels];
  int32_t spacing;  // pixels left out between stamps along a line
  int32_t counter;  // position within the current gap
  gfx::Dc* dc;
  uint8_t style;  // ShapeStyle
  uint8_t depth;  // index of the last level, 0..2
};

// Fills `shape` for a run; draws five random numbers (two ratios, then one
// start turn per level). Types 0..8 derive the inner levels from the first;
// 9..17 take every level from the inputs.
void SetupShape(gfx::Dc* dc, const uint8_t sides[kShapeLevels], uint8_t type, int32_t spacing,
                const int32_t diameters[kShapeLevels], const float rotations[kShapeLevels],
                ShapeSpec& shape);

// Selects the pen and brush that draw the shape in `colour`. A dot shape
// only gets a round pen as wide as its last level.
void SelectShapePen(const ShapeSpec& shape, gfx::Colour colour);
// Puts the stock black pen and brush back.
void ReleaseShapePen(const ShapeSpec& shape);

// Stamps the whole shape centred at (x, y) with the selected pen and brush.
void DrawShape(int32_t x, int32_t y, const ShapeSpec& shape);

// Stamps from (xB, yB) towards (xA, yA), one stamp every spacing + 1 pixels,
// the levels turning by rotStep spread over the line; the simplest shape
// draws a plain line instead. `shape` is left as it was.
void DrawShapeLine(int32_t xA, int32_t yA, int32_t xB, int32_t yB, const ShapeSpec& shape);

// Adds each level's rotStep to its angle: what modules do once per frame.
void TurnShape(ShapeSpec& shape);

// ------------------------------------------------------------------ camera

struct Vec3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

struct Camera {
  double width = 320.0;
  double height = 200.0;
  double halfWidth = 160.0;
  double halfHeight = 100.0;
  double focal = 200.0;
  Vec3 position{0.0, 0.0, -125.0};
  bool rejected = false;  // set by the last Project when the point was too near
};

// A camera sized to a client area, or to 320 x 200 without one.
Camera CreateCamera(std::optional<gfx::Size> client = std::nullopt);

// Width and height from the rectangle's right and bottom.
void SetViewport(Camera& camera, const gfx::Rect& r);

// Screen position of `p`, or nothing (and camera.rejected set) when the point
// lies behind or within 10 units of the camera. Up in space is up on screen.
std::optional<gfx::Point> Project(Camera& camera, const Vec3& p);

// Turns `p` in place about z by az, then x by ax, then y by ay.
void Rotate3D(Vec3& p, double ax, double ay, double az);

}  // namespace morva::draw
