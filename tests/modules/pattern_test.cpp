/*
 * Runs the Pattern module on small surfaces and compares the painted pixels with the texture
 * function evaluated from a copy of the picture's state. The copy is taken after Start and before
 * the frames that paint it, because finishing a picture can already prepare the next one. Tests
 * that gather statistics over many pictures set Tile Type 1 on a single tile with Duration 0:
 * nothing is painted and each frame moves on to a new picture. Time is virtual, so a finished
 * picture stays held until a test advances the clock.
 */
#include "modules/pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "draw/textures.h"
#include "engine/controls.h"
#include "engine/module.h"
#include "engine/rand.h"
#include "engine/render.h"
#include "modules/module_fixture.h"
#include "platform/clock.h"
#include "platform/gfx/dc.h"

namespace morva::engine {
namespace {

// Values are record slots, not registry indices: Duration is slot 8 with registry index 3,
// Parametric slot 3 with registry index 8.
enum Slot {
  kWaves = 0,
  kTurbulence = 1,
  kType = 2,
  kParametric = 3,
  kTurbulenceType = 4,
  kPatternDensity = 5,
  kWaveType = 6,
  kFolding = 7,
  kDuration = 8,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
  kDiffuse = 14,
  kBanding = 15,
};

constexpr int kFirstEntry = 10;  // device index of palette entry 0

// A copy of a picture's texture state with arrays of its own, so it can be
// evaluated after the module has moved on to the next picture.
struct PictureCopy {
  // The pointers inside t aim at the vectors below. Moving a PictureCopy keeps them valid because
  // the vectors keep their buffers, but a copied one would still read the arrays of its source.
  draw::TextureState t;
  std::vector<int32_t> cols, rows, wave;
  int32_t type = 0;

