// Effect: draws nothing of its own. Every Duration seconds it transforms
// what the other modules painted: inverted rectangle or ellipse rings,
// inverted stripes, a mirrored kaleidoscope fold, or blobs whose colours run
// up the palette from the entry found under them, so the palette animation
// makes them pulse outward.
#include <algorithm>
#include <cstdint>

#include "engine/controls.h"
#include "engine/module.h"
#include "engine/rand.h"
#include "palette/palette.h"
#include "platform/clock.h"
#include "platform/gfx/dc.h"

namespace morva::modules {
namespace {

using engine::ModuleRecord;
using gfx::Rect;

// ---------------------------------------------------------------- controls

enum Slot : int {
  kType = 0,
  kXStrength = 1,
  kYStrength = 2,
  kDuration = 8,
  kStrength = 9,
};

using engine::ControlDef;

constexpr ControlDef kControls[] = {
    {kType, 0, "Type", 0, 25, 0, 25, 0, 0, 10, 0},
    {kXStrength, 1, "X Strength", 2, 320, 2, 320, 100, 0, 10, 0},
    {kYStrength, 2, "Y Strength", 2, 240, 2, 240, 80, 0, 10, 0},
    {kDuration, 3, "Duration", 0, 1000, 0, 1000, 20, 0, 10, 0},
    {kStrength, 9, "Strength", -10, 10, -10, 10, 1, 0, 10, 0},
};

// ------------------------------------------------------------------- state

constexpr int32_t kEntries = palette::kEntries;
// Bounds the random depth of types 19 and 20; the fixed fold types also run from depth 1 to 6.
constexpr int32_t kMaxFoldDepth = 6;

// The values matter: types 21 to 24 are turned into a shape by subtracting 21, and type 25 draws
// one from 0 to 3.
enum BlobShape : int32_t { kCircles = 0, kSquares = 1, kVerticalBars = 2, kHorizontalBars = 3 };

struct EffectState {
  int32_t width = 0, height = 0;
  int32_t maxX = 0, maxY = 0;    // largest coordinates
  int32_t halfX = 0, halfY = 0;
  int32_t type = 0;
  int32_t xStrength = 2, yStrength = 2;
  uint32_t intervalMs = 0;
  uint32_t nextEffect = 0;
};

EffectState g_effect;

// ----------------------------------------------------------------- helpers

// The generator's draw reduced modulo n; a surface too small for a range
// gives 0 rather than dividing by zero.
int32_t RandMod(int32_t n) {
  // The draw is made before n is looked at, so the random sequence advances by one whatever the
  // surface size.
  const int32_t v = engine::Rand();
  return n > 0 ? v % n : 0;
}

// The same guard for a number that has already been drawn.
int32_t Mod(int32_t v, int32_t n) { return n > 0 ? v % n : 0; }

// Each ring shrinks by a step of at least one on some side, so the loop ends.
void InvertedRectangleRings(gfx::Dc& dc, int32_t x, int32_t y, int32_t width, int32_t height,
                            int32_t a, int32_t b) {
  // With neither step positive the size would never fall, so nothing is drawn.
  if (a <= 0 && b <= 0) return;
  while (width > 0 && height > 0) {
    // Inverting twice restores the picture, so nested rectangles leave alternating bands. For 100
    // by 60 with steps 20 and 10, the sizes are 100 by 60, 60 by 40 and 20 by 20; the next width
    // is -20 and ends the loop.
    dc.PatternBlt(x, y, width, height, gfx::PatternOp::DestInvert);
    x += a;
    y += b;
    width -= 2 * a;
    height -= 2 * b;
  }
}

void InvertedEllipseRings(gfx::Dc& dc, int32_t left, int32_t top, int32_t width, int32_t height,
                          int32_t a, int32_t b) {
  if (a <= 0 && b <= 0) return;
  const gfx::Mix mix = dc.SetMix(gfx::Mix::Not);
  // The ring's thickness follows the steps: 100 and 80 give a pen 60 wide. The hollow brush leaves
  // the inside of each ellipse untouched, so only the outlines invert.
  const gfx::Pen pen = dc.SetPen(gfx::Pen::Solid((a + b) / 3, gfx::kWhiteColour));
  const gfx::Brush brush = dc.SetBrush(gfx::Brush::Hollow());
  int32_t right = left + width, bottom = top + height;
  while (left < right && top < bottom) {
    dc.Ellipse({left, top, right, bottom});
    left += a;
    right -= a;
    top += b;
    bottom -= b;
  }
  // The earlier pen, brush and mix go back because other drawing uses the same DC; a mix left on
  // Not would invert it.
  dc.SetPen(pen);
  dc.SetBrush(brush);
  dc.SetMix(mix);
}

// Folds the area (0, 0, w, h) into a four-fold mirror of its top-left
// quarter, the quarter itself folded first when depth asks for more.
void MirrorFold(const EffectState& s, gfx::Dc& dc, int32_t w, int32_t h, int32_t depth,
                bool zoom) {
  const gfx::Surface* surface = dc.Target();
  if (surface == nullptr) return;
  // The two copies at the end build the mirror: a negative width flips the quarter into the top
  // right, then a negative height flips the whole top half downwards, so the top must be finished
  // first. The extra pixel covers the middle column or row when the size is odd, as with w = 641
  // and hw = 320.
  const int32_t hw = w >> 1, hh = h >> 1;
  // The recursion comes first, so the outer fold copies a quarter that is already folded. At 640
  // by 480 and depth 3, the areas are folded in the order 160 by 120, 320 by 240, 640 by 480.
  if (depth > 1) MirrorFold(s, dc, hw, hh, depth - 1, zoom);
  // Only the innermost fold takes a new source, as the outer ones would otherwise overwrite the
  // folds made inside them.
  if (zoom && depth == 1) {
    int32_t r[6];
    // The six numbers are drawn beforehand because the order in which call arguments are evaluated
    // is unspecified.
    for (int32_t& v : r) v = engine::Rand();
    // The source size varies by up to a quarter of w around hw: for w = 640 it is 160 to 480,
    // stretched into a quarter about 320 wide. The source position is then drawn from the room
    // left on the surface, or is 0 when there is none.
    const int32_t sw = hw + Mod(r[0], (w >> 2) + 1) * ((r[1] & 1) ? -1 : 1);
    const int32_t sh = hh + Mod(r[2], (h >> 2) + 1) * ((r[3] & 1) ? -1 : 1);
    (void)dc.StretchFrom(0, 0, hw + 1, hh + 1, *surface, Mod(r[5], s.width - sw),
                         Mod(r[4], s.height - sh), sw, sh);
  }
  (void)dc.StretchFrom(w, 0, -(hw + 1), hh + 1, *surface, 0, 0, hw, hh);
  (void)dc.StretchFrom(0, h, w + 1, -(hh + 1), *surface, 0, 0, w, hh);
}

void Stripes(const EffectState& s, gfx::Dc& dc, int32_t w, int32_t h) {
  // The flag carries over from columns to rows, so the first row is inverted only after an even
  // number of columns. Where an inverted row crosses an inverted column, the two inversions cancel
  // and give a chequered pattern.
  bool flag = false;
  // The last part of the width stays out: at 640 with w = 100, x runs from 0 to 500 and columns 0,
  // 200 and 400 are inverted.
  for (int32_t x = 0; x < s.width - w; x += w) {
    if (!flag) dc.PatternBlt(x, 0, w, s.height, gfx::PatternOp::DestInvert);
    flag = !flag;
  }
  for (int32_t y = 0; y < s.height - h; y += h) {
    if (!flag) dc.PatternBlt(0, y, s.width, h, gfx::PatternOp::DestInvert);
    flag = !flag;
  }
}

// The display palette's entry nearest to the colour shown at (x, y).
int32_t EntryUnder(const ModuleRecord* rec, const gfx::Dc& dc, int32_t x, int32_t y) {
  const gfx::Colour c = dc.GetPixel(x, y);
  const gfx::Rgb rgb{gfx::ColourRed(c), gfx::ColourGreen(c), gfx::ColourBlue(c)};
  // The module's own palette is preferred when it has entries, then the one selected into the DC;
  // with neither, the entry is 0.
  const gfx::LogicalPalette* shown = rec->Palette != nullptr && rec->Palette->Entries
                                         ? rec->Palette->Entries.get()
                                         : dc.SelectedPalette();
  return shown != nullptr ? shown->NearestEntry(rgb) : 0;
}

void Blobs(const EffectState& s, const ModuleRecord* rec, gfx::Dc& dc, int32_t count,
           int32_t size, int32_t shape) {
  for (int32_t blob = 0; blob < count; ++blob) {
    const int32_t x = RandMod(s.maxX);
    const int32_t y = RandMod(s.maxY);
    // Read before the blob covers the spot. A later blob can land on an earlier one and continue
    // from its colours.
    const int32_t n = EntryUnder(rec, dc, x, y);
    // Without a pen the bands have no outline in a foreign colour.
    dc.SetPen(gfx::Pen::NullPen());
    const int32_t r = size >> 1;
    for (int32_t k = 0; k < r; ++k) {
      // The bands are painted from the outside in, so each smaller one leaves a rim of the one
      // before. With size 20, r is 10 and m falls from 9 to 0, while the entry rises from n to n +
      // 9, wrapping at kEntries.
      const int32_t m = r - 1 - k;
      dc.SetBrush(gfx::Brush::Solid(gfx::PaletteIndexColour(uint32_t((n + k) % kEntries))));
      switch (shape) {
        case kCircles: dc.Ellipse({x - m, y - m, x + m, y + m}); break;
        case kSquares: dc.Rectangle({x - m, y - m, x + m, y + m}); break;
        // Bars advance by three and are four wide, so neighbours overlap by one and leave no gap.
        case kVerticalBars: dc.Rectangle({x - r + 3 * k, y - r, x - r + 3 * k + 4, y + r}); break;
        case kHorizontalBars:
          dc.Rectangle({x - r, y - r + 3 * k, x + r, y - r + 3 * k + 4});
          break;
        default: break;
      }
      // Puts a stock brush back so that the band's own brush does not stay selected.
      dc.SetBrush(gfx::Brush::StockWhite());
    }
  }
}

void ApplyEffect(const EffectState& s, const ModuleRecord* rec, gfx::Dc& dc) {
  // Adds 0 to 7 to each strength, so repeated effects with the same settings still differ a
  // little.
  const int32_t w = s.xStrength + engine::Rand() % 8;
  const int32_t h = s.yStrength + engine::Rand() % 8;
  const int32_t d = w >> 1, e = h >> 1;
  const int32_t t = s.type;
  if (t == 0) {
    InvertedRectangleRings(dc, 0, 0, s.maxX, s.maxY, w, h);
  } else if (t == 1) {
    InvertedEllipseRings(dc, 0, 0, s.maxX, s.maxY, w, h);
  } else if (t == 2) {
    InvertedRectangleRings(dc, 0, 0, s.maxX, s.maxY, w, h);
    // The second pass swaps the steps, and the areas covered by both passes cancel, which makes a
    // finer pattern than one set of rings.
    InvertedRectangleRings(dc, 0, 0, s.maxX, s.maxY, h, w);
  } else if (t == 3) {
    InvertedEllipseRings(dc, 0, 0, s.maxX, s.maxY, w, h);
    InvertedEllipseRings(dc, 0, 0, s.maxX, s.maxY, h, w);
  } else if (t == 4 || t == 5) {
    // Both ring functions share one signature, so the four quadrants are written once; they use
    // half steps because each quadrant is half as wide and high.
    const auto rings = t == 4 ? InvertedRectangleRings : InvertedEllipseRings;
    rings(dc, 0, 0, s.halfX, s.halfY, d, e);
    rings(dc, s.halfX, s.halfY, s.halfX, s.halfY, d, e);
    rings(dc, s.halfX, 0, s.halfX, s.halfY, d, e);
    rings(dc, 0, s.halfY, s.halfX, s.halfY, d, e);
  } else if (t >= 6 && t <= 11) {
    // Types 6 to 11 fold to depths 1 to 6; types 12 to 17 below do the same with the zoomed
    // source.
    MirrorFold(s, dc, s.width, s.height, t - 5, false);
  } else if (t >= 12 && t <= 17) {
    MirrorFold(s, dc, s.width, s.height, t - 11, true);
  } else if (t == 18) {
    Stripes(s, dc, w, h);
  } else if (t == 19 || t == 20) {
    MirrorFold(s, dc, s.width, s.height, engine::Rand() % kMaxFoldDepth + 1, t == 20);
  } else if (t >= 21 && t <= 24) {
    // The strengths serve as count and size here: w = 103 gives 3 blobs and h = 85 gives size 25,
    // so r is 12. A remainder of 0 paints nothing.
    Blobs(s, rec, dc, w % 20, h % 30, t - 21);
  } else if (t == 25) {
    const int32_t shape = engine::Rand() % 4;
    Blobs(s, rec, dc, w % 20, h % 30, shape);
  }
}

// ----------------------------------------------------------------- entries

int32_t PreInitializeEffect(ModuleRecord* rec) {
  EffectState& s = g_effect;
  // Starts from defaults, then derives the sizes once; InitializeEffect leaves them alone when it
  // runs again after each effect.
  s = EffectState{};
  s.width = rec->Width;
  s.height = rec->Height;
  s.maxX = rec->Width - 1;
  s.maxY = rec->Height - 1;
  s.halfX = rec->Width >> 1;
  s.halfY = rec->Height >> 1;
  return 0;
}

int32_t InitializeEffect(ModuleRecord* rec) {
  EffectState& s = g_effect;
  engine::RandomizeControls(rec);
  engine::EvaluateControls(rec);
  // The steps must stay positive for the ring and stripe loops to end.
  const auto value = [rec](int slot) {
    // The inner max keeps the upper bound from falling below the lower one, for which std::clamp
    // is undefined.
    return std::clamp(rec->Value[slot], rec->Min[slot], std::max(rec->Min[slot], rec->Max[slot]));
  };
  s.type = rec->Value[kType];
  s.xStrength = std::max(value(kXStrength), 1);
  s.yStrength = std::max(value(kYStrength), 1);
  // A negative duration becomes 0 before the unsigned conversion, which would otherwise turn it
  // into a huge wait. 20 gives 20000 ms.
  s.intervalMs = uint32_t(std::max(rec->Value[kDuration], 0)) * 1000u;
  s.nextEffect = platform::TickCount() + s.intervalMs;
  // This mode drops surplus pixels instead of merging them, so shrinking a source adds no mixed
  // colours.
  if (rec->Dc) (void)rec->Dc->SetStretchMode(gfx::StretchMode::ColourOnColour);
  return 0;
}

int32_t DrawEffectFrame(ModuleRecord* rec) {
  EffectState& s = g_effect;
  if (!platform::TickReached(platform::TickCount(), s.nextEffect)) return 0;
  // Without a DC the effect is passed over, but the initialization that follows still picks new
  // settings and restarts the wait.
  if (rec->Dc) ApplyEffect(s, rec, *rec->Dc);
  (void)InitializeEffect(rec);
  return 0;
}

}  // namespace

MORVA_REGISTER_MODULE(Effect, engine::DefineControlsEntry<kControls>, DrawEffectFrame,
                      PreInitializeEffect, InitializeEffect, engine::EmptyEntry);

}  // namespace morva::modules
