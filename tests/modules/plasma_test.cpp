/*
 * Follows plasma clouds from their corner seeds to the screen and checks the effect filters on
 * hand-worked buffers. Start seeds four corners and one rectangle, frames split rectangles until
 * none are pending, and the complete cloud is put through its effect and painted, after which the
 * next one is held for the duration. ModelCloud repeats the growth independently and must draw
 * random numbers in the same order as the module, so most tests fix the effect and the seed.
 * Clouds are stored bottom row first with rows padded to four bytes, while the surface counts rows
 * from the top, hence the height - 1 - y in the comparisons.
 */
#include "modules/plasma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <climits>
#include <cstdint>
#include <set>
#include <vector>

#include "image/index_convert.h"
#include "modules/module_fixture.h"

namespace morva::testing {
namespace {

using engine::ModuleId;

// Slots differ from registry indices here too: Duration is slot 8 with registry index 3.
enum Slot {
  kRoughness = 0,
  kUpdateInterval = 1,
  kEffect = 2,
  kDuration = 8,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
};

constexpr int kFirstEntry = gfx::kFirstAnimatedIndex;

// Rounds up to a multiple of four: 5 becomes 8, 33 becomes 36 and 20 stays 20.
int32_t StrideOf(int32_t w) { return (w + 3) & ~3; }

// Rectangles the subdivision pops for a tile, dropped ones included.
int64_t CountRects(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // A rectangle at most one pixel step long each way is popped but not split. A 3 × 3 tile
  // therefore counts 5: itself and four quarters.
  if (x2 - x1 <= 1 && y2 - y1 <= 1) return 1;
  const int32_t mx = (x1 + x2) >> 1, my = (y1 + y2) >> 1;
  return 1 + CountRects(mx, y1, x2, my) + CountRects(x1, y1, mx, my) +
         CountRects(mx, my, x2, y2) + CountRects(x1, my, mx, y2);
}

// The documented growth on its own, for small tiles: corners, then
// depth-first subdivision with noise proportional to the edge length.
std::vector<uint8_t> ModelCloud(int32_t w, int32_t h, uint32_t seed, float rough) {
  const int32_t stride = StrideOf(w);
  std::vector<uint8_t> c(size_t(stride) * size_t(h), 0);
  ReferenceRand r{seed};
  const auto px = [&](int32_t x, int32_t y) -> uint8_t& { return c[size_t(y * stride + x)]; };
  // The order of the corner draws is part of the sequence; swapping two would change the whole
  // cloud.
  px(0, 0) = uint8_t(r.Next() % 236);
  px(0, h - 1) = uint8_t(r.Next() % 236);
  px(w - 1, 0) = uint8_t(r.Next() % 236);
  px(w - 1, h - 1) = uint8_t(r.Next() % 236);
  const auto mid = [&](int32_t ax, int32_t ay, int32_t mx, int32_t my, int32_t bx, int32_t by) {
    // An edge shared with an earlier rectangle is already set and must not draw a number, or the
    // rest of the sequence would shift. A point whose value is 0 counts as unset and is computed
    // again.
    if (px(mx, my) != 0) return;
    const double u = r.Next() / 32767.0;
    // Half the edge length times the roughness is the largest deviation from the mean. With ends
    // 100 and 120, length 8 and roughness 0.5, the value lies from 108 to 112.
    const int v = int((u - 0.5) * rough * (std::abs(ax - bx) + std::abs(ay - by)) +
                      ((px(ax, ay) + px(bx, by)) >> 1));
    // Values out of range do not stop at the limit but become 5 or 231, a little inside it.
    px(mx, my) = uint8_t(v < 0 ? 5 : v > 235 ? 231 : v);
  };
  std::vector<std::array<int32_t, 4>> stack{{0, 0, w - 1, h - 1}};
  while (!stack.empty()) {
    const auto [x1, y1, x2, y2] = stack.back();
    stack.pop_back();
    if (x2 - x1 <= 1 && y2 - y1 <= 1) continue;
    const int32_t mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
    mid(x1, y1, mx, y1, x2, y1);
    mid(x2, y1, x2, my, x2, y2);
    mid(x1, y2, mx, y2, x2, y2);
    mid(x1, y1, x1, my, x1, y2);
    // The centre is the plain mean of the corners: it takes no random number and is written even
    // if already set.
    px(mx, my) = uint8_t((px(x1, y1) + px(x2, y1) + px(x1, y2) + px(x2, y2)) / 4);
    // The last rectangle pushed is split first. That is the one at low x and high y, the top left
    // on screen, so the cloud fills from that corner and the draw order depends on these four
    // lines.
    stack.push_back({mx, y1, x2, my});
    stack.push_back({x1, y1, mx, my});
    stack.push_back({mx, my, x2, y2});
    stack.push_back({x1, my, mx, y2});
  }
  return c;
}

class PlasmaTest : public ModuleFixture<ModuleId::Plasma> {
 protected:
  void SetUp() override { ResetWith(64, 48); }