  static PictureCopy Take() {
    PictureCopy c;
    const draw::TextureState* p = modules::PatternPicture();
    // Without a current picture, as after Close, the copy stays empty; callers can tell by
    // wave.size() being 0.
    if (!p) return c;
    c.t = *p;
    // X and Y are the last column and row, not counts, so the profiles hold X + 1 and Y + 1
    // values.
    c.cols.assign(p->cols, p->cols + p->X + 1);
    c.rows.assign(p->rows, p->rows + p->Y + 1);
    c.wave.assign(p->wave, p->wave + 2048);
    // The state and its warp part each hold profile pointers, and both must be redirected, or the
    // copy would follow the module to its next picture.
    c.t.cols = c.t.warp.cols = c.cols.data();
    c.t.rows = c.t.warp.rows = c.rows.data();
    c.t.wave = c.wave.data();
    c.type = modules::PatternPictureType();
    return c;
  }
  int F(int32_t x, int32_t y) { return draw::PatternTextureFor(type)(t, x, y); }
};

class PatternTest : public morva::testing::ModuleFixture<ModuleId::Pattern> {
 protected:
  void SetUp() override {
    clock_.Set(1000);
    Reset(24, 16);
  }
  // The clock runs on across a reset; a plain picture unless a test asks
  // for more.
  void Reset(int32_t w, int32_t h) {
    // The base Reset puts the clock at kStartTick, so the time is saved and put back around it.
    // SetUp relies on this to begin at 1000.
    const uint32_t now = clock_.Now();
    ModuleFixture::Reset(w, h, 4321);
    clock_.Set(now);
    // Type defaults to 21, which picks a function at random; type 0 keeps the picture predictable.
    Set(kType, 0);
    Set(kDiffuse, 0);
  }
  int Pixel(int32_t x, int32_t y) const { return surface_->Row(y)[x]; }
  int W() const { return surface_->Width(); }
  int H() const { return surface_->Height(); }
};

TEST_F(PatternTest, DefinesItsControls) {
  struct Def {
    int slot, index;
    const char* name;
    int32_t min, max, value, dynamic;
  };
  const Def defs[] = {
      {0, 0, "Waves", 2, 30, 2, 0},           {1, 1, "Turbulence", 0, 100, 0, 0},
      {2, 2, "Type", 0, 21, 21, 0},           {3, 8, "Parametric", 0, 1, 0, 0},
      {4, 4, "Turbulence Type", 0, 5, 1, 0},  {5, 5, "Pattern Density", 0, 100, 50, 0},
      {6, 6, "Wave Type", 0, 6, 0, 0},        {7, 7, "Folding", 0, 20, 0, 1},
      {8, 3, "Duration", 0, 1000, 30, 0},     {9, 9, "Strength", -10, 10, 1, 0},
      {10, 10, "X Tiling", 1, 20, 1, 1},      {11, 11, "Y Tiling", 1, 20, 1, 1},
      {12, 12, "Tile Type", 0, 3, 0, 0},      {14, 14, "Diffuse", 0, 64, 0, 1},
      {15, 15, "Banding", 0, 1000, 0, 0},
  };
  // SetUp has already changed Type to 0, while the table expects its default of 21.
  RegisterModule(ModuleId::Pattern, *BuiltinModule(ModuleId::Pattern));  // fresh defaults
  int defined = 0;
  for (int i = 0; i < kControlSlots; ++i) defined += rec().Defined[i];
  EXPECT_EQ(defined, int(std::size(defs)));
  for (const Def& d : defs) {
    EXPECT_STREQ(rec().ControlName[d.slot], d.name);
    EXPECT_EQ(rec().RegistryIndex[d.slot], d.index) << d.name;
    EXPECT_EQ(rec().Min[d.slot], d.min) << d.name;
    EXPECT_EQ(rec().Max[d.slot], d.max) << d.name;
    EXPECT_EQ(rec().Value[d.slot], d.value) << d.name;
    EXPECT_EQ(rec().Source[d.slot], 0) << d.name;
    EXPECT_EQ(rec().DynamicAllowed[d.slot], d.dynamic) << d.name;
  }
}

TEST_F(PatternTest, EachStepPaintsThreeRingsFromTheBorderInward) {
  Start();
  EXPECT_EQ(Frame(), 0);
  for (int y = 0; y < H(); ++y)
    for (int x = 0; x < W(); ++x) {
      // Distance to the nearest edge. On 24 × 16 the pixel (5, 7) gives min(5, 7, 18, 8) = 5, so
      // the first step has not reached it.
      const int ring = std::min({x, y, W() - 1 - x, H() - 1 - y});
      if (ring < 3) {
        EXPECT_GE(Pixel(x, y), kFirstEntry) << x << "," << y;
        EXPECT_LT(Pixel(x, y), kFirstEntry + 236) << x << "," << y;
      } else {
        EXPECT_EQ(Pixel(x, y), 0) << x << "," << y;
      }
    }
}

struct PictureCase {
  const char* name;
  int32_t type, parametric, turbulence, kind;
};

class PatternPictureTest : public PatternTest, public ::testing::WithParamInterface<PictureCase> {};

// Every ring shows the texture mirrored top to bottom: the pixel (x, y) of
// a finished picture is the function's value at (x, Y - y).
TEST_P(PatternPictureTest, FinishedPictureIsTheTextureMirroredTopToBottom) {
  const PictureCase& k = GetParam();
  Set(kType, k.type);
  Set(kParametric, k.parametric);
  Set(kTurbulence, k.turbulence);
  Set(kTurbulenceType, k.kind);
  Start();
  // Taken before any frame: the step that finishes the picture may already replace the state with
  // the next one's.
  PictureCopy pic = PictureCopy::Take();
  ASSERT_NE(pic.wave.size(), 0u);
  EXPECT_EQ(pic.type, k.type);
  EXPECT_EQ(pic.t.parametric, k.parametric != 0);
  EXPECT_EQ(pic.t.turbulence, k.turbulence > 0);
  // 16 rows: 8 rings, three a step.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Frame(), 0);
  // The rings went 3, 3 and 2, so the picture is complete. The clock stands still and Duration has
  // its default of 30, so the fourth call finds it held and yields.
  EXPECT_EQ(Frame(), kYieldFrame);
  for (int y = 0; y < H(); ++y)
    for (int x = 0; x < W(); ++x)
      ASSERT_EQ(Pixel(x, y), kFirstEntry + pic.F(x, H() - 1 - y)) << x << "," << y;
}

// The cases combine ten of the function types with banding and the turbulence kinds. The name
// field becomes part of the test's name, so it must be unique and purely alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Types, PatternPictureTest,
    ::testing::Values(PictureCase{"Sum", 0, 0, 0, 0}, PictureCase{"StripedXor", 2, 0, 0, 0},
                      PictureCase{"AbsoluteBanded", 4, 1, 0, 0},
                      PictureCase{"DirectWaves", 6, 0, 50, 1},
                      PictureCase{"ThreeWayBand", 8, 1, 40, 2},
                      PictureCase{"DiagonalMirrors", 9, 0, 60, 0},
                      PictureCase{"SelfDisplaced", 14, 1, 20, 4},
                      PictureCase{"CheckerShifts", 18, 0, 0, 0},
                      PictureCase{"Layered", 19, 1, 30, 3},
                      PictureCase{"SingleWave", 20, 1, 70, 1}),
    [](const ::testing::TestParamInfo<PictureCase>& p) { return std::string(p.param.name); });

// Folded edges repeat their first samples as mirror images; the top row is
// the bottom row moved one pixel left, the right column the left column
// moved one pixel up.
void CheckFoldedOuterRing(const gfx::Surface& surface, PictureCopy& pic, int32_t fold) {
  // The last column and row of the 24 × 16 surface that SetUp makes; the helper fits no other
  // size.
  const int32_t X = 23, Y = 15;
  // Segment lengths: a fold of 4 gives 23 / 4 + 1 = 6 along the rows and 15 / 4 + 1 = 4 along the
  // columns. Both edges read the same samples, so the longer length decides how many are needed.
  const int32_t nx = X / fold + 1, ny = Y / fold + 1;
  const int32_t n = std::max(nx, ny);
  std::vector<int> samples;
  // One sample more than the segment length, because an odd segment starts at index m itself.
  for (int32_t x = 0; x < X && int32_t(samples.size()) < n + 1; ++x) samples.push_back(pic.F(x, 0));
  const auto folded = [&](int32_t p, int32_t m) {
    // Even segments run forwards and odd ones backwards. With m = 6, p = 5 reads sample 5, p = 6
    // reads sample 6 and p = 7 reads sample 5 again.
    return samples[size_t((p / m) % 2 == 0 ? p % m : m - p % m)];
  };
  const auto px = [&](int32_t x, int32_t y) { return surface.Row(y)[x] - kFirstEntry; };
  for (int32_t p = 0; p <= X; ++p) EXPECT_EQ(px(p, Y), folded(p, nx)) << "bottom " << p;
  // The columns are painted after the row copy and take the top corners.
  for (int32_t p = 1; p < X; ++p) EXPECT_EQ(px(p, 0), px(p + 1, Y)) << "top " << p;
  // The left column is folded from the bottom up with its own segment length, so it shares sample
  // 0 with the bottom row at the corner.
  for (int32_t q = 0; q <= Y; ++q) EXPECT_EQ(px(0, Y - q), folded(q, ny)) << "left " << q;
  for (int32_t y = 0; y < Y; ++y) EXPECT_EQ(px(X, y), px(0, y + 1)) << "right " << y;
}

// A fixed Folding of 2 must act as 4 folds, which is why the helper is given twice the control's
// value.
TEST_F(PatternTest, FixedFoldingIsDoubled) {
  Set(kFolding, 2);  // segments of 23 / 4 + 1 = 6 samples
  Start();
  PictureCopy pic = PictureCopy::Take();
  EXPECT_EQ(Frame(), 0);
  CheckFoldedOuterRing(*surface_, pic, 4);
}

TEST_F(PatternTest, LiveFoldingIsUsedAsItIs) {
  rec().Source[kFolding] = kSourceOscillate;
  rec().RangeLo[kFolding] = rec().RangeHi[kFolding] = 3;  // always evaluates to 3
  Start();
  PictureCopy pic = PictureCopy::Take();
  EXPECT_EQ(Frame(), 0);
  CheckFoldedOuterRing(*surface_, pic, 3);
}

TEST_F(PatternTest, DiffuseAddsUpToOneLessThanItsAmountAndClamps) {
  // A full-height triangle wave over a wide surface reaches the top entries.
  Reset(300, 8);
  Set(kWaveType, 1);
  Set(kDiffuse, 64);
  Start();
  PictureCopy pic = PictureCopy::Take();
  // Eight rows make four rings, painted in two steps, and the third call yields.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Frame(), kYieldFrame);
  int raised = 0, high = 0, clamped = 0;
  for (int y = 0; y < H(); ++y)
    for (int x = 0; x < W(); ++x) {
      const int v = Pixel(x, y) - kFirstEntry;
      const int base = pic.F(x, H() - 1 - y);
      EXPECT_GE(v, base);
      // An amount of 64 adds 0 to 63, and the sum stops at entry 235, the last of the 236.
      EXPECT_LE(v, std::min(base + 63, 235));
      raised += v > base;
      high += base >= 200;
      clamped += v == 235;
    }
  EXPECT_GT(raised, W() * H() / 2);
  // Makes sure enough bright pixels exist for the clamping check below to mean something.
  ASSERT_GT(high, 20);
  // From base 200 an addition of 35 to 63 ends at 235. That is 29 of 64 amounts if they are evenly
  // spread, and more from higher bases, so a quarter leaves a wide margin.
  EXPECT_GT(clamped, high / 4);
}

struct TileCase {
  int32_t xt, yt;
};

class PatternTileTest : public PatternTest, public ::testing::WithParamInterface<TileCase> {};

// Tile (c, r) holds the first tile mirrored in odd columns and odd rows.
TEST_P(PatternTileTest, TilesAreMirrorCopiesOfTheFirst) {
  const TileCase& k = GetParam();
  Set(kXTiling, k.xt);
  Set(kYTiling, k.yt);
  Start();
  PictureCopy pic = PictureCopy::Take();
  // The loop ends at the first yield, which marks the finished picture; 50 only bounds it if no
  // yield comes.
  int frames = 0;
  while (Frame() == 0 && frames < 50) ++frames;
  ASSERT_LT(frames, 50);
  const int32_t tw = W() / k.xt, th = H() / k.yt;
  const auto place = [](int32_t tile, int32_t size, int32_t v) {
    // Odd tiles run backwards. With size 12, v = 0 in tile 1 lands on 12 + 11 = 23 and v = 11
    // lands on 12, so neighbouring tiles meet on equal pixels.
    return tile * size + ((tile & 1) ? size - 1 - v : v);
  };
  for (int32_t y = 0; y < th; ++y)
    for (int32_t x = 0; x < tw; ++x) {
      const int v = Pixel(x, y);
      // The first tile is checked against the function, using the tile's height for the mirroring,
      // and then serves as the reference for the others.
      ASSERT_EQ(v, kFirstEntry + pic.F(x, th - 1 - y)) << x << "," << y;
      for (int32_t r = 0; r < k.yt; ++r)
        for (int32_t c = 0; c < k.xt; ++c)
          ASSERT_EQ(Pixel(place(c, tw, x), place(r, th, y)), v)
              << "tile " << c << "," << r << " at " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Grids, PatternTileTest,
                         ::testing::Values(TileCase{2, 2}, TileCase{2, 1}, TileCase{1, 2},
                                           TileCase{3, 2}, TileCase{4, 4}));

TEST_F(PatternTest, TileTypeOnePaintsOnlyTheOddTiles) {
  Set(kXTiling, 2);
  Set(kTileType, 1);
  Start();
  for (int i = 0; i < 6 && Frame() == 0; ++i) {
  }
  for (int y = 0; y < H(); ++y)
    for (int x = 0; x < W(); ++x) {
      // Two columns of 12 pixels: tile 0 stays black and tile 1 is filled.
      if (x < 12)
        EXPECT_EQ(Pixel(x, y), 0) << x << "," << y;
      else
        EXPECT_GE(Pixel(x, y), kFirstEntry) << x << "," << y;
    }
}

// A single tile has the even number 0, so type 1 skips it. A step with nothing to paint ends its
// picture, and Duration 0 means there is no hold to yield in.
TEST_F(PatternTest, TileTypeOneOnASingleTilePaintsNothingAndKeepsStartingPictures) {
  Set(kTileType, 1);
  Set(kDuration, 0);
  Start();
  const uint32_t before = RandState();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Lit(), 0u);
  EXPECT_NE(RandState(), before);  // each step prepared a new picture
}

TEST_F(PatternTest, AFinishedPictureIsHeldForItsDuration) {
  Set(kDuration, 2);
  Start();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Frame(), 0);
  const std::vector<uint8_t> done = Snapshot();
  // Duration counts seconds: 2 holds for 2000 ms, so 1999 ms still yields and one more millisecond
  // releases the picture.
  clock_.Advance(1999);
  EXPECT_EQ(Frame(), kYieldFrame);
  EXPECT_EQ(Snapshot(), done);
  clock_.Advance(1);
  // The next picture starts over the old one from the border.
  PictureCopy next = PictureCopy::Take();
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Pixel(5, 0), kFirstEntry + next.F(5, H() - 1));
  // Pixel (5, 5) lies in ring 5, beyond the three rings of the new picture's first step, so it
  // must still show the old one.
  EXPECT_EQ(Pixel(5, 5), done[size_t(5 * W() + 5)]);
}

