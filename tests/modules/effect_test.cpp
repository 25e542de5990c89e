/*
 * Runs the Effect module one frame at a time on a small palette surface and compares the pixels
 * with models worked out here. A test paints a known picture, seeds the generator, calls Start to
 * set the controls and initialise the module, then Frame to draw. The generator state is shared
 * between test and module, so the models draw the same numbers first and seed again before the
 * module runs. The parameterised suites cover the nested rings, the mirror folds and the palette
 * blobs; the others check timing, the count of numbers drawn and very small surfaces.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "engine/controls.h"
#include "engine/module.h"
#include "engine/rand.h"
#include "engine/render.h"
#include "modules/module_fixture.h"
#include "platform/clock.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/palette.h"

namespace morva::engine {
namespace {

enum Slot { kType = 0, kXStrength = 1, kYStrength = 2, kDuration = 8 };

using Pixels = std::vector<uint8_t>;

// Surface bytes are device indices, while the tests think in logical palette entries; painting and
// expected values both go through this mapping.
constexpr uint8_t Entry(int n) { return gfx::DeviceIndexOfEntry(n); }

// Every entry a colour of its own, so the nearest entry of a pixel's colour
// is the entry it was painted with.
std::vector<gfx::Rgb> DistinctColours() {
  // Red is n itself, so no two entries share a colour while n stays below 256. Entry 7 becomes (7,
  // 248, 3), as 7 * 37 = 259 and 259 & 255 = 3.
  std::vector<gfx::Rgb> c;
  for (int n = 0; n < gfx::kAnimatedCount; ++n)
    c.push_back({uint8_t(n), uint8_t(255 - n), uint8_t((n * 37) & 255)});
  return c;
}

class EffectTest : public morva::testing::ModuleFixture<ModuleId::Effect> {
 protected:
  void SetUp() override {
    // Set before Reset, which reads the clock and puts the same time back after the base class has
    // reset.
    clock_.Set(7000);
    Reset(40, 30);
  }
  // The clock and the generator run on across a reset.
  void Reset(int32_t w, int32_t h) {
    const uint32_t now = clock_.Now();
    const uint32_t state = RandState();
    ModuleFixture::Reset(w, h);
    clock_.Set(now);
    SeedRand(state);
    // Repeated on each reset, so a test that changes the surface size still draws with the
    // DistinctColours palette.
    logical_.Realise(device_);
    dc_->SelectPalette(&logical_);
  }
  gfx::DevicePalette* PaletteDevice() override { return &device_; }

  // The generator must be seeded before this call, not between Start and Frame: DrawsSince counts
  // each number drawn from the seeding on. A duration of 0 makes every frame apply an effect,
  // which is what the single-frame tests need.
  void Start(int32_t type, int32_t xStrength, int32_t yStrength, int32_t duration = 0) {
    rec().Value[kType] = type;
    rec().Value[kXStrength] = xStrength;
    rec().Value[kYStrength] = yStrength;
    rec().Value[kDuration] = duration;
    rec().DoPreInitialize(&rec());
    rec().DoInitialize(&rec());
  }
  // A result other than 0 is recorded as a failure but does not stop the test, so the pixel checks
  // after it still run.
  void Frame() { EXPECT_EQ(rec().DoDrawFrame(&rec()), 0); }

  int32_t W() const { return surface_->Width(); }
  int32_t H() const { return surface_->Height(); }
  // Returns a reference, so the same call paints and reads. The coordinates must lie inside the
  // surface; they are not checked.
  uint8_t& At(int32_t x, int32_t y) { return surface_->Row(y)[x]; }

  // Animated entries and a few static colours, no two neighbours alike.
  void PaintPattern() {
    // Pixel (0, 0) has the sum 0 and so gets the static index 250, whose inverse is 5; pixel (1,
    // 0) gets entry 7.
    for (int32_t y = 0; y < H(); ++y)
      for (int32_t x = 0; x < W(); ++x)
        At(x, y) = (x + y) % 11 == 0 ? uint8_t(250) : Entry((x * 7 + y * 13) % 236);
  }
  void PaintUniform(int entry) {
    for (int32_t y = 0; y < H(); ++y) std::fill_n(surface_->Row(y), W(), Entry(entry));
  }

  // The two offsets the effect adds to the strengths, without moving the
  // generator: it is seeded again afterwards.
  static std::array<int32_t, 2> Offsets(uint32_t seed) {
    SeedRand(seed);
    // Separate statements fix the order of the draws: the first number is added to X Strength, the
    // second to Y Strength. With X Strength 3 and a = 4 the step is 7.
    const int32_t a = Rand() % 8;
    const int32_t b = Rand() % 8;
    SeedRand(seed);
    return {a, b};
  }
  // How many numbers were drawn since seeding with `seed`.
  static int DrawsSince(uint32_t seed) {
    // Replays the generator from the seed until its state equals the present one, so the first
    // match gives the count. On a match the generator stands where it stood before the call. From
    // 1000 draws on the result is -1, which no expected count equals.
    const uint32_t now = RandState();
    SeedRand(seed);
    for (int n = 0; n < 1000; ++n) {
      if (RandState() == now) return n;
      (void)Rand();
    }
    return -1;
  }

  gfx::DevicePalette device_;
  gfx::LogicalPalette logical_{DistinctColours()};
};

TEST_F(EffectTest, DefinesItsControls) {
  // The slot and the registry index are separate numbers: Duration sits in slot 8 but has registry
  // index 3.
  struct Def {
    int slot, registryIndex;
    const char* name;
    int32_t min, max, value;
  };
  const Def defs[] = {{0, 0, "Type", 0, 25, 0},
                      {1, 1, "X Strength", 2, 320, 100},
                      {2, 2, "Y Strength", 2, 240, 80},
                      {8, 3, "Duration", 0, 1000, 20},
                      {9, 9, "Strength", -10, 10, 1}};
  // Counting the defined slots catches a control too many; the loop over defs alone would only
  // notice a missing or changed one.
  int defined = 0;
  for (int i = 0; i < kControlSlots; ++i) defined += rec().Defined[i];
  EXPECT_EQ(defined, int(std::size(defs)));
  for (const Def& d : defs) {
    SCOPED_TRACE(d.name);
    EXPECT_STREQ(rec().ControlName[d.slot], d.name);
    EXPECT_EQ(rec().RegistryIndex[d.slot], d.registryIndex);
    EXPECT_EQ(rec().Min[d.slot], d.min);
    EXPECT_EQ(rec().Max[d.slot], d.max);
    EXPECT_EQ(rec().RangeLo[d.slot], d.min);
    EXPECT_EQ(rec().RangeHi[d.slot], d.max);
    EXPECT_EQ(rec().Value[d.slot], d.value);
    EXPECT_EQ(rec().Source[d.slot], kSourceSet);
    EXPECT_EQ(rec().DynamicAllowed[d.slot], 0);
  }
}

// The first rectangle ring always covers the top-left pixel.
TEST_F(EffectTest, DurationZeroAppliesAnEffectOnEveryFrame) {
  SeedRand(3);
  PaintPattern();
  const uint8_t original = At(0, 0);
  Start(0, 2, 2, 0);
  // Later rings start at least 2 pixels further in, so each effect inverts (0, 0) exactly once.
  // The pixel goes 250, then 5, 250, 5, 250 over the four frames.
  for (int frame = 1; frame <= 4; ++frame) {
    Frame();
    EXPECT_EQ(At(0, 0), frame % 2 ? uint8_t(~original) : original) << frame;
  }
}

TEST_F(EffectTest, AnEffectComesEveryDurationSeconds) {
  SeedRand(3);
  PaintPattern();
  const uint8_t original = At(0, 0);
  // The clock stands at 7000 and Duration is 2 seconds. The pixel must be unchanged at 8999,
  // inverted at 9000 and still inverted at 10999, so both sides of the limit are tested to the
  // millisecond.
  Start(0, 2, 2, 2);
  Frame();
  clock_.Advance(1999);
  Frame();
  EXPECT_EQ(At(0, 0), original);
  clock_.Advance(1);
  Frame();
  EXPECT_EQ(At(0, 0), uint8_t(~original));
  clock_.Advance(1999);
  Frame();
  EXPECT_EQ(At(0, 0), uint8_t(~original));
}

// Inverts [x, x + w) x [y, y + h) of a model of the surface.
void InvertModel(Pixels& m, int32_t width, int32_t height, int32_t x, int32_t y, int32_t w,
                 int32_t h) {
  // The bounds are clipped first, so a rectangle partly or wholly outside the model is allowed.
  // The cast drops the high bits that ~ sets after promotion to int. Inverting a pixel twice
  // restores it.
  for (int32_t j = std::max(y, 0); j < std::min(y + h, height); ++j)
    for (int32_t i = std::max(x, 0); i < std::min(x + w, width); ++i)
      m[size_t(j * width + i)] = uint8_t(~m[size_t(j * width + i)]);
}

void RectangleRingsModel(Pixels& m, int32_t width, int32_t height, int32_t x, int32_t y,
                         int32_t w, int32_t h, int32_t a, int32_t b) {
  // Inverts whole nested rectangles; a pixel inside an even number of them ends up unchanged,
  // which leaves alternate rings inverted. With 39 x 29 and steps of 10 the rectangles are (0, 0,
  // 39, 29) and (10, 10, 19, 9), and the next width of -1 ends the loop. At least one step must be
  // above 0, or the loop would not end.
  for (; w > 0 && h > 0; x += a, y += b, w -= 2 * a, h -= 2 * b)
    InvertModel(m, width, height, x, y, w, h);
}

// The strengths are the control values before the two random offsets are added; the seed decides
// those offsets.
struct RingCase {
  int32_t type, xStrength, yStrength;
  uint32_t seed;
};

class EffectRingTest : public EffectTest, public ::testing::WithParamInterface<RingCase> {};

TEST_P(EffectRingTest, RectangleRingsInvertAlternateRings) {
  const RingCase& k = GetParam();
  PaintPattern();
  Pixels expected = Snapshot();
  // Offsets leaves the generator seeded with k.seed, so Start and Frame below draw the same two
  // numbers. Nothing in between may call Rand.
  const auto [a, b] = Offsets(k.seed);
  const int32_t w = k.xStrength + a, h = k.yStrength + b;
  // On the 40 x 30 surface the rings of types 0 and 2 fill 39 x 29 and never touch the last column
  // and row. The quarters of type 4 are 20 x 15 each and do reach them.
  const int32_t X = W() - 1, Y = H() - 1, hx = W() / 2, hy = H() / 2;
  if (k.type == 0 || k.type == 2) RectangleRingsModel(expected, W(), H(), 0, 0, X, Y, w, h);
  // Type 2 adds a second set of rings with the two steps swapped. When w equals h both sets are
  // the same and cancel out.
  if (k.type == 2) RectangleRingsModel(expected, W(), H(), 0, 0, X, Y, h, w);
  if (k.type == 4) {
    // Each quarter uses halved steps. Strengths start at 2, so the halves are at least 1 and the
    // model's loop ends. The order of the quarters does not matter, since inversions can be
    // applied in any order.
    for (auto [x, y] : {std::array{0, 0}, {hx, hy}, {hx, 0}, {0, hy}})
      RectangleRingsModel(expected, W(), H(), x, y, hx, hy, w / 2, h / 2);
  }
  Start(k.type, k.xStrength, k.yStrength);
  Frame();
  EXPECT_EQ(Snapshot(), expected);
}

// The last case has steps larger than the surface, so only the outermost rectangle is inverted.
INSTANTIATE_TEST_SUITE_P(Cases, EffectRingTest,
                         ::testing::Values(RingCase{0, 2, 2, 1}, RingCase{0, 3, 5, 2},
                                           RingCase{0, 12, 2, 9}, RingCase{2, 2, 4, 5},
                                           RingCase{4, 2, 2, 6}, RingCase{4, 4, 3, 8},
                                           RingCase{0, 320, 240, 4}));

// Every pixel either keeps its index or shows its inverse.
TEST_F(EffectTest, RingAndStripeEffectsOnlyInvert) {
  for (int32_t type : {0, 1, 2, 3, 4, 5, 18}) {
    for (uint32_t seed : {11u, 12u}) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " seed " << seed);
      PaintPattern();
      const Pixels before = Snapshot();
      SeedRand(seed);
      Start(type, 3, 4);
      Frame();
      const Pixels after = Snapshot();
      size_t inverted = 0;
      for (size_t i = 0; i < before.size(); ++i) {
        ASSERT_TRUE(after[i] == before[i] || after[i] == uint8_t(~before[i])) << i;
        inverted += after[i] != before[i];
      }
      // Types 2 and 3 are left out because their passes can cancel completely when the two steps
      // come out equal, here when the first offset is one more than the second (3 + a = 4 + b).
      if (type != 2 && type != 3) {
        EXPECT_GT(inverted, 0u);
      }
    }
  }
}

// A seed whose two offsets are equal, so w = h for equal strengths.
uint32_t SeedWithEqualOffsets() {
  // Has no upper limit and relies on the generator giving an equal pair for some seed. It returns
  // with two numbers already drawn, so callers must seed again with the result.
  for (uint32_t seed = 1;; ++seed) {
    SeedRand(seed);
    const int32_t a = Rand() % 8;
    if (Rand() % 8 == a) return seed;
  }
}

TEST_F(EffectTest, RingsWithEqualStepsInvertedTwiceLeaveThePictureUnchanged) {
  const uint32_t seed = SeedWithEqualOffsets();
  for (int32_t type : {2, 3}) {
    for (int32_t strength : {2, 5, 9}) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " strength " << strength);
      PaintPattern();
      const Pixels before = Snapshot();
      SeedRand(seed);
      Start(type, strength, strength);
      Frame();
      EXPECT_EQ(Snapshot(), before);
    }
  }
}

TEST_F(EffectTest, EllipseRingsInvertNestedOutlines) {
  PaintUniform(40);
  // Equal offsets on equal strengths make both ring steps the same.
  SeedRand(SeedWithEqualOffsets());
  Start(1, 6, 6);
  Frame();
  // The outer outline touches the middle of each edge of (0, 0, X, Y); the
  // corners lie outside every ellipse.
  EXPECT_EQ(At(0, 0), Entry(40));
  // In the 39 x 29 area the middle of the left edge is row 14, and the middle of the top edge is
  // column 19.
  EXPECT_EQ(At(0, (H() - 1) / 2), uint8_t(~Entry(40)));
  EXPECT_EQ(At((W() - 1) / 2, 0), uint8_t(~Entry(40)));
}

TEST_F(EffectTest, StripesInvertAlternateColumnsThenContinueOnRows) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    PaintPattern();
    Pixels expected = Snapshot();
    const auto [a, b] = Offsets(seed);
    const int32_t w = 5 + a, h = 4 + b;
    // The flag is not reset between the two loops. With w = 5 on a width of 40 the columns start
    // at 0, 5, ..., 30, seven in all, so the flag ends up true and the first row stripe is
    // skipped. The strict bounds leave out the strip at the far edge, and a pixel in both an
    // inverted column and an inverted row returns to its old value.
    bool flag = false;
    for (int32_t x = 0; x < W() - w; x += w, flag = !flag)
      if (!flag) InvertModel(expected, W(), H(), x, 0, w, H());
    for (int32_t y = 0; y < H() - h; y += h, flag = !flag)
      if (!flag) InvertModel(expected, W(), H(), 0, y, W(), h);
    Start(18, 5, 4);
    Frame();
    EXPECT_EQ(Snapshot(), expected);
  }
}

// Where a pixel of a fold of the area (0, 0, w, h) comes from in its
// top-left quarter. The copies stretch the quarter by one pixel, so the
// answer is right to within a pixel on each axis per fold.
int32_t MirrorInto(int32_t v, int32_t size) { return v < size / 2 ? v : size - 1 - v; }

struct FoldCase {
  int32_t type, w, h;
};

class EffectFoldTest : public EffectTest, public ::testing::WithParamInterface<FoldCase> {};

// The innermost quarter gets a value per pixel; everything else starts in
// one colour the fold must cover.
TEST_P(EffectFoldTest, FoldsMirrorTheTopLeftQuarter) {
  const FoldCase& k = GetParam();
  Reset(k.w, k.h);
  // Type 6 folds once, type 7 twice and type 8 three times. For 64 x 48 and type 8 the innermost
  // quarter is 8 x 6.
  const int32_t depth = k.type - 5;
  const int32_t qw = (k.w >> depth), qh = (k.h >> depth);
  // Position values stay below 200 and so never meet the background entry 220; that is how an old
  // pixel left behind is recognised.
  ASSERT_LE(qw * qh, 200);
  PaintUniform(220);
  for (int32_t y = 0; y < qh; ++y)
    for (int32_t x = 0; x < qw; ++x) At(x, y) = Entry(y * qw + x);
  SeedRand(5);
  Start(k.type, 2, 2);
  Frame();
  // Allows two pixels for each fold, twice the stretch of one copy.
  const int32_t tolerance = 2 * depth;
  for (int32_t y = 0; y < H(); ++y) {
    for (int32_t x = 0; x < W(); ++x) {
      const int entry = At(x, y) - gfx::kFirstAnimatedIndex;
      ASSERT_TRUE(entry >= 0 && entry < qw * qh) << "old pixel left at " << x << "," << y;
      int32_t mx = x, my = y;
      // Undoes the folds from the outermost inward, halving the size each time. For width 64 and
      // depth 3, x = 50 becomes 13 in 64, stays 13 in 32 and becomes 2 in 16.
      for (int32_t level = 0; level < depth; ++level) {
        mx = MirrorInto(mx, k.w >> level);
        my = MirrorInto(my, k.h >> level);
      }
      // The painted entry holds its own position: with qw = 8, entry 19 came from column 3 of row
      // 2.
      EXPECT_LE(std::abs(entry % qw - mx), tolerance) << x << "," << y;
      EXPECT_LE(std::abs(entry / qw - my), tolerance) << x << "," << y;
      if (x < qw && y < qh) {
        EXPECT_EQ(entry, y * qw + x) << "the quarter itself changed";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, EffectFoldTest,
                         ::testing::Values(FoldCase{6, 16, 12}, FoldCase{6, 40, 10},
                                           FoldCase{7, 32, 24}, FoldCase{8, 64, 48}));

TEST_F(EffectTest, Type6SeamRepeatsTheQuartersLastColumn) {
  Reset(16, 12);
  PaintPattern();
  // Columns of one colour each: the rows' one-pixel stretch does not matter.
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) At(x, y) = Entry(3 * x);
  SeedRand(5);
  Start(6, 2, 2);
  Frame();
  // Column 7 holds entry 21. Column 8, the first one of the mirrored half, must repeat it and not
  // start with column 6's entry 18.
  for (int32_t y = 0; y < 6; ++y) EXPECT_EQ(At(8, y), At(7, y)) << y;
}

// Every fold, zoomed or not, only copies pixels of the surface about.
TEST_F(EffectTest, FoldsOfEveryDepthAndZoomOnlyCopyPixels) {
  // The odd sizes test the rounding of the halves; on 5 x 3 the width shrinks 5, 2, 1, 0 within a
  // few folds.
  for (const auto [w, h] : {std::array{64, 48}, {37, 23}, {5, 3}}) {
    Reset(w, h);
    for (int32_t type : {6, 9, 11, 12, 13, 17, 19, 20}) {
      for (uint32_t seed : {21u, 22u, 23u}) {
        SCOPED_TRACE(::testing::Message() << w << "x" << h << " type " << type << " seed " << seed);
        PaintPattern();
        const Pixels before = Snapshot();
        // Checks only that each value was on the surface before, not where it came from.
        const std::set<uint8_t> values(before.begin(), before.end());
        SeedRand(seed);
        Start(type, 2, 2);
        Frame();
        for (uint8_t v : Snapshot()) ASSERT_TRUE(values.count(v)) << int(v);
        // The quarter kept its top-left pixel unless the zoom replaced it.
        if (type <= 11) {
          EXPECT_EQ(At(0, 0), before[0]);
        }
      }
    }
  }
}

TEST_F(EffectTest, ZoomDrawsSixNumbersAtTheInnermostFold) {
  // The second number is what a type draws beyond the two strength offsets. Types 12 and 17 both
  // draw six, so the zoom happens once however deep the fold is. Type 20 draws seven, as many as
  // types 19 and 12 draw beyond the offsets together.
  for (const auto [type, extra] : {std::array{6, 0}, {11, 0}, {12, 6}, {17, 6}, {19, 1}, {20, 7}}) {
    SCOPED_TRACE(type);
    PaintPattern();
    SeedRand(31);
    Start(type, 2, 2);
    Frame();
    EXPECT_EQ(DrawsSince(31), 2 + extra);
  }
}

// One blob: a strength chosen so that the count is 1 and the size `size`.
struct OneBlob {
  int32_t xStrength, yStrength, x, y;
};
OneBlob PlanOneBlob(uint32_t seed, int32_t size, int32_t maxX, int32_t maxY) {
  SeedRand(seed);
  const int32_t a = Rand() % 8, b = Rand() % 8;
  // Taking the offsets off again makes the sums exact: w = 21, and 21 mod 20 is one blob, while h
  // = 30 + size. With a = 5, b = 3 and size 20 the controls are 16 and 47. Both strengths stay
  // above their minimum of 2 even for size 0.
  OneBlob blob{21 - a, 30 + size - b, 0, 0};
  // The position follows the offsets in the sequence, x before y. Seeding again at the end lets
  // the module draw the same four numbers.
  blob.x = Rand() % maxX;
  blob.y = Rand() % maxY;
  SeedRand(seed);
  return blob;
}

struct BlobCase {
  int32_t type, size;
};

class EffectBlobTest : public EffectTest, public ::testing::WithParamInterface<BlobCase> {};

// The expected entry of pixel (px, py) for a blob at (x, y) of radius r over
// a background of entry n, or -1 where the blob leaves the background.
int ExpectedBlobEntry(int32_t type, int32_t px, int32_t py, int32_t x, int32_t y, int32_t r,
                      int n) {
  const int32_t dx = px - x, dy = py - y;
  if (type == 22) {
    // Squares without a pen leave their right column and bottom row out.
    const int32_t m = std::max({-dx, dx + 2, -dy, dy + 2});
    return m <= r - 1 ? (n + r - 1 - m) % 236 : -1;
  }
  if (type == 23 || type == 24) {
    // A bar is 3r long and starts r before the centre; each entry covers 3 pixels along it. With r
    // = 10 and n = 230 it runs through 230 to 235 and then 0 to 3. Type 24 is type 23 with the
    // axes exchanged.
    const int32_t along = type == 23 ? dx + r : dy + r;
    const int32_t across = type == 23 ? dy : dx;
    if (along < 0 || along >= 3 * r || across < -r || across >= r - 1) return -1;
    return (n + along / 3) % 236;
  }
  return -1;
}

TEST_P(EffectBlobTest, BlobsContinueThePaletteFromTheEntryUnderThem) {
  const BlobCase& k = GetParam();
  Reset(64, 48);
  // Starting from 230, the larger blobs run past entry 235 and must continue at 0.
  for (int background : {50, 230}) {
    SCOPED_TRACE(background);
    for (uint32_t seed : {41u, 42u, 43u}) {
      PaintUniform(background);
      const OneBlob b = PlanOneBlob(seed, k.size, W() - 1, H() - 1);
      Start(k.type, b.xStrength, b.yStrength);
      Frame();
      const int32_t r = k.size / 2;
      for (int32_t py = 0; py < H(); ++py) {
        for (int32_t px = 0; px < W(); ++px) {
          const int e = ExpectedBlobEntry(k.type, px, py, b.x, b.y, r, background);
          ASSERT_EQ(At(px, py), Entry(e < 0 ? background : e))
              << "pixel " << px << "," << py << " blob at " << b.x << "," << b.y;
        }
      }
    }
  }
}

// Odd sizes check that the radius is rounded down: 27 gives 13. Sizes 2 and 3 give radius 1, where
// the bar has only the background's own entry and the picture must stay uniform.
INSTANTIATE_TEST_SUITE_P(Shapes, EffectBlobTest,
                         ::testing::Values(BlobCase{22, 20}, BlobCase{22, 27}, BlobCase{22, 9},
                                           BlobCase{23, 20}, BlobCase{23, 27}, BlobCase{24, 21},
                                           BlobCase{24, 3}, BlobCase{23, 2}));

TEST_F(EffectTest, CircleBlobsAreNestedDiscsWithinTheirSquare) {
  Reset(64, 48);
  PaintUniform(100);
  // Another seed must still place the blob at least 5 pixels from the left edge, because the last
  // check reads the pixel at b.x - 5.
  const OneBlob b = PlanOneBlob(44, 24, W() - 1, H() - 1);
  Start(21, b.xStrength, b.yStrength);
  Frame();
  const int32_t r = 12;
  int lit = 0;
  for (int32_t py = 0; py < H(); ++py) {
    for (int32_t px = 0; px < W(); ++px) {
      if (At(px, py) == Entry(100)) continue;
      ++lit;
      EXPECT_GE(px, b.x - (r - 1));
      EXPECT_LT(px, b.x + r - 1);
      EXPECT_GE(py, b.y - (r - 1));
      EXPECT_LT(py, b.y + r - 1);
      // Comparing device indices works here because 100 + 12 stays below the wrap at 236.
      EXPECT_GT(At(px, py), Entry(100));
      EXPECT_LT(At(px, py), Entry(100 + r));
    }
  }
  EXPECT_GT(lit, 0);
  // Colours rise toward the centre.
  EXPECT_GT(At(b.x, b.y), At(b.x - 5, b.y));
}

TEST_F(EffectTest, BlobSizeBelowTwoDrawsNothing) {
  Reset(64, 48);
  for (int32_t type : {21, 22, 23, 24, 25}) {
    // One blob is still planned, so an unchanged picture is due to the size and not to a count of
    // 0. Both sizes halve to radius 0.
    for (int32_t size : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " size " << size);
      PaintPattern();
      const Pixels before = Snapshot();
      const OneBlob b = PlanOneBlob(50, size, W() - 1, H() - 1);
      Start(type, b.xStrength, b.yStrength);
      Frame();
      EXPECT_EQ(Snapshot(), before);
    }
  }
}

// X Strength 100 stamps w mod 20 = 0..7 blobs, each drawing its position.
TEST_F(EffectTest, BlobCountFollowsXStrength) {
  Reset(64, 48);
  std::set<int> counts;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    for (int32_t type : {21, 25}) {
      PaintPattern();
      const int32_t blobs = (100 + Offsets(seed)[0]) % 20;
      counts.insert(blobs);
      Start(type, 100, 80);
      Frame();
      // Two offsets, one more number for type 25, and an x and a y per blob: three blobs of type
      // 25 make 2 + 1 + 6 = 9.
      EXPECT_EQ(DrawsSince(seed), 2 + (type == 25) + 2 * blobs) << seed;
    }
  }
  // Makes sure the forty seeds really covered each possible count, including none.
  EXPECT_EQ(counts, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(EffectTest, TinySurfacesTakeEveryTypeWithoutFault) {
  for (const auto [w, h] : {std::array{1, 1}, {2, 1}, {3, 5}}) {
    Reset(w, h);
    // Covers the whole range of the Type control. Only the result of DoDrawFrame is checked; at 1
    // x 1 the area W() - 1 by H() - 1 is empty.
    for (int32_t type = 0; type <= 25; ++type) {
      SCOPED_TRACE(::testing::Message() << w << "x" << h << " type " << type);
      PaintPattern();
      SeedRand(uint32_t(type));
      Start(type, 2, 2);
      Frame();
    }
  }
}

}  // namespace
}  // namespace morva::engine
