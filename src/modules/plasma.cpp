// Plasma: a midpoint-displacement cloud of palette entries grown in a
// tile-sized off-screen image, a few hundred subdivisions per frame. While it
// grows, its filled top-left corner is stretched over the tile, so the
// picture seems to zoom out; once complete it gets a mirror or smoothing
// effect, is shown whole and tiled, and stays for Duration seconds before the
// next cloud starts. The palette animation makes it flow.
#include "modules/plasma.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

#include "draw/tiling.h"
#include "engine/controls.h"
#include "engine/module.h"
#include "engine/rand.h"
#include "image/index_convert.h"
#include "platform/clock.h"
#include "platform/gfx/dc.h"

namespace morva::modules {
namespace {

using engine::ModuleRecord;

// ---------------------------------------------------------------- controls

enum Slot : int {
  kRoughness = 0,
  kUpdateInterval = 1,
  kEffect = 2,
  kDuration = 8,
  kStrength = 9,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
};

using engine::ControlDef;

constexpr int32_t kSet = engine::kSourceSet;
constexpr int32_t kRandom = engine::kSourceRandom;

constexpr ControlDef kControls[] = {
    {kRoughness, 0, "Roughness", 1, 100, 1, 100, 10, kSet, 10, 0},
    {kUpdateInterval, 1, "Update Interval", 1, 30, 1, 30, 5, kSet, 10, 0},
    {kEffect, 2, "Effect", 0, 20, 0, 20, 0, kRandom, 10, 0},
    {kDuration, 3, "Duration", 1, 1000, 1, 1000, 30, kSet, 10, 0},
    {kStrength, 9, "Strength", -10, 10, -10, 10, 1, kSet, 10, 0},
    {kXTiling, 10, "X Tiling", 1, 16, 1, 16, 1, kSet, 10, 0},
    {kYTiling, 11, "Y Tiling", 1, 16, 1, 16, 1, kSet, 10, 0},
    {kTileType, 12, "Tile Type", 0, 3, 0, 3, 0, kSet, 10, 0},
};

// ------------------------------------------------------------------- state

constexpr int32_t kColours = 236;
constexpr int32_t kRectsPerFrame = 512;
constexpr int32_t kFirstPaintDiagonal = 128;
constexpr uint32_t kFirstPaintDelayMs = 500;
constexpr int32_t kRandomRoughness = 100;

struct Rect4 {
  int32_t x1, y1, x2, y2;
};

struct PlasmaState {
  // Pixel value 0 means "not computed yet"; memory row 0 is the tile's
  // bottom row, as in a bottom-up bitmap.
  std::optional<gfx::IndexImage> cloud;
  std::vector<Rect4> stack;
  int32_t tw = 0, th = 0;      // tile size
  int32_t stride = 0;          // row distance of the cloud
  int32_t maxX = 0, maxY = 0;  // largest indices
  float rough = 0.0f;
  uint32_t updateMs = 0;
  int32_t effect = 0;
  uint32_t holdMs = 0;
  int32_t xTiling = 1, yTiling = 1, tileType = 0;
  uint32_t nextPaint = 0;
  bool holding = false;
  uint32_t holdUntil = 0;
};

PlasmaState g_plasma;

// ----------------------------------------------------------------- helpers

uint8_t& Pixel(PlasmaState& s, int32_t x, int32_t y) {
  return s.cloud->bits[size_t(y) * size_t(s.stride) + size_t(x)];
}

void SetMidpoint(PlasmaState& s, int32_t ax, int32_t ay, int32_t mx, int32_t my, int32_t bx,
                 int32_t by) {
  uint8_t& m = Pixel(s, mx, my);
  if (m != 0) return;
  const double u01 = engine::Rand() * (1.0 / 32767.0);
  const int32_t distance = std::abs(ax - bx) + std::abs(ay - by);
  const int32_t mean = (Pixel(s, ax, ay) + Pixel(s, bx, by)) >> 1;
  const int32_t v = engine::TruncateToInt((u01 - 0.5) * s.rough * distance + mean);
  m = uint8_t(v < 0 ? 5 : v >= kColours ? 231 : v);
}

void Subdivide(PlasmaState& s) {
  const Rect4 r = s.stack.back();
  s.stack.pop_back();
  if (r.x2 - r.x1 <= 1 && r.y2 - r.y1 <= 1) return;
  const int32_t mx = (r.x1 + r.x2) >> 1;
  const int32_t my = (r.y1 + r.y2) >> 1;
  SetMidpoint(s, r.x1, r.y1, mx, r.y1, r.x2, r.y1);
  SetMidpoint(s, r.x2, r.y1, r.x2, my, r.x2, r.y2);
  SetMidpoint(s, r.x1, r.y2, mx, r.y2, r.x2, r.y2);
  SetMidpoint(s, r.x1, r.y1, r.x1, my, r.x1, r.y2);
  Pixel(s, mx, my) = uint8_t((Pixel(s, r.x2, r.y1) + Pixel(s, r.x1, r.y1) + Pixel(s, r.x2, r.y2) +
                              Pixel(s, r.x1, r.y2)) >>
                             2);
  // The last pushed (low x, high y: top-left on the screen) is refined first.
  s.stack.push_back({mx, r.y1, r.x2, my});
  s.stack.push_back({r.x1, r.y1, mx, my});
  s.stack.push_back({mx, my, r.x2, r.y2});
  s.stack.push_back({r.x1, my, mx, r.y2});
}

// Filled pixels on the diagonal from the top-left corner of the tile, which
// is how far the depth-first growth has got. At the right side the walk
// goes on from the left one row lower, so that a tile narrower than the
// first-paint mark still shows its growth.
int32_t DiagonalProgress(PlasmaState& s) {
  const int32_t width = s.maxX + 1;
  int32_t a = 0;
  while (a < s.maxY && Pixel(s, a % width, s.maxY - a) != 0) ++a;
  return a;
}

// The effect filters address the cloud with rows of their own width.
struct FilterView {
  uint8_t* p;
  int32_t stride, maxX, maxY;
  uint8_t& At(int32_t i, int32_t j) const { return p[size_t(i) * size_t(stride) + size_t(j)]; }
};

enum class Mirror { Point, Horizontal, Vertical };

// The mirror partner's (row, column); rows count from the bottom.
inline void Partner(const FilterView& f, Mirror m, int32_t i, int32_t j, int32_t& pi, int32_t& pj) {
  pi = m == Mirror::Horizontal ? i : f.maxY - i;
  pj = m == Mirror::Vertical ? j : f.maxX - j;
}

void CheckerSwap(const FilterView& f, Mirror m) {
  const bool columnSwap = m == Mirror::Vertical;
  const int32_t rows = columnSwap ? f.maxY / 2 : f.maxY;
  const int32_t lastColumn = columnSwap ? f.maxX - 2 : f.maxX / 2;
  bool flag = false;
  for (int32_t i = 0; i < rows; ++i) {
    flag = !flag;
    for (int32_t j = 0; j <= lastColumn; ++j) {
      if (!flag) {
        int32_t pi = 0, pj = 0;
        Partner(f, m, i, j, pi, pj);
        std::swap(f.At(i, j), f.At(pi, pj));
      }
      flag = !flag;
    }
  }
}

void BrightFromMirror(const FilterView& f, const std::vector<uint8_t>& copy, Mirror m) {
  for (int32_t i = 0; i < f.maxY; ++i) {
    for (int32_t j = 0; j < f.maxX; ++j) {
      if (f.At(i, j) < 128) continue;
      int32_t pi = 0, pj = 0;
      Partner(f, m, i, j, pi, pj);
      f.At(i, j) = copy[size_t(pi) * size_t(f.stride) + size_t(pj)];
    }
  }
}

void FreeCloud(PlasmaState& s) {
  s.cloud.reset();
  s.stack.clear();
}

// ----------------------------------------------------------------- entries

int32_t InitializePlasma(ModuleRecord* rec) {
  PlasmaState& s = g_plasma;
  engine::RandomizeControls(rec);
  engine::EvaluateControls(rec);

  // Sound at fixed scales is unbounded: the tile counts divide and the
  // times are multiplied by 1000.
  const auto value = [rec](int slot) { return engine::WithinLimits(rec, slot, rec->Value[slot]); };
  const int32_t r = value(kRoughness);
  const int32_t roughness = r == kRandomRoughness ? engine::Rand() % 60 + 20 : r;
  s.rough = float(roughness) * 0.05f;
  s.updateMs = uint32_t(std::max(value(kUpdateInterval), 0)) * 1000u;
  s.effect = value(kEffect);
  s.holdMs = uint32_t(std::max(value(kDuration), 0)) * 1000u;
  s.xTiling = std::max(value(kXTiling), 1);
  s.yTiling = std::max(value(kYTiling), 1);
  s.tileType = value(kTileType);

  FreeCloud(s);
  s.holding = false;
  s.tw = rec->Width / s.xTiling;
  s.th = rec->Height / s.yTiling;
  s.stride = (s.tw + 3) & ~3;
  s.maxX = s.tw - 1;
  s.maxY = s.th - 1;
  if (s.tw <= 0 || s.th <= 0) {
    std::fputs("Could not allocate buffers\n", stderr);
    return 0;
  }
  try {
    gfx::IndexImage image;
    image.width = s.tw;
    image.height = s.th;
    image.table = gfx::IndexImage::Table::PaletteIndices;
    image.colours_used = kColours;
    image.bits.assign(size_t(s.stride) * size_t(s.th), 0);
    s.cloud = std::move(image);
    s.stack.reserve(64);
  } catch (const std::bad_alloc&) {
    FreeCloud(s);
    std::fputs("Could not allocate buffers\n", stderr);
    return 0;
  }

  if (rec->Dc) (void)rec->Dc->SetStretchMode(gfx::StretchMode::ColourOnColour);
  s.stack.push_back({0, 0, s.maxX, s.maxY});
  Pixel(s, 0, 0) = uint8_t(engine::Rand() % kColours);
  Pixel(s, 0, s.maxY) = uint8_t(engine::Rand() % kColours);
  Pixel(s, s.maxX, 0) = uint8_t(engine::Rand() % kColours);
  Pixel(s, s.maxX, s.maxY) = uint8_t(engine::Rand() % kColours);
  s.nextPaint = platform::TickCount() + kFirstPaintDelayMs;
  return 0;
}

int32_t DrawPlasmaFrame(ModuleRecord* rec) {
  PlasmaState& s = g_plasma;
  if (s.holding) {
    if (!platform::TickLater(platform::TickCount(), s.holdUntil)) return 0;
    s.holding = false;
  }
  if (!s.cloud || !rec->Dc) return 0;

  for (int32_t n = 0; n < kRectsPerFrame && !s.stack.empty(); ++n) Subdivide(s);

  const int32_t a = DiagonalProgress(s);
  const bool complete = s.stack.empty();
  if (a < kFirstPaintDiagonal && !complete) return 0;
  const uint32_t now = platform::TickCount();
  if (!platform::TickLater(now, s.nextPaint)) return 0;

  gfx::IndexImage& image = *s.cloud;
  int32_t sw = s.tw, sh = s.th;
  if (complete) {
    ApplyPlasmaEffect(image.bits, s.tw, s.th, s.effect);
  } else {
    sw = std::min(s.tw, a);
    sh = std::min(s.th, a);
  }
  gfx::Dc& dc = *rec->Dc;
  // Tile type 1 shows the cloud mirrored in tile (1, 0).
  const int32_t dx = s.tileType == 1 ? 2 * s.tw : 0;
  const int32_t dw = s.tileType == 1 ? -s.tw : s.tw;
  (void)dc.PaintIndexImage(dx, 0, dw, s.th, image, 0, s.th - sh, sw, sh);
  if (s.xTiling + s.yTiling > 2)
    draw::ReplicateTile(dc, s.xTiling, s.yTiling, s.tw, s.th, s.tileType);

  if (complete) {
    FreeCloud(s);
    (void)InitializePlasma(rec);
    s.holding = true;
    s.holdUntil = platform::TickCount() + s.holdMs;
  } else {
    s.nextPaint = now + s.updateMs;
  }
  return 0;
}

int32_t ClosePlasma(ModuleRecord*) {
  PlasmaState& s = g_plasma;
  FreeCloud(s);
  s.stack.shrink_to_fit();
  s.nextPaint = 0;
  s.holding = false;
  return 0;
}

}  // namespace

PlasmaCloud PlasmaCurrentCloud() {
  const PlasmaState& s = g_plasma;
  PlasmaCloud c;
  c.image = s.cloud ? &*s.cloud : nullptr;
  c.tileWidth = s.tw;
  c.tileHeight = s.th;
  c.rough = s.rough;
  c.pendingRects = s.stack.size();
  c.holding = s.holding;
  return c;
}

void ApplyPlasmaEffect(std::span<uint8_t> cloud, int32_t tileWidth, int32_t tileHeight,
                       int32_t mode) {
  if (tileWidth <= 0 || tileHeight <= 0) return;
  const size_t stride = (size_t(tileWidth) + 3) & ~size_t(3);
  if (cloud.size() / stride < size_t(tileHeight)) return;
  // The filters see a picture one pixel narrower and lower than the tile.
  const int32_t maxX = tileWidth - 1;
  const int32_t maxY = tileHeight - 1;
  const FilterView f{cloud.data(), (maxX + 3) & ~3, maxX, maxY};

  int32_t m = mode == 0 ? engine::Rand() % 20 : mode;
  if (m > 10) {
    image::SmoothIndexImage(cloud, maxX, maxY);
    m -= 10;
  }
  std::vector<uint8_t> copy;
  if (m >= 4 && m <= 9) copy.assign(cloud.begin(), cloud.end());
  switch (m) {
    case 1: CheckerSwap(f, Mirror::Point); break;
    case 2: CheckerSwap(f, Mirror::Horizontal); break;
    case 3: CheckerSwap(f, Mirror::Vertical); break;
    case 4: BrightFromMirror(f, copy, Mirror::Point); break;
    case 5: BrightFromMirror(f, copy, Mirror::Horizontal); break;
    case 6: BrightFromMirror(f, copy, Mirror::Vertical); break;
    case 7:
      BrightFromMirror(f, copy, Mirror::Point);
      CheckerSwap(f, Mirror::Point);
      break;
    case 8:
      BrightFromMirror(f, copy, Mirror::Horizontal);
      CheckerSwap(f, Mirror::Point);
      break;
    case 9:
      BrightFromMirror(f, copy, Mirror::Vertical);
      CheckerSwap(f, Mirror::Point);
      break;
    case 10: image::SmoothIndexImage(cloud, maxX, maxY); break;
    default: break;
  }
}

MORVA_REGISTER_MODULE(Plasma, engine::DefineControlsEntry<kControls>, DrawPlasmaFrame,
                      engine::EmptyEntry, InitializePlasma, ClosePlasma);

}  // namespace morva::modules