TEST_F(PatternTest, DurationZeroStartsTheNextPictureAtOnce) {
  Set(kDuration, 0);
  Start();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Frame(), 0);
  // The third frame finished the first picture, and with no hold the state already describes the
  // next.
  PictureCopy next = PictureCopy::Take();
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Pixel(0, 0), kFirstEntry + next.F(0, H() - 1));
}

TEST_F(PatternTest, TypeTwentyOnePicksAFunctionAndAWaveCountEachPicture) {
  Set(kType, 21);
  Set(kWaves, 9);
  Set(kDuration, 0);
  Set(kTileType, 1);  // nothing painted: each step is a new picture
  Start();
  std::set<int32_t> types, waves;
  for (int i = 0; i < 300; ++i) {
    ASSERT_NE(modules::PatternPicture(), nullptr);
    types.insert(modules::PatternPictureType());
    waves.insert(modules::PatternPicture()->K);
    EXPECT_EQ(Frame(), 0);
  }
  // The sets are ordered, so begin and rbegin give the smallest and largest value. Functions cover
  // 0 to 20, and the wave count runs from 1 up to the Waves setting. The fixed seed makes the 300
  // draws repeatable.
  EXPECT_EQ(*types.begin(), 0);
  EXPECT_EQ(*types.rbegin(), 20);
  EXPECT_EQ(types.size(), 21u);
  EXPECT_EQ(*waves.begin(), 1);
  EXPECT_EQ(*waves.rbegin(), 9);
}

