// The shape controls that Cyclic, Star, Wander and Whip define alike: Type,
// and the Sides, Diameter and Rotation of each of the three shape levels.
#pragma once
#include <array>
#include <cstdint>

#include "draw/shapes.h"
#include "engine/module.h"

namespace morva::draw {

struct ShapeControlSlots {
  int type;
  std::array<int, kShapeLevels> sides, diameter, rotation;
};

// What SetupShape takes, read from the controls.
struct ShapeStart {
  uint8_t type = 0;
  uint8_t sides[kShapeLevels] = {};
  int32_t diameters[kShapeLevels] = {};
  float rotations[kShapeLevels] = {};
};

// The start values as `value(slot)` reads a slot; rotations times
// `rotationScale` (radians per step).
template <typename Value>
ShapeStart ReadShapeControls(const ShapeControlSlots& slots, float rotationScale, Value&& value) {
  ShapeStart start;
  for (int i = 0; i < kShapeLevels; ++i) {
    start.sides[i] = uint8_t(value(slots.sides[size_t(i)]));
    start.diameters[i] = value(slots.diameter[size_t(i)]);
    start.rotations[i] = float(value(slots.rotation[size_t(i)])) * rotationScale;
  }
  start.type = uint8_t(value(slots.type));
  return start;
}

inline void SetupShape(gfx::Dc* dc, const ShapeStart& start, int32_t spacing, ShapeSpec& shape) {
  SetupShape(dc, start.sides, start.type, spacing, start.diameters, start.rotations, shape);
}

// Whether live diameters and rotations are truncated to whole numbers first,
// as some modules' Parts have it, or kept real.
enum class LiveShape { kTruncated, kReal };

// Each frame: the diameters and rotation steps whose sources are live take
// their new values, inside the controls' limits.
void FollowShapeControls(engine::ModuleRecord* rec, const ShapeControlSlots& slots,
                         float rotationScale, LiveShape how, ShapeSpec& shape);

}  // namespace morva::draw
