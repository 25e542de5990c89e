// Wave: a procedural texture (a sum of cosines or lattice noise) painted as
// a closing frame, two one-pixel outlines a frame from the border inward.
// Two texture functions share the picture in a checkerboard. A finished
// picture is held, then the next one grows over it from the edges.
#include "modules/wave.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "draw/edge_strip.h"
#include "draw/tiling.h"
#include "draw/warp.h"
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
using engine::LiveValueWithin;
using engine::StartValue;
using engine::WithinLimits;

// ---------------------------------------------------------------- controls

enum Slot : int {
  // These values index the record's per-control arrays, as in rec->Source[kSymmetry], so they keep
  // their numbers: 13 is skipped.
  kTypeI = 0,
  kTypeII = 1,
  kTextureType = 2,
  kXDensity = 3,
  kYDensity = 4,
  kTurbulence = 5,
  kTurbulenceType = 6,
  kParametric = 7,
  kDuration = 8,
  kStrength = 9,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
  kSymmetry = 14,
  kDiffuse = 15,
  kBanding = 16,
};

using engine::ControlDef;

constexpr ControlDef kControls[] = {
    {kTypeI, 0, "Type I", 0, 14, 0, 14, 14, 0, 10, 0},
    {kTypeII, 1, "Type II", 0, 14, 0, 14, 14, 0, 10, 0},
    {kTextureType, 2, "Texture Type", 0, 1, 0, 1, 0, 0, 10, 0},
    {kXDensity, 3, "X Density", 0, 100, 0, 100, 50, 0, 10, 0},
    {kYDensity, 4, "Y Density", 0, 100, 0, 100, 50, 0, 10, 0},
    {kTurbulence, 5, "Turbulence", 0, 100, 0, 100, 0, 0, 10, 0},
    {kTurbulenceType, 6, "Turbulence Type", 0, 5, 0, 5, 1, 0, 10, 0},
    {kParametric, 8, "Parametric", 0, 1, 0, 1, 0, 0, 10, 0},
    {kDuration, 7, "Duration", 0, 1000, 0, 1000, 30, 0, 10, 0},
    {kStrength, 9, "Strength", -10, 10, -10, 10, 1, 0, 10, 0},
    {kXTiling, 10, "X Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kYTiling, 11, "Y Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kTileType, 12, "Tile Type", 0, 3, 0, 3, 0, 0, 10, 0},
    {kSymmetry, 14, "Symmetry", 0, 20, 0, 20, 1, 0, 10, 1},
    {kDiffuse, 15, "Diffuse", 0, 64, 0, 64, 0, 0, 10, 1},
    {kBanding, 16, "Banding", 0, 1000, 0, 1000, 1000, 0, 10, 0},
};

// ------------------------------------------------------------------- state

constexpr int32_t kOutlinesPerFrame = 2;
// Must equal kOutlinesPerFrame: the pass moves inward by as many pixels as were just painted, or
// rings would be left out or painted twice.
constexpr int32_t kShrinkPerFrame = 2;
// About 1/32767, so a Rand() of 32767 gives 1 and 16384 gives about 0.5.
constexpr double kRandUnit = 3.0518509e-5;

struct WaveState {
  bool ready = false;  // the buffers exist
  int32_t W1 = 0;
  int32_t H1 = 0;
  // The warps read the sine table as both profiles; repeated here so a
  // surface wider than the table still reads inside it.
  std::vector<int32_t> sineProfile;
  gfx::IndexImage line;          // one row or column of the outline
  std::vector<uint8_t> samples;  // edge samples with symmetry
  uint32_t nextStart = 0;
  // Kept in whole-area pixels even when tiled; DrawWaveFrame divides it by the tile counts to get
  // the ring inside one tile.
  gfx::Rect pass{};  // full-area rectangle, inclusive edges
  draw::WaveTextureState texture;
  int32_t functionA = 0;
  int32_t functionB = 0;
  uint32_t pauseMs = 0;
  int32_t xTiling = 1;
  int32_t yTiling = 1;
  int32_t tileType = 0;
  // Twice the Symmetry control, because each copy is a forward and a backward run. Zero selects
  // the plain outline.
  int32_t symmetry2 = 2;
  int32_t diffuse = 0;
};

WaveState g_wave;

// ----------------------------------------------------------------- helpers

int32_t RandMod(int32_t m) { return draw::WrapIndex(engine::Rand(), m); }
double Unit() { return double(engine::Rand()) * kRandUnit; }

uint8_t Sample(WaveState& s, int32_t x, int32_t y) {
  // Neighbouring pixels alternate: (3, 4) sums to 7, which is odd and takes functionA, while (4,
  // 4) takes functionB.
  const int32_t f = ((x + y) & 1) ? s.functionA : s.functionB;
  return draw::WaveTexture[size_t(f)](s.texture, x, y);
}

