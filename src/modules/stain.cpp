// Stain: a colour field around two to four nodes soaks outward from the
// middle of the tile, up to four one-pixel rings a frame, until the rings
// reach the border; after a pause a new field spreads over the old one.
#include "modules/stain.h"

#include <algorithm>
#include <cmath>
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
using engine::StartValue;

// ---------------------------------------------------------------- controls

enum Slot : int {
  kNodes = 0,
  kFolding = 1,
  kType = 2,
  kParametric = 3,
  kTurbulence = 6,
  kTurbulenceType = 7,
  kDuration = 8,
  kStrength = 9,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
  kDiffuse = 14,
};

using engine::ControlDef;

constexpr ControlDef kControls[] = {
    {kNodes, 0, "Nodes", 2, 4, 2, 4, 2, 0, 10, 0},
    {kFolding, 1, "Folding", 0, 20, 0, 20, 0, 0, 10, 1},
    {kType, 2, "Type", 0, 10, 0, 10, 4, 0, 10, 0},
    {kParametric, 8, "Parametric", 0, 1, 0, 1, 0, 0, 10, 0},
    {kTurbulence, 6, "Turbulence", 0, 100, 0, 100, 0, 0, 10, 0},
    {kTurbulenceType, 7, "Turbulence Type", 0, 5, 0, 5, 1, 0, 10, 0},
    {kDuration, 3, "Duration", 1, 1000, 1, 1000, 20, 0, 10, 0},
    {kStrength, 9, "Strength", -10, 10, -10, 10, 1, 0, 10, 0},
    {kXTiling, 10, "X Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kYTiling, 11, "Y Tiling", 1, 20, 1, 20, 1, 0, 10, 1},
    {kTileType, 12, "Tile Type", 0, 3, 0, 3, 0, 0, 10, 0},
    {kDiffuse, 14, "Diffuse", 0, 64, 0, 64, 0, 0, 10, 1},
};

// ------------------------------------------------------------------- state

constexpr int32_t kRingsPerFrame = 4;
constexpr int32_t kColours = 236;
// This setting of Type is not a function of its own: it asks InitializeStain to draw one at
// random, along with the number of nodes.
constexpr int32_t kRandomType = 10;
constexpr double kRandUnit = 3.0518509e-5;

struct StainState {
  bool ready = false;  // the buffers exist
  int32_t width = 0;
  int32_t height = 0;
  StainField field;
  // The warps read the sine table as both profiles; repeated so an area
  // larger than the table still reads inside it.
  std::vector<int32_t> sineProfile;
  gfx::IndexImage line;          // one row, or one column at a stride of 4
  std::vector<uint8_t> samples;  // edge samples when folding
  // Until this tick DrawStainFrame only yields, which leaves the finished field on screen.
  uint32_t nextStart = 0;
  // Kept between frames, so each frame resumes at the ring where the last one stopped.
  int32_t ring = 0;  // rings drawn this pass
  uint32_t pauseMs = 0;
  // Twice the Folding setting, as each mirrored pair takes two runs of samples. Zero selects the
  // plain painter.
  int32_t folding2 = 0;
  int32_t xTiling = 1;
  int32_t yTiling = 1;
  int32_t tileType = 0;
  int32_t diffuse = 0;
};

StainState g_stain;

// ----------------------------------------------------------------- helpers

int32_t RandMod(int32_t m) { return draw::WrapIndex(engine::Rand(), m); }
double Unit() { return double(engine::Rand()) * kRandUnit; }

// Squared distance of a coordinate to a node's, wrapping as 32-bit integers do.
int32_t Square(int32_t c, int32_t n) {
  // Unsigned arithmetic makes the wrap well defined and still squares negative differences
  // correctly: 3 against 10 gives 49.
  const uint32_t d = uint32_t(c) - uint32_t(n);
  return int32_t(d * d);
}

// Adds the squared distances along x and y, each read from its table. A warp or mirror can move a
// point outside the tables, for example to a negative coordinate; that part is then computed
// directly.
int32_t Distance2(const StainField& f, int32_t k, int32_t x, int32_t y) {
  const size_t stride = kStainTableStride;
  const int32_t cx = x >= 0 && size_t(x) < f.columns.size() / stride
                         ? f.columns[size_t(x) * stride + size_t(k)]
                         : Square(x, f.nodes[size_t(k)].x);
  const int32_t cy = y >= 0 && size_t(y) < f.rows.size() / stride
                         ? f.rows[size_t(y) * stride + size_t(k)]
                         : Square(y, f.nodes[size_t(k)].y);
  return int32_t(uint32_t(cx) + uint32_t(cy));
}

int32_t Scaled(const StainField& f, int32_t k, int32_t x, int32_t y) {
  // Read as unsigned, a sum that has passed the signed limit still gives a real root and not NaN.
  const double r = std::sqrt(double(uint32_t(Distance2(f, k, x, y))));
  // The distance as a share of the diagonal, scaled to the palette: 250 out of 1000 gives 59.
  return int32_t(r / double(f.D) * 236.0);
}

// Changes the point in place, and turbulence bends what the parametric warp has already moved. The
// texture functions call it on their own copies of the coordinates.
void Warp(const StainField& f, int32_t& x, int32_t& y) {
  if (f.parametric) draw::ParametricWarp(f.warp, x, y);
  if (f.turbulence) draw::TurbulenceWarp(f.warp, x, y, f.kind);
}

// Mirrored coordinates wrap as 32-bit integers do.
int32_t Minus(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// A value of zero or more lands in 0 to 235. A negative one keeps its sign through the remainder
// and wraps in the cast, so -1 becomes 255.
uint8_t Low(int32_t v) { return uint8_t(v % kColours); }

int32_t Floor(double v) { return draw::TruncSaturate(std::floor(v)); }

// Merges the scaled distances to all nodes by exclusive or (0), sum (1) or bitwise or (any other
// op). Distances of 59 and 118 give 77, 177 and 127.
uint8_t Combined(const StainField& f, int32_t x, int32_t y, int op) {
  Warp(f, x, y);
  int32_t v = 0;
  for (int32_t k = 0; k < f.nodeCount; ++k) {
    const int32_t e = Scaled(f, k, x, y);
    v = op == 0 ? v ^ e : op == 1 ? int32_t(uint32_t(v) + uint32_t(e)) : v | e;
  }
  return Low(v);
}

// Averages the node colours weighted by squared distance, so the farther node counts for more.
// Dividing by a quarter of the weights makes the result four times the average: colours 200 and 20
// at squared distances 100 and 300 give 26000 / 100 = 260, which wraps to 24.
uint8_t Weighted(const StainField& f, int32_t x, int32_t y) {
  Warp(f, x, y);
  uint32_t s = 0;
  uint32_t q = 0;
  for (int32_t k = 0; k < f.nodeCount; ++k) {
    const uint32_t d2 = uint32_t(Distance2(f, k, x, y));
    s += uint32_t(f.nodes[size_t(k)].colour) * d2;
    q += d2;
  }
  const int32_t quarter = int32_t(q) >> 2;
  // Covers total weights from 0 to 3, which would otherwise divide by zero.
  if (quarter == 0) return 0;
  // Through 64 bits: the one 32-bit quotient that overflows wraps instead.
  return Low(int32_t(uint32_t(int64_t(int32_t(s)) / quarter)));
}

uint8_t Stripes(const StainField& f, int32_t x, int32_t y) {
  // Taken before the warp, so the y stripes stay straight while the x stripes bend. With both
  // factors at 0.1, the point (1000, 500) gives 100 ^ 50 = 86.
  const int32_t s = Floor(double(y) * double(f.K2)) % kColours;
  Warp(f, x, y);
  return Low((Floor(double(x) * double(f.K1)) % kColours) ^ s);
}

// Adds up one vector per node, built from its colour and offset, and colours the point by the
// vector's length. A node of colour 100 at offset (10, 10) adds 8000 to each sum; alone that would
// give 500 and 500, a length of 707, and 5 after the final shift.
uint8_t Gradient(const StainField& f, int32_t x, int32_t y) {
  Warp(f, x, y);
  uint32_t a = 0;
  uint32_t b = 0;
  for (int32_t k = 0; k < f.nodeCount; ++k) {
    const int32_t d2 = Distance2(f, k, x, y);
    // On a node the division below would be by zero, so the whole point is set to 0, whatever the
    // other nodes have added.
    if (d2 == 0) {
      a = b = 0;
      break;
    }
    const uint32_t dx = uint32_t(f.nodes[size_t(k)].x) - uint32_t(x);
    const uint32_t dy = uint32_t(f.nodes[size_t(k)].y) - uint32_t(y);
    const uint32_t h = uint32_t(f.nodes[size_t(k)].colour) * dx * dy;
    // The factor 16 keeps four fractional bits through the division, and the shifts after the loop
    // drop them. The 64-bit dividend prevents overflow when the lowest 32-bit value is divided by
    // -1.
    a += uint32_t(int64_t(int32_t(h * dx * 16u)) / d2);
    b += uint32_t(int64_t(int32_t(h * dy * 16u)) / d2);
  }
  const uint32_t sa = uint32_t(int32_t(a) >> 4);
  const uint32_t sb = uint32_t(int32_t(b) >> 4);
  const int32_t sum = int32_t(sa * sa + sb * sb);
  // The sum of squares can wrap past the signed limit, and a negative value has no root.
  if (sum < 0) return 0;
  return Low(int32_t(std::sqrt(double(sum))) >> 7);
}

// Which of three functions a point takes, from the weighted average.
int32_t Choice(const StainField& f, int32_t x, int32_t y) { return Weighted(f, x, y) / 20 % 3; }

uint8_t Sample(const StainField& f, int32_t x, int32_t y) {
  return StainTexture(f, f.function, x, y);
}

void PaintRingPlain(StainState& s, gfx::Dc& dc, const gfx::Rect& r) {
  draw::PaintRingPlain(dc, s.line, r, s.width, s.height, s.diffuse,
                       [&s](int32_t x, int32_t y) { return Sample(s.field, x, y); });
}

// Each edge repeats one short run of samples back and forth, so it shows
// Folding mirrored pairs.
void PaintRingFolded(StainState& s, gfx::Dc& dc, const gfx::Rect& r) {
  // The length of one run, at least 1: a ring 99 wide with Folding 3 gives 99 / 6 + 1 = 17. The
  // caller makes sure that folding2 is not zero.
  const int32_t hp = (r.right - r.left) / s.folding2 + 1;
  const int32_t vp = (r.bottom - r.top) / s.folding2 + 1;
  // Both directions share one set of samples, so it is collected for the longer run.
  draw::CollectFoldSamples(s.samples, r, std::max(hp, vp), s.diffuse,
                           [&s](int32_t, int32_t x, int32_t y) { return Sample(s.field, x, y); });
  draw::PaintFoldedEdges(dc, s.line, s.samples, r, hp, vp, s.width, s.height,
                         {.topDestDx = 0,
                          .topSourceDx = vp > hp ? -1 : 0,
                          .rightSourceDx = hp > vp ? 1 : 0,
                          .rightSourceDy = 0});
}

// ----------------------------------------------------------------- entries

int32_t PreInitializeStain(ModuleRecord* rec) {
  StainState& s = g_stain;
  // Set to true only once every buffer exists. If an allocation throws, it stays false, and
  // initialization and drawing then leave the field alone.
  s.ready = false;
  // Lets the first field start without a pause.
  s.nextStart = platform::TickCount();
  const int32_t w = rec->Width;
  const int32_t h = rec->Height;
  if (w <= 0 || h <= 0) return 0;
  try {
    s.width = w;
    s.height = h;
    StainField& f = s.field;
    // The largest valid coordinates, one less than the size; the mirrored textures subtract from
    // them.
    f.W1 = w - 1;
    f.H1 = h - 1;
    f.columns.assign((size_t(w) + 2) * kStainTableStride, 0);
    f.rows.assign((size_t(h) + 2) * kStainTableStride, 0);
    const size_t longest = size_t(std::max(w, h)) + 1;
    draw::AllocateEdgeStrip(s.line, s.samples, w, h);
    s.sineProfile.resize(longest);
    // The mask repeats the table from its start, which works only while kSineTableSize is a power
    // of two.
    for (size_t i = 0; i < longest; ++i)
      s.sineProfile[i] = engine::SineTable[i & (engine::kSineTableSize - 1)];
    s.ready = true;
  } catch (const std::bad_alloc&) {
    std::fputs("Could not allocate buffers\n", stderr);
  }
  return 0;
}

// Prepares a whole new field: node positions, colours, warps and tables. DrawStainFrame also calls
// it as soon as a pass is complete, ahead of the pause.
int32_t InitializeStain(ModuleRecord* rec) {
  StainState& s = g_stain;
  engine::RandomizeControls(rec);
  engine::EvaluateControls(rec);
  if (!s.ready) return 0;

  StainField& f = s.field;
  int32_t nodes = StartValue(rec, kNodes);
  s.folding2 = 2 * StartValue(rec, kFolding);
  int32_t type = StartValue(rec, kType);
  f.parametric = StartValue(rec, kParametric) != 0;
  const double turbulence = StartValue(rec, kTurbulence) * 0.01;
  const int32_t turbulenceType = StartValue(rec, kTurbulenceType);
  s.pauseMs = uint32_t(StartValue(rec, kDuration)) * 1000u;
  s.xTiling = StartValue(rec, kXTiling);
  s.yTiling = StartValue(rec, kYTiling);
  s.tileType = StartValue(rec, kTileType);
  s.diffuse = StartValue(rec, kDiffuse);

  if (type >= kRandomType) {
    // The Nodes setting acts as the upper limit here: 4 gives 2 to 4 nodes, while 2 always gives
    // 2.
    nodes = RandMod(nodes - 1) + 2;
    type = RandMod(kStainFunctions);
  }
  f.nodeCount = std::clamp(nodes, 2, kStainMaxNodes);
  f.function = std::clamp(type, 0, kStainFunctions - 1);

  s.ring = 0;
  if (rec->Dc) (void)rec->Dc->SetStretchMode(gfx::StretchMode::ColourOnColour);

  // The upper bound of the stripe factors grows with the number of nodes: two nodes give 0.16.
  const double stripe = 4.0 * f.nodeCount * 0.02;
  f.K1 = float(Unit() * stripe);
  f.K2 = float(Unit() * stripe);
  draw::WarpParams& warp = f.warp;
  warp.A = float(Unit() * 1.9999 - 0.99);
  warp.B = float(Unit() * 1.9999 - 0.99);
  warp.cx = RandMod(f.W1);
  warp.cy = RandMod(f.H1);
  warp.maxX = f.W1;
  warp.maxY = f.H1;
  // Both point into sineProfile, so they hold only until that vector is resized or emptied.
  warp.cols = s.sineProfile.data();
  warp.rows = s.sineProfile.data();
  const draw::TurbulenceChoice bend = draw::ChooseTurbulence(turbulence, turbulenceType, Unit);
  f.turbulence = bend.on;
  f.kind = bend.kind;
  f.warp.scale = bend.scale;

  // A one-pixel area has no diagonal; 1 keeps the scale finite.
  f.D = std::max(1, int32_t(std::sqrt(double(f.H1) * f.H1 + double(f.W1) * f.W1)));
  for (int32_t k = 0; k < f.nodeCount; ++k) {
    StainNode& node = f.nodes[size_t(k)];
    // Keeps the nodes at least four pixels from the edges: with W1 = 799 the range is 4 to 794.
    node.x = RandMod(f.W1 - 8) + 4;
    node.y = RandMod(f.H1 - 8) + 4;
    // Even nodes take entries 177 to 235 and odd ones 0 to 58, so a field always has both ends of
    // the palette to blend.
    node.colour = (k & 1) ? engine::Rand() % 59 : 235 - engine::Rand() % 59;
  }
  // The tables hold distances to the nodes, so they can be filled only after all nodes are placed.
  FillStainTables(f, s.width, s.height);
  return 0;
}

int32_t DrawStainFrame(ModuleRecord* rec) {
  StainState& s = g_stain;
  if (!s.ready || !rec->Dc) return 0;
  const uint32_t now = platform::TickCount();
  if (!platform::TickReached(now, s.nextStart)) return engine::kYieldFrame;
  gfx::Dc& dc = *rec->Dc;

  if (engine::IsSourceLive(rec->Source[kFolding]))
    s.folding2 = 2 * engine::LiveValueWithin(rec, kFolding, 0);
  s.xTiling = engine::LiveValueWithin(rec, kXTiling, s.xTiling);
  s.yTiling = engine::LiveValueWithin(rec, kYTiling, s.yTiling);
  s.diffuse = engine::LiveValueWithin(rec, kDiffuse, s.diffuse);
  // Both counts divide the tile size below, so neither may be zero.
  const int32_t xt = std::max(s.xTiling, 1);
  const int32_t yt = std::max(s.yTiling, 1);
  const int32_t tw = s.field.W1 / xt;
  const int32_t th = s.field.H1 / yt;

  // The seed: the tile's middle line along its longer side, two pixels thick
  // across an even number of pixels, so that the rings reach all four sides
  // together.
  gfx::Rect r = tw > th ? gfx::Rect{th / 2, th / 2, tw - th / 2, th - th / 2}
                        : gfx::Rect{tw / 2, tw / 2, tw - tw / 2, th - tw / 2};
  const int32_t n = s.ring;
  // Grows the seed by the rings already drawn. For an 800 x 600 tile the seed's top is at 300, so
  // rings 0 to 300 are painted, which takes 76 frames at four a frame.
  r = {r.left - n, r.top - n, r.right + n, r.bottom + n};
  // b stays in the coordinates of a tile at the origin and tells when the border is reached, while
  // r moves to the tile that is really painted. If no tile is selected, the -1 skips the loop and
  // ends the pass.
  gfx::Rect b = r;
  if (!draw::MoveIntoFirstSelectedTile(r, xt, yt, tw, th, s.tileType)) b.left = -1;

  for (int32_t painted = 0; b.left >= 0 && b.top >= 0;) {
    if (s.folding2 > 0)
      PaintRingFolded(s, dc, r);
    else
      PaintRingPlain(s, dc, r);
    // The texture is computed for one tile only; with more than one, the finished ring is copied
    // to the others.
    if (xt + yt > 2)
      draw::ReplicateRing(dc, xt, yt, tw, th, s.tileType, r.right - r.left + 1,
                          r.bottom - r.top + 1, r.left, r.top, r.right, r.bottom, b.left, b.top,
                          b.right, b.bottom);
    r = {r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
    b = {b.left - 1, b.top - 1, b.right + 1, b.bottom + 1};
    ++s.ring;
    // Leaves before the pause is set, so only a pass that has reached the border goes on to the
    // code below. The ring counter has already moved on, and the next frame continues from it.
    if (++painted == kRingsPerFrame) return 0;
  }

  // Set before InitializeStain, which reads Duration again, so the pause uses the setting the
  // finished field was drawn with.
  s.nextStart = now + s.pauseMs;
  (void)InitializeStain(rec);
  return 0;
}

int32_t CloseStain(ModuleRecord*) {
  StainState& s = g_stain;
  // Cleared first, so that drawing and StainCurrentField no longer use the buffers given up below.
  s.ready = false;
  draw::FreeEdgeStrip(s.line, s.samples);
  s.sineProfile = {};
  s.field.columns = {};
  s.field.rows = {};
  // The sine profile these pointed into has just been emptied.
  s.field.warp.cols = nullptr;
  s.field.warp.rows = nullptr;
  return 0;
}

}  // namespace

// Stores squared distances as one group per coordinate with one slot per node. With a node at x =
// 300, column 310 holds 100 in that node's slot. It has to be called again whenever a node moves.
void FillStainTables(StainField& f, int32_t width, int32_t height) {
  const size_t stride = kStainTableStride;
  const int32_t count = std::clamp(f.nodeCount, 0, kStainMaxNodes);
  const auto fill = [&](std::vector<int32_t>& table, int32_t size, bool across) {
    // An already large enough table is kept and only overwritten; a negative size leaves it empty.
    if (size < 0 || table.size() / stride < size_t(size))
      table.assign(size_t(std::max(size, 0)) * stride, 0);
    for (int32_t c = 0; c < size; ++c)
      for (int32_t k = 0; k < count; ++k) {
        const StainNode& node = f.nodes[size_t(k)];
        table[size_t(c) * stride + size_t(k)] = Square(c, across ? node.x : node.y);
      }
  };
  fill(f.columns, width, true);
  fill(f.rows, height, false);
}

// Maps a function index to its texture; an index outside 0 to 9 gives colour 0. The point is
// passed on unwarped, because each texture applies the warp itself.
uint8_t StainTexture(const StainField& f, int32_t index, int32_t x, int32_t y) {
  switch (index) {
    case 0:
      return Combined(f, x, y, 0);
    case 1:
      return Weighted(f, x, y);
    case 2:
      return Combined(f, x, y, 1);
    case 3:
      return Stripes(f, x, y);
    case 4:
      return Combined(f, x, y, 2);
    case 5:
      return Gradient(f, x, y);
    case 6:
      // A checkerboard of two textures, chosen by the parity of the point before any warp.
      return (uint32_t(x) + uint32_t(y)) & 1u ? Combined(f, x, y, 1) : Weighted(f, x, y);
    case 7: {
      // The weighted average picks the texture in bands of 20 entries: 130 / 20 = 6, and 6 % 3 = 0
      // takes the first.
      const int32_t c = Choice(f, x, y);
      return c == 0 ? Combined(f, x, y, 0) : c == 1 ? Weighted(f, x, y) : Combined(f, x, y, 2);
    }
    case 8: {
      // The same texture is used in all three cases, but two of them read it mirrored: with W1 =
      // 799, x = 100 is read at 699.
      const int32_t c = Choice(f, x, y);
      return c == 0   ? Combined(f, x, y, 0)
             : c == 1 ? Combined(f, Minus(f.W1, x), y, 0)
                      : Combined(f, x, Minus(f.H1, y), 0);
    }
    case 9: {
      // Unlike the case above, no band reads the point itself: the three mirror it in x, in y or
      // in both.
      const int32_t c = Choice(f, x, y);
      return c == 0   ? Weighted(f, Minus(f.W1, x), y)
             : c == 1 ? Weighted(f, x, Minus(f.H1, y))
                      : Weighted(f, Minus(f.W1, x), Minus(f.H1, y));
    }
    default:
      return 0;
  }
}

// Returns a borrowed pointer to the module's own field, whose contents change with each new pass.
// It is null before the buffers exist and after CloseStain.
const StainField* StainCurrentField() { return g_stain.ready ? &g_stain.field : nullptr; }

MORVA_REGISTER_MODULE(Stain, engine::DefineControlsEntry<kControls>, DrawStainFrame,
                      PreInitializeStain, InitializeStain, CloseStain);

}  // namespace morva::modules
