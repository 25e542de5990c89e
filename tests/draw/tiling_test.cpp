/*
 * Checks how drawing is repeated over a surface, either as mirrored tiles or as rotated copies
 * round a centre. The first tests pin the integer and angle arithmetic: which tiles are selected,
 * how large they are, and where a point lands. The collecting helpers then record the point lists
 * handed to the drawing callback, so the number, order and content of the calls can be compared
 * without a surface. The raster tests paint small surfaces through a Dc and compare single pixels,
 * where 0 means untouched. Tests share no state, since each builds its own surface and scratch
 * buffer.
 */
#include "draw/tiling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace morva::draw {
namespace {

using gfx::Point;
using gfx::Rect;
using gfx::Surface;

TEST(TileSelected, CheckerboardRules) {
  struct Case {
    int32_t c, r, type, expected;
  };
  // The rule depends on the parity of column plus row: 3 + 4 = 7 is odd, so type 1 keeps that
  // tile, while 2 + 5 = 7 is dropped by type 2.
  const Case cases[] = {
      // Type 1 keeps odd sums: the single tile of a 1x1 grid is left out.
      {0, 0, 1, 0}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 0}, {3, 4, 1, 1},
      // Type 2 keeps even sums.
      {0, 0, 2, 1}, {1, 0, 2, 0}, {1, 1, 2, 1}, {2, 5, 2, 0},
      // 0, 3 and anything else keep every tile.
      {0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 3, 1}, {1, 0, 3, 1}, {1, 1, 3, 1},
      {1, 0, -1, 1}, {0, 1, 99, 1},
  };
  for (const Case& k : cases)
    EXPECT_EQ(TileSelected(k.c, k.r, k.type), k.expected)
        << "tile " << k.c << "," << k.r << " type " << k.type;
}

TEST(TileSelected, TypeThreeMatchesTypeZeroEverywhere) {
  for (int32_t c = 0; c < 20; ++c)
    for (int32_t r = 0; r < 20; ++r) EXPECT_EQ(TileSelected(c, r, 3), TileSelected(c, r, 0));
}

// Tile sizes are whole-number quotients: 641 / 3 = 213 with 2 pixels over, 479 / 7 = 68 with 3
// over. Counts of 0 or below become 1 in the grid itself, so code that divides by the stored
// counts never meets a zero.
TEST(TileGrid, SizesTruncateAndBadCountsAreOne) {
  struct Case {
    int32_t w, h, xt, yt;
    TileGrid expected;
  };
  const Case cases[] = {
      {640, 480, 1, 1, {1, 1, 640, 480}},
      {640, 480, 2, 3, {2, 3, 320, 160}},
      {641, 479, 3, 7, {3, 7, 213, 68}},  // strips of 2 and 3 pixels stay uncovered
      {5, 5, 20, 20, {20, 20, 0, 0}},     // more tiles than pixels: zero-size tiles
      {640, 480, 0, -4, {1, 1, 640, 480}},
  };
  for (const Case& k : cases)
    EXPECT_EQ(MakeTileGrid(k.w, k.h, k.xt, k.yt), k.expected) << k.w << "x" << k.h;
}

// A point is first divided by the tile counts, then placed. Even columns add c * TW and odd ones
// subtract from (c + 1) * TW, with rows alike. For the 3x3 grid, (30, 30) shrinks to (10, 10), so
// tile (2, 1) gives 2 * 213 + 10 = 436 and 2 * 160 - 10 = 310.
TEST(TilePoint, MirrorsOddColumnsAndRows) {
  struct Case {
    int32_t xt, yt;
    Point p;
    int32_t c, r;
    Point expected;
  };
  const Case cases[] = {
      {1, 1, {123, 45}, 0, 0, {123, 45}},
      {2, 1, {10, 7}, 0, 0, {5, 7}},
      {2, 1, {10, 7}, 1, 0, {635, 7}},  // (1+1)*320 - 5
      {1, 2, {10, 100}, 0, 1, {10, 430}},  // TH 240: 480 - 50
      {3, 3, {30, 30}, 2, 1, {436, 310}},  // TW 213, TH 160: even column, odd row
      {3, 3, {30, 30}, 1, 2, {416, 330}},
      {2, 2, {-7, -9}, 0, 0, {-3, -4}},    // division truncates toward zero
      {2, 2, {-7, -9}, 1, 1, {643, 484}},
  };
  // Negative input shows the order of the steps: (-7, -9) is truncated to (-3, -4) before
  // mirroring, so tile (1, 1) gives 640 + 3 = 643 and 480 + 4 = 484, outside the surface.
  for (const Case& k : cases) {
    const TileGrid g = MakeTileGrid(640, 480, k.xt, k.yt);
    EXPECT_EQ(TilePoint(g, k.p, k.c, k.r), k.expected)
        << k.xt << "x" << k.yt << " tile " << k.c << "," << k.r;
  }
}