void PaintOutlinePlain(WaveState& s, gfx::Dc& dc, const gfx::Rect& r, int32_t areaW,
                       int32_t areaH) {
  draw::PaintRingPlain(dc, s.line, r, areaW, areaH, s.diffuse,
                       [&s](int32_t x, int32_t y) { return Sample(s, x, y); });
}

// Every edge repeats one short sample sequence back and forth, so each
// shows Symmetry mirrored copies.
void PaintOutlineSymmetric(WaveState& s, gfx::Dc& dc, const gfx::Rect& r, int32_t areaW,
                           int32_t areaH) {
  // Adding 1 after the division makes the pieces cover the edge: for 0 to 639 and symmetry2 4, 639
  // / 4 + 1 = 160, and four times 160 is the full 640 pixels.
  const int32_t hp = (r.right - r.left) / s.symmetry2 + 1;
  const int32_t vp = (r.bottom - r.top) / s.symmetry2 + 1;
  // Horizontal and vertical edges read the same samples, so the longer piece decides how many are
  // taken.
  draw::CollectFoldSamples(s.samples, r, std::max(hp, vp), s.diffuse,
                           [&s](int32_t, int32_t x, int32_t y) { return Sample(s, x, y); });
  draw::PaintFoldedEdges(dc, s.line, s.samples, r, hp, vp, areaW, areaH,
                         {.topDestDx = -1, .rightSourceDy = 1});
}

// ----------------------------------------------------------------- entries

int32_t PreInitializeWave(ModuleRecord* rec) {
  WaveState& s = g_wave;
  // Cleared first, so that an empty area or a failed allocation leaves it false; set-up and
  // drawing then both stop early.
  s.ready = false;
  s.nextStart = platform::TickCount();
  const int32_t w = rec->Width;
  const int32_t h = rec->Height;
  if (w <= 0 || h <= 0) return 0;
  try {
    s.W1 = w - 1;
    s.H1 = h - 1;
    const size_t longest = size_t(std::max(w, h)) + 1;
    draw::AllocateEdgeStrip(s.line, s.samples, w, h);
    s.sineProfile.resize(longest);
    // The mask wraps i at the table's end, which needs kSineTableSize to be a power of two.
    for (size_t i = 0; i < longest; ++i)
      s.sineProfile[i] = engine::SineTable[i & (engine::kSineTableSize - 1)];
    s.ready = true;
  } catch (const std::bad_alloc&) {
    std::fputs("Could not allocate buffers\n", stderr);
  }
  return 0;
}

// Runs as the module's set-up entry and again from DrawWaveFrame whenever a picture is finished,
// so it must reset all that belongs to one picture.
int32_t InitializeWave(ModuleRecord* rec) {
  WaveState& s = g_wave;
  engine::RandomizeControls(rec);
  engine::EvaluateControls(rec);
  if (!s.ready) return 0;

  draw::WaveTextureState& t = s.texture;
  int32_t ta = StartValue(rec, kTypeI);
  int32_t tb = StartValue(rec, kTypeII);
  t.mode = StartValue(rec, kTextureType);
  // Density 50 gives 50 * 8 + 8 = 408, and 408 / 32 + 1 = 13 below. At density 0 the results are 8
  // and 1, so neither reaches zero.
  t.DX = StartValue(rec, kXDensity) * 8 + 8;
  t.DY = StartValue(rec, kYDensity) * 8 + 8;
  t.DX2 = t.DX / 32 + 1;
  t.DY2 = t.DY / 32 + 1;
  const double turbulence = StartValue(rec, kTurbulence) * 0.01;
  const int32_t turbulenceType = StartValue(rec, kTurbulenceType);
  t.parametric = StartValue(rec, kParametric) != 0;
  s.pauseMs = uint32_t(StartValue(rec, kDuration)) * 1000u;
  s.xTiling = StartValue(rec, kXTiling);
  s.yTiling = StartValue(rec, kYTiling);
  s.tileType = StartValue(rec, kTileType);
  s.symmetry2 = 2 * StartValue(rec, kSymmetry);
  s.diffuse = StartValue(rec, kDiffuse);
  // Banding 1000 gives 1000 / 16 + 1 = 63, and 0 gives 1, so the width is at least one.
  t.bandWidth = StartValue(rec, kBanding) / 16 + 1;

  // The top value asks for a random function.
  if (ta >= draw::kWaveFunctions) ta = engine::Rand() % ta;
  // The modulus is the chosen value itself: 14 draws from 0 to 13. The control's top value must
  // therefore not exceed kWaveFunctions.
  if (tb >= draw::kWaveFunctions) tb = engine::Rand() % tb;
  s.functionA = ta;
  s.functionB = tb;

  s.pass = {0, 0, s.W1, s.H1};
  if (rec->Dc) (void)rec->Dc->SetStretchMode(gfx::StretchMode::ColourOnColour);

  t.components = engine::Rand() % 4 + 2;
  draw::FillWaveTables(t, engine::Rand() % draw::kWaveFillers);

  t.K1 = float(Unit() + 0.05);
  t.K2 = float(Unit() + 0.05);
  draw::WarpParams& warp = t.warp;
  warp.A = float(Unit() * 1.9999 - 0.99);
  warp.B = float(Unit() * 1.9999 - 0.99);
  warp.cx = RandMod(s.W1);
  warp.cy = RandMod(s.H1);
  warp.maxX = s.W1;
  warp.maxY = s.H1;
  // Borrowed pointers: they hold only until sineProfile is resized or released, so this set-up has
  // to follow every PreInitializeWave.
  warp.cols = s.sineProfile.data();
  warp.rows = s.sineProfile.data();
  t.W1 = s.W1;
  t.H1 = s.H1;

  const draw::TurbulenceChoice bend = draw::ChooseTurbulence(turbulence, turbulenceType, Unit);
  s.texture.turbulence = bend.on;
  s.texture.kind = bend.kind;
  s.texture.warp.scale = bend.scale;
  t.D = engine::Rand() % 12 + 1;
  return 0;
}

