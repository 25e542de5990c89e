#include "app/demo.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace morva::app {

namespace {

// A smooth rainbow: three phase-shifted sines, so every step of the cycle
// moves each entry a little.
gfx::Rgb Rainbow(double t) {
  constexpr double kTau = 6.283185307179586;
  auto channel = [&](double shift) {
    return uint8_t(127.5 + 127.5 * std::sin(kTau * (t + shift)));
  };
  return {channel(0.0), channel(1.0 / 3.0), channel(2.0 / 3.0)};
}

}  // namespace

std::vector<gfx::Rgb> Demo::PaletteAt(uint32_t phase) {
  std::vector<gfx::Rgb> colours(gfx::kAnimatedCount);
  for (int n = 0; n < gfx::kAnimatedCount; ++n)
    colours[size_t(n)] =
        Rainbow(double((uint32_t(n) + phase) % gfx::kAnimatedCount) / gfx::kAnimatedCount);
  return colours;
}

int32_t Demo::Coord(int32_t extent) {
  // A little beyond the edges, so shapes are also clipped.
  std::uniform_int_distribution<int32_t> d(-extent / 8, extent + extent / 8);
  return d(rng_);
}

gfx::Colour Demo::RandomEntry() {
  std::uniform_int_distribution<uint32_t> d(0, gfx::kAnimatedCount - 1);
  return gfx::PaletteIndexColour(d(rng_));
}

void Demo::DrawFrame(gfx::Dc& dc) {
  gfx::Surface* s = dc.Target();
  if (!s) return;
  const int32_t w = s->Width(), h = s->Height();
  gfx::Dc::StateGuard guard(dc);
  if (frame_ == 0) dc.PatternBlt(0, 0, w, h, gfx::PatternOp::Blackness);

  switch (frame_ % 3) {
    case 0: {
      // Points around a centre, so polygons stay shapes rather than slivers.
      const int32_t cx = Coord(w), cy = Coord(h);
      const int32_t r = 8 + int32_t(rng_() % uint32_t(std::max(16, std::min(w, h) / 4)));
      std::uniform_int_distribution<int32_t> off(-r, r);
      std::array<gfx::Point, 5> pts;
      for (auto& p : pts) p = {cx + off(rng_), cy + off(rng_)};
      dc.SetPen(gfx::Pen::Solid(1, RandomEntry()));
      dc.SetBrush(gfx::Brush::Solid(RandomEntry()));
      dc.SetFillMode(frame_ % 2 ? gfx::FillMode::Winding : gfx::FillMode::Alternate);
      (void)dc.Polygon(pts);
      break;
    }
    case 1: {
      const int32_t x = Coord(w), y = Coord(h);
      const int32_t r = 4 + int32_t(rng_() % uint32_t(std::max(8, std::min(w, h) / 6)));
      dc.SetPen(gfx::Pen::NullPen());
      dc.SetBrush(gfx::Brush::Solid(RandomEntry()));
      dc.Ellipse({x - r, y - r, x + r, y + r});
      break;
    }
    default: {
      dc.SetPen(gfx::Pen::Solid(int32_t(1 + rng_() % 4), RandomEntry()));
      dc.MoveTo({Coord(w), Coord(h)});
      dc.LineTo({Coord(w), Coord(h)});
      break;
    }
  }

  // A framed label, redrawn every frame so it stays on top.
  const gfx::Size text = dc.TextExtent("Morva");
  const gfx::Rect panel{8, 8, 8 + text.cx + 16, 8 + text.cy + 10};
  dc.DrawEdge(panel, gfx::Edge::Raised, true);
  dc.SetTextColour(gfx::PaletteIndexColour(uint32_t(frame_ % gfx::kAnimatedCount)));
  dc.DrawTextCentred(panel, "Morva", false);
  ++frame_;
}

}  // namespace morva::app