TEST(TilePoint, ZeroWidthTilesCollapseToColumnOrigins) {
  // Ten pixels over 20 columns give a tile width of 0. The x of 9 also shrinks to 9 / 20 = 0, so
  // odd column 7 yields 8 * 0 - 0 = 0, while y passes through the single row as 3.
  const TileGrid g = MakeTileGrid(10, 10, 20, 1);
  EXPECT_EQ(TilePoint(g, {9, 3}, 0, 0), (Point{0, 3}));
  EXPECT_EQ(TilePoint(g, {9, 3}, 7, 0), (Point{0, 3}));
}

// The mean of the two counts is truncated, so (1 + 2) / 2 gives 1 and (2 + 3) / 2 gives 2.
TEST(TileSizeDivisor, IntegerMeanOfCounts) {
  EXPECT_EQ(TileSizeDivisor(1, 1), 1);
  EXPECT_EQ(TileSizeDivisor(1, 2), 1);
  EXPECT_EQ(TileSizeDivisor(2, 3), 2);
  EXPECT_EQ(TileSizeDivisor(20, 20), 20);
}

TEST(Symmetry, StepUsesTheFixedConstant) {
  // The tolerance is tight enough to tell the constants apart: pi / 2 is about 1.570796, some
  // 0.000046 away from 1.57075, and would fail here.
  EXPECT_NEAR(SymmetryStep(360, 4), 1.57075f, 1e-5f);  // 6.283 / 4, not pi / 2
  EXPECT_NEAR(SymmetryStep(90, 4), 0.3926875f, 1e-6f);
  EXPECT_NEAR(SymmetryStep(360, 1), 6.283f, 1e-5f);
  EXPECT_NEAR(SymmetryStep(1, 32), 6.283f / 360.0f / 32.0f, 1e-8f);
}

// Half of 641 is 320.5 and half of 479 is 239.5, and both fractions are dropped. At 100 percent
// the centre is 480, one past the last row of a 480-high surface.
TEST(Symmetry, CentreIsPercentOfSurface) {
  EXPECT_EQ(SymmetryCentre(50, 50, 641, 479), (Point{320, 239}));
  EXPECT_EQ(SymmetryCentre(0, 100, 640, 480), (Point{0, 480}));
}

// With y growing downward, the expected values follow x' = x cos + y sin and y' = y cos - x sin.
// Swapping the signs of the sine terms would turn the copies the other way on screen.
TEST(RotatePoint, TurnsCounterClockwiseOnScreenAndTruncates) {
  struct Case {
    Point p;
    float degrees;
    Point expected;
  };
  const Case cases[] = {
      {{1000, 0}, 0.0f, {1000, 0}},
      {{1000, 0}, 45.0f, {707, -707}},  // right of the centre turns upward
      {{-1000, 0}, 45.0f, {-707, 707}},  // truncation goes toward zero, not down
      {{0, 1000}, 45.0f, {707, 707}},
      {{100, 0}, 90.0f, {0, -100}},
      {{100, 0}, 180.0f, {-100, 0}},
      {{3, 4}, 30.0f, {4, 1}},  // 2.598 + 2.0 = 4.598, 3.464 - 1.5 = 1.964
  };
  for (const Case& k : cases) {
    const float angle = k.degrees * 3.14159265f / 180.0f;
    EXPECT_EQ(RotatePoint(k.p, angle), k.expected) << k.p.x << "," << k.p.y << " by "
                                                  << k.degrees;
  }
}

