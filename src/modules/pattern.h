// What the Pattern display is drawing now, read-only: lets tests check each
// painted pixel against the picture's texture function.
#pragma once
#include <cstdint>

#include "draw/textures.h"

namespace morva::modules {

// The current picture's texture description; null while the module has no
// buffers. Its arrays stay valid until the next picture starts.
const draw::TextureState* PatternPicture();
// The texture function of the current picture, 0..20.
int32_t PatternPictureType();

}  // namespace morva::modules