TEST_F(PatternTest, TurbulenceZeroIsOffAndFullTurbulenceIsOnAboutOneRunInThree) {
  Set(kDuration, 0);
  Set(kTileType, 1);
  Start();
  for (int i = 0; i < 50; ++i) {
    EXPECT_FALSE(modules::PatternPicture()->turbulence);
    EXPECT_EQ(Frame(), 0);
  }
  Set(kTurbulence, 100);
  // The current picture was prepared with turbulence 0, so the run is initialised again before
  // counting.
  rec().DoInitialize(&rec());
  int on = 0;
  const int runs = 600;
  for (int i = 0; i < runs; ++i) {
    on += modules::PatternPicture()->turbulence;
    EXPECT_EQ(Frame(), 0);
  }
  // 200 of 600 are expected and 141 to 259 accepted. The standard deviation is about 11.5, so the
  // margin is over five of them.
  EXPECT_GT(on, runs / 3 - 60);
  EXPECT_LT(on, runs / 3 + 60);
}

TEST_F(PatternTest, TurbulenceTypeFiveChoosesAKindAndItsScale) {
  Set(kTurbulence, 50);
  Set(kTurbulenceType, 5);
  Set(kDuration, 0);
  Set(kTileType, 1);
  Start();
  // One scale for each kind, indexed by it; the factor 0.5 matches Turbulence 50 out of 100.
  const float scales[] = {1100000.125f * 0.5f, 30000 * 0.5f, 50000 * 0.5f, 1100000 * 0.5f,
                          30000 * 0.5f};
  std::set<int32_t> kinds;
  for (int i = 0; i < 100; ++i) {
    const draw::TextureState* p = modules::PatternPicture();
    ASSERT_GE(p->kind, 0);
    ASSERT_LT(p->kind, 5);
    EXPECT_FLOAT_EQ(p->warp.scale, scales[p->kind]);
    kinds.insert(p->kind);
    EXPECT_EQ(Frame(), 0);
  }
  EXPECT_EQ(kinds.size(), 5u);
}