  // A fixed effect so nothing but the growth draws numbers.
  void ResetWith(int32_t w, int32_t h, uint32_t seed = 1234, int32_t effect = 1) {
    Reset(w, h, seed);
    // Effect is random by default, which would draw extra numbers and put the module out of step
    // with ReferenceRand.
    rec().Source[kEffect] = engine::kSourceSet;
    Set(kEffect, effect);
  }

  static modules::PlasmaCloud Cloud() { return modules::PlasmaCurrentCloud(); }
  // (x, y) with y counted from the bottom of the tile, as the cloud stores it.
  static int CloudAt(int32_t x, int32_t y) {
    const modules::PlasmaCloud c = Cloud();
    return c.image->bits[size_t(y) * size_t(StrideOf(c.tileWidth)) + size_t(x)];
  }
  static int32_t Diagonal() {
    const modules::PlasmaCloud c = Cloud();
    // Walks down from the top left corner, one row and one column a step, until it meets an unset
    // pixel. The column wraps at the tile's width, so in a 40-wide tile step 45 looks at column 5.
    // The result is at most tileHeight - 1.
    int32_t a = 0;
    while (a < c.tileHeight - 1 && CloudAt(a % c.tileWidth, c.tileHeight - 1 - a) != 0) ++a;
    return a;
  }
  // Frames with the clock standing still until the cloud is complete.
  int GrowToCompletion() {
    // The clock does not move here, so right after Start the cloud can complete without being
    // painted. The frame limit only stops an endless loop.
    int frames = 0;
    while (Cloud().pendingRects > 0 && frames < 100000) {
      (void)Frame();
      ++frames;
    }
    return frames;
  }
  // A black pixel gives a negative number and so cannot pass for entry 0.
  int Entry(int32_t x, int32_t y) const { return int(At(x, y)) - kFirstEntry; }
};

TEST_F(PlasmaTest, DefinesItsControls) {
  struct Def {
    int slot;
    const char* name;
    int32_t index, min, max, value, source;
  };
  const Def defs[] = {
      {0, "Roughness", 0, 1, 100, 10, 0},      {1, "Update Interval", 1, 1, 30, 5, 0},
      {2, "Effect", 2, 0, 20, 0, 1},           {8, "Duration", 3, 1, 1000, 30, 0},
      {9, "Strength", 9, -10, 10, 1, 0},       {10, "X Tiling", 10, 1, 16, 1, 0},
      {11, "Y Tiling", 11, 1, 16, 1, 0},       {12, "Tile Type", 12, 0, 3, 0, 0},
  };
  // SetUp fixed the Effect control; a plain Reset brings back its random default, source 1 in the
  // table.
  Reset(64, 48);
  int defined = 0;
  for (int i = 0; i < engine::kControlSlots; ++i) defined += rec().Defined[i];
  EXPECT_EQ(defined, 8);
  for (const Def& d : defs) {
    SCOPED_TRACE(d.name);
    EXPECT_EQ(rec().Defined[d.slot], 1);
    EXPECT_STREQ(rec().ControlName[d.slot], d.name);
    EXPECT_EQ(rec().RegistryIndex[d.slot], d.index);
    EXPECT_EQ(rec().Min[d.slot], d.min);
    EXPECT_EQ(rec().Max[d.slot], d.max);
    EXPECT_EQ(rec().RangeLo[d.slot], d.min);
    EXPECT_EQ(rec().RangeHi[d.slot], d.max);
    EXPECT_EQ(rec().Value[d.slot], d.value);
    EXPECT_EQ(rec().Source[d.slot], d.source);
    EXPECT_EQ(rec().Sense[d.slot], 10);
    EXPECT_EQ(rec().DynamicAllowed[d.slot], 0);
  }
}

TEST_F(PlasmaTest, StartSeedsTheFourCornersAfterTheRoughness) {
  struct Case {
    int32_t roughness;
    bool drawsRoughness;
  };
  // Roughness 100 stands for a random one, drawn before the corners. The other values are used as
  // they are, times 0.05.
  for (const Case c : {Case{10, false}, Case{1, false}, Case{100, true}}) {
    SCOPED_TRACE(c.roughness);
    ResetWith(40, 30, 777);
    Set(kXTiling, 2);
    Set(kRoughness, c.roughness);
    ReferenceRand ref{777};
    Start();
    // The drawn value is 20 to 79, so the roughness runs from 1.0 to 3.95. Taking it from ref here
    // keeps the corner checks below in step.
    const float expectRough = c.drawsRoughness ? float(ref.Next() % 60 + 20) * 0.05f
                                               : float(c.roughness) * 0.05f;
    EXPECT_FLOAT_EQ(Cloud().rough, expectRough);
    ASSERT_NE(Cloud().image, nullptr);
    EXPECT_EQ(Cloud().tileWidth, 20);
    EXPECT_EQ(Cloud().tileHeight, 30);
    EXPECT_EQ(Cloud().image->width, 20);
    EXPECT_EQ(Cloud().image->height, 30);
    EXPECT_EQ(Cloud().image->colours_used, 236);
    EXPECT_EQ(Cloud().image->table, gfx::IndexImage::Table::PaletteIndices);
    EXPECT_EQ(Cloud().pendingRects, 1u);
    EXPECT_EQ(CloudAt(0, 0), ref.Next() % 236);
    EXPECT_EQ(CloudAt(0, 29), ref.Next() % 236);
    EXPECT_EQ(CloudAt(19, 0), ref.Next() % 236);
    EXPECT_EQ(CloudAt(19, 29), ref.Next() % 236);
    int lit = 0;
    for (uint8_t v : Cloud().image->bits) lit += v != 0;
    // Four at most, not exactly four, because a corner may itself be drawn as 0.
    EXPECT_LE(lit, 4);
    EXPECT_EQ(Lit(), 0u);
  }
}

TEST_F(PlasmaTest, RefinesAtMost512RectanglesPerFrame) {
  for (const auto& [w, h] : {std::pair{64, 48}, std::pair{33, 7}, std::pair{5, 40}}) {
    SCOPED_TRACE(w * 1000 + h);
    ResetWith(w, h);
    Start();
    const int64_t total = CountRects(0, 0, w - 1, h - 1);
    // Division rounded up: 512 rectangles need one frame and 513 need two. Dropped rectangles use
    // up the budget as well.
    EXPECT_EQ(GrowToCompletion(), int((total + 511) / 512));
  }
}

TEST_F(PlasmaTest, GrowsTheDocumentedCloud) {
  struct Case {
    int32_t w, h, roughness;
    uint32_t seed;
  };
  for (const Case c : {Case{9, 7, 10, 3}, Case{17, 17, 40, 8}, Case{33, 30, 99, 12}}) {
    SCOPED_TRACE(c.w * 100 + c.h);
    ResetWith(c.w, c.h, c.seed);
    Set(kRoughness, c.roughness);
    Start();
    (void)GrowToCompletion();
    // Whole buffers are compared, so the padding after each row must have stayed zero too.
    ASSERT_EQ(Cloud().image->bits, ModelCloud(c.w, c.h, c.seed, float(c.roughness) * 0.05f));
  }
}

TEST_F(PlasmaTest, NoiseBeyondThePaletteIsClamped) {
  // The first seed whose very rough cloud leaves the palette at both ends.
  constexpr int32_t W = 64, H = 9;
  const float rough = 99 * 0.05f;
  uint32_t seed = 1;
  std::vector<uint8_t> want;
  for (; seed < 500; ++seed) {
    want = ModelCloud(W, H, seed, rough);
    // 5 and 231 are the replacements for values below and above the palette; more than two of each
    // is taken as a sign that both branches ran.
    if (std::count(want.begin(), want.end(), 5) > 2 && std::count(want.begin(), want.end(), 231) > 2)
      break;
  }
  ASSERT_LT(seed, 500u);
  ResetWith(W, H, seed);
  Set(kRoughness, 99);
  Start();
  (void)GrowToCompletion();
  EXPECT_EQ(Cloud().image->bits, want);
}

TEST_F(PlasmaTest, GentleRoughnessInterpolatesTheCorners) {
  ResetWith(33, 33, 99);
  Set(kRoughness, 1);
  Start();
  // The corners are known right after Start, before growth, and they bound the interpolated
  // values.
  const int lo = std::min({CloudAt(0, 0), CloudAt(0, 32), CloudAt(32, 0), CloudAt(32, 32)});
  const int hi = std::max({CloudAt(0, 0), CloudAt(0, 32), CloudAt(32, 0), CloudAt(32, 32)});
  (void)GrowToCompletion();
  for (int32_t y = 0; y < 33; ++y)
    for (int32_t x = 0; x < 33; ++x) {
      const int v = CloudAt(x, y);
      // The noise is tiny: 0.05 * 32 / 2 = 0.8 on the longest edge, halving with each level.
      // Integer means round down again and again, so the lower margin is wider than the upper one.
      ASSERT_GE(v, std::max(lo - 8, 0)) << x << "," << y;
      ASSERT_LE(v, hi + 2) << x << "," << y;
    }
}

TEST_F(PlasmaTest, RoughCloudsStayInsideThePalette) {
  ResetWith(64, 48, 5);
  Set(kRoughness, 99);
  Start();
  (void)GrowToCompletion();
  std::set<int> values;
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) values.insert(CloudAt(x, y));
  // The set is ordered, so rbegin is the largest value. The count below rules out a cloud that is
  // merely flat.
  EXPECT_LT(*values.rbegin(), 236);
  EXPECT_GT(values.size(), 50u);
}

TEST_F(PlasmaTest, CompleteCloudWaitsForTheFirstHalfSecond) {
  Start();
  (void)GrowToCompletion();
  Frames(3);
  EXPECT_EQ(Lit(), 0u);
  // The wait must be exceeded, not just reached: nothing shows at 500 ms, and 501 ms paints the
  // full surface.
  clock_.Advance(500);
  (void)Frame();
  EXPECT_EQ(Lit(), 0u);
  clock_.Advance(1);
  (void)Frame();
  EXPECT_EQ(Lit(), size_t(64 * 48));
}

TEST_F(PlasmaTest, GrowingCloudShowsItsFilledCornerZoomedOnceTheDiagonalReaches128) {
  // Large enough that 128 diagonal pixels are filled long before the end.
  constexpr int32_t W = 300, H = 300;
  ResetWith(W, H, 4321);
  Start();
  // Well past the first half second, so that only the diagonal decides when the first paint comes.
  clock_.Advance(1000);
  int frames = 0;
  while (Lit() == 0 && Cloud().pendingRects > 0 && frames < 10000) {
    (void)Frame();
    ++frames;
    if (Lit() == 0 && Cloud().pendingRects > 0) {
      // A frame that painted nothing must have left the diagonal below the threshold.
      ASSERT_LT(Diagonal(), 128) << frames;
    }
  }
  ASSERT_GT(Lit(), 0u);
  ASSERT_GT(Cloud().pendingRects, 0u) << "painted only when complete";
  const int32_t a = Diagonal();
  ASSERT_GE(a, 128);
  // The shown part is the top left square of side a, cut to the tile.
  const int32_t mw = std::min(W, a), mh = std::min(H, a);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      // Samples at pixel centres. With mw = 128 and W = 300, x = 0 reads column 0 and x = 299
      // reads 599 * 128 / 600 = 127, so the unset part is not touched.
      const int32_t sx = int32_t((2 * int64_t(x) + 1) * mw / (2 * W));
      const int32_t syTop = int32_t((2 * int64_t(y) + 1) * mh / (2 * H));
      ASSERT_EQ(Entry(x, y), CloudAt(sx, H - 1 - syTop)) << x << "," << y;
    }

