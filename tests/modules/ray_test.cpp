#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "modules/module_fixture.h"

namespace morva::testing {
namespace {

using engine::ModuleId;

enum Slot {
  kFrequency = 0,
  kAmplitude = 1,
  kDensity = 2,
  kFolding = 3,
  kShiftRate = 4,
  kRayType = 5,
  kDuration = 8,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
  kDiffuse = 14,
};

constexpr int kFirstEntry = gfx::kFirstAnimatedIndex;

// The strip as documented, built independently of the module: a triangle
// wave, rotated and bent once per frame.
struct StripModel {
  std::vector<uint8_t> v;
  double F = 0;
  int32_t A = 0;
  int32_t type = 0;
  int32_t shift = 0;

  StripModel(int32_t w, int32_t h, int32_t frequency, int32_t amplitude, int32_t density,
             int32_t rayType, int32_t shiftRate, ReferenceRand& r)
      : v(size_t(2 * (w + h))), type(rayType), shift(shiftRate) {
    F = frequency + r.Next() % 6;
    A = amplitude + r.Next() % 6;
    const int32_t dn = density + r.Next() % 6;
    double x = 0, e = dn * 0.05;
    for (uint8_t& p : v) {
      x += e;
      if (int(x) > 236) {
        x = 235;
        e = -e;
      } else if (x < 0) {
        x = 0;
        e = -e;
      }
      p = uint8_t(int(x));
    }
  }
  void Step() {
    const int32_t n = int32_t(v.size());
    std::vector<uint8_t> rotated(v.size());
    for (int32_t i = 0; i < n; ++i) rotated[size_t(i)] = v[size_t(((i + shift) % n + n) % n)];
    v = rotated;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t p = v[size_t(i)];
      int32_t wave = 0;
      if (type == 0) wave = int32_t(std::sin(i / F) * A);
      if (type == 1) wave = int32_t(std::sin(p / F) * A);
      if (type == 2) wave = (engine::SineTable[size_t(i * int32_t(F) % 2048)] * A) >> 12;
      if (type == 3)
        wave = int32_t(engine::SineTable[size_t(int32_t(i / F * 2048) & 2047)] * 0.00006103888 * A);
      v[size_t(i)] = uint8_t((p + A + wave + 1) % 236);
    }
  }
  // The entry a value shows as: the palette has 236 entries.
  int Shown(size_t i) const { return v[i] < 236 ? v[i] : 0; }
};

class RayTest : public ModuleFixture<ModuleId::Ray> {
 protected:
  void SetUp() override {
    Reset(24, 16);
    Set(kDiffuse, 0);
    Set(kFolding, 0);
  }
  int Entry(int32_t x, int32_t y) const { return int(At(x, y)) - kFirstEntry; }
  int W() const { return surface_->Width(); }
  int H() const { return surface_->Height(); }
  // The next pass's strip, drawing from `rand` as the module does.
  StripModel Model(ReferenceRand& rand) {
    const engine::ModuleRecord& r = rec();
    return StripModel(W(), H(), r.Value[kFrequency], r.Value[kAmplitude], r.Value[kDensity],
                      r.Value[kRayType], r.Value[kShiftRate], rand);
  }
  StripModel Model() {
    ReferenceRand rand{1234};
    return Model(rand);
  }
  int FramesUntilWaiting(int limit) {
    for (int i = 0; i < limit; ++i)
      if (Frame() == engine::kYieldFrame) return i;
    return -1;
  }
  // An outline shows the whole strip walked right along the bottom, up the
  // right, left along the top and down the left, each side squeezed by
  // sampling the centres of its cells. Corners belong to the columns.
  void ExpectOutlineIs(const StripModel& m, int32_t L, int32_t T, int32_t R, int32_t B) {
    const int32_t W = this->W(), H = this->H();
    const int32_t w = R - L + 1, h = B - T + 1;
    for (int32_t k = 1; k < w - 1; ++k) {
      const int32_t i = (2 * k + 1) * W / (2 * w);
      EXPECT_EQ(Entry(L + k, B), m.Shown(size_t(i))) << "bottom " << k;
      EXPECT_EQ(Entry(L + k, T), m.Shown(size_t(2 * W + H - 1 - i))) << "top " << k;
    }
    for (int32_t d = 0; d < h; ++d) {
      const int32_t i = H - 1 - (2 * d + 1) * H / (2 * h);  // position from the bottom
      EXPECT_EQ(Entry(L, T + d), m.Shown(size_t(2 * W + 2 * H - 1 - i))) << "left " << d;
      EXPECT_EQ(Entry(R, T + d), m.Shown(size_t(W + i))) << "right " << d;
    }
  }
  void ExpectBorderIs(const StripModel& m) { ExpectOutlineIs(m, 0, 0, W() - 1, H() - 1); }
};

TEST_F(RayTest, DefinesItsControls) {
  Reset(24, 16);
  ExpectControls({
      {0, "Frequency", 0, 1, 200, 50, 1},
      {1, "Amplitude", 1, 1, 200, 12, 1},
      {2, "Density", 2, 1, 500, 1, 0},
      {3, "Folding", 3, 0, 20, 2, 1},
      {4, "Shift Rate", 4, -500, 500, 3, 1},
      {5, "Ray Type", 5, 0, 3, 0, 0},
      {8, "Duration", 6, 0, 1000, 20, 0},
      {9, "Strength", 9, -10, 10, 1, 0},
      {10, "X Tiling", 10, 1, 20, 1, 1},
      {11, "Y Tiling", 11, 1, 20, 1, 1},
      {12, "Tile Type", 12, 0, 3, 0, 0},
      {14, "Diffuse", 14, 0, 64, 0, 1},
  });
}

struct StripCase {
  const char* name;
  int32_t frequency, amplitude, density, rayType, shiftRate;
};

class RayStripTest : public RayTest, public ::testing::WithParamInterface<StripCase> {};

// Every frame's first outline shows that frame's rotated and bent strip;
// the next pass starts from a new strip.
TEST_P(RayStripTest, EachOutlineShowsTheStripOfItsFrame) {
  const StripCase& c = GetParam();
  Reset(40, 30);
  Set(kDiffuse, 0);
  Set(kFolding, 0);
  Set(kFrequency, c.frequency);
  Set(kAmplitude, c.amplitude);
  Set(kDensity, c.density);
  Set(kRayType, c.rayType);
  Set(kShiftRate, c.shiftRate);
  Set(kDuration, 0);
  Start();
  ReferenceRand rand{1234};
  StripModel m = Model(rand);
  // 30 rows are 15 outlines, three a frame: five frames, the sixth ends the pass.
  for (int32_t frame = 0; frame < 5; ++frame) {
    SCOPED_TRACE(frame);
    ASSERT_EQ(Frame(), 0);
    m.Step();
    const int32_t k = 3 * frame;
    ExpectOutlineIs(m, k, k, W() - 1 - k, H() - 1 - k);
  }
  ASSERT_EQ(Frame(), 0);
  m = Model(rand);
  ASSERT_EQ(Frame(), 0);
  m.Step();
  ExpectBorderIs(m);
}

INSTANTIATE_TEST_SUITE_P(Types, RayStripTest,
                         ::testing::Values(StripCase{"SineOfPosition", 5, 30, 40, 0, 3},
                                           StripCase{"SineOfValue", 3, 60, 80, 1, -7},
                                           StripCase{"TableNegativeSums", 9, 200, 120, 2, 11},
                                           StripCase{"TableScaled", 2, 50, 200, 3, 0},
                                           StripCase{"ShiftBeyondStrip", 40, 12, 300, 0, 500},
                                           StripCase{"StillStrip", 50, 12, 1, 0, 0}),
                         [](const ::testing::TestParamInfo<StripCase>& p) {
                           return std::string(p.param.name);
                         });

// Ray Type 2 with a large amplitude drives some sums negative: their low
// byte (236..255) is stored, so the next frame bends from there.
TEST_F(RayTest, NegativeSumsKeepTheirLowByte) {
  Reset(200, 100);
  Set(kDiffuse, 0);
  Set(kFolding, 0);
  ReferenceRand rand{1234};
  StripModel m(200, 100, 9, 200, 120, 2, 0, rand);
  m.Step();
  EXPECT_TRUE(std::any_of(m.v.begin(), m.v.end(), [](uint8_t p) { return p >= 236; }));
  Set(kFrequency, 9);
  Set(kAmplitude, 200);
  Set(kDensity, 120);
  Set(kRayType, 2);
  Set(kShiftRate, 0);
  Start();
  ASSERT_EQ(Frame(), 0);
  ExpectBorderIs(m);
}

// Inner outlines squeeze the whole strip: the second outline's bottom row
// is the strip's first W entries sampled at the centres of W - 2 cells.
TEST_F(RayTest, InnerOutlinesSqueezeTheStrip) {
  Set(kShiftRate, 0);
  Set(kDensity, 100);
  Start();
  StripModel m = Model();
  ASSERT_EQ(Frame(), 0);
  m.Step();
  const int32_t w = W() - 2;
  for (int32_t k = 1; k < w - 1; ++k) {
    const int32_t src = (2 * k + 1) * W() / (2 * w);
    EXPECT_EQ(Entry(1 + k, H() - 2), m.Shown(size_t(src))) << k;
  }
}

// Folding 1: every edge shows the strip's first entries forward then back.
TEST_F(RayTest, FoldingMirrorsTheFirstEntries) {
  Set(kFolding, 1);
  Set(kShiftRate, 5);
  Set(kDensity, 200);
  Start();
  StripModel m = Model();
  ASSERT_EQ(Frame(), 0);
  m.Step();
  const int32_t X = W() - 1, Y = H() - 1;
  const int32_t hp = X / 2 + 1, vp = Y / 2 + 1;
  const auto sample = [&](int32_t j, int32_t p) {
    return m.Shown(size_t((j / p) % 2 == 0 ? j % p : p - j % p));
  };
  for (int32_t j = 1; j < X; ++j) {
    EXPECT_EQ(Entry(j, Y), sample(j, hp)) << "bottom " << j;
    EXPECT_EQ(Entry(j, 0), sample(j, hp)) << "top " << j;
  }
  for (int32_t k = 0; k <= Y; ++k) {
    EXPECT_EQ(Entry(0, Y - k), sample(k, vp)) << "left " << k;
    EXPECT_EQ(Entry(X, Y - k), sample(k, vp)) << "right " << k;
  }
}

TEST_F(RayTest, PassCoversTheAreaThenHoldsForDuration) {
  Set(kDuration, 2);
  Start();
  // 16 rows are 8 outlines, three a frame; the third frame also ends the pass.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Frame(), 0) << i;
  for (uint8_t v : Snapshot()) ASSERT_NE(v, 0);
  const Pixels done = Snapshot();
  clock_.Advance(1999);
  EXPECT_EQ(Frame(), engine::kYieldFrame);
  clock_.Advance(1);
  EXPECT_EQ(Frame(), 0);
  EXPECT_NE(Snapshot(), done);
}

TEST_F(RayTest, DurationZeroStartsTheNextPassInTheNextFrame) {
  Set(kDuration, 0);
  Start();
  EXPECT_EQ(FramesUntilWaiting(40), -1);
}

TEST_F(RayTest, SoleTileLeftOutDrawsNothingAndWaitsEveryPass) {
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

TEST_F(RayTest, TilesAreMirrorImagesAndLeftOutTilesStayBlack) {
  Set(kXTiling, 2);
  Start();
  ASSERT_GE(FramesUntilWaiting(20), 1);
  for (int32_t y = 0; y < H(); ++y)
    for (int32_t x = 0; x < W() / 2; ++x) ASSERT_EQ(At(x, y), At(W() - 1 - x, y)) << x << "," << y;

  Reset(24, 16);
  Set(kXTiling, 2);
  Set(kYTiling, 2);
  Set(kTileType, 1);
  Start();
  ASSERT_GE(FramesUntilWaiting(20), 1);
  for (int32_t y = 0; y < H(); ++y)
    for (int32_t x = 0; x < W(); ++x) {
      const bool drawn = ((x / 12) + (y / 8)) % 2 == 1;
      ASSERT_EQ(At(x, y) != 0, drawn) << x << "," << y;
    }
}

TEST_F(RayTest, DiffuseStaysInsideThePalette) {
  Set(kDiffuse, 64);
  Set(kRayType, 2);
  Set(kAmplitude, 200);
  Start();
  ASSERT_GE(FramesUntilWaiting(20), 1);
  EXPECT_TRUE(OnlyEntriesOrBlack(Snapshot()));
  EXPECT_EQ(Lit(), size_t(W() * H()));
}

struct SizeCase {
  int32_t w, h, folding, xt, yt;
};

// Tiny and thin areas with hostile and live values: every pass ends and
// nothing reads or writes outside its buffers.
TEST_F(RayTest, TinyAreasAndHostileValuesNeverFault) {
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
    Set(kFrequency, -3);
    Set(kAmplitude, 100000);
    Set(kDensity, 99999);
    Set(kShiftRate, -100000);
    Set(kRayType, 7);
    Set(kDuration, -5);
    Set(kDiffuse, 1000);
    Start();
    EXPECT_LT(FramesUntilWaiting(400), 400);
    EXPECT_TRUE(OnlyEntriesOrBlack(Snapshot()));
  }
  Reset(30, 20);
  SetOscillating(kFrequency, 1, 200);
  SetOscillating(kAmplitude, 1, 200);
  SetOscillating(kFolding, 0, 20);
  SetOscillating(kShiftRate, -500, 500);
  SetOscillating(kXTiling, 1, 5);
  SetOscillating(kYTiling, 1, 4);
  SetOscillating(kDiffuse, 0, 64);
  rec().Source[kRayType] = engine::kSourceRandom;
  Start();
  for (int i = 0; i < 60; ++i) {
    if (Frame() == engine::kYieldFrame) clock_.Advance(20000);
  }
  EXPECT_TRUE(OnlyEntriesOrBlack(Snapshot()));
  EXPECT_GT(Lit(), 0u);
}

}  // namespace
}  // namespace morva::testing