TEST_F(PatternTest, PictureFactorsStayInTheirRanges) {
  Set(kDuration, 0);
  Set(kTileType, 1);
  Set(kBanding, 0);
  Start();
  for (int i = 0; i < 200; ++i) {
    const draw::TextureState* p = modules::PatternPicture();
    EXPECT_GE(p->D, 1);
    EXPECT_LE(p->D, 12);
    // With Banding 0 the band is drawn for each picture, from 2049 to 22048. A set Banding fixes
    // it instead, as the last check shows: 7 * 20 + 2048 = 2188.
    EXPECT_GE(p->band, 2049);
    EXPECT_LE(p->band, 2048 + 20000);
    EXPECT_TRUE(p->s == 6 || p->s == 7);
    EXPECT_GE(p->Af, 0.05f);
    EXPECT_LE(p->Af, 1.05f);
    EXPECT_GE(p->warp.A, -0.99f);
    EXPECT_LE(p->warp.A, 1.0100001f);
    EXPECT_GE(p->warp.cx, 0);
    // The warp centre stays short of the last column and row: 0 to 22 across the 24 columns, 0 to
    // 14 down the 16 rows.
    EXPECT_LT(p->warp.cx, W() - 1);
    EXPECT_GE(p->warp.cy, 0);
    EXPECT_LT(p->warp.cy, H() - 1);
    for (int w = 0; w < draw::kPatternMaxWaves; ++w) {
      EXPECT_GT(p->fx[size_t(w)], 0.52f - 0.01f);  // density 50
      EXPECT_GT(p->fy[size_t(w)], 0.42f - 0.01f);
    }
    EXPECT_EQ(Frame(), 0);
  }
  Set(kBanding, 7);
  rec().DoInitialize(&rec());
  EXPECT_EQ(modules::PatternPicture()->band, 7 * 20 + 2048);
}

