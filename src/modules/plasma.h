// What the Plasma display is growing now, read-only, and its finishing
// effects on their own: lets tests compare the screen with the cloud.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/gfx/index_image.h"

namespace morva::modules {

struct PlasmaCloud {
  const gfx::IndexImage* image = nullptr;  // null while there is no buffer
  int32_t tileWidth = 0;
  int32_t tileHeight = 0;
  float rough = 0.0f;
  size_t pendingRects = 0;  // 0 once the cloud is complete
  bool holding = false;
};

// Valid until the next cloud starts.
PlasmaCloud PlasmaCurrentCloud();

// The finishing effect `mode` (0 picks one at random) on a complete cloud of
// a tile of tileWidth × tileHeight pixels whose rows are (tileWidth + 3)
// rounded down to a multiple of 4 bytes apart, bottom row first. Nothing
// happens when `cloud` is too small for that size.
void ApplyPlasmaEffect(std::span<uint8_t> cloud, int32_t tileWidth, int32_t tileHeight,
                       int32_t mode);

}  // namespace morva::modules