  // The next paint waits for the update interval.
  ClearSurface();
  // The update interval defaults to 5 seconds. The next paint is still missing 4999 ms after the
  // last one and present at 5001 ms.
  clock_.Advance(4999);
  (void)Frame();
  EXPECT_EQ(Lit(), 0u);
  clock_.Advance(2);
  (void)Frame();
  EXPECT_GT(Lit(), 0u);
}

TEST_F(PlasmaTest, TileOf128RowsOrFewerShowsOnlyTheCompleteCloud) {
  // The diagonal walk stops one short of the bottom row.
  ResetWith(200, 128);
  // With 128 rows the walk ends at 127 at most and cannot reach the threshold, so the surface
  // stays black until the frame that starts the hold.
  Start();
  clock_.Advance(1000);
  for (int frames = 0; !Cloud().holding && frames < 10000; ++frames) {
    ASSERT_EQ(Lit(), 0u) << frames;
    (void)Frame();
  }
  EXPECT_TRUE(Cloud().holding);
  EXPECT_EQ(Lit(), size_t(200 * 128));
}

// A tile narrower than 128 pixels shows its growing top rows long before
// the cloud is complete: the walk does not stop at the tile's width.
TEST_F(PlasmaTest, NarrowTileShowsItsGrowthBeforeTheEnd) {
  constexpr int32_t W = 40, H = 400;
  ResetWith(W, H, 4321);
  Start();
  clock_.Advance(1000);
  int frames = 0;
  while (Lit() == 0 && Cloud().pendingRects > 0 && frames < 10000) {
    (void)Frame();
    ++frames;
  }
  ASSERT_GT(Lit(), 0u);
  EXPECT_GT(Cloud().pendingRects, 0u) << "painted only when complete";
  // Past row 40 the walk goes on from column 0 again, which is how a 40-wide tile can reach 128.
  const int32_t a = Diagonal();
  ASSERT_GE(a, 128);
  // The whole width and the top a rows, stretched over the tile.
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      // Only the height is stretched, because the width of 40 is less than a. With a = 128, the
      // last row reads 799 * 128 / 800 = 127.
      const int32_t syTop = int32_t((2 * int64_t(y) + 1) * a / (2 * H));
      ASSERT_EQ(Entry(x, y), CloudAt(x, H - 1 - syTop)) << x << "," << y;
    }
}

