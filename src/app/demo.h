// A stand-in for the display engine: random shapes in palette-index colours
// over a cycling palette, drawn one frame at a time.
#pragma once
#include <cstdint>
#include <random>
#include <vector>

#include "platform/gfx/dc.h"
#include "platform/gfx/palette.h"

namespace morva::app {

class Demo {
 public:
  explicit Demo(uint32_t seed) : rng_(seed) {}

  // One frame: a few shapes added to what is already there.
  void DrawFrame(gfx::Dc& dc);

  // The 236 animated colours at step `phase` of the cycle.
  static std::vector<gfx::Rgb> PaletteAt(uint32_t phase);

 private:
  int32_t Coord(int32_t extent);
  gfx::Colour RandomEntry();

  std::mt19937 rng_;
  uint64_t frame_ = 0;
};

}  // namespace morva::app
