/*
 * Steps the Wave module through frames on small surfaces and compares the pixels with samples from
 * the texture functions of the same pass. A test sets controls, calls Start and, where it needs
 * expected values, takes a PassCopy before the first Frame, because a later pass replaces the
 * module's texture and functions. Entry turns a pixel into a palette entry so that it can be held
 * against PassCopy::F. Painting and waiting advance only through Frame and clock_, so the number
 * of frames and milliseconds in each test matters.
 */
#include "modules/wave.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "draw/wave_display_textures.h"
#include "modules/module_fixture.h"

namespace morva::testing {
namespace {

using engine::ModuleId;

// Control numbers as Set expects them; they must agree with the table in DefinesItsControls. Slot
// 9 has no name here because no test sets it.
enum Slot {
  kTypeI = 0,
  kTypeII = 1,
  kTextureType = 2,
  kXDensity = 3,
  kYDensity = 4,
  kTurbulence = 5,
  kTurbulenceType = 6,
  kParametric = 7,
  kDuration = 8,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
  kSymmetry = 14,
  kDiffuse = 15,
  kBanding = 16,
};

constexpr int kFirstEntry = gfx::kFirstAnimatedIndex;

// A copy of the pass's texture, so it can be sampled while the module's
// own state stays untouched.
struct PassCopy {
  draw::WaveTextureState t;
  int32_t a = 0, b = 0;
  static PassCopy Take() {
    const modules::WavePass p = modules::WaveCurrentPass();
    PassCopy c;
    if (p.texture) c.t = *p.texture;
    c.a = p.functionA;
    c.b = p.functionB;
    return c;
  }
  // Palette entry the checkerboard of the two functions gives at (x, y).
  int F(int32_t x, int32_t y) {
    // An odd x + y picks a and an even one b: (3, 0) samples a, (3, 1) samples b. With equal
    // numbers the checkerboard disappears and one function covers the area.
    return draw::WaveTextureFor(((x + y) & 1) ? a : b)(t, x, y);
  }
};

class WaveTest : public ModuleFixture<ModuleId::Wave> {
 protected:
  void SetUp() override {
    Reset(24, 16);
    Set(kDiffuse, 0);
    // The finest texture, so neighbouring pixels differ on a small area.
    Set(kXDensity, 0);
    Set(kYDensity, 0);
  }
  int Entry(int32_t x, int32_t y) const { return int(At(x, y)) - kFirstEntry; }
  int W() const { return surface_->Width(); }
  int H() const { return surface_->Height(); }
  // Starts with the first seed whose top edge shows more than `distinct`
  // values: small areas often get textures too flat to show the layout.
  template <typename Setup>
  PassCopy StartVaried(Setup&& setup, size_t distinct) {
    PassCopy pass;
    for (uint32_t seed = 1; seed < 200; ++seed) {
      // The controls are set again after each Reset. setup() runs last and can override them, and
      // Start then sets up the pass for this seed.
      Reset(surface_->Width(), surface_->Height(), seed);
      Set(kDiffuse, 0);
      Set(kXDensity, 0);
      Set(kYDensity, 0);
      setup();
      Start();
      pass = PassCopy::Take();
      // Only the top row is judged. With distinct = 4 a seed needs at least five different entries
      // there.
      std::set<int> seen;
      for (int32_t x = 0; x < surface_->Width(); ++x) seen.insert(pass.F(x, 0));
      // Returning straight after Start leaves the first frame undrawn, so the caller's next Frame
      // paints this very pass.
      if (seen.size() > distinct) return pass;
    }
    ADD_FAILURE() << "no seed gave a varied texture";
    return pass;
  }
  // Frames until the module waits (returns 42), at most `limit`.
  int FramesUntilWaiting(int limit) {
    // The result counts the frames before the waiting one: 5 means the sixth call returned the
    // yield code. That call has been made too, so the module is already waiting on return.
    for (int i = 0; i < limit; ++i)
      if (Frame() == engine::kYieldFrame) return i;
    return -1;
  }
};

TEST_F(WaveTest, DefinesItsControls) {
  engine::RegisterModule(ModuleId::Wave, *engine::BuiltinModule(ModuleId::Wave));
  ExpectControls({
      {0, "Type I", 0, 0, 14, 14, 0},
      {1, "Type II", 1, 0, 14, 14, 0},
      {2, "Texture Type", 2, 0, 1, 0, 0},
      {3, "X Density", 3, 0, 100, 50, 0},
      {4, "Y Density", 4, 0, 100, 50, 0},
      {5, "Turbulence", 5, 0, 100, 0, 0},
      {6, "Turbulence Type", 6, 0, 5, 1, 0},
      {7, "Parametric", 8, 0, 1, 0, 0},
      {8, "Duration", 7, 0, 1000, 30, 0},
      {9, "Strength", 9, -10, 10, 1, 0},
      {10, "X Tiling", 10, 1, 20, 1, 1},
      {11, "Y Tiling", 11, 1, 20, 1, 1},
      {12, "Tile Type", 12, 0, 3, 0, 0},
      {14, "Symmetry", 14, 0, 20, 1, 1},
      {15, "Diffuse", 15, 0, 64, 0, 1},
      {16, "Banding", 16, 0, 1000, 1000, 0},
  });
}

struct OutlineCase {
  const char* name;
  int32_t typeI, typeII, textureType, parametric, turbulence;
};

class WaveOutlineTest : public WaveTest, public ::testing::WithParamInterface<OutlineCase> {};

// Without symmetry each edge shows the samples of the opposite edge, and
// columns run bottom-up; the two outer outlines come first.
TEST_P(WaveOutlineTest, FirstFrameDrawsTwoOutlinesFromTheOppositeEdges) {
  const OutlineCase& c = GetParam();
  PassCopy pass = StartVaried(
      [&] {
        Set(kTypeI, c.typeI);
        Set(kTypeII, c.typeII);
        Set(kTextureType, c.textureType);
        Set(kParametric, c.parametric);
        Set(kTurbulence, c.turbulence);
        Set(kSymmetry, 0);
      },
      4);
  ASSERT_EQ(Frame(), 0);
  for (int32_t k = 0; k < 2; ++k) {
    const int32_t L = k, T = k, R = W() - 1 - k, B = H() - 1 - k;
    // The rows leave out both corners, which belong to the columns checked below.
    for (int32_t x = L + 1; x < R; ++x) {
      EXPECT_EQ(Entry(x, B), pass.F(x, T)) << "bottom " << x << " ring " << k;
      EXPECT_EQ(Entry(x, T), pass.F(x, B)) << "top " << x << " ring " << k;
    }
    // T + B - y turns the column upside down: in ring 1 of the 24 x 16 area pixel (1, 1) shows
    // F(1, 14) and pixel (1, 14) shows F(1, 1).
    for (int32_t y = T; y <= B; ++y) {
      EXPECT_EQ(Entry(L, y), pass.F(L, T + B - y)) << "left " << y << " ring " << k;
      EXPECT_EQ(Entry(R, y), pass.F(R, T + B - y)) << "right " << y << " ring " << k;
    }
  }
  for (int32_t y = 2; y < H() - 2; ++y)
    for (int32_t x = 2; x < W() - 2; ++x) EXPECT_EQ(At(x, y), 0) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(
    Textures, WaveOutlineTest,
    ::testing::Values(OutlineCase{"CosinePlain", 0, 0, 0, 0, 0},
                      OutlineCase{"NoiseCheckerboard", 0, 6, 1, 0, 0},
                      OutlineCase{"MirrorsWarped", 1, 4, 0, 1, 0},
                      OutlineCase{"BandsTurbulent", 8, 13, 1, 0, 60},
                      OutlineCase{"Stripes", 5, 7, 0, 1, 30},
                      OutlineCase{"RandomFunctions", 14, 14, 1, 1, 100}),
    [](const ::testing::TestParamInfo<OutlineCase>& p) { return std::string(p.param.name); });

TEST_F(WaveTest, SameTypeGivesOneFunctionAndTopTypeIsRandom) {
  Set(kTypeI, 7);
  Set(kTypeII, 7);
  Start();
  EXPECT_EQ(modules::WaveCurrentPass().functionA, 7);
  EXPECT_EQ(modules::WaveCurrentPass().functionB, 7);

  // 14 is no function number; it asks for a random one from 0 to 13.
  Set(kTypeI, 14);
  Set(kTypeII, 14);
  std::set<int32_t> seen;
  // DoInitialize sets up a new pass without painting. If the 14 functions are equally likely, 200
  // draws miss one of them about 5 times in a million, so the exact count below is a fair demand.
  for (int i = 0; i < 200; ++i) {
    rec().DoInitialize(&rec());
    const modules::WavePass p = modules::WaveCurrentPass();
    ASSERT_GE(p.functionA, 0);
    ASSERT_LT(p.functionA, 14);
    ASSERT_GE(p.functionB, 0);
    ASSERT_LT(p.functionB, 14);
    seen.insert(p.functionA);
  }
  EXPECT_EQ(seen.size(), 14u);
}

TEST_F(WaveTest, PassCoversTheAreaThenHoldsForDuration) {
  Set(kDuration, 3);
  Start();
  // 16 rows are 8 outlines, two a frame; the fifth frame finds none left.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Frame(), 0) << i;
  for (uint8_t v : Snapshot()) {
    ASSERT_GE(v, kFirstEntry);
    ASSERT_LT(v, kFirstEntry + 236);
  }
  const Pixels done = Snapshot();
  // Duration is in seconds and the clock in milliseconds: at 2999 the picture still holds, at 3000
  // the wait is over and the call that ends it already paints.
  clock_.Advance(2999);
  EXPECT_EQ(Frame(), engine::kYieldFrame);
  EXPECT_EQ(Snapshot(), done);
  clock_.Advance(1);
  EXPECT_EQ(Frame(), 0);
  EXPECT_NE(Snapshot(), done) << "the next pass paints over the last from the border";
}

TEST_F(WaveTest, DurationZeroStartsTheNextPassInTheNextFrame) {
  Set(kDuration, 0);
  Start();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(FramesUntilWaiting(50), -1);
}

// Symmetry 1 doubles to two mirrored halves per edge; every edge repeats
// the samples of the top edge back and forth.
TEST_F(WaveTest, SymmetryMirrorsEachEdgeAboutItsMiddle) {
  PassCopy pass = StartVaried(
      [&] {
        Set(kTypeI, 0);
        Set(kTypeII, 2);
        Set(kSymmetry, 1);
      },
      5);
  ASSERT_EQ(Frame(), 0);
  const int32_t X = W() - 1, Y = H() - 1;
  const int32_t hp = X / 2 + 1, vp = Y / 2 + 1;  // 12, 8
  // Folds position j onto the top edge, running from 0 up to p and back. With p = 12, j = 11 gives
  // 11, 12 gives 12, 13 gives 11 and 23 gives 1.
  const auto sample = [&](int32_t j, int32_t p) {
    const int32_t i = (j / p) % 2 == 0 ? j % p : p - j % p;
    return pass.F(i, 0);
  };
  for (int32_t j = 0; j <= X; ++j) EXPECT_EQ(Entry(j, Y), sample(j, hp)) << "bottom " << j;
  // States the mirror without the texture: column 12 is the axis, so 13 equals 11 and 23 equals 1.
  // Column 0 has no partner.
  for (int32_t m = 1; m < hp; ++m) EXPECT_EQ(At(hp + m, Y), At(hp - m, Y));
  // The top row is the bottom row one pixel to the left (its ends belong to
  // the columns).
  for (int32_t j = 2; j <= X; ++j) EXPECT_EQ(At(j - 1, 0), At(j, Y)) << "top " << j;
  // Row 1 of the left column is taken by the second outline's top row.
  for (int32_t k = 0; k <= Y; ++k) {
    if (k == Y - 1) continue;
    EXPECT_EQ(Entry(0, Y - k), sample(k, vp)) << "left " << k;
  }
  // The right column is the left one a pixel higher.
  for (int32_t y = 1; y < Y; ++y) EXPECT_EQ(At(X, y), At(0, y + 1)) << "right " << y;
}

TEST_F(WaveTest, SoleTileLeftOutDrawsNothingAndWaitsEveryPass) {
  // Tile type 1 skips tile (0, 0), and with 1 x 1 tiling there is no other. The first frame finds
  // nothing to paint, so the second already waits instead of the sixth.
  Set(kTileType, 1);
  Set(kDuration, 2);
  Start();
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Lit(), 0u);
  EXPECT_EQ(Frame(), engine::kYieldFrame);
  clock_.Advance(2000);
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Frame(), engine::kYieldFrame);
  EXPECT_EQ(Lit(), 0u);
}

struct TileCase {
  const char* name;
  int32_t xt, yt, tileType;
  std::vector<std::pair<int, int>> blackTiles;
};

class WaveTileTest : public WaveTest, public ::testing::WithParamInterface<TileCase> {};

TEST_P(WaveTileTest, OnlySelectedTilesArePainted) {
  const TileCase& c = GetParam();
  Set(kXTiling, c.xt);
  Set(kYTiling, c.yt);
  Set(kTileType, c.tileType);
  Set(kSymmetry, 0);
  Start();
  ASSERT_GE(FramesUntilWaiting(20), 1);
  // Integer division can leave a strip at the right or bottom that belongs to no tile, so the
  // loops cover whole tiles only. 3 x 2 tiling on 24 x 16 gives tiles of 8 x 8.
  const int32_t tw = W() / c.xt, th = H() / c.yt;
  for (int32_t y = 0; y < th * c.yt; ++y)
    for (int32_t x = 0; x < tw * c.xt; ++x) {
      const bool black =
          std::find(c.blackTiles.begin(), c.blackTiles.end(), std::pair<int, int>{x / tw, y / th}) !=
          c.blackTiles.end();
      if (black)
        ASSERT_EQ(At(x, y), 0) << x << "," << y;
      else
        ASSERT_NE(At(x, y), 0) << x << "," << y;
    }
}

// Type 1 paints the tiles whose column plus row is odd, type 2 the even ones and type 0 all, so
// (0, 0) is black under type 1 and painted under type 2.
INSTANTIATE_TEST_SUITE_P(
    Tiles, WaveTileTest,
    ::testing::Values(TileCase{"TwoByOneSecondOnly", 2, 1, 1, {{0, 0}}},
                      TileCase{"OneByTwoSecondOnly", 1, 2, 1, {{0, 0}}},
                      TileCase{"CheckerOdd", 2, 2, 1, {{0, 0}, {1, 1}}},
                      TileCase{"CheckerEven", 2, 2, 2, {{1, 0}, {0, 1}}},
                      TileCase{"AllThreeByTwo", 3, 2, 0, {}}),
    [](const ::testing::TestParamInfo<TileCase>& p) { return std::string(p.param.name); });

TEST_F(WaveTest, NeighbouringTilesAreMirrorImages) {
  Set(kXTiling, 2);
  Set(kSymmetry, 0);
  Start();
  ASSERT_GE(FramesUntilWaiting(20), 1);
  for (int32_t y = 0; y < H(); ++y)
    for (int32_t x = 0; x < W() / 2; ++x) ASSERT_EQ(At(x, y), At(W() - 1 - x, y)) << x << "," << y;
}

TEST_F(WaveTest, TurbulenceZeroNeverWarpsAndFullWarpsAboutOnePassInThree) {
  Set(kTurbulence, 0);
  Start();
  for (int i = 0; i < 50; ++i) {
    rec().DoInitialize(&rec());
    ASSERT_FALSE(modules::WaveCurrentPass().texture->turbulence);
  }
  Set(kTurbulence, 100);
  Set(kTurbulenceType, 5);
  int on = 0;
  std::set<int32_t> kinds;
  const int passes = 600;
  for (int i = 0; i < passes; ++i) {
    rec().DoInitialize(&rec());
    const draw::WaveTextureState& t = *modules::WaveCurrentPass().texture;
    on += t.turbulence;
    kinds.insert(t.kind);
  }
  // One pass in three would be 200 of 600; the limits 120 and 300 leave room for chance.
  EXPECT_GT(on, passes / 5);
  EXPECT_LT(on, passes / 2);
  EXPECT_EQ(kinds.size(), 5u) << "type 5 picks one of the five kinds";
}

TEST_F(WaveTest, DiffuseKeepsStripesInsideThePalette) {
  // A 300-pixel row of stripes reaches past entry 235 for most pictures;
  // take the first seed that does.
  const auto startStripes = [this](uint32_t seed, int32_t diffuse) {
    Reset(300, 4, seed);
    Set(kTypeI, 5);
    Set(kTypeII, 5);
    Set(kSymmetry, 0);
    Set(kDiffuse, diffuse);
    Start();
    return PassCopy::Take();
  };
  PassCopy pass;
  uint32_t seed = 0;
  int beyond = 0;
  // seed is raised before each try, so when the loop ends it still names the picture that reached
  // past the palette and can be used again below.
  while (beyond == 0 && ++seed < 100) {
    pass = startStripes(seed, 0);
    for (int32_t x = 1; x < 299; ++x) beyond += pass.F(x, 0) >= 236;
  }
  ASSERT_GT(beyond, 0);
  // Those show as entry 0, since the palette has 236 entries.
  ASSERT_EQ(Frame(), 0);
  // Without symmetry the bottom row, y = 3, shows the samples of row 0. The corners x = 0 and x =
  // 299 belong to the columns and are left out.
  for (int32_t x = 1; x < 299; ++x) {
    if (pass.F(x, 0) >= 236) {
      EXPECT_EQ(Entry(x, 3), 0) << x;
    }
  }

  // The same picture with Diffuse 1, which adds rand mod 1 = 0: only the
  // cap shows.
  pass = startStripes(seed, 1);
  ASSERT_EQ(Frame(), 0);
  int capped = 0;
  for (int32_t x = 1; x < 299; ++x) {
    const int f = pass.F(x, 0);
    // With Diffuse above 0 an entry of 236 or more is held at 235 instead of turning into 0;
    // smaller ones must come through unchanged.
    EXPECT_EQ(Entry(x, 3), f >= 236 ? 235 : f) << x;
    capped += f >= 236;
  }
  EXPECT_GT(capped, 0);
}

TEST_F(WaveTest, LiveControlsFollowTheirSourcesWithinLimits) {
  SetOscillating(kXTiling, 1, 4);
  SetOscillating(kYTiling, 1, 3);
  SetOscillating(kSymmetry, 0, 20);
  SetOscillating(kDiffuse, 0, 64);
  Set(kDuration, 0);
  Start();
  for (int i = 0; i < 40; ++i) ASSERT_NE(Frame(), engine::kYieldFrame);
  EXPECT_TRUE(OnlyEntriesOrBlack(Snapshot()));
  EXPECT_GT(Lit(), 0u);
}

// An area size with the symmetry and tile counts to try on it; 20 tiles across a width of 5 give a
// tile width of 0.
struct SizeCase {
  int32_t w, h, symmetry, xt, yt;
};

// Tiny, thin and wide areas with hostile values: every pass ends, nothing
// reads or writes outside its buffers.
TEST_F(WaveTest, TinyAreasAndHostileValuesNeverFault) {
  const SizeCase cases[] = {
      {1, 1, 0, 1, 1},  {1, 1, 1, 1, 1},   {1, 7, 1, 1, 1},  {7, 1, 0, 1, 1}, {2, 2, 20, 1, 1},
      {3, 7, 1, 3, 2},  {5, 3, 20, 20, 20}, {2100, 3, 1, 1, 1}, {3, 2100, 0, 1, 2},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    Reset(c.w, c.h);
    Set(kSymmetry, c.symmetry);
    Set(kXTiling, c.xt);
    Set(kYTiling, c.yt);
    Set(kTurbulence, 50);
    Set(kParametric, 1);
    Set(kDuration, 0);
    Start();
    for (int i = 0; i < 6; ++i) ASSERT_NE(Frame(), engine::kYieldFrame);
    EXPECT_TRUE(OnlyEntriesOrBlack(Snapshot()));
    Close();
  }
  // Values no display should hold.
  Reset(20, 12);
  const std::pair<int, int32_t> hostile[] = {
      {kTypeI, 99},         {kTypeII, -4},      {kTextureType, 7},  {kXDensity, 1000000},
      {kYDensity, -50},     {kTurbulence, 1000}, {kTurbulenceType, -9}, {kParametric, 3},
      {kDuration, -1},      {kXTiling, 500},    {kYTiling, -2},     {kTileType, 77},
      {kSymmetry, 100000},  {kDiffuse, 100000},  {kBanding, -1000},
  };
  for (const auto& [slot, value] : hostile) Set(slot, value);
  Start();
  // The return value is ignored, since only the pixels matter here: they must be palette entries
  // or black.
  for (int i = 0; i < 30; ++i) (void)Frame();
  EXPECT_TRUE(OnlyEntriesOrBlack(Snapshot()));
  Close();
  // Frames after close do nothing.
  const Pixels before = Snapshot();
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Snapshot(), before);
}

}  // namespace
}  // namespace morva::testing