int32_t DrawWaveFrame(ModuleRecord* rec) {
  WaveState& s = g_wave;
  if (!s.ready || !rec->Dc) return 0;
  const uint32_t now = platform::TickCount();
  if (!platform::TickReached(now, s.nextStart)) return engine::kYieldFrame;
  gfx::Dc& dc = *rec->Dc;

  s.xTiling = LiveValueWithin(rec, kXTiling, s.xTiling);
  s.yTiling = LiveValueWithin(rec, kYTiling, s.yTiling);
  // The stored value is already doubled, so it can't serve as the fallback as the tilings do;
  // without a live source it is left alone.
  if (engine::IsSourceLive(rec->Source[kSymmetry]))
    s.symmetry2 = 2 * LiveValueWithin(rec, kSymmetry, 0);
  s.diffuse = LiveValueWithin(rec, kDiffuse, s.diffuse);
  const int32_t xt = std::max(s.xTiling, 1);
  const int32_t yt = std::max(s.yTiling, 1);
  const int32_t w = rec->Width;
  const int32_t h = rec->Height;
  const int32_t tw = w / xt;
  const int32_t th = h / yt;

  // With X Tiling 4, a pass edge at 639 becomes 159 inside the tile.
  gfx::Rect r{s.pass.left / xt, s.pass.top / yt, s.pass.right / xt, s.pass.bottom / yt};
  gfx::Rect b = r;
  // If no tile is selected, r is made empty; the loop below is skipped and the pass ends at once.
  if (!draw::MoveIntoFirstSelectedTile(r, xt, yt, tw, th, s.tileType)) r.left = r.right + 1;
  // Scaled by the tile count to survive the division above: with four tiles left goes from 0 to 8,
  // and 8 / 4 is two pixels further in.
  s.pass.left += kShrinkPerFrame * xt;
  s.pass.top += kShrinkPerFrame * yt;
  s.pass.right -= kShrinkPerFrame * xt;
  s.pass.bottom -= kShrinkPerFrame * yt;

  for (int32_t painted = 0; r.right >= r.left && r.bottom >= r.top;) {
    if (s.symmetry2 > 0)
      PaintOutlineSymmetric(s, dc, r, w, h);
    else
      PaintOutlinePlain(s, dc, r, w, h);
    if (xt + yt > 2)
      draw::ReplicateRing(dc, xt, yt, tw, th, s.tileType, r.right - r.left + 1,
                          r.bottom - r.top + 1, r.left, r.top, r.right, r.bottom, b.left, b.top,
                          b.right, b.bottom);
    r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    b = {b.left + 1, b.top + 1, b.right - 1, b.bottom - 1};
    // Leaves the rest to later frames. If this outline was the innermost, the next frame finds r
    // empty and ends the pass.
    if (++painted == kOutlinesPerFrame) return 0;
  }

  // Reached only when no ring is left. The pause is read before InitializeWave replaces it, so the
  // finished picture is held for its own Duration.
  s.nextStart = now + s.pauseMs;
  (void)InitializeWave(rec);
  return 0;
}

int32_t CloseWave(ModuleRecord*) {
  WaveState& s = g_wave;
  s.ready = false;
  draw::FreeEdgeStrip(s.line, s.samples);
  s.sineProfile = {};
  // The warps pointed into sineProfile, which has just been released.
  s.texture.warp.cols = nullptr;
  s.texture.warp.rows = nullptr;
  return 0;
}

}  // namespace

// The next picture is set up as soon as one is finished, so during the pause this already
// describes the coming picture, not the one on screen.
WavePass WaveCurrentPass() {
  const WaveState& s = g_wave;
  if (!s.ready) return {};
  return {&s.texture, s.functionA, s.functionB};
}

MORVA_REGISTER_MODULE(Wave, engine::DefineControlsEntry<kControls>, DrawWaveFrame,
                      PreInitializeWave, InitializeWave, CloseWave);

}  // namespace morva::modules