std::vector<std::vector<Point>> CollectSymmetric(int32_t n, int32_t sweep, Point centre,
                                                 std::vector<Point> pts) {
  std::vector<std::vector<Point>> copies;
  // The spans passed to the callback own nothing, and both pts and scratch end with this function,
  // so the points are copied out during each call.
  std::vector<Point> scratch;
  (void)DrawSymmetric(n, sweep, centre, pts, scratch, [&](std::span<const Point> p) {
    copies.emplace_back(p.begin(), p.end());
  });
  return copies;
}

// The odd sweep and distant centre are there to expose any rotation: a single copy must come out
// equal to the input, without even a rounding difference.
TEST(DrawSymmetric, OneCopyIgnoresSweepAndCentre) {
  const std::vector<Point> pts = {{7, 9}, {-3, 400}};
  const auto copies = CollectSymmetric(1, 17, {1000, -1000}, pts);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0], pts);
}

TEST(DrawSymmetric, FourCopiesOverFullTurnAreQuarterTurns) {
  // The first point lies (100, 0) from the centre. Quarter turns take that offset to (0, -100),
  // (-100, 0) and (0, 100), and adding (50, 50) gives the first point of each list below.
  const auto copies = CollectSymmetric(4, 360, {50, 50}, {{150, 50}, {50, 60}});
  ASSERT_EQ(copies.size(), 4u);
  EXPECT_EQ(copies[0], (std::vector<Point>{{150, 50}, {50, 60}}));
  EXPECT_EQ(copies[1], (std::vector<Point>{{50, -50}, {60, 50}}));
  EXPECT_EQ(copies[2], (std::vector<Point>{{-50, 50}, {50, 40}}));
  EXPECT_EQ(copies[3], (std::vector<Point>{{50, 150}, {40, 50}}));
}

// The sweep is divided by the number of copies, not by the gaps between them, so the last copy
// stops one step short of the full 90 degrees.
TEST(DrawSymmetric, SmallSweepMakesAFanFromTheUnrotatedCopy) {
  // Sweep 90 over 4 copies: 0, 22.5, 45 and 67.5 degrees.
  const auto copies = CollectSymmetric(4, 90, {0, 0}, {{1000, 0}});
  ASSERT_EQ(copies.size(), 4u);
  const double expectedDegrees[] = {0.0, 22.5, 45.0, 67.5};
  for (size_t k = 0; k < 4; ++k) {
    const double a = expectedDegrees[k] * 3.14159265 / 180.0;
    // Truncation can lose almost a whole pixel, and the rounded turn constant shifts the point by
    // a few hundredths more, so 1.5 allows for both.
    EXPECT_NEAR(copies[k][0].x, 1000 * std::cos(a), 1.5) << k;
    EXPECT_NEAR(copies[k][0].y, -1000 * std::sin(a), 1.5) << k;
  }
}

std::vector<std::vector<Point>> CollectTiled(const TileGrid& g, int32_t type,
                                             std::vector<Point> pts) {
  std::vector<std::vector<Point>> calls;
  std::vector<Point> scratch;
  DrawTiled(g, type, pts, scratch,
            [&](std::span<const Point> p) { calls.emplace_back(p.begin(), p.end()); });
  return calls;
}

// The only tile of a 1x1 grid is (0, 0), whose sum is even. Type 1 therefore makes no callback at
// all, not a callback with an empty list.
TEST(DrawTiled, SingleTileDrawsUnchangedUnlessTypeOneLeavesItOut) {
  const TileGrid g = MakeTileGrid(640, 480, 1, 1);
  const std::vector<Point> pts = {{10, 20}, {600, 470}};
  for (int32_t type : {0, 2, 3}) {
    const auto calls = CollectTiled(g, type, pts);
    ASSERT_EQ(calls.size(), 1u) << type;
    EXPECT_EQ(calls[0], pts);
  }
  EXPECT_TRUE(CollectTiled(g, 1, pts).empty());
}