TEST_F(PlasmaTest, CompleteCloudIsShownWholeAfterItsEffect) {
  for (const int32_t effect : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 20, 0}) {
    SCOPED_TRACE(effect);
    ResetWith(24, 20, 31, effect);
    Start();
    (void)GrowToCompletion();
    std::vector<uint8_t> expected = Cloud().image->bits;
    // Effect 0 draws its mode from the generator. Applying it to the copy would use up that
    // number, so the state is put back for the module to draw the same one.
    const uint32_t state = engine::RandState();
    modules::ApplyPlasmaEffect(expected, 24, 20, effect);
    engine::SeedRand(state);
    clock_.Advance(501);
    (void)Frame();
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 24; ++x)
        ASSERT_EQ(Entry(x, y), expected[size_t(19 - y) * 24 + size_t(x)]) << x << "," << y;
    // The next cloud is prepared at once and held.
    EXPECT_TRUE(Cloud().holding);
    // The next cloud is only seeded: its single pending rectangle is the whole tile.
    EXPECT_EQ(Cloud().pendingRects, 1u);
  }
}

TEST_F(PlasmaTest, HoldsTheFinishedCloudForTheDuration) {
  Set(kDuration, 2);
  Start();
  (void)GrowToCompletion();
  clock_.Advance(501);
  (void)Frame();
  ASSERT_TRUE(Cloud().holding);
  const Pixels shown = Snapshot();
  const uint32_t state = engine::RandState();
  // The hold lasts through the full 2000 ms and ends one millisecond later. Until then the
  // unchanged random state shows that no growth takes place.
  clock_.Advance(2000);
  Frames(5);
  EXPECT_EQ(engine::RandState(), state);
  EXPECT_EQ(Snapshot(), shown);
  EXPECT_TRUE(Cloud().holding);
  clock_.Advance(1);
  (void)Frame();
  EXPECT_FALSE(Cloud().holding);
  EXPECT_NE(engine::RandState(), state);
  // The frame that ends the hold already splits rectangles, so more than the first one is pending.
  EXPECT_GT(Cloud().pendingRects, 1u);

  // A restart drops a hold in progress.
  for (int guard = 0; !Cloud().holding && guard < 1000; ++guard) (void)Frame();
  ASSERT_TRUE(Cloud().holding);
  // Initialising again without closing must clear the hold as well.
  rec().DoInitialize(&rec());
  EXPECT_FALSE(Cloud().holding);
}