TEST_F(PatternTest, ProfilesAreAbsoluteExceptForTheSignedTypes) {
  // Writing the record directly allows 1, although the control's own minimum is 2.
  Set(kWaves, 1);  // one wave: the profiles are single table entries
  for (int32_t type = 0; type <= 20; ++type) {
    Set(kType, type);
    // Each type starts over the run still open from the one before, with no Close between them.
    rec().DoPreInitialize(&rec());
    rec().DoInitialize(&rec());
    open_ = true;
    const draw::TextureState* p = modules::PatternPicture();
    ASSERT_NE(p, nullptr);
    const bool anyNegative =
        std::any_of(p->cols, p->cols + p->X + 1, [](int32_t v) { return v < 0; }) ||
        std::any_of(p->rows, p->rows + p->Y + 1, [](int32_t v) { return v < 0; });
    // Types 3 to 8 may have negative profiles, so nothing is asserted for them.
    if (type < 3 || type > 8) {
      EXPECT_FALSE(anyNegative) << "type " << type;
    }
  }
}

// Surfaces down to one pixel and control values no display would hold:
// nothing faults, every pixel is black or an entry, and steps end.
TEST_F(PatternTest, TinySurfacesAndBadValuesNeverFault) {
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {2, 1}, {1, 7}, {3, 2}, {5, 40}, {40, 3}};
  SeedRand(99);
  for (const auto& [w, h] : sizes) {
    for (int round = 0; round < 8; ++round) {
      Reset(w, h);
      // Reset seeds the generator itself, so this seed has to follow it for each round to get
      // control values of its own.
      SeedRand(uint32_t(round * 7919 + w));
      for (int slot : {kWaves, kTurbulence, kType, kParametric, kTurbulenceType, kPatternDensity,
                       kWaveType, kFolding, kDuration, kXTiling, kYTiling, kTileType, kDiffuse,
                       kBanding}) {
        const int32_t span = rec().Max[slot] - rec().Min[slot] + 1;
        // Mostly valid values, some far outside.
        int32_t v = rec().Min[slot] + Rand() % span;
        // About one value in five is replaced. The largest, 100000 + 32767 * 1000, still fits in
        // 32 bits.
        if (Rand() % 5 == 0) v = (Rand() & 1) ? -100000 - Rand() : 100000 + Rand() * 1000;
        Set(slot, v);
      }
      // Overrides the random duration, so the 25 frames are not spent waiting in a hold.
      Set(kDuration, 0);
      Start();
      for (int i = 0; i < 25; ++i) {
        const int32_t r = Frame();
        EXPECT_TRUE(r == 0 || r == kYieldFrame);
      }
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int v = Pixel(x, y);
          EXPECT_TRUE(v == 0 || (v >= kFirstEntry && v < kFirstEntry + 236)) << v;
        }
      Close();
    }
  }
}

