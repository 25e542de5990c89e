// Pattern: a full-screen texture whose index at each pixel comes from one of
// the texture functions over two one-dimensional wave profiles. The picture
// is painted as one-pixel rectangular rings from the border inward, three a
// step, so each new picture grows over the last from the edges; a finished
// picture is held, then the next one starts.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "draw/edge_strip.h"
#include "draw/textures.h"
#include "draw/tiling.h"
#include "draw/warp.h"
#include "engine/controls.h"
#include "engine/module.h"
#include "engine/rand.h"
#include "modules/pattern.h"
#include "palette/wave_tables.h"
#include "platform/clock.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/index_image.h"

namespace morva::modules {
namespace {

using engine::ModuleRecord;
using engine::StartValue;
using engine::WithinLimits;

// ---------------------------------------------------------------- controls

enum Slot : int {
  kWaves = 0,
  kTurbulence = 1,
  kType = 2,
  kParametric = 3,
  kTurbulenceType = 4,
  kPatternDensity = 5,
  kWaveType = 6,
  kFolding = 7,
  kDuration = 8,
  kStrength = 9,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
  kDiffuse = 14,
  kBanding = 15,
};

using engine::ControlDef;

// Type runs one past the texture functions 0 to 20: its top value, 21, makes InitializePattern
// pick both the function and the number of waves at random.
constexpr ControlDef kControls[] = {
    {kWaves, 0, "Waves", 2, 30, 2, 30, 2, 0, 10, 0},
    {kTurbulence, 1, "Turbulence", 0, 100, 0, 100, 0, 0, 10, 0},
    {kType, 2, "Type", 0, 21, 0, 21, 21, 0, 10, 0},
    {kParametric, 8, "Parametric", 0, 1, 0, 1, 0, 0, 10, 0},
    {kTurbulenceType, 4, "Turbulence Type", 0, 5, 0, 5, 1, 0, 10, 0},
    {kPatternDensity, 5, "Pattern Density", 0, 100, 0, 100, 50, 0, 10, 0},
    {kWaveType, 6, "Wave Type", 0, 6, 0, 6, 0, 0, 10, 0},
    {kFolding, 7, "Folding", 0, 20, 0, 20, 0, 0, 10, 1},
    {kDuration, 3, "Duration", 0, 1000, 0, 1000, 30, 0, 10, 0},
    {kStrength, 9, "Strength", -10, 10, -10, 10, 1, 0, 10, 0},
    {kXTiling, 10, "X Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kYTiling, 11, "Y Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kTileType, 12, "Tile Type", 0, 3, 0, 3, 0, 0, 10, 0},
    {kDiffuse, 14, "Diffuse", 0, 64, 0, 64, 0, 0, 10, 1},
    {kBanding, 15, "Banding", 0, 1000, 0, 1000, 0, 0, 10, 0},
};

// ------------------------------------------------------------------- state

constexpr int32_t kRingsPerStep = 3;

// Everything that carries over from one frame to the next. The texture and its warp parameters
// hold raw pointers into cols, rows and wave, so those arrays must not be resized or freed while a
// picture can still be drawn.
struct PatternState {
  bool ready = false;  // the buffers exist
  int32_t X = 0;       // largest coordinates
  int32_t Y = 0;
  std::vector<int32_t> cols;
  std::vector<int32_t> rows;
  palette::WaveTable wave{};
  draw::TextureState texture;
  draw::PatternTextureFn function = nullptr;
  int32_t type = 0;
  // How many parts a ring side is split into when folded; 0 selects the plain painter.
  int32_t fold = 0;
  int32_t diffuse = 0;
  int32_t xTiling = 1;
  int32_t yTiling = 1;
  int32_t tileType = 0;
  uint32_t holdMs = 0;
  gfx::Rect ring{};  // full-surface ring, inclusive edges
  uint32_t holdUntil = 0;
  // One row or column of the ring; its bits are the line buffer.
  gfx::IndexImage line;
  std::vector<uint8_t> samples;  // folded ring edges
};

PatternState g_pattern;

// ----------------------------------------------------------------- helpers

// Rand() mod m that still draws when m cannot divide.
int32_t RandMod(int32_t m) { return draw::WrapIndex(engine::Rand(), m); }

double U01() { return engine::RandUnit(); }

// Types 1 to 3 are triangle, sine and noise, and 4 to 6 are the same with spikes added; anything
// else picks one of the six at random. The result e is a floor for the wave divisors, larger for
// the rougher tables: type 6 gives 0.2 + 0.2 = 0.4, type 1 only 0.02.
void BuildWaveTable(PatternState& s, ModuleRecord* rec, double& e) {
  int32_t w = rec->Value[kWaveType];
  if (w <= 0 || w > 6) w = engine::Rand() % 6 + 1;
  const palette::WaveSpan table(s.wave);
  e = 0.02;
  switch (w) {
    case 1:
    case 4:
      palette::StandardTriangle(table);
      break;
    case 2:
    case 5:
      palette::CopySine(table);
      break;
    default:
      palette::NoisyWave(table);
      e = 0.2;
      break;
  }
  if (w > 3) {
    palette::SpikeWave(table);
    e += 0.2;
  }
}

// Sum of the K waves along one axis, starting `offset` entries in.
void BuildProfile(const PatternState& s, std::vector<int32_t>& profile, int32_t last,
                  int32_t offset, const std::array<float, draw::kPatternMaxWaves>& f,
                  bool signedValues) {
  const int32_t k = s.texture.K;
  for (int32_t i = 0; i <= last; ++i) {
    int32_t sum = 0;
    for (int32_t w = 0; w < k; ++w) {
      const double u = double(offset) + double(i);
      // A larger divisor walks through the table more slowly and so stretches the wave. The mask
      // wraps the position into 2048 entries: offset 100, i 20 and divisor 0.05 give 2400, which
      // reads entry 352.
      const int32_t v = s.wave[size_t(draw::TruncSaturate(u / double(f[size_t(w)])) & 2047)];
      sum += signedValues ? v : std::abs(v);
    }
    // The mean keeps the profile within the range of a single wave whatever K is. K is at least 1
    // because InitializePattern clamps it.
    profile[size_t(i)] = sum / k;
  }
}

uint8_t Texture(PatternState& s, int32_t x, int32_t y) { return s.function(s.texture, x, y); }

void PaintRingPlain(PatternState& s, gfx::Dc& dc, const gfx::Rect& r, int32_t areaW,
                    int32_t areaH) {
  draw::PaintRingPlain(dc, s.line, r, areaW, areaH, s.diffuse,
                       [&s](int32_t x, int32_t y) { return Texture(s, x, y); });
}

// Each edge repeats the first samples as mirror images.
void PaintRingFolded(PatternState& s, gfx::Dc& dc, const gfx::Rect& r, int32_t areaW,
                     int32_t areaH) {
  // Samples needed for one part of a side: a ring from 0 to 639 with fold 4 gives 639 / 4 + 1 =
  // 160.
  const int32_t nx = (r.right - r.left) / s.fold + 1;
  const int32_t ny = (r.bottom - r.top) / s.fold + 1;
  // One set of samples serves the horizontal and the vertical edges, hence the larger of the two
  // counts.
  draw::CollectFoldSamples(s.samples, r, std::max(nx, ny), s.diffuse,
                           [&s](int32_t, int32_t x, int32_t y) { return Texture(s, x, y); });
  draw::PaintFoldedEdges(dc, s.line, s.samples, r, nx, ny, areaW, areaH,
                         {.topDestDx = 0, .topSourceDx = 1, .rightSourceDy = 1});
}

// ----------------------------------------------------------------- entries

int32_t PreInitializePattern(ModuleRecord* rec) {
  PatternState& s = g_pattern;
  // Cleared first, so that an empty surface or a failed allocation leaves the other entries doing
  // nothing.
  s.ready = false;
  // The hold is already over, so the first picture starts without a wait.
  s.holdUntil = platform::TickCount();
  const int32_t w = rec->Width;
  const int32_t h = rec->Height;
  if (w <= 0 || h <= 0) return 0;
  try {
    s.X = w - 1;
    s.Y = h - 1;
    s.cols.assign(size_t(w) + 1, 0);
    s.rows.assign(size_t(h) + 1, 0);
    draw::AllocateEdgeStrip(s.line, s.samples, w, h);
    s.ready = true;
  } catch (const std::bad_alloc&) {
    std::fputs("Could not allocate buffers\n", stderr);
  }
  return 0;
}

int32_t InitializePattern(ModuleRecord* rec) {
  PatternState& s = g_pattern;
  engine::RandomizeControls(rec);
  engine::EvaluateControls(rec);
  if (!s.ready) return 0;

  draw::TextureState& t = s.texture;
  int32_t k = StartValue(rec, kWaves);
  double turbulence = StartValue(rec, kTurbulence) * 0.01;
  s.type = StartValue(rec, kType);
  t.parametric = StartValue(rec, kParametric) != 0;
  t.kind = rec->Value[kTurbulenceType];
  s.fold = StartValue(rec, kFolding) * 2;
  s.holdMs = uint32_t(StartValue(rec, kDuration)) * 1000u;
  s.xTiling = StartValue(rec, kXTiling);
  s.yTiling = StartValue(rec, kYTiling);
  s.tileType = StartValue(rec, kTileType);
  s.diffuse = StartValue(rec, kDiffuse);
  int32_t band = StartValue(rec, kBanding) * 20;

  // The lower bound protects the divisions by k here and in BuildProfile; the upper one keeps the
  // wave index inside the divisor arrays.
  k = std::clamp(k, 1, draw::kPatternMaxWaves);
  if (s.type > 20) {
    k = engine::Rand() % k + 1;
    s.type = engine::Rand() % draw::kPatternFunctions;
  }
  t.K = k;
  s.function = draw::PatternTextureFor(s.type);

  s.ring = {0, 0, s.X, s.Y};
  if (rec->Dc) (void)rec->Dc->SetStretchMode(gfx::StretchMode::ColourOnColour);

  const int32_t cOff = engine::Rand() % draw::kPatternColours;
  const int32_t rOff = engine::Rand() % draw::kPatternColours;
  t.Af = float(U01() + 0.05);
  t.Bf = float(U01() + 0.05);
  draw::WarpParams& warp = t.warp;
  warp.A = float(U01() * 1.9999 - 0.99);
  warp.B = float(U01() * 1.9999 - 0.99);
  // On a surface one pixel wide or high the largest coordinate is 0, which a plain remainder could
  // not take.
  warp.cx = RandMod(s.X);
  warp.cy = RandMod(s.Y);

  warp.maxX = s.X;
  warp.maxY = s.Y;
  warp.cols = s.cols.data();
  warp.rows = s.rows.data();
  // The choice may replace the requested kind, so t.kind is written back from the result.
  const draw::TurbulenceChoice bend = draw::ChooseTurbulence(turbulence, t.kind, U01);
  t.turbulence = bend.on;
  t.kind = bend.kind;
  warp.scale = bend.scale;

  // Banding 0 means a random width. Banding 3 becomes 60 and is stored as 2108; the random case is
  // stored as 2049 to 22048.
  if (band == 0) band = engine::Rand() % 20000 + 1;
  t.D = engine::Rand() % 12 + 1;
  t.band = band + 2048;
  t.s = 6 + engine::Rand() % 2;

  double e = 0.02;
  BuildWaveTable(s, rec, e);
  // Controls are randomised again before each read, so a randomised density can differ between
  // waves and between axes. The other settings were copied into the state earlier for that reason.
  // With density 50 and e 0.02, fx starts at 0.52 and fy at 0.42; e also keeps both above zero, as
  // BuildProfile divides by them.
  for (int32_t i = 0; i < draw::kPatternMaxWaves; ++i) {
    engine::RandomizeControls(rec);
    t.fx[size_t(i)] = float(U01() * 0.1 + StartValue(rec, kPatternDensity) * 0.01 + e);
    engine::RandomizeControls(rec);
    t.fy[size_t(i)] = float(U01() * 0.8 + StartValue(rec, kPatternDensity) * 0.01 * 0.8 + e);
  }

  // Only functions 3 to 8 get profiles with negative values; the others get sums of magnitudes.
  const bool signedValues = s.type >= 3 && s.type <= 8;
  BuildProfile(s, s.rows, s.Y, rOff, t.fy, signedValues);
  BuildProfile(s, s.cols, s.X, cOff, t.fx, signedValues);

  t.cols = s.cols.data();
  t.rows = s.rows.data();
  t.wave = s.wave.data();
  t.X = s.X;
  t.Y = s.Y;
  return 0;
}

int32_t DrawPatternFrame(ModuleRecord* rec) {
  PatternState& s = g_pattern;
  if (!s.ready || !rec->Dc || !s.function) return 0;
  const uint32_t now = platform::TickCount();
  // While a finished picture is held nothing is drawn, although the next one is already prepared.
  if (!platform::TickReached(now, s.holdUntil)) return engine::kYieldFrame;
  gfx::Dc& dc = *rec->Dc;

  s.xTiling = engine::LiveValueWithin(rec, kXTiling, s.xTiling);
  s.yTiling = engine::LiveValueWithin(rec, kYTiling, s.yTiling);
  s.fold = engine::LiveValueWithin(rec, kFolding, s.fold);
  s.diffuse = engine::LiveValueWithin(rec, kDiffuse, s.diffuse);
  const int32_t xt = std::max(s.xTiling, 1);
  const int32_t yt = std::max(s.yTiling, 1);
  const int32_t w = rec->Width;
  const int32_t h = rec->Height;
  const int32_t tw = w / xt;
  const int32_t th = h / yt;

  // The ring is kept in surface coordinates and scaled down to a tile here. With two tiles across
  // 640 pixels the right edge is 639 / 2 = 319, and after one step 633 / 2 = 316, so a tile also
  // shrinks by three rings a step.
  gfx::Rect r{s.ring.left / xt, s.ring.top / yt, s.ring.right / xt, s.ring.bottom / yt};
  // b keeps the position before the move, and ReplicateRing needs both. If no tile is selected, r
  // is made empty and the loop below paints nothing.
  gfx::Rect b = r;
  if (!draw::MoveIntoFirstSelectedTile(r, xt, yt, tw, th, s.tileType)) r.left = r.right + 1;
  // Advanced before painting, because the loop returns from its middle once three rings are done.
  s.ring.left += kRingsPerStep * xt;
  s.ring.top += kRingsPerStep * yt;
  s.ring.right -= kRingsPerStep * xt;
  s.ring.bottom -= kRingsPerStep * yt;

  // The line buffer holds one surface row or column; a ring never exceeds
  // the surface, but a tile ring moved for Tile Type 1 is kept inside too.
  const int32_t maxW = w;
  const int32_t maxH = h;
  for (int32_t painted = 0; r.right >= r.left && r.bottom >= r.top;) {
    const int32_t ringW = std::min(r.right - r.left + 1, maxW);
    const int32_t ringH = std::min(r.bottom - r.top + 1, maxH);
    if (s.fold > 0)
      PaintRingFolded(s, dc, r, w, h);
    else
      PaintRingPlain(s, dc, r, w, h);
    if (xt + yt > 2)
      draw::ReplicateRing(dc, xt, yt, tw, th, s.tileType, ringW, ringH, r.left, r.top, r.right,
                          r.bottom, b.left, b.top, b.right, b.bottom);
    r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    b = {b.left + 1, b.top + 1, b.right - 1, b.bottom - 1};
    // Returning here means the picture may have more rings. At a height of 480 the 240 rings take
    // 80 steps, and the 81st finds an empty ring and starts the hold.
    if (++painted == kRingsPerStep) return 0;
  }

  // Must come before InitializePattern, which overwrites holdMs with the next picture's duration.
  // That call paints nothing, so the finished picture stays visible.
  s.holdUntil = now + s.holdMs;
  (void)InitializePattern(rec);
  return 0;
}

int32_t ClosePattern(ModuleRecord*) {
  PatternState& s = g_pattern;
  s.ready = false;
  s.function = nullptr;
  // Reset together with the arrays, since its pointers lead into them.
  s.texture = draw::TextureState{};
  s.cols = {};
  s.rows = {};
  draw::FreeEdgeStrip(s.line, s.samples);
  return 0;
}

}  // namespace

// The function is null until the first InitializePattern and again after closing, so both
// conditions are needed. During a hold this already describes the next picture, not the one on the
// screen.
const draw::TextureState* PatternPicture() {
  return g_pattern.ready && g_pattern.function ? &g_pattern.texture : nullptr;
}
int32_t PatternPictureType() { return g_pattern.type; }

MORVA_REGISTER_MODULE(Pattern, engine::DefineControlsEntry<kControls>, DrawPatternFrame,
                      PreInitializePattern, InitializePattern, ClosePattern);

}  // namespace morva::modules