TEST_F(PlasmaTest, RandomEffectAndRoughnessAreDrawnForEveryCloud) {
  Reset(16, 12, 2024);  // Effect keeps its default source, Random
  Set(kRoughness, 100);
  Set(kDuration, 1);
  Start();
  std::set<int32_t> effects, roughness;
  for (int cloud = 0; cloud < 12; ++cloud) {
    // A random effect is written back to the control's value, where it can be read for each cloud.
    effects.insert(rec().Value[kEffect]);
    // Undoes the factor 0.05: a roughness of 3.95 gives 79. The added 0.5 rounds to the nearest
    // whole number.
    roughness.insert(int32_t(Cloud().rough * 20.0f + 0.5f));
    for (int guard = 0; !Cloud().holding && guard < 10000; ++guard) {
      // Small steps carry each cloud past its first half second while it grows.
      clock_.Advance(50);
      (void)Frame();
    }
    ASSERT_TRUE(Cloud().holding);
    // One millisecond more than the one-second Duration.
    clock_.Advance(1001);
    (void)Frame();  // ends the hold
  }
  EXPECT_GT(effects.size(), 4u);
  EXPECT_GT(roughness.size(), 4u);
  for (int32_t r : roughness) {
    EXPECT_GE(r, 20);
    EXPECT_LE(r, 79);
  }
  for (int32_t e : effects) {
    EXPECT_GE(e, 0);
    EXPECT_LE(e, 20);
  }
}