TEST(DrawTiled, ColumnsOuterRowsInnerWithMirroring) {
  const TileGrid g = MakeTileGrid(640, 480, 2, 2);  // 320 x 240 tiles
  const auto calls = CollectTiled(g, 0, {{10, 20}});
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0][0], (Point{5, 10}));     // (0, 0)
  EXPECT_EQ(calls[1][0], (Point{5, 470}));    // (0, 1)
  EXPECT_EQ(calls[2][0], (Point{635, 10}));   // (1, 0)
  EXPECT_EQ(calls[3][0], (Point{635, 470}));  // (1, 1)

  // Filtering does not disturb the order: the even tiles (0, 0) and (1, 1) drop out and the other
  // two keep their places in the column-by-column walk.
  const auto odd = CollectTiled(g, 1, {{10, 20}});
  ASSERT_EQ(odd.size(), 2u);
  EXPECT_EQ(odd[0][0], (Point{5, 470}));   // (0, 1)
  EXPECT_EQ(odd[1][0], (Point{635, 10}));  // (1, 0)
}

// --- raster helpers: small surfaces with exact pixels ---

std::unique_ptr<Surface> Blank(int32_t w, int32_t h) { return Surface::Create(w, h); }

uint8_t At(const Surface& s, int32_t x, int32_t y) { return s.Row(y)[x]; }

// The callback fills the whole surface every time, so only the clip can keep the first fill in
// columns 0 to 3 and the second in columns 4 to 7. The hook has to run again for each tile, or a
// later fill would cover column 5.
TEST(DrawTiledClipped, ClipsEachTileKeepsBoxesClearAndRemovesClip) {
  auto s = Blank(8, 4);
  gfx::Dc dc(s.get());
  const TileGrid g = MakeTileGrid(8, 4, 2, 1);
  int hookCalls = 0;
  const ExcludeBoxesHook boxes = [&](gfx::Dc& d) {
    ++hookCalls;
    d.ExcludeClipRect({5, 0, 6, 4});  // a box over column 5
  };
  std::vector<Point> scratch;
  const std::vector<Point> pts = {{0, 0}};
  int fills = 0;
  DrawTiledClipped(dc, g, 0, pts, scratch, boxes, [&](std::span<const Point>) {
    ++fills;
    dc.FillRect({0, 0, 8, 4}, gfx::Brush::Solid(gfx::PaletteIndexColour(uint32_t(fills))));
  });
  EXPECT_EQ(fills, 2);
  EXPECT_EQ(hookCalls, 3);  // once per tile and once after
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const uint8_t want = x < 4 ? gfx::DeviceIndexOfEntry(1)
                                 : (x == 5 ? 0 : gfx::DeviceIndexOfEntry(2));
      EXPECT_EQ(At(*s, x, y), want) << x << "," << y;
    }
  }
  // The final exclusion is what is left selected.
  ASSERT_TRUE(dc.Clip().has_value());
  EXPECT_FALSE(dc.Clip()->Contains({5, 1}));
  // This pixel belongs to the first tile, so finding it inside the clip shows that the last tile's
  // clip is gone and only the box is still excluded.
  EXPECT_TRUE(dc.Clip()->Contains({1, 1}));
}

TEST(DrawTiledClipped, WithoutHookLeavesNoClip) {
  auto s = Blank(8, 4);
  gfx::Dc dc(s.get());
  std::vector<Point> scratch;
  const std::vector<Point> pts = {{0, 0}};
  // An empty hook is a valid argument. Type 2 draws tiles (0, 0) and (1, 1) here, so clips have
  // been set and must be removed by the end.
  DrawTiledClipped(dc, MakeTileGrid(8, 4, 2, 2), 2, pts, scratch, {},
                   [&](std::span<const Point>) {});
  EXPECT_FALSE(dc.Clip().has_value());
}

