// Sphere: shaded balls stamped in a ring about a centre point, in rotational
// symmetry, every frame. The balls are painted once into ten off-screen
// images of concentric shapes whose colour rises by one entry per pixel
// toward the middle, so the palette animation makes them glow; each stamp
// copies the middle of one image through an elliptical clip, optionally cut
// to the wedge of its copy. Stamps pile up and are never erased; after
// Duration seconds the images are painted again with the current settings.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

#include "draw/tiling.h"
#include "engine/controls.h"
#include "engine/module.h"
#include "engine/overlay.h"
#include "engine/rand.h"
#include "platform/clock.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/region.h"
#include "platform/gfx/surface.h"

namespace morva::modules {
namespace {

using engine::ModuleRecord;
using engine::StartValue;
using gfx::Point;
using gfx::Rect;

// ---------------------------------------------------------------- controls

enum Slot : int {
  // These numbers index the record's per-control arrays, such as Source, Value, Min, Max and
  // RangeHi, so each must match the first field of its row in kControls. The numbering has gaps at
  // 6, 13 and 16.
  kSize = 0,
  kClip = 1,
  kReflect = 2,
  kRandomSize = 3,
  kClipTiles = 4,
  kType = 5,
  kRadius = 7,
  kDuration = 8,
  kStrength = 9,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
  kSymmetry = 14,
  kSweep = 15,
  kXCenter = 17,
  kYCenter = 18,
};

using engine::ControlDef;

constexpr int32_t kSet = engine::kSourceSet;
constexpr int32_t kRandom = engine::kSourceRandom;

constexpr ControlDef kControls[] = {
    {kSize, 0, "Size", 15, 250, 15, 250, 100, kSet, 10, 1},
    {kClip, 1, "Clip", 0, 1, 0, 1, 1, kRandom, 10, 0},
    {kReflect, 2, "Reflect", 0, 1, 0, 1, 0, kRandom, 10, 0},
    {kRandomSize, 3, "Random Size", 0, 1, 0, 1, 0, kSet, 10, 0},
    {kClipTiles, 4, "Clip Tiles", 0, 1, 0, 1, 0, kSet, 10, 0},
    {kType, 5, "Type", 0, 3, 0, 3, 0, kRandom, 10, 0},
    {kRadius, 7, "Radius", 0, 100, 0, 100, 100, kRandom, 10, 1},
    {kDuration, 3, "Duration", 1, 1000, 1, 1000, 20, kSet, 10, 0},
    {kStrength, 9, "Strength", -10, 10, -10, 10, 1, kSet, 10, 0},
    {kXTiling, 4, "X Tiling", 1, 20, 1, 20, 1, kSet, 10, 1},
    {kYTiling, 5, "Y Tiling", 1, 20, 1, 20, 1, kSet, 10, 1},
    {kTileType, 6, "Tile Type", 0, 3, 0, 3, 0, kSet, 10, 0},
    {kSymmetry, 1, "Symmetry", 2, 128, 2, 128, 8, kSet, 10, 1},
    {kSweep, -1, "Sweep", 1, 360, 1, 360, 360, kSet, 10, 1},
    {kXCenter, -1, "X Center", 0, 100, 0, 100, 50, kSet, 10, 1},
    {kYCenter, -1, "Y Center", 0, 100, 0, 100, 50, kSet, 10, 1},
};

// ------------------------------------------------------------------- state

constexpr int kBallImages = 10;
constexpr int32_t kColourCount = 236;
// Image i starts at entry 20 * i, so the ten images begin at 0, 20 and so on up to 180.
constexpr int32_t kColourStepPerImage = 20;
constexpr int32_t kMinStamp = 10;
// Scales a draw to the unit interval; a draw of 32767 gives just under 1.
constexpr double kUnit = 3.0518509e-5;  // 1 / 32767

struct SphereState {
  bool prepared = false;  // the off-screen context exists (DoPreInitialize .. DoClose)
  // Owned here and replaced as a set by SetUp. An entry is null when its surface could not be
  // created, and frames that pick it stamp nothing.
  std::array<std::unique_ptr<gfx::Surface>, kBallImages> balls;
  int32_t size = 100;  // s: every image is (s + 2) x (s + 2)
  bool clip = true, reflect = false, randomSize = false, clipTiles = false;
  int32_t type = 0;
  int32_t radius = 100;
  uint32_t pauseMs = 20000;
  uint32_t nextRebuild = 0;
  int32_t xTiling = 1, yTiling = 1, tileType = 0;
  int32_t symmetry = 8, sweep = 360, xCenter = 50, yCenter = 50;
  // Drawn from 0 to 7 at each SetUp. It sets how fast the image choice changes with the radius; at
  // 0 every radius uses image 0.
  int32_t colourMultiplier = 0;  // k
  float halfDiagonal = 0.0f;
};

SphereState g_sphere;

// ----------------------------------------------------------------- helpers

int32_t Truncate(double v) { return engine::TruncateToInt(v); }

// Concentric shapes, null pen, one palette entry higher per step inward.
void PaintBall(gfx::Surface& target, int32_t a, int32_t b, int32_t colour, int32_t diameter,
               int32_t type) {
  // The caller passes size + 2 as the diameter but size / 2 as the centre. For size 100 that is r
  // = 51 about 50, so the outermost ellipse spans 0 to 100.
  const int32_t r = diameter / 2;
  if (r <= 0) return;
  gfx::Dc dc(&target);
  dc.SetPen(gfx::Pen::NullPen());
  for (int32_t m = 0; m < r; ++m) {
    // The modulo keeps the entry within 0 to 235. Image 9 starts at 180, so with a large ball its
    // shape m = 56 is back at entry 0.
    dc.SetBrush(gfx::Brush::Solid(gfx::PaletteIndexColour(uint32_t((colour + m) % kColourCount))));
    // Used by the two bar types only. It moves three pixels per step, starting at the left or top
    // edge.
    const int32_t q = 3 * m - r + 1;
    switch (type) {
      case 0:
        dc.Ellipse({a - r + 1 + m, b - r + 1 + m, a + r - 1 - m, b + r - 1 - m});
        break;
      case 1:
        dc.Rectangle({a - r + 1 + m, b - r + 1 + m, a + r - 1 - m, b + r - 1 - m});
        break;
      case 2:
        // Types 2 and 3 are not concentric: each bar spans four pixels and starts three after the
        // last, so it overlaps its neighbour by one. With r = 51 and a 102-pixel image, the steps
        // from m = 35 on fall wholly outside it.
        dc.Rectangle({a - 1 + q, b - r, a + 3 + q, b + r});
        break;
      default:
        dc.Rectangle({a - r, b - 1 + q, a + r, b + 3 + q});
        break;
    }
  }
}

void ReleaseBalls(SphereState& s) {
  for (auto& ball : s.balls) ball.reset();
}

// Runs at initialization and again from DrawSphereFrame each time Duration runs out. The controls
// are randomized and evaluated before any of them is read, and the image size and type must be
// known before the painting at the end.
void SetUp(ModuleRecord* rec) {
  SphereState& s = g_sphere;
  engine::RandomizeControls(rec);
  engine::EvaluateControls(rec);

  // A live Size needs images big enough for whatever its source produces.
  s.size = rec->Source[kSize] > engine::kSourceRandom
               ? engine::WithinLimits(rec, kSize, rec->RangeHi[kSize])
               : StartValue(rec, kSize);
  s.clip = rec->Value[kClip] != 0;
  s.reflect = rec->Value[kReflect] != 0;
  s.randomSize = rec->Value[kRandomSize] != 0;
  s.clipTiles = rec->Value[kClipTiles] != 0;
  s.type = StartValue(rec, kType);
  s.radius = StartValue(rec, kRadius);
  s.pauseMs = uint32_t(StartValue(rec, kDuration)) * 1000u;
  s.xTiling = StartValue(rec, kXTiling);
  s.yTiling = StartValue(rec, kYTiling);
  s.tileType = rec->Value[kTileType];
  s.symmetry = StartValue(rec, kSymmetry);
  s.sweep = StartValue(rec, kSweep);
  s.xCenter = StartValue(rec, kXCenter);
  s.yCenter = StartValue(rec, kYCenter);
  s.colourMultiplier = engine::Rand() % 8;

  // The farthest a ball can be thrown at radius 100 with a single tile. For 1920 x 1080 the halves
  // are 960 and 540, giving about 1101.
  const float hw = float(rec->Width / 2);
  const float hh = float(rec->Height / 2);
  s.halfDiagonal = std::sqrt(hw * hw + hh * hh);
  s.nextRebuild = platform::TickCount() + s.pauseMs;

  // With two copies over a full sweep each wedge would span half a turn, and its triangle would
  // collapse to a line that clips everything away.
  if (s.symmetry < 3) s.clip = false;

  // Dropping the old set first means that two full sets of images are never held at once.
  ReleaseBalls(s);
  const int32_t extent = s.size + 2;
  for (int i = 0; i < kBallImages; ++i) {
    s.balls[size_t(i)] = gfx::Surface::Create(extent, extent);
    if (s.balls[size_t(i)])
      PaintBall(*s.balls[size_t(i)], s.size / 2, s.size / 2, kColourStepPerImage * i, extent,
                s.type);
  }
}

// Gives the radius in percent for this frame. A live source is evaluated anew, a random source is
// drawn anew, and a set value stays as SetUp read it.
double RadiusValue(ModuleRecord* rec, const SphereState& s) {
  const int32_t source = rec->Source[kRadius];
  if (engine::IsSourceLive(source)) {
    // NaN fails the v == v test below and becomes 0, since clamping cannot bound it.
    const double v = engine::EvaluateControlReal(rec, kRadius);
    // Unbounded sound would throw the balls arbitrarily far.
    return std::clamp(v == v ? v : 0.0, double(rec->Min[kRadius]),
                      double(rec->Max[kRadius]) + 1.0);
  }
  if (source == engine::kSourceRandom) {
    // The limits are widened to 64 bits so their difference cannot overflow, and a reversed pair
    // gives the same span as an ordered one.
    const int64_t lo = rec->RangeLo[kRadius];
    const int64_t hi = rec->RangeHi[kRadius];
    // The span counts both ends: for 0 to 100 it is 101, so a draw of 16384 gives about 50.5.
    const double v = double(engine::Rand()) * kUnit * double((hi > lo ? hi - lo : lo - hi) + 1) +
                     double(std::min(lo, hi));
    return std::clamp(v, double(rec->Min[kRadius]), double(rec->Max[kRadius]) + 1.0);
  }
  return s.radius;
}

// Sine drives x and cosine drives y, so angle 0 points along +y and a quarter turn along +x. The
// displacement is cut toward zero before it is added, which makes opposite angles give equal and
// opposite steps.
Point Offset(Point p, double angle, double length) {
  return {Truncate(double(p.x) + double(Truncate(std::sin(angle) * length))),
          Truncate(double(p.y) + double(Truncate(std::cos(angle) * length)))};
}

// Borrows everything it points to; the wedge and tile live only for one pass of the innermost loop
// in DrawSphereFrame.
struct StampParams {
  const gfx::Surface* ball;
  int32_t size, stamp;
  const gfx::Region* wedge;  // null without Clip
  const Rect* tile;          // null without Clip Tiles
};

// Copies a square of side stamp from around the image's centre to around q. With size 100 and
// stamp 50 the source starts at 25 and the ellipse spans 25 pixels to each side of q.
void Stamp(gfx::Dc& dc, Point q, const StampParams& p) {
  const int32_t half = p.stamp / 2;
  const Rect box{q.x - half, q.y - half, q.x + half, q.y + half};
  gfx::Region clip = gfx::Region::FromEllipse(box);
  if (p.wedge) clip = gfx::Region::Combine(clip, *p.wedge, gfx::Region::Op::And);
  // The selection has to come first, because the tile and the overlay boxes are then cut out of
  // the clip it sets.
  dc.SelectClip(&clip);
  if (p.tile) dc.IntersectClipRect(*p.tile);
  engine::ExcludeVisibleBoxes(dc);
  (void)dc.CopyFrom(box.left, box.top, p.stamp, p.stamp, *p.ball, p.size / 2 - half,
                    p.size / 2 - half);
  dc.RemoveClip();
}

// ----------------------------------------------------------------- entries

// Palette-index colours resolve to the same device indices off screen as on
// it, so the off-screen context needs no palette of its own.
int32_t PreInitializeSphere(ModuleRecord*) {
  g_sphere.prepared = true;
  return 0;
}

int32_t InitializeSphere(ModuleRecord* rec) {
  g_sphere.prepared = true;
  SetUp(rec);
  return 0;
}

int32_t DrawSphereFrame(ModuleRecord* rec) {
  SphereState& s = g_sphere;
  // False after CloseSphere, when the images are gone.
  if (!s.prepared || rec->Dc == nullptr) return 0;
  gfx::Dc& dc = *rec->Dc;

  // The tiling average is an integer division, so 2 and 3 tiles give 2. It uses the tilings held
  // from before this frame's live values are read below.
  const float scale = s.halfDiagonal / float((s.xTiling + s.yTiling) / 2);
  const double radius = RadiusValue(rec, s);
  const float rho = float(radius * 0.01 * double(scale));
  // The fallback avoids 0 / 0 for an area so small that the half diagonal is zero.
  const double share = scale > 0.0f ? double(rho / scale) : radius * 0.01;
  // Radius 50 gives a share of 0.5 and so 118; with a multiplier of 3 the offset is 354, and 354 /
  // 20 = 17 selects image 7.
  const int32_t offset = Truncate(share * kColourCount) * s.colourMultiplier;
  // Adding kBallImages before the second modulo keeps the index within 0 to 9 for a negative
  // offset too.
  const int image = ((offset / kColourStepPerImage) % kBallImages + kBallImages) % kBallImages;

  s.xTiling = engine::LiveValueWithin(rec, kXTiling, s.xTiling);
  s.yTiling = engine::LiveValueWithin(rec, kYTiling, s.yTiling);
  s.symmetry = engine::LiveValueWithin(rec, kSymmetry, s.symmetry);
  // A live Symmetry may drop below 3 between rebuilds. Clip then stays off until the next SetUp,
  // even if Symmetry rises again.
  if (s.symmetry < 3) s.clip = false;
  s.sweep = engine::LiveValueWithin(rec, kSweep, s.sweep);
  s.xCenter = engine::LiveValueWithin(rec, kXCenter, s.xCenter);
  s.yCenter = engine::LiveValueWithin(rec, kYCenter, s.yCenter);

  // The angle of one copy in radians: a sweep of 360 degrees over 8 copies gives about 0.785.
  const double alpha = double(s.sweep) * 0.0027777778 * 6.283 / double(s.symmetry);
  double phi = double(engine::Rand()) * kUnit * alpha;

  int32_t stamp = s.randomSize ? engine::Rand() % s.size : 2 * s.size / (s.xTiling + s.yTiling);
  // The upper bound keeps the copied square inside the image; the lower one also covers a random
  // draw of 0.
  stamp = std::min(std::max(stamp, kMinStamp), s.size);

  const int32_t w = rec->Width, h = rec->Height;
  const int32_t tw = w / s.xTiling, th = h / s.yTiling;
  // The centre is a percentage of one tile, not of the screen: width 1920, two tiles and 50
  // percent give 480. The product is taken in 64 bits to avoid overflow.
  const int32_t cx = int32_t(int64_t(w) * s.xCenter / (int64_t(s.xTiling) * 100));
  const int32_t cy = int32_t(int64_t(h) * s.yCenter / (int64_t(s.yTiling) * 100));

  const gfx::Surface* ball = s.balls[size_t(image)].get();
  if (ball != nullptr) {
    for (int32_t j = 0; j < s.symmetry; ++j) {
      // Flipping phi makes neighbouring copies mirror each other. With alpha 0.8 and phi 0.2, copy
      // 0 stamps at 0.6 and copy 1 at 1.0, both 0.2 from their shared edge at 0.8.
      phi = alpha - phi;
      const double theta = double(j) * alpha;
      for (int32_t c = 0; c < s.xTiling; ++c) {
        for (int32_t r = 0; r < s.yTiling; ++r) {
          if (!draw::TileSelected(c, r, s.tileType)) continue;
          const Point p0{c * tw + cx, r * th + cy};
          gfx::Region wedge;
          if (s.clip) {
            // The outer edge is a straight chord, so along its middle the wedge is shorter than
            // scale: about 0.92 of it when alpha is 0.785.
            const Point tri[3] = {p0, Offset(p0, theta, scale), Offset(p0, theta + alpha, scale)};
            wedge = gfx::Region::FromPolygon(tri, gfx::FillMode::Winding);
          }
          const Rect tile{c * tw, r * th, (c + 1) * tw, (r + 1) * th};
          const StampParams params{ball, s.size, stamp, s.clip ? &wedge : nullptr,
                                   s.clipTiles ? &tile : nullptr};
          Stamp(dc, Offset(p0, theta + phi, rho), params);
          // The second ball mirrors the first about the middle of the same wedge, so the one clip
          // serves both.
          if (s.reflect) Stamp(dc, Offset(p0, theta + alpha - phi, rho), params);
        }
      }
    }
  }

  // SetUp destroys the image that ball points to, so it has to follow the stamping loop.
  if (platform::TickLater(platform::TickCount(), s.nextRebuild)) SetUp(rec);
  // Every Stamp ends by removing the whole clip, which takes the overlay exclusion with it.
  engine::ExcludeVisibleBoxes(dc);
  return 0;
}

int32_t CloseSphere(ModuleRecord*) {
  ReleaseBalls(g_sphere);
  g_sphere.prepared = false;
  return 0;
}

}  // namespace

MORVA_REGISTER_MODULE(Sphere, engine::DefineControlsEntry<kControls>, DrawSphereFrame,
                      PreInitializeSphere, InitializeSphere, CloseSphere);

}  // namespace morva::modules