TEST_F(PlasmaTest, TileTypeOneMirrorsTheCloudIntoTheSecondTile) {
  // With one column that tile lies beyond the right edge.
  ResetWith(30, 20);
  Set(kTileType, 1);
  Start();
  (void)GrowToCompletion();
  clock_.Advance(501);
  (void)Frame();
  EXPECT_EQ(Lit(), 0u);

  ResetWith(30, 20, 77, 10);
  Set(kTileType, 1);
  Set(kXTiling, 2);
  Start();
  (void)GrowToCompletion();
  // Copied before the paint, because the module then applies its effect and moves on to the next
  // cloud. A tile 15 wide has rows 16 bytes apart.
  std::vector<uint8_t> expected = Cloud().image->bits;
  modules::ApplyPlasmaEffect(expected, 15, 20, 10);
  clock_.Advance(501);
  (void)Frame();
  for (int32_t y = 0; y < 20; ++y) {
    // Column 15 belongs to the second tile but stays black too: the mirrored copy starts one pixel
    // further right.
    for (int32_t x = 0; x <= 15; ++x) ASSERT_EQ(At(x, y), 0) << x << "," << y;
    // Screen column 16 shows cloud column 14 and column 29 shows column 1; cloud column 0 would
    // fall on column 30, past the edge.
    for (int32_t x = 16; x < 30; ++x)
      ASSERT_EQ(Entry(x, y), expected[size_t(19 - y) * 16 + size_t(30 - x)]) << x << "," << y;
  }
}

TEST_F(PlasmaTest, OtherTilesAreMirroredCopies) {
  // Tiles of 20 × 15 (or 31 rows) leave a strip uncovered.
  for (const int32_t yt : {2, 1}) {
    SCOPED_TRACE(yt);
    ResetWith(41, 31);
    Set(kXTiling, 2);
    Set(kYTiling, yt);
    Start();
    (void)GrowToCompletion();
    clock_.Advance(501);
    (void)Frame();
    const int32_t th = 31 / yt;
    for (int32_t y = 0; y < th; ++y)
      for (int32_t x = 0; x < 20; ++x) {
        // Checked first, because two black pixels would also compare as equal.
        ASSERT_NE(At(x, y), 0);
        // Two tiles of 20 cover columns 0 to 39, so x pairs with 39 - x. With two rows of 15, y
        // pairs with 29 - y.
        ASSERT_EQ(At(39 - x, y), At(x, y)) << x << "," << y;
        if (yt == 2) {
          ASSERT_EQ(At(x, 29 - y), At(x, y)) << x << "," << y;
          ASSERT_EQ(At(39 - x, 29 - y), At(x, y)) << x << "," << y;
        }
      }
    // 41 columns and 31 rows do not divide evenly: column 40, and with two tile rows also row 30,
    // belong to no tile and stay black.
    for (int32_t y = 0; y < 31; ++y) EXPECT_EQ(At(40, y), 0);
    if (yt == 2) {
      for (int32_t x = 0; x < 41; ++x) EXPECT_EQ(At(x, 30), 0);
    }
  }
}

TEST_F(PlasmaTest, CloseFreesTheCloudAndLaterFramesDoNothing) {
  Start();
  Frames(3);
  Close();
  EXPECT_EQ(Cloud().image, nullptr);
  EXPECT_FALSE(Cloud().holding);
  // Far past the wait, the interval and the hold, so a cloud that still existed would have been
  // due for painting.
  clock_.Advance(100000);
  Frames(3);
  EXPECT_EQ(Lit(), 0u);
}

