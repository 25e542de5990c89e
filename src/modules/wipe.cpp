// Wipe: every Duration seconds clears the screen to black with a sequence of
// black quadrilaterals (columns from either side, a diagonal from the
// top-left corner, or random blocks) repeated over mirrored tiles and paced
// by short pauses, so the other modules start again on an empty canvas. A
// wipe runs to its end inside one frame; RunFlag cuts it short.
#include <algorithm>
#include <array>
#include <cstdint>

#include "draw/tiling.h"
#include "engine/controls.h"
#include "engine/module.h"
#include "engine/rand.h"
#include "engine/render.h"
#include "modules/random.h"
#include "platform/clock.h"
#include "platform/gfx/dc.h"

namespace morva::modules {
namespace {

using engine::ModuleRecord;
using gfx::Point;

// ---------------------------------------------------------------- controls

enum Slot : int {
  kType = 0,
  kXStep = 1,
  kYStep = 2,
  kSpeed = 3,
  kDuration = 8,
  kStrength = 9,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
};

using engine::ControlDef;

constexpr ControlDef kControls[] = {
    {kType, 0, "Type", 0, 3, 0, 3, 0, 1, 10, 0},
    {kXStep, 1, "X Step", 1, 100, 1, 10, 8, 1, 10, 0},
    {kYStep, 2, "Y Step", 1, 100, 1, 10, 8, 1, 10, 0},
    {kSpeed, 3, "Speed", 1, 64, 1, 64, 6, 0, 10, 0},
    {kDuration, 8, "Duration", 0, 1000, 0, 1000, 20, 0, 10, 0},
    {kStrength, 9, "Strength", -10, 10, -10, 10, 1, 0, 10, 0},
    {kXTiling, 10, "X Tiling", 1, 20, 3, 8, 4, 1, 10, 0},
    {kYTiling, 11, "Y Tiling", 1, 20, 3, 8, 4, 1, 10, 0},
    {kTileType, 12, "Tile Type", 0, 3, 0, 3, 0, 0, 10, 0},
};

// ------------------------------------------------------------------- state

// Beyond the right and bottom edges, so the last column and row are covered
// whatever the step and tile arithmetic drops.
constexpr int32_t kOverscan = 6;
constexpr int32_t kRandomBlocksLimit = 10000;
constexpr int32_t kRandomBlocksTiled = 50000;

struct WipeRun {
  int32_t wd = 0, hd = 0;  // wipe area
  int32_t type = 0;
  int32_t xStep = 1, yStep = 1;
  int32_t speed = 1;
  int32_t xTiling = 1, yTiling = 1;
  int32_t tileType = 0;
  uint32_t nextWipe = 0;
};

struct WipeState {
  WipeRun run;
  // Paces the short pauses; lives for the process, across wipes and runs.
  uint32_t stepCounter = 0;
};

WipeState g_wipe;

// ----------------------------------------------------------------- helpers

bool Running() { return engine::CurrentRun.RunFlag.load() != 0; }

// Fast speeds pause on a share of the steps, slow ones after every step.
void PaceStep(WipeState& s) {
  const int32_t speed = s.run.speed;
  if (speed >= 32)
    engine::EngineSleep(uint32_t(speed * 10 - 300));
  else if (int32_t(s.stepCounter & 31u) < speed)
    engine::EngineSleep(10);
  ++s.stepCounter;
}

// One quadrilateral of the full wipe area, in black, in every selected tile;
// then the pause. False once the run is being stopped.
bool BlackQuad(WipeState& s, gfx::Dc& dc, const std::array<Point, 4>& quad) {
  const WipeRun& r = s.run;
  dc.SetBrush(gfx::Brush::StockBlack());
  dc.SetPen(gfx::Pen::StockBlack());
  const int32_t xt = r.xTiling, yt = r.yTiling;
  const int32_t tw = r.wd / xt, th = r.hd / yt;
  std::array<Point, 4> placed;
  for (int32_t i = 0; i < xt; ++i) {
    for (int32_t j = 0; j < yt; ++j) {
      if (!draw::TileSelected(i, j, r.tileType)) continue;
      for (size_t k = 0; k < quad.size(); ++k) {
        const Point p = quad[k];
        placed[k].x = (i & 1) == 0 ? i * tw + p.x / xt : (i + 1) * tw - p.x / xt;
        placed[k].y = (j & 1) == 0 ? j * th + p.y / yt : (j + 1) * th - p.y / yt;
      }
      (void)dc.Polygon(placed);
    }
  }
  PaceStep(s);
  return Running();
}

std::array<Point, 4> Column(int32_t x, int32_t xStep, int32_t hd) {
  return {Point{x, 0}, Point{x + xStep, 0}, Point{x + xStep, hd}, Point{x, hd}};
}

void WipeLeftToRight(WipeState& s, gfx::Dc& dc) {
  const WipeRun& r = s.run;
  for (int32_t x = 0; x < r.wd; x += r.xStep)
    if (!BlackQuad(s, dc, Column(x, r.xStep, r.hd))) return;
}

void WipeRightToLeft(WipeState& s, gfx::Dc& dc) {
  const WipeRun& r = s.run;
  for (int32_t x = r.wd; x > 0; x -= r.xStep)
    if (!BlackQuad(s, dc, Column(x, r.xStep, r.hd))) return;
}

// A band running from the top-left corner to the bottom-right: A and B walk
// the top edge then down the right, C and D down the left edge then along
// the bottom.
void WipeDiagonal(WipeState& s, gfx::Dc& dc) {
  const WipeRun& r = s.run;
  Point a{0, 0}, b{r.xStep, 0}, c{0, r.yStep}, d{0, 0};
  const auto alongTopThenRight = [&r](Point& p) {
    if (p.x < r.wd)
      p.x += r.xStep;
    else
      p.y += r.yStep;
  };
  const auto downLeftThenBottom = [&r](Point& p) {
    if (p.y < r.hd)
      p.y += r.yStep;
    else
      p.x += r.xStep;
  };
  while (b.y < r.hd && d.x < r.wd) {
    const bool go_on = BlackQuad(s, dc, {a, b, c, d});
    alongTopThenRight(a);
    alongTopThenRight(b);
    downLeftThenBottom(c);
    downLeftThenBottom(d);
    if (!go_on) return;
  }
}

void WipeRandomBlocks(WipeState& s, gfx::Dc& dc) {
  const WipeRun& r = s.run;
  const int32_t columns = r.wd / r.xStep;
  const int32_t rows = r.hd / r.yStep;
  int64_t count = 2 * int64_t(columns) * rows;
  if (count > kRandomBlocksLimit) count = kRandomBlocksTiled / (r.xTiling * r.yTiling);
  for (int64_t n = 0; n < count; ++n) {
    const int32_t x = (engine::Rand() % columns) * r.xStep;
    const int32_t y = (engine::Rand() % rows) * r.yStep;
    const std::array<Point, 4> block = {Point{x, y}, Point{x + r.xStep, y},
                                        Point{x + r.xStep, y + r.yStep}, Point{x, y + r.yStep}};
    if (!BlackQuad(s, dc, block)) break;
  }
  // Whatever the blocks missed, and also when the run stopped them.
  dc.PatternBlt(0, 0, r.wd, r.hd, gfx::PatternOp::Blackness);
}

// ----------------------------------------------------------------- entries

void WipeNow() { g_wipe.run.nextWipe = platform::TickCount(); }

int32_t DefineWipeControls(ModuleRecord* rec) {
  engine::DefineControls(rec, kControls);
  // Random brings the next wipe forward when it switches displays.
  SetWipeProgressReset(&WipeNow);
  return 0;
}

int32_t PreInitializeWipe(ModuleRecord* rec) {
  WipeRun& r = g_wipe.run;
  r = WipeRun{};
  r.wd = rec->Width + kOverscan;
  r.hd = rec->Height + kOverscan;
  return 0;
}

int32_t InitializeWipe(ModuleRecord* rec) {
  WipeRun& r = g_wipe.run;
  engine::RandomizeControls(rec);
  engine::EvaluateControls(rec);
  // Clamped before a run, but sound sources at fixed scales are not, and a
  // zero step or tile count would never end or divide by zero.
  const auto atLeastOne = [rec](int slot) { return rec->Value[slot] < 1 ? 1 : rec->Value[slot]; };
  r.type = rec->Value[kType];
  r.xStep = atLeastOne(kXStep);
  r.yStep = atLeastOne(kYStep);
  r.speed = rec->Value[kSpeed];
  r.xTiling = atLeastOne(kXTiling);
  r.yTiling = atLeastOne(kYTiling);
  r.tileType = rec->Value[kTileType];
  r.nextWipe = platform::TickCount() + uint32_t(std::max(rec->Value[kDuration], 0)) * 1000u;
  if (rec->Dc) (void)rec->Dc->SetStretchMode(gfx::StretchMode::ColourOnColour);
  return 0;
}

int32_t DrawWipeFrame(ModuleRecord* rec) {
  WipeState& s = g_wipe;
  if (!platform::TickReached(platform::TickCount(), s.run.nextWipe)) return 0;
  if (rec->Dc) {
    gfx::Dc& dc = *rec->Dc;
    switch (s.run.type) {
      case 0: WipeLeftToRight(s, dc); break;
      case 1: WipeRightToLeft(s, dc); break;
      case 2: WipeDiagonal(s, dc); break;
      case 3: WipeRandomBlocks(s, dc); break;
      default: break;
    }
  }
  (void)InitializeWipe(rec);
  return 0;
}

}  // namespace

MORVA_REGISTER_MODULE(Wipe, DefineWipeControls, DrawWipeFrame, PreInitializeWipe, InitializeWipe,
                      engine::EmptyEntry);

}  // namespace morva::modules
