#include "modules/stain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "modules/module_fixture.h"

namespace morva::testing {
namespace {

using engine::ModuleId;
using modules::StainField;
using modules::StainTexture;

enum Slot {
  kNodes = 0,
  kFolding = 1,
  kType = 2,
  kParametric = 3,
  kTurbulence = 6,
  kTurbulenceType = 7,
  kDuration = 8,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
  kDiffuse = 14,
};

constexpr int kFirstEntry = gfx::kFirstAnimatedIndex;

// A hand-placed field without warps on a 10 x 10 area (diagonal 12).
StainField TwoNodes() {
  StainField f;
  f.W1 = 9;
  f.H1 = 9;
  f.D = 12;
  f.nodeCount = 2;
  f.nodes[0] = {2, 3, 200};
  f.nodes[1] = {7, 5, 10};
  modules::FillStainTables(f, 10, 10);
  return f;
}

// Entry a texture value shows as: the palette has 236 entries.
int Shown(int v) { return v < 236 ? v : 0; }

TEST(StainTextureTest, WorkedValuesOfTheDistanceFunctions) {
  const StainField f = TwoNodes();
  // At (4, 4): d2 = 4 + 1 = 5 and 9 + 1 = 10; e = trunc(sqrt(d2) / 12 * 236) = 43, 62.
  EXPECT_EQ(StainTexture(f, 0, 4, 4), 43 ^ 62);
  EXPECT_EQ(StainTexture(f, 2, 4, 4), 43 + 62);
  EXPECT_EQ(StainTexture(f, 4, 4, 4), 43 | 62);
  // S = 200 * 5 + 10 * 10 = 1100, Q / 4 = 3: 366 mod 236.
  EXPECT_EQ(StainTexture(f, 1, 4, 4), 366 % 236);
  // Far corner (9, 9): d2 = 49 + 36 = 85, 4 + 16 = 20; e = 181, 87.
  EXPECT_EQ(StainTexture(f, 2, 9, 9), (181 + 87) % 236);
  // Function 6 picks the sum where x + y is odd, the average where even.
  EXPECT_EQ(StainTexture(f, 6, 4, 5), StainTexture(f, 2, 4, 5));
  EXPECT_EQ(StainTexture(f, 6, 4, 4), StainTexture(f, 1, 4, 4));
  // 130 / 20 mod 3 = 0: function 7 gives function 0 at (4, 4).
  EXPECT_EQ(StainTexture(f, 7, 4, 4), StainTexture(f, 0, 4, 4));
  EXPECT_EQ(StainTexture(f, 8, 4, 4), StainTexture(f, 0, 4, 4));
  EXPECT_EQ(StainTexture(f, 9, 4, 4), StainTexture(f, 1, 9 - 4, 4));
  EXPECT_EQ(StainTexture(f, 10, 4, 4), 0);
  EXPECT_EQ(StainTexture(f, -1, 4, 4), 0);
}

TEST(StainTextureTest, GradientIsZeroOnANodeAndWorkedElsewhere) {
  const StainField f = TwoNodes();
  EXPECT_EQ(StainTexture(f, 5, 2, 3), 0);
  EXPECT_EQ(StainTexture(f, 5, 7, 5), 0);
  // At (0, 0): node 0 dx 2, dy 3, d2 13, h = 1200: a += 2 * 1200 * 16 / 13 =
  // 2953, b += 4430; node 1 dx 7, dy 5, d2 74, h = 350: a += 529, b += 378.
  // a = 3482 >> 4 = 217, b = 4808 >> 4 = 300; sqrt(47089 + 90000) = 370 >> 7 = 2.
  EXPECT_EQ(StainTexture(f, 5, 0, 0), 2);
}

TEST(StainTextureTest, StripesUseTheUnwarpedRowAndTheColumn) {
  StainField f = TwoNodes();
  f.K1 = 0.5f;
  f.K2 = 0.25f;
  EXPECT_EQ(StainTexture(f, 3, 9, 8), (4 ^ 2) % 236);
  EXPECT_EQ(StainTexture(f, 3, 1, 1), 0);
}

// Coordinates far outside the tables (what the warps can produce) are
// computed, with 32-bit wrapping, never read past the tables.
TEST(StainTextureTest, PointsOutsideTheAreaNeverReadPastTheTables) {
  const StainField f = TwoNodes();
  const int32_t far[] = {-1, 10, 11, 100000, -100000, INT32_MAX, INT32_MIN};
  for (int fn = 0; fn < 10; ++fn)
    for (int32_t x : far)
      for (int32_t y : far) (void)StainTexture(f, fn, x, y);
  // Just outside: the same as the table would hold.
  EXPECT_EQ(StainTexture(f, 2, 10, 10),
            (int(std::sqrt(64.0 + 49) / 12 * 236) + int(std::sqrt(9.0 + 25) / 12 * 236)) % 236);
}

class StainTest : public ModuleFixture<ModuleId::Stain> {
 protected:
  void SetUp() override {
    Reset(24, 16);
    Set(kDiffuse, 0);
  }
  int Entry(int32_t x, int32_t y) const { return int(At(x, y)) - kFirstEntry; }
  int W() const { return surface_->Width(); }
  int H() const { return surface_->Height(); }
  StainField Field() const { return *modules::StainCurrentField(); }
  int F(const StainField& f, int32_t x, int32_t y) {
    return Shown(StainTexture(f, f.function, x, y));
  }
  int FramesUntilWaiting(int limit) {
    for (int i = 0; i < limit; ++i)
      if (Frame() == engine::kYieldFrame) return i;
    return -1;
  }
};

TEST_F(StainTest, DefinesItsControls) {
  ExpectControls({
      {0, "Nodes", 0, 2, 4, 2, 0},
      {1, "Folding", 1, 0, 20, 0, 1},
      {2, "Type", 2, 0, 10, 4, 0},
      {3, "Parametric", 8, 0, 1, 0, 0},
      {6, "Turbulence", 6, 0, 100, 0, 0},
      {7, "Turbulence Type", 7, 0, 5, 1, 0},
      {8, "Duration", 3, 1, 1000, 20, 0},
      {9, "Strength", 9, -10, 10, 1, 0},
      {10, "X Tiling", 10, 1, 20, 1, 1},
      {11, "Y Tiling", 11, 1, 20, 1, 1},
      {12, "Tile Type", 12, 0, 3, 0, 0},
      {14, "Diffuse", 14, 0, 64, 0, 1},
  });
}

// The documented draw order: stripe factors, warp axes and centre, then per
// node x, y and colour, even nodes bright and odd nodes dark.
TEST_F(StainTest, FieldSetUpDrawsInTheDocumentedOrder) {
  Set(kNodes, 3);
  Set(kType, 2);
  Start();
  ReferenceRand r{1234};
  const StainField f = Field();
  const double unit = 3.0518509e-5;
  EXPECT_FLOAT_EQ(f.K1, float(r.Next() * unit * 4 * 3 * 0.02));
  EXPECT_FLOAT_EQ(f.K2, float(r.Next() * unit * 4 * 3 * 0.02));
  EXPECT_FLOAT_EQ(f.warp.A, float(r.Next() * unit * 1.9999 - 0.99));
  EXPECT_FLOAT_EQ(f.warp.B, float(r.Next() * unit * 1.9999 - 0.99));
  EXPECT_EQ(f.warp.cx, r.Next() % 23);
  EXPECT_EQ(f.warp.cy, r.Next() % 15);
  EXPECT_FALSE(f.turbulence);
  ASSERT_EQ(f.nodeCount, 3);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(f.nodes[k].x, r.Next() % 15 + 4);
    EXPECT_EQ(f.nodes[k].y, r.Next() % 7 + 4);
    const int c = r.Next() % 59;
    EXPECT_EQ(f.nodes[k].colour, k % 2 ? c : 235 - c);
  }
  EXPECT_EQ(f.D, 27);  // sqrt(23^2 + 15^2) = 27.46
  EXPECT_EQ(f.function, 2);
}

TEST_F(StainTest, TypeTenPicksAFunctionAndANodeCount) {
  Set(kNodes, 4);
  Set(kType, 10);
  Start();
  std::set<int32_t> functions, counts;
  for (int i = 0; i < 300; ++i) {
    rec().DoInitialize(&rec());
    functions.insert(Field().function);
    counts.insert(Field().nodeCount);
  }
  EXPECT_EQ(functions, (std::set<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(counts, (std::set<int32_t>{2, 3, 4}));
}

struct SeedCase {
  const char* name;
  int32_t w, h, xt, yt;
  gfx::Rect seed;  // the first ring, inclusive
};

class StainSeedTest : public StainTest, public ::testing::WithParamInterface<SeedCase> {};

// Without folding every ring edge shows the samples of the opposite edge,
// columns bottom-up; the first frame paints four rings around the seed line.
TEST_P(StainSeedTest, RingsGrowFromTheTilesMiddleLine) {
  const SeedCase& c = GetParam();
  Reset(c.w, c.h);
  Set(kDiffuse, 0);
  Set(kType, 2);
  Set(kXTiling, c.xt);
  Set(kYTiling, c.yt);
  Start();
  const StainField f = Field();
  ASSERT_EQ(Frame(), 0);
  Pixels expected(size_t(c.w) * c.h, 0);
  for (int32_t n = 0; n < 4; ++n) {
    const int32_t L = c.seed.left - n, T = c.seed.top - n, R = c.seed.right + n,
                  B = c.seed.bottom + n;
    const auto put = [&](int32_t x, int32_t y, int v) {
      expected[size_t(y) * c.w + x] = uint8_t(kFirstEntry + v);
    };
    for (int32_t x = L; x <= R; ++x) put(x, B, F(f, x, T));
    for (int32_t x = L; x <= R; ++x) put(x, T, F(f, x, B));
    for (int32_t y = T; y <= B; ++y) put(L, y, F(f, L, T + B - y));
    for (int32_t y = T; y <= B; ++y) put(R, y, F(f, R, T + B - y));
  }
  if (c.xt == 1 && c.yt == 1) {
    EXPECT_EQ(Snapshot(), expected);
  } else {
    for (int32_t y = 0; y < c.h; ++y)
      for (int32_t x = 0; x < c.w; ++x)
        if (expected[size_t(y) * c.w + x] != 0) {
          ASSERT_EQ(At(x, y), expected[size_t(y) * c.w + x]);
        }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, StainSeedTest,
                         ::testing::Values(SeedCase{"Wide", 25, 13, 1, 1, {6, 6, 18, 6}},
                                           SeedCase{"Tall", 13, 25, 1, 1, {6, 6, 6, 18}},
                                           SeedCase{"Square", 17, 17, 1, 1, {8, 8, 8, 8}},
                                           SeedCase{"TwoTiles", 33, 17, 2, 1, {8, 8, 8, 8}}),
                         [](const ::testing::TestParamInfo<SeedCase>& p) {
                           return std::string(p.param.name);
                         });

// 21 x 21 rings from the middle pixel: rings 0..10, the eleventh finds the
// border passed; all four sides are reached by the same ring.
TEST_F(StainTest, SquareAreaIsCoveredThenHeldForDuration) {
  Reset(21, 21);
  Set(kDiffuse, 0);
  Set(kDuration, 2);
  Start();
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Frame(), 0);
  // Rings 0..7 span 3..17 on both axes.
  EXPECT_NE(At(10, 3), 0);
  EXPECT_NE(At(3, 10), 0);
  EXPECT_EQ(At(10, 2), 0);
  EXPECT_EQ(At(2, 10), 0);
  EXPECT_EQ(At(10, 18), 0);
  EXPECT_EQ(At(18, 10), 0);
  EXPECT_EQ(Frame(), 0);  // rings 8..10, then the pass ends
  for (uint8_t v : Snapshot()) ASSERT_NE(v, 0);
  const Pixels done = Snapshot();
  clock_.Advance(1999);
  EXPECT_EQ(Frame(), engine::kYieldFrame);
  EXPECT_EQ(Snapshot(), done);
  clock_.Advance(1);
  EXPECT_EQ(Frame(), 0);
  EXPECT_NE(Snapshot(), done) << "the next field spreads from the middle";
  const Pixels next = Snapshot();
  EXPECT_TRUE(std::equal(done.begin(), done.begin() + 21, next.begin()))
      << "the border keeps the old field until the rings reach it";
}

// Folding 1: each edge repeats its first samples forward then back.
TEST_F(StainTest, FoldingMirrorsEachEdge) {
  Reset(21, 21);
  Set(kDiffuse, 0);
  Set(kType, 2);
  Set(kFolding, 1);
  Start();
  const StainField f = Field();
  Frames(3);
  // The outermost ring, 0..20 both ways: periods 11, samples along the top.
  const auto sample = [&](int32_t j) {
    const int32_t i = (j / 11) % 2 == 0 ? j % 11 : 11 - j % 11;
    return F(f, i, 0);
  };
  // The corners belong to the columns.
  for (int32_t j = 1; j < 20; ++j) EXPECT_EQ(Entry(j, 20), sample(j)) << "bottom " << j;
  for (int32_t j = 1; j < 20; ++j) EXPECT_EQ(Entry(j, 0), sample(j)) << "top " << j;
  for (int32_t k = 0; k <= 20; ++k) EXPECT_EQ(Entry(0, 20 - k), sample(k)) << "left " << k;
  for (int32_t y = 0; y <= 20; ++y) EXPECT_EQ(At(20, y), At(0, y)) << "right " << y;
  for (int32_t m = 1; m < 9; ++m) EXPECT_EQ(At(11 - m, 20), At(11 + m, 20)) << m;
}

TEST_F(StainTest, SoleTileLeftOutDrawsNothingAndWaitsEveryPass) {
  Set(kTileType, 1);
  Set(kDuration, 1);
  Start();
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Frame(), engine::kYieldFrame);
  clock_.Advance(1000);
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Frame(), engine::kYieldFrame);
  EXPECT_EQ(Lit(), 0u);
}

TEST_F(StainTest, LeftOutFirstTileIsDrawnInTheSecond) {
  Reset(33, 17);
  Set(kDiffuse, 0);
  Set(kXTiling, 2);
  Set(kTileType, 1);
  Start();
  ASSERT_GE(FramesUntilWaiting(20), 1);
  for (int32_t y = 0; y <= 16; ++y) {
    for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(At(x, y), 0) << x << "," << y;
    for (int32_t x = 16; x <= 32; ++x) ASSERT_NE(At(x, y), 0) << x << "," << y;
  }
}

TEST_F(StainTest, DiffuseStaysInsideThePalette) {
  Reset(25, 17);
  Set(kDiffuse, 64);
  Set(kType, 10);
  Start();
  ASSERT_GE(FramesUntilWaiting(20), 1);
  for (uint8_t v : Snapshot()) {
    ASSERT_GE(v, kFirstEntry);
    ASSERT_LT(v, kFirstEntry + 236);
  }
}

// Even and odd numbers of pixels each way: one pass paints every pixel, the
// last row and column included (the rings reach all four sides together).
TEST_F(StainTest, PassCoversEveryPixelOfEvenAndOddSides) {
  struct Case {
    int32_t w, h, xt, yt;
  };
  for (const Case c : {Case{64, 48, 1, 1}, Case{48, 64, 1, 1}, Case{48, 48, 1, 1},
                       Case{21, 21, 1, 1}, Case{24, 13, 1, 1}, Case{25, 14, 1, 1},
                       Case{13, 24, 1, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
    Reset(c.w, c.h);
    Set(kDiffuse, 0);
    Set(kXTiling, c.xt);
    Set(kYTiling, c.yt);
    Start();
    ASSERT_GE(FramesUntilWaiting(40), 1);
    for (int32_t y = 0; y < c.h; ++y)
      for (int32_t x = 0; x < c.w; ++x) ASSERT_NE(At(x, y), 0) << x << "," << y;
  }
}

struct SizeCase {
  int32_t w, h, folding, xt, yt;
};

// Tiny and thin areas with hostile and live values: every pass ends and
// nothing reads or writes outside its buffers.
TEST_F(StainTest, TinyAreasAndHostileValuesNeverFault) {
  const SizeCase cases[] = {
      {1, 1, 0, 1, 1},  {1, 1, 1, 1, 1},    {1, 9, 1, 1, 1},   {9, 1, 0, 1, 1},
      {2, 2, 20, 1, 1}, {5, 3, 20, 20, 20}, {600, 3, 1, 1, 1}, {3, 600, 0, 1, 2},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    Reset(c.w, c.h);
    Set(kFolding, c.folding);
    Set(kXTiling, c.xt);
    Set(kYTiling, c.yt);
    Set(kType, 10);
    Set(kNodes, 99);
    Set(kTurbulence, 100);
    Set(kTurbulenceType, 5);
    Set(kParametric, 1);
    Set(kDuration, -5);
    Set(kDiffuse, 1000);
    Start();
    EXPECT_LT(FramesUntilWaiting(200), 200);
    EXPECT_TRUE(OnlyEntriesOrBlack(Snapshot()));
  }
  Reset(30, 20);
  SetOscillating(kFolding, 0, 20);
  SetOscillating(kXTiling, 1, 5);
  SetOscillating(kYTiling, 1, 4);
  SetOscillating(kDiffuse, 0, 64);
  rec().Source[kType] = engine::kSourceRandom;
  Start();
  for (int i = 0; i < 60; ++i) {
    if (Frame() == engine::kYieldFrame) clock_.Advance(20000);
  }
  EXPECT_TRUE(OnlyEntriesOrBlack(Snapshot()));
  EXPECT_GT(Lit(), 0u);
}

}  // namespace
}  // namespace morva::testing
