/*
 * Bends pixel coordinates in place before a raster formula uses them. ChooseTurbulence settles a
 * kind and a scale, and TurbulenceWarp turns centre distance or profile entries into a factor that
 * multiplies both coordinates. ParametricWarp instead replaces them by a direction and a radius.
 * Doubles become integers through TruncSaturate, so far-off points keep a defined result.
 */
#include "draw/warp.h"

#include "engine/rand.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/controls.h"

namespace morva::draw {

namespace {

int32_t Profile(const int32_t* p, int32_t i, int32_t max) {
  if (!p || max < 0) return 0;
  return p[std::clamp(i, 0, max)];
}

// The sine-table index of a quotient scaled to the table's period.
int32_t SineIndex(double v, double scale) { return TruncSaturate(v / scale * 2048.0); }

// std::abs is defined here because TruncSaturate stops at -(2^31 - 1). The sign of the factor is
// lost, so the result is never negative.
int32_t ScaleAbs(double w, int32_t v) { return std::abs(TruncSaturate(w * double(v))); }

// In floating point: squares of far-off coordinates overflow 64 bits.
double Distance2(int32_t x, int32_t y, int32_t cx, int32_t cy) {
  const double dx = double(x) - double(cx);
  const double dy = double(y) - double(cy);
  return dx * dx + dy * dy;
}

double CentreDistance2(const WarpParams& p, int32_t x, int32_t y) {
  return Distance2(x, y, p.maxX / 2, p.maxY / 2);
}

}  // namespace

double SineFactor(int32_t v) {
  return double(engine::SineTable[size_t(v & (engine::kSineTableSize - 1))]) * (1.0 / 32766.0);
}

void ParametricWarp(const WarpParams& p, int32_t& x, int32_t& y) {
  const double dx = double(x) - double(p.cx);
  const double dy = double(y) - double(p.cy);
  const double r = std::sqrt(Distance2(x, y, p.cx, p.cy));
  // The lower bound avoids 0/0 at the centre, where g then becomes 0. Elsewhere, A = 1, B = 0, an
  // offset of (30, 40) and maxX = 639 give r = 50, g = 0.6 and x = 122.
  const double dist = std::max(r, 0.0001);
  const double g = std::fabs(double(p.B) * (dy / dist) + double(p.A) * (dx / dist));
  x = WrapIndex(TruncSaturate(g * 0.3184713 * double(p.maxX)), p.maxX);
  y = WrapIndex(TruncSaturate(r), p.maxY);
}

void TurbulenceWarp(const WarpParams& p, int32_t& x, int32_t& y, int32_t kind) {
  const double scale = double(p.scale);
  const auto profileSum = [&p](int32_t px, int32_t py) {
    return double(Profile(p.rows, py, p.maxY)) + double(Profile(p.cols, px, p.maxX));
  };
  switch (kind) {
    case 0: {
      const double w = SineFactor(SineIndex(CentreDistance2(p, x, y), scale));
      y = ScaleAbs(w, y);
      x = ScaleAbs(w, x);
      return;
    }
    case 1:
    case 4: {
      const double w1 = SineFactor(SineIndex(profileSum(x, y), scale));
      y = ScaleAbs(w1, y);
      x = ScaleAbs(w1, x);
      if (kind == 1) return;
      // The second pass reads the profiles at the already scaled point, so kind 4 is kind 1
      // applied twice.
      const double w2 = SineFactor(SineIndex(profileSum(x, y), scale));
      y = ScaleAbs(w2, y);
      x = ScaleAbs(w2, x);
      return;
    }
    case 2: {
      const double w = SineFactor(SineIndex(double(Profile(p.rows, y, p.maxY)), scale)) +
                       SineFactor(SineIndex(double(Profile(p.cols, x, p.maxX)), scale));
      y = ScaleAbs(w, y);
      x = ScaleAbs(w, x);
      return;
    }
    case 3: {
      // Unlike a sine factor this quotient is not bounded, so both results are wrapped into the
      // surface.
      const double f = CentreDistance2(p, x, y) / scale;
      y = WrapIndex(ScaleAbs(f, y), p.maxY);
      x = WrapIndex(ScaleAbs(f, x), p.maxX);
      return;
    }
    default:
      return;
  }
}

TurbulenceChoice ChooseTurbulence(double t, int32_t kind, double (*unit)()) {
  TurbulenceChoice c;
  c.on = t > 0.009;
  if (t > 0.99) {
    c.on = engine::Rand() % 3 == 0;
    t = unit();
  }
  if (kind < 0 || kind >= kTurbulenceKinds) kind = engine::Rand() % kTurbulenceKinds;
  c.kind = kind;
  static constexpr double kScale[kTurbulenceKinds] = {1100000.125, 30000, 50000, 1100000, 30000};
  // Strength 0.5 with kind 1 gives 15000. A larger t gives a smaller divisor and so a denser
  // ripple.
  c.scale = float((1.0 - t) * kScale[kind]);
  return c;
}

}  // namespace morva::draw