// Distinct values in tile (0, 0) of a tw x th grid.
void PaintTile(Surface& s, int32_t x0, int32_t tw, int32_t th) {
  // Values start at 1 so that no painted pixel looks like a blank one. A 3 x 2 tile holds 1 2 3
  // over 4 5 6, and its mirror to the right must begin 3 2 1.
  for (int32_t y = 0; y < th; ++y)
    for (int32_t x = 0; x < tw; ++x) s.Row(y)[x0 + x] = uint8_t(1 + y * tw + x);
}

TEST(ReplicateTile, MirrorsIntoOddColumnsAndRows) {
  const int32_t tw = 3, th = 2;
  auto s = Blank(2 * tw + 1, 2 * th + 1);  // one uncovered strip each way
  PaintTile(*s, 0, tw, th);
  gfx::Dc dc(s.get());
  ReplicateTile(dc, 2, 2, tw, th, 0);
  for (int32_t y = 0; y < th; ++y) {
    for (int32_t x = 0; x < tw; ++x) {
      const uint8_t v = At(*s, x, y);
      EXPECT_EQ(At(*s, 2 * tw - 1 - x, y), v) << x << "," << y;
      EXPECT_EQ(At(*s, x, 2 * th - 1 - y), v) << x << "," << y;
      EXPECT_EQ(At(*s, 2 * tw - 1 - x, 2 * th - 1 - y), v) << x << "," << y;
    }
  }
  // Column 6 and row 4 are the strips no tile covers, so a copy that is one pixel too wide or too
  // high shows up here.
  for (int32_t y = 0; y <= 2 * th; ++y) EXPECT_EQ(At(*s, 2 * tw, y), 0);
  for (int32_t x = 0; x <= 2 * tw; ++x) EXPECT_EQ(At(*s, x, 2 * th), 0);
}

TEST(ReplicateTile, TypeOneCopiesFromSecondTileIntoSelectedOnly) {
  const int32_t tw = 3, th = 2;
  auto s = Blank(2 * tw, 2 * th);
  PaintTile(*s, tw, tw, th);  // source is tile (1, 0)
  gfx::Dc dc(s.get());
  // Type 1 leaves out tile (0, 0), so the pixels come from tile (1, 0). That source counts as the
  // upright picture: its pixel (3, 0) lands at (0, 3), flipped in rows but not in columns.
  ReplicateTile(dc, 2, 2, tw, th, 1);
  for (int32_t y = 0; y < th; ++y) {
    for (int32_t x = 0; x < tw; ++x) {
      const uint8_t v = At(*s, tw + x, y);
      EXPECT_EQ(At(*s, x, 2 * th - 1 - y), v) << x << "," << y;  // (0, 1): rows mirrored
      EXPECT_EQ(At(*s, x, y), 0);                                // (0, 0) left out
      EXPECT_EQ(At(*s, tw + x, th + y), 0);                      // (1, 1) left out
    }
  }
}

TEST(ReplicateTile, ZeroSizeTilesDoNothing) {
  auto s = Blank(4, 4);
  PaintTile(*s, 0, 4, 4);
  // The snapshot spans the full stride of all four rows, so a stray write past the visible width
  // would be noticed too.
  auto before = std::vector<uint8_t>(s->Data(), s->Data() + s->Stride() * 4);
  gfx::Dc dc(s.get());
  ReplicateTile(dc, 20, 20, 0, 0, 0);
  EXPECT_EQ(std::vector<uint8_t>(s->Data(), s->Data() + s->Stride() * 4), before);
}

// A 4x4 ring with distinct edge values in the tile at x0; interior 0.
void PaintRing(Surface& s, int32_t x0) {
  // The corners belong to the top and bottom rows, so the sides need only rows 1 and 2. Read by
  // rows, the ring is 1 2 3 4, 9 0 0 11, 10 0 0 12, 5 6 7 8; with no edge value repeated, any
  // wrong flip shows.
  const uint8_t top[] = {1, 2, 3, 4}, bottom[] = {5, 6, 7, 8};
  for (int32_t i = 0; i < 4; ++i) {
    s.Row(0)[x0 + i] = top[i];
    s.Row(3)[x0 + i] = bottom[i];
  }
  s.Row(1)[x0] = 9;
  s.Row(2)[x0] = 10;
  s.Row(1)[x0 + 3] = 11;
  s.Row(2)[x0 + 3] = 12;
}