TEST_F(PlasmaTest, HostileValuesAndTinySurfacesNeverFault) {
  struct Case {
    int32_t w, h, xt, yt, type, rough, interval, effect, duration;
  };
  // The sets include tiles that round down to zero size, tile counts of zero and below, and limits
  // that would overflow if multiplied as they are.
  const Case cases[] = {
      {10, 10, 16, 16, 0, 10, 5, 1, 1},  // tiles of nothing
      {1, 1, 1, 1, 0, 10, 5, 4, 1},      {2, 1, 1, 1, 1, 100, 1, 20, 1},
      {3, 2, 1, 1, 3, 50, 1, 9, 1},      {64, 2, 1, 1, 0, 99, 1, 7, 1},
      {2, 64, 1, 1, 2, 99, 1, 8, 1},     {20, 20, 0, -5, 0, 10, 5, 1, 1},
      {20, 20, 1000, 1000, 7, INT_MIN, INT_MIN, INT_MAX, INT_MAX},
      {24, 24, 3, 5, -9, INT_MAX, INT_MAX, INT_MIN, INT_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w * 100 + c.h);
    ResetWith(c.w, c.h, 9, c.effect);
    Set(kXTiling, c.xt);
    Set(kYTiling, c.yt);
    Set(kTileType, c.type);
    Set(kRoughness, c.rough);
    Set(kUpdateInterval, c.interval);
    Set(kDuration, c.duration);
    Start();
    for (int i = 0; i < 400; ++i) {
      // 700 ms exceeds the first half second, so a cloud that completes can be painted and short
      // holds run out within the 400 frames.
      clock_.Advance(700);
      (void)Frame();
    }
    EXPECT_TRUE(OnlyEntriesOrBlack(Snapshot()));
    Close();
  }
}

// The filters on a 4 × 3 tile: rows 0..1 and columns 0..2 are walked.
class PlasmaEffectTest : public ::testing::TestWithParam<std::pair<int, std::vector<uint8_t>>> {};

// Three pixels are 128 or more: 200, 150 and 170. The values are all different, so a result shows
// where each pixel came from.
const std::vector<uint8_t> kSmall = {
    10,  200, 30,  40,   //
    150, 60,  170, 80,   //
    90,  100, 110, 120,  //
};

TEST_P(PlasmaEffectTest, GivesTheWorkedResult) {
  std::vector<uint8_t> cloud = kSmall;
  modules::ApplyPlasmaEffect(cloud, 4, 3, GetParam().first);
  EXPECT_EQ(cloud, GetParam().second);
}

// Follow the 200 at (1, 0). Modes 1, 2 and 3 swap it with its mirror image through the centre,
// across and down: 110, 30 and 100. Modes 4, 5 and 6 only copy those same values over it, and so
// change nothing but bright pixels. Modes -3 and 30 leave the tile as it is.
INSTANTIATE_TEST_SUITE_P(
    Modes, PlasmaEffectTest,
    ::testing::Values(
        std::pair{1, std::vector<uint8_t>{10, 110, 30, 40, 80, 60, 170, 150, 90, 100, 200, 120}},
        std::pair{2, std::vector<uint8_t>{10, 30, 200, 40, 80, 60, 170, 150, 90, 100, 110, 120}},
        std::pair{3, std::vector<uint8_t>{10, 100, 30, 40, 150, 60, 170, 80, 90, 200, 110, 120}},
        std::pair{4, std::vector<uint8_t>{10, 110, 30, 40, 80, 60, 60, 80, 90, 100, 110, 120}},
        std::pair{5, std::vector<uint8_t>{10, 30, 30, 40, 80, 60, 60, 80, 90, 100, 110, 120}},
        std::pair{6, std::vector<uint8_t>{10, 100, 30, 40, 150, 60, 170, 80, 90, 100, 110, 120}},
        std::pair{7, std::vector<uint8_t>{10, 110, 30, 40, 80, 60, 60, 80, 90, 100, 110, 120}},
        std::pair{-3, kSmall}, std::pair{30, kSmall}));

TEST(PlasmaEffect, FilterRowsAreTheirOwnWidthApart) {
  // A 5-wide tile keeps rows 8 bytes apart, the 4-wide filters 4.
  std::vector<uint8_t> cloud = {200, 10, 130, 20, 50, 0, 0, 0, 60, 70, 80, 90, 100, 0, 0, 0};
  // Mode 6 mirrors bright pixels from top to bottom. With rows 4 bytes apart, the 200 at offset 0
  // takes the 50 at offset 4 and the 130 at offset 2 takes the 0 at offset 6. With 8 bytes they
  // would become 60 and 80.
  modules::ApplyPlasmaEffect(cloud, 5, 2, 6);
  EXPECT_EQ(cloud,
            (std::vector<uint8_t>{50, 10, 0, 20, 50, 0, 0, 0, 60, 70, 80, 90, 100, 0, 0, 0}));
}

