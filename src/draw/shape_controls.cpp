/*
 * Feeds live control sources into a running ShapeSpec, level by level, either as real numbers or
 * cut to whole ones first.
 */
#include "draw/shape_controls.h"

#include "engine/controls.h"

namespace morva::draw {

void FollowShapeControls(engine::ModuleRecord* rec, const ShapeControlSlots& slots,
                         float rotationScale, LiveShape how, ShapeSpec& shape) {
  for (int i = 0; i < kShapeLevels; ++i) {
    const int d = slots.diameter[size_t(i)];
    const int r = slots.rotation[size_t(i)];
    if (how == LiveShape::kReal) {
      shape.diameter[i] = float(engine::LiveRealWithin(rec, d, shape.diameter[i]));
      // Without this test a level with no live source would lose the step from SetupShape, which
      // may be derived from the level above and not from this slot.
      if (engine::IsSourceLive(rec->Source[r]))
        shape.rotStep[i] = float(engine::LiveRealWithin(rec, r, 0.0)) * rotationScale;
    } else {
      if (engine::IsSourceLive(rec->Source[d]))
        shape.diameter[i] = float(engine::LiveValueWithin(rec, d, 0));
      if (engine::IsSourceLive(rec->Source[r]))
        shape.rotStep[i] = float(engine::LiveValueWithin(rec, r, 0)) * rotationScale;
    }
  }
}

}  // namespace morva::draw
