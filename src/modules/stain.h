// The Stain display's colour field, read-only: lets tests check painted
// pixels against the field's texture functions.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "draw/warp.h"

namespace morva::modules {

inline constexpr int32_t kStainMaxNodes = 4;
inline constexpr int32_t kStainFunctions = 10;  // indices 0..9
inline constexpr int32_t kStainTableStride = 5;

struct StainNode {
  int32_t x = 0;
  int32_t y = 0;
  int32_t colour = 0;
};

struct StainField {
  int32_t W1 = 0;
  int32_t H1 = 0;
  int32_t D = 1;  // the area's diagonal, at least 1
  int32_t nodeCount = 2;
  std::array<StainNode, kStainMaxNodes> nodes{};
  int32_t function = 0;
  float K1 = 0.0f;  // stripe factors of function 3
  float K2 = 0.0f;
  draw::WarpParams warp;
  bool parametric = false;
  bool turbulence = false;
  int32_t kind = 0;
  // Squared distances to the nodes per column and per row, kStainTableStride
  // entries each; coordinates outside them are computed directly.
  std::vector<int32_t> columns;
  std::vector<int32_t> rows;
};

// Fills the two distance tables for a width x height area.
void FillStainTables(StainField& f, int32_t width, int32_t height);

// Texture function `index` (outside 0..9 gives 0) at a tile point: the low
// byte of a remainder mod 236, so 236..255 only where the arithmetic wrapped
// negative.
uint8_t StainTexture(const StainField& f, int32_t index, int32_t x, int32_t y);

// Valid until the next field is chosen; null while there are no buffers.
const StainField* StainCurrentField();

}  // namespace morva::modules