TEST(PlasmaEffect, CheckerSwapsWalkTheirRowsAndColumns) {
  // 5 × 5 tile: filters over 4 × 4 with rows 4 bytes apart; pixel values
  // are their offsets, so the result reads as the swaps made.
  struct Case {
    int32_t mode;
    std::vector<std::pair<int, int>> swaps;
  };
  for (const Case& c : {Case{3, {{1, 17}, {5, 13}}},
                        Case{1, {{1, 19}, {5, 15}, {9, 11}, {13, 7}}}}) {
    SCOPED_TRACE(c.mode);
    // Five rows of 8 bytes make the 40.
    std::vector<uint8_t> cloud(40), want(40);
    for (size_t i = 0; i < 40; ++i) cloud[i] = want[i] = uint8_t(i);
    // In mode 3 the pixel at (1, 0) trades places with (1, 4), offset 1 + 4 * 4 = 17. Mode 1 also
    // mirrors the column, which gives (3, 4), offset 19.
    for (const auto& [a, b] : c.swaps) std::swap(want[size_t(a)], want[size_t(b)]);
    modules::ApplyPlasmaEffect(cloud, 5, 5, c.mode);
    EXPECT_EQ(cloud, want);
  }
}

TEST(PlasmaEffect, BrightStartsAt128) {
  std::vector<uint8_t> cloud = {128, 127, 5, 9, 1, 2, 3, 4, 0, 0, 0, 0};
  // The 128 takes the value at the other end of its row, 9, while the 127 beside it is kept.
  modules::ApplyPlasmaEffect(cloud, 4, 3, 5);
  EXPECT_EQ(cloud, (std::vector<uint8_t>{9, 127, 5, 9, 1, 2, 3, 4, 0, 0, 0, 0}));
}

std::vector<uint8_t> VariedCloud(int32_t w, int32_t h) {
  std::vector<uint8_t> c(size_t(StrideOf(w)) * size_t(h), 0);
  // Uses a generator of its own, so building the input does not disturb the engine's random state.
  // The padding bytes are filled too.
  ReferenceRand r{42};
  for (uint8_t& v : c) v = uint8_t(r.Next() % 236);
  return c;
}

TEST(PlasmaEffect, HighModesSmoothFirst) {
  constexpr int32_t W = 13, H = 11;
  const std::vector<uint8_t> start = VariedCloud(W, H);
  struct Case {
    int32_t mode, smooths, then;
  };
  // The tens digit says how often the cloud is smoothed, and the last digit which filter follows:
  // 15 smooths once and then runs mode 5, 20 smooths twice and runs none.
  for (const Case c : {Case{11, 1, 1}, Case{15, 1, 5}, Case{19, 1, 9}, Case{10, 1, 0},
                       Case{20, 2, 0}}) {
    SCOPED_TRACE(c.mode);
    std::vector<uint8_t> got = start, want = start;
    modules::ApplyPlasmaEffect(got, W, H, c.mode);
    for (int i = 0; i < c.smooths; ++i) image::SmoothIndexImage(want, W - 1, H - 1);
    if (c.then != 0) modules::ApplyPlasmaEffect(want, W, H, c.then);
    EXPECT_EQ(got, want);
    // Without this the test would also pass if neither side changed anything.
    EXPECT_NE(got, start);
  }
}

TEST(PlasmaEffect, ModeZeroDrawsOneOfTheFirstTwenty) {
  constexpr int32_t W = 13, H = 11;
  const std::vector<uint8_t> start = VariedCloud(W, H);
  for (uint32_t seed : {1u, 2u, 3u, 50u, 1000u}) {
    SCOPED_TRACE(seed);
    engine::SeedRand(seed);
    ReferenceRand ref{seed};
    const int32_t mode = ref.Next() % 20;
    std::vector<uint8_t> got = start, want = start;
    modules::ApplyPlasmaEffect(got, W, H, 0);
    // Equal states prove that exactly one number was drawn.
    EXPECT_EQ(engine::RandState(), ref.state);
    // A drawn 0 means no effect at all. Passing it on would ask for another random mode.
    if (mode != 0) modules::ApplyPlasmaEffect(want, W, H, mode);
    EXPECT_EQ(got, want);
  }
}

TEST(PlasmaEffect, RefusesBuffersTooSmallForTheTile) {
  // A 4 × 3 tile needs 12 bytes, so 11 is one short. The calls with no width and a negative height
  // must also leave the buffer unchanged.
  std::vector<uint8_t> cloud(11, 200);
  modules::ApplyPlasmaEffect(cloud, 4, 3, 4);
  modules::ApplyPlasmaEffect(cloud, 0, 3, 4);
  modules::ApplyPlasmaEffect(cloud, 4, -1, 4);
  EXPECT_EQ(cloud, std::vector<uint8_t>(11, 200));
}

}  // namespace
}  // namespace morva::testing