TEST(ReplicateRing, CentredRingLandsAsTheMirroredTile) {
  auto s = Blank(8, 8);
  PaintRing(*s, 0);
  gfx::Dc dc(s.get());
  // The ring fills its 4 x 4 tile edge to edge, so each copied edge must land exactly on the
  // border of the mirrored tile.
  ReplicateRing(dc, 2, 2, 4, 4, 0, 4, 4, 0, 0, 3, 3, 0, 0, 3, 3);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      const uint8_t v = At(*s, x, y);
      EXPECT_EQ(At(*s, 7 - x, y), v) << x << "," << y;
      EXPECT_EQ(At(*s, x, 7 - y), v) << x << "," << y;
      EXPECT_EQ(At(*s, 7 - x, 7 - y), v) << x << "," << y;
    }
  }
  // The source tile was copied onto itself: unchanged.
  EXPECT_EQ(At(*s, 0, 0), 1);
  EXPECT_EQ(At(*s, 3, 2), 12);
  EXPECT_EQ(At(*s, 1, 1), 0);
}

TEST(ReplicateRing, SourceBeyondFirstColumnIsSkippedNotCopied) {
  // Tile type 1: selected tiles are (1, 0), the source, and (0, 1).
  auto s = Blank(8, 8);
  PaintRing(*s, 4);
  gfx::Dc dc(s.get());
  // Apart from the tile type, only the first box differs from the centred case: 4, 0, 7, 3 follows
  // the ring to where it was painted, with inclusive corners, while the last box stays 0, 0, 3, 3.
  ReplicateRing(dc, 2, 2, 4, 4, 1, 4, 4, 4, 0, 7, 3, 0, 0, 3, 3);
  // (0, 1) is an odd row: top and bottom swap, columns run bottom to top.
  const uint8_t want[4][4] = {
      {5, 6, 7, 8},
      {10, 0, 0, 12},
      {9, 0, 0, 11},
      {1, 2, 3, 4},
  };
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(At(*s, x, 4 + y), want[y][x]) << x << "," << y;
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(At(*s, x, y), 0) << "tile (0, 0) is not selected";
      EXPECT_EQ(At(*s, 4 + x, 4 + y), 0) << "tile (1, 1) is not selected";
    }
  }
  EXPECT_EQ(At(*s, 4, 0), 1);  // the source itself is untouched
}

}  // namespace
}  // namespace morva::draw

namespace morva::draw {
namespace {

// The rectangle is shifted by a whole 10-pixel tile and not mirrored: moving right turns 2..8 into
// 12..18. One step in either direction makes the sum odd, which type 1 needs; right is preferred,
// and down is used when there is one column.
TEST(MoveIntoFirstSelectedTileTest, MovesRightThenDownOrGivesUp) {
  struct Case {
    int32_t xt, yt, tileType;
    bool moved;
    gfx::Rect want;
  };
  const gfx::Rect ring{2, 3, 8, 9};
  const Case cases[] = {
      {3, 3, 0, true, ring},                  // every tile drawn: stays
      {3, 3, 2, true, ring},                  // (0, 0) has an even sum: stays
      {3, 3, 1, true, {12, 3, 18, 9}},        // one tile right
      {1, 3, 1, true, {2, 13, 8, 19}},        // a single column: one tile down
      {1, 1, 1, false, ring},                 // nowhere to go
  };
  for (const Case& c : cases) {
    // The function changes its argument in place, so each case starts from a fresh copy. When it
    // returns false the rectangle must still equal the original.
    gfx::Rect r = ring;
    EXPECT_EQ(MoveIntoFirstSelectedTile(r, c.xt, c.yt, 10, 10, c.tileType), c.moved)
        << c.xt << "x" << c.yt << " type " << c.tileType;
    EXPECT_EQ(r, c.want) << c.xt << "x" << c.yt << " type " << c.tileType;
  }
}

}  // namespace
}  // namespace morva::draw