TEST_F(PatternTest, AfterCloseNothingIsDrawn) {
  Start();
  Close();
  EXPECT_EQ(modules::PatternPicture(), nullptr);
  // The draw entry can still be called after Close; it returns 0, not a yield.
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Lit(), 0u);
}

TEST_F(PatternTest, RestartingTheRunRepeatsTheSameFramesForTheSameSeed) {
  Set(kType, 21);
  Set(kTurbulence, 40);
  Set(kParametric, 1);
  Set(kDiffuse, 5);
  Set(kFolding, 1);
  Start();
  for (int i = 0; i < 5; ++i) (void)Frame();
  const std::vector<uint8_t> first = Snapshot();
  Close();
  surface_ = gfx::Surface::Create(W(), H());
  dc_ = std::make_unique<gfx::Dc>(surface_.get());
  // The record still points to the device context just destroyed, so it needs the new one before
  // the module starts again.
  rec().Dc = dc_.get();
  // The seed that Reset used. The controls are still set because the module table was not reset,
  // and the fresh surface removes the first run's pixels, so both runs begin alike.
  SeedRand(4321);
  Start();
  for (int i = 0; i < 5; ++i) (void)Frame();
  EXPECT_EQ(Snapshot(), first);
}

}  // namespace
}  // namespace morva::engine
