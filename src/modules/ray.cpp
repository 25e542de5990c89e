// Ray: a strip of palette indices as long as the area's perimeter is laid
// around a closing frame of outlines, each squeezed to its own size, so each
// feature of the strip traces a ray toward the middle. Between frames the
// strip rotates along itself and a wave bends its values.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "draw/edge_strip.h"
#include "draw/tiling.h"
#include "draw/wave_display_textures.h"
#include "engine/controls.h"
#include "engine/module.h"
#include "engine/rand.h"
#include "platform/clock.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/index_image.h"

namespace morva::modules {
namespace {

using engine::ModuleRecord;
using engine::StartValue;

// ---------------------------------------------------------------- controls

enum Slot : int {
  kFrequency = 0,
  kAmplitude = 1,
  kDensity = 2,
  kFolding = 3,
  kShiftRate = 4,
  kRayType = 5,
  kDuration = 8,
  kStrength = 9,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
  kDiffuse = 14,
};

using engine::ControlDef;

constexpr ControlDef kControls[] = {
    {kFrequency, 0, "Frequency", 1, 200, 1, 200, 50, 0, 10, 1},
    {kAmplitude, 1, "Amplitude", 1, 200, 1, 200, 12, 0, 10, 1},
    {kDensity, 2, "Density", 1, 500, 1, 500, 1, 0, 10, 0},
    {kFolding, 3, "Folding", 0, 20, 0, 20, 2, 0, 10, 1},
    {kShiftRate, 4, "Shift Rate", -500, 500, -500, 500, 3, 0, 10, 1},
    {kRayType, 5, "Ray Type", 0, 3, 0, 3, 0, 0, 10, 0},
    {kDuration, 6, "Duration", 0, 1000, 0, 1000, 20, 0, 10, 0},
    {kStrength, 9, "Strength", -10, 10, -10, 10, 1, 0, 10, 0},
    {kXTiling, 10, "X Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kYTiling, 11, "Y Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kTileType, 12, "Tile Type", 0, 3, 0, 3, 0, 0, 10, 0},
    {kDiffuse, 14, "Diffuse", 0, 64, 0, 64, 0, 0, 10, 1},
};

// ------------------------------------------------------------------- state

constexpr int32_t kOutlinesPerFrame = 3;
constexpr int32_t kShrinkPerFrame = 3;
constexpr int32_t kColours = 236;
constexpr double kSineUnit = 0.00006103888;

struct RayState {
  bool ready = false;  // the buffers exist
  int32_t W = 0;
  int32_t H = 0;
  std::vector<uint8_t> strip;    // 2 (W + H) indices around the border
  gfx::IndexImage line;          // one row, or one column at a stride of 4
  std::vector<uint8_t> samples;  // strip entries when folding
  uint32_t nextStart = 0;
  gfx::Rect pass{};  // full-area rectangle, inclusive edges
  double frequency = 50.0;
  int32_t amplitude = 12;
  int32_t density = 1;
  int32_t rayType = 0;
  int32_t shiftRate = 0;
  int32_t folding2 = 0;
  int32_t xTiling = 1;
  int32_t yTiling = 1;
  int32_t tileType = 0;
  int32_t diffuse = 0;
  uint32_t pauseMs = 0;
};

RayState g_ray;

// ----------------------------------------------------------------- helpers

int32_t StripSize(const RayState& s) { return int32_t(s.strip.size()); }

// Rises and falls between 0 and 236 with the density as its slope.
void FillStrip(RayState& s) {
  double v = 0.0;
  double e = s.density * 0.05;
  for (uint8_t& entry : s.strip) {
    v += e;
    if (int32_t(v) > 236) {
      v = 235.0;
      e = -e;
    } else if (v < 0.0) {
      v = 0.0;
      e = -e;
    }
    entry = uint8_t(int32_t(v));
  }
}

void RotateStrip(RayState& s) {
  const int32_t p = StripSize(s);
  if (p == 0) return;
  // The rate may exceed a small strip's length; a whole turn changes nothing.
  const int32_t left = draw::WrapIndex(s.shiftRate, p);
  std::rotate(s.strip.begin(), s.strip.begin() + left, s.strip.end());
}

// Every frame adds A + 1 and a wave, so the colours flow along the strip.
void BendStrip(RayState& s) {
  const double f = s.frequency;
  const int32_t a = s.amplitude;
  const int32_t step = int32_t(f);
  const int32_t p = StripSize(s);
  for (int32_t i = 0; i < p; ++i) {
    const int32_t v = s.strip[size_t(i)];
    int32_t wave = 0;
    switch (s.rayType) {
      case 0:
        wave = int32_t(std::sin(i / f) * a);
        break;
      case 1:
        wave = int32_t(std::sin(v / f) * a);
        break;
      case 2:
        wave = (engine::SineTable[size_t((int64_t(i) * step) & 2047)] * a) >> 12;
        break;
      default:
        wave = int32_t(engine::SineTable[size_t(int64_t(i / f * 2048) & 2047)] * kSineUnit * a);
        break;
    }
    s.strip[size_t(i)] = uint8_t((v + a + wave + 1) % kColours);
  }
}

// The strip walked once around the outline: right along the bottom, up the
// right side, left along the top, down the left side, each side squeezed.
void PaintOutlinePlain(RayState& s, gfx::Dc& dc, const gfx::Rect& r) {
  const int32_t w = r.right - r.left + 1;
  const int32_t h = r.bottom - r.top + 1;
  const int32_t W = s.W;
  const int32_t H = s.H;
  const uint8_t* strip = s.strip.data();

  uint8_t* buf = draw::EdgeRow(s.line, W);
  for (int32_t i = 0; i < W; ++i) buf[i] = strip[i];
  draw::DiffuseRun(buf, W, 1, s.diffuse);
  (void)dc.PaintIndexImage(r.left, r.bottom, w, 1, s.line, 0, 0, W, 1);
  for (int32_t i = 0; i < W; ++i) buf[i] = strip[2 * W + H - 1 - i];
  draw::DiffuseRun(buf, W, 1, s.diffuse);
  (void)dc.PaintIndexImage(r.left, r.top, w, 1, s.line, 0, 0, W, 1);

  buf = draw::EdgeColumn(s.line, H);
  const auto column = [&](int32_t i) -> uint8_t& {
    return buf[ptrdiff_t(i) * draw::kEdgeColumnStride];
  };
  for (int32_t i = 0; i < H; ++i) column(i) = strip[2 * W + 2 * H - 1 - i];
  draw::DiffuseRun(buf, H, draw::kEdgeColumnStride, s.diffuse);
  (void)dc.PaintIndexImage(r.left, r.top, 1, h, s.line, 0, 0, 1, H);
  for (int32_t i = 0; i < H; ++i) column(i) = strip[W + i];
  draw::DiffuseRun(buf, H, draw::kEdgeColumnStride, s.diffuse);
  (void)dc.PaintIndexImage(r.right, r.top, 1, h, s.line, 0, 0, 1, H);
}

// The first entries of the strip mirrored back and forth along each edge.
void PaintOutlineFolded(RayState& s, gfx::Dc& dc, const gfx::Rect& r) {
  const int32_t w = r.right - r.left + 1;
  const int32_t hp = (r.right - r.left) / s.folding2 + 1;
  const int32_t vp = (r.bottom - r.top) / s.folding2 + 1;
  const int32_t p = StripSize(s);
  // Along the right side the strip runs on past the top edge's length.
  draw::CollectFoldSamples(s.samples, r, std::max(hp, vp), s.diffuse,
                           [&](int32_t j, int32_t x, int32_t) {
                             return s.strip[size_t((x == r.right ? j + w : j) % p)];
                           });
  draw::PaintFoldedEdges(dc, s.line, s.samples, r, hp, vp, s.W, s.H, {});
}

// ----------------------------------------------------------------- entries

int32_t PreInitializeRay(ModuleRecord* rec) {
  RayState& s = g_ray;
  s.ready = false;
  s.nextStart = platform::TickCount();
  const int32_t w = rec->Width;
  const int32_t h = rec->Height;
  if (w <= 0 || h <= 0) return 0;
  try {
    s.W = w;
    s.H = h;
    draw::AllocateEdgeStrip(s.line, s.samples, w, h);
    s.strip.assign(2 * (size_t(w) + size_t(h)), 0);
    s.ready = true;
  } catch (const std::bad_alloc&) {
    std::fputs("Could not allocate buffers\n", stderr);
  }
  return 0;
}

int32_t InitializeRay(ModuleRecord* rec) {
  RayState& s = g_ray;
  engine::RandomizeControls(rec);
  engine::EvaluateControls(rec);
  if (!s.ready) return 0;

  s.frequency = StartValue(rec, kFrequency) + engine::Rand() % 6;
  s.amplitude = StartValue(rec, kAmplitude) + engine::Rand() % 6;
  s.density = StartValue(rec, kDensity) + engine::Rand() % 6;
  s.folding2 = 2 * StartValue(rec, kFolding);
  s.shiftRate = StartValue(rec, kShiftRate);
  s.rayType = StartValue(rec, kRayType);
  s.pauseMs = uint32_t(StartValue(rec, kDuration)) * 1000u;
  s.xTiling = StartValue(rec, kXTiling);
  s.yTiling = StartValue(rec, kYTiling);
  s.tileType = StartValue(rec, kTileType);
  s.diffuse = StartValue(rec, kDiffuse);

  s.pass = {0, 0, s.W - 1, s.H - 1};
  if (rec->Dc) (void)rec->Dc->SetStretchMode(gfx::StretchMode::ColourOnColour);
  FillStrip(s);
  return 0;
}

int32_t DrawRayFrame(ModuleRecord* rec) {
  RayState& s = g_ray;
  if (!s.ready || !rec->Dc) return 0;
  const uint32_t now = platform::TickCount();
  if (!platform::TickReached(now, s.nextStart)) return engine::kYieldFrame;
  gfx::Dc& dc = *rec->Dc;

  if (engine::IsSourceLive(rec->Source[kFrequency])) {
    // The frequency is followed as a real number; its limits keep the
    // divisor of the wave away from zero.
    const double f = engine::EvaluateControlReal(rec, kFrequency);
    s.frequency = std::isnan(f)
                      ? double(rec->Min[kFrequency])
                      : std::clamp(f, double(rec->Min[kFrequency]),
                                   double(std::max(rec->Min[kFrequency], rec->Max[kFrequency])));
  }
  s.amplitude = engine::LiveValueWithin(rec, kAmplitude, s.amplitude);
  if (engine::IsSourceLive(rec->Source[kFolding]))
    s.folding2 = 2 * engine::LiveValueWithin(rec, kFolding, 0);
  s.shiftRate = engine::LiveValueWithin(rec, kShiftRate, s.shiftRate);
  s.xTiling = engine::LiveValueWithin(rec, kXTiling, s.xTiling);
  s.yTiling = engine::LiveValueWithin(rec, kYTiling, s.yTiling);
  s.diffuse = engine::LiveValueWithin(rec, kDiffuse, s.diffuse);
  const int32_t xt = std::max(s.xTiling, 1);
  const int32_t yt = std::max(s.yTiling, 1);
  const int32_t tw = s.W / xt;
  const int32_t th = s.H / yt;

  gfx::Rect r{s.pass.left / xt, s.pass.top / yt, s.pass.right / xt, s.pass.bottom / yt};
  gfx::Rect b = r;
  RotateStrip(s);
  BendStrip(s);
  if (!draw::MoveIntoFirstSelectedTile(r, xt, yt, tw, th, s.tileType)) r.left = r.right + 1;
  s.pass.left += kShrinkPerFrame * xt;
  s.pass.top += kShrinkPerFrame * yt;
  s.pass.right -= kShrinkPerFrame * xt;
  s.pass.bottom -= kShrinkPerFrame * yt;

  for (int32_t painted = 0; r.right >= r.left && r.bottom >= r.top;) {
    if (s.folding2 > 0)
      PaintOutlineFolded(s, dc, r);
    else
      PaintOutlinePlain(s, dc, r);
    if (xt + yt > 2)
      draw::ReplicateRing(dc, xt, yt, tw, th, s.tileType, r.right - r.left + 1,
                          r.bottom - r.top + 1, r.left, r.top, r.right, r.bottom, b.left, b.top,
                          b.right, b.bottom);
    r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    b = {b.left + 1, b.top + 1, b.right - 1, b.bottom - 1};
    if (++painted == kOutlinesPerFrame) return 0;
  }

  s.nextStart = now + s.pauseMs;
  (void)InitializeRay(rec);
  return 0;
}

int32_t CloseRay(ModuleRecord*) {
  RayState& s = g_ray;
  s.ready = false;
  draw::FreeEdgeStrip(s.line, s.samples);
  s.strip = {};
  return 0;
}

}  // namespace

MORVA_REGISTER_MODULE(Ray, engine::DefineControlsEntry<kControls>, DrawRayFrame, PreInitializeRay,
                      InitializeRay, CloseRay);

}  // namespace morva::modules
