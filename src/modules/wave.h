// What the Wave display is drawing now, read-only: lets tests check each
// painted pixel against the pass's texture functions.
#pragma once
#include <cstdint>

#include "draw/wave_display_textures.h"

namespace morva::modules {

struct WavePass {
  const draw::WaveTextureState* texture = nullptr;  // null while there are no buffers
  int32_t functionA = 0;  // used where x + y is odd
  int32_t functionB = 0;  // where it is even
};

// Valid until the next pass starts.
WavePass WaveCurrentPass();

}  // namespace morva::modules
