/*
 * Follows the Vortex module's ring through its cycle: set up, shrunk while it leaves coloured
 * bands, held still for Duration seconds, then set up anew. The frame that sets up a new ring
 * returns 0 while collapsing and waiting frames yield, so the tests read the phase from Frame's
 * result and move the clock by hand. DrawingFrames measures how long a ring keeps drawing, the
 * parameterised cases predict its colours, and one test rebuilds the ring from the same random
 * numbers and compares pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>

#include "modules/module_fixture.h"

namespace morva::testing {
namespace {

using engine::kYieldFrame;
using engine::ModuleId;

enum Slot {
  kVertices = 0,
  kSpasticity = 1,
  kAmplitude = 2,
  kType = 4,
  kCollapseRate = 5,
  kRadiusFlux = 6,
  kFluxAmplitude = 7,
  kDuration = 8,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
};

class VortexTest : public ModuleFixture<ModuleId::Vortex> {
 protected:
  void SetUp() override { Reset(48, 48); }

  // Frames until the picture has stood still for a while: the ring is gone.
  void RunUntilCollapsed() {
    // Any change puts the count back to 0, so 20 unchanged frames in a row are needed. The clock
    // is left alone, so the pause cannot run out and each frame has to yield.
    int still = 0;
    Pixels before = Snapshot();
    for (int f = 0; f < 400 && still < 20; ++f) {
      ASSERT_EQ(Frame(), kYieldFrame) << "frame " << f;
      const Pixels now = Snapshot();
      still = now == before ? still + 1 : 0;
      before = now;
    }
    ASSERT_EQ(still, 20) << "the ring never collapsed";
  }

  // With Duration 2 and the clock moving 1 ms a frame, the set-up frame
  // comes 2001 ms after the last frame that drew: this gives how many did.
  int DrawingFrames() {
    Set(kDuration, 2);
    Start();
    for (int f = 0; f < 5000; ++f) {
      clock_.Advance(1);
      // Frame f runs f + 1 ticks after the start. If the 30th frame is the last to draw, at tick
      // 30, the set-up comes at tick 2031, where f is 2030 and the result 30.
      if (Frame() == 0) return f - 2000;
    }
    ADD_FAILURE() << "no new ring was set up";
    return -1;
  }
};

TEST_F(VortexTest, DefinesItsControls) {
  ExpectControls({{0, "Vertices", 0, 2, 199, 60, 0},
                  {1, "Spasticity", 1, 1, 300, 300, 1},
                  {2, "Amplitude", 2, 1, 200, 20, 1},
                  {4, "Type", 4, 0, 5, 1, 0},
                  {5, "Collapse Rate", 5, 1, 50, 5, 1},
                  {6, "Radius Flux", 6, 0, 100, 34, 1},
                  {7, "Flux Amplitude", 7, 0, 400, 0, 1},
                  {8, "Duration", 3, 0, 1000, 20, 0},
                  {9, "Strength", 9, -10, 10, 1, 0},
                  {10, "X Tiling", 10, 1, 20, 1, 1},
                  {11, "Y Tiling", 11, 1, 20, 1, 1},
                  {12, "Tile Type", 12, 0, 3, 0, 0}});
}

TEST_F(VortexTest, YieldsWhileCollapsingAndWaitingAndNotOnTheSetUpFrame) {
  Set(kDuration, 2);
  Start();
  RunUntilCollapsed();  // every frame at the start tick
  const Pixels collapsed = Snapshot();
  clock_.Set(kStartTick + 2000);  // the pause itself is not past
  EXPECT_EQ(Frame(), kYieldFrame);
  EXPECT_EQ(Snapshot(), collapsed);
  clock_.Set(kStartTick + 2001);
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Frame(), kYieldFrame);  // the new ring collapses again
}

// The deadline must be passed, not just met, so a pause of zero still holds the old ring for as
// long as the tick stays the same.
TEST_F(VortexTest, DurationZeroStartsANewRingOnceTheTickMovesOn) {
  Set(kDuration, 0);
  Start();
  RunUntilCollapsed();
  for (int f = 0; f < 50; ++f) ASSERT_EQ(Frame(), kYieldFrame);
  clock_.Advance(1);
  EXPECT_EQ(Frame(), 0);
}

TEST_F(VortexTest, PaintsOnlyPaletteEntriesAndNeverErases) {
  Set(kDuration, 0);
  Set(kXTiling, 2);
  Set(kYTiling, 3);
  Set(kType, 3);
  Set(kFluxAmplitude, 60);
  Start();
  Pixels before = Snapshot();
  int rings = 0;
  for (int f = 0; f < 300; ++f) {
    clock_.Advance(1);
    rings += Frame() == 0;
    const Pixels now = Snapshot();
    for (size_t j = 0; j < now.size(); ++j)
      ASSERT_TRUE(before[j] == 0 || now[j] != 0) << "pixel " << j << " erased at frame " << f;
    before = now;
  }
  // With two set-ups, the check above has also covered a new ring painted over the remains of an
  // old one.
  EXPECT_GE(rings, 2);
  EXPECT_TRUE(OnlyEntriesOrBlack(before));
  EXPECT_GT(Lit(), before.size() / 2);
}

// oddColour maps an odd vertex and the vertex count to its colour; the flag says whether the
// picture must show an entry that plain vertex indices could not reach.
struct TypeCase {
  const char* name;
  int32_t type;
  int (*oddColour)(int b, int n);
  bool leavesTheSmoothSequence;
};
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class VortexTypeTest : public VortexTest, public ::testing::WithParamInterface<TypeCase> {};

// Band k is painted in (colour of vertex k-1 + frame number) mod 236, even
// vertices keeping their index and odd ones coloured by Type.
TEST_P(VortexTypeTest, BandColoursFollowTheVertexColours) {
  const TypeCase& k = GetParam();
  constexpr int kN = 8;
  Set(kVertices, kN);
  Set(kType, k.type);
  const int frames = DrawingFrames();
  // Also stops the test when DrawingFrames gave up and returned -1.
  ASSERT_GT(frames, 2);
  std::set<int> allowed, smooth;
  for (int b = 0; b < kN; ++b) {
    // For vertex 7 of 8 the types give 7, 1, 27, 49, 3 and 14. Reversed and halved values stay
    // within 0 to 7 and so inside the smooth entries, while offset, squared and doubled ones go
    // past them.
    const int colour = (b & 1) ? k.oddColour(b, kN) : b;
    for (int f = 1; f <= frames; ++f) {
      allowed.insert((colour + f) % 236);
      smooth.insert((b + f) % 236);
    }
  }
  const std::set<int> shown = EntriesShown();
  ASSERT_FALSE(shown.empty());
  bool outsideSmooth = false;
  // Only this direction is checked, as later bands may cover an allowed entry completely.
  for (int e : shown) {
    EXPECT_EQ(allowed.count(e), 1u) << "entry " << e;
    outsideSmooth = outsideSmooth || smooth.count(e) == 0;
  }
  EXPECT_EQ(outsideSmooth, k.leavesTheSmoothSequence);
}

INSTANTIATE_TEST_SUITE_P(
    Types, VortexTypeTest,
    ::testing::Values(TypeCase{"Smooth", 0, [](int b, int) { return b; }, false},
                      TypeCase{"Reversed", 1, [](int b, int n) { return n - b; }, false},
                      TypeCase{"Offset", 2, [](int b, int) { return b + 20; }, true},
                      TypeCase{"Squared", 3, [](int b, int) { return b * b; }, true},
                      TypeCase{"Halved", 4, [](int b, int) { return b >> 1; }, false},
                      TypeCase{"Doubled", 5, [](int b, int) { return 2 * b; }, true}),
    [](const ::testing::TestParamInfo<TypeCase>& p) { return std::string(p.param.name); });

// With no flux amplitude the vertices arrive together. At 300 some start up to about 300 pixels
// further out, and at a collapse rate of 5 the radius loses 5 to 6 a frame, so the last ones need
// some 50 frames more, well above the 10 asked for.
TEST_F(VortexTest, RadiusFluxKeepsTheRingAliveUntilTheLastVertexArrives) {
  Set(kFluxAmplitude, 0);
  const int circle = DrawingFrames();
  Reset(48, 48);
  Set(kFluxAmplitude, 300);
  Set(kRadiusFlux, 20);
  const int wobbly = DrawingFrames();
  EXPECT_GT(circle, 2);
  EXPECT_GT(wobbly, circle + 10);
}

TEST_F(VortexTest, VerticesBelowZeroRadiusAreDrawnAtTheCentre) {
  const auto centreLitAfter = [this](int32_t fluxAmplitude, int frames) {
    Reset(48, 48);
    Set(kFluxAmplitude, fluxAmplitude);
    Set(kRadiusFlux, 34);
    Start();
    for (int f = 0; f < frames; ++f) EXPECT_EQ(Frame(), kYieldFrame);
    int lit = 0;
    for (int y = 23; y <= 25; ++y)
      for (int x = 23; x <= 25; ++x) lit += At(x, y) != 0;
    Close();
    return lit;
  };
  EXPECT_EQ(centreLitAfter(0, 2), 0);  // a circle is still far out
  EXPECT_GT(centreLitAfter(300, 2), 0);
  EXPECT_GT(centreLitAfter(0, 60), 0);  // and reaches the middle in the end
}

// The ring worked out from the documented set-up and motion (draws in their
// order, single-precision constants) and drawn with the device's own polygon
// call: the module must paint the same pixels frame by frame. The flux drives
// some vertices below zero radius, which must sit at the centre.
TEST_F(VortexTest, RingFollowsTheDocumentedMotionPixelForPixel) {
  struct Vertex {
    int32_t x, y, px, py, colour;
    float angle;
  };
  constexpr int kN = 6, kSpast = 290, kAmp = 150, kCollapse = 3, kFlux = 50, kFluxAmp = 150;
  constexpr int32_t kSize = 48, kCentre = kSize / 2;
  constexpr uint32_t kSeed = 4321;
  Reset(kSize, kSize, kSeed);
  Set(kVertices, kN);
  Set(kType, 1);
  Set(kSpasticity, kSpast);
  Set(kAmplitude, kAmp);
  Set(kCollapseRate, kCollapse);
  Set(kRadiusFlux, kFlux);
  Set(kFluxAmplitude, kFluxAmp);
  Start();

  ReferenceRand r{kSeed};
  const float unit = 3.0518509e-5f;
  // The three draws go to ps, cr and fa in that order; as and ff take none. For draws of 0 to
  // 32767, ps lies between 33 and 44, since 301 - 290 = 11, and cr between 3 and 4.
  const float ps = (float(r.Next()) * unit + 3.0f) * float(301 - kSpast);
  const float as = float(kAmp) * 0.0033333334f;
  const float cr = float(r.Next()) * unit + float(kCollapse);
  const float ff = float(kFlux) * 0.031836994f;
  const float fa = float(r.Next()) * unit + float(kFluxAmp);
  float radius = std::sqrt(24.0f * 24.0f + 24.0f * 24.0f);
  Vertex ring[kN];
  // Vertex 5 has angle 0 and vertex 0 the largest; type 1 gives vertices 1, 3 and 5 the colours 5,
  // 3 and 1.
  for (int b = kN - 1; b >= 0; --b)
    ring[b] = {
        kCentre, kCentre, 0, 0, (b & 1) ? kN - b : b, float(kN - 1 - b) * (6.283184f / float(kN))};
  int belowZero = 0;
  // Places all vertices with the present radius and angles, then shrinks the radius, and only then
  // derives the turn from the smaller radius. The new angles take effect at the next move.
  const auto move = [&] {
    for (int b = kN - 1; b >= 0; --b) {
      Vertex& v = ring[b];
      v.px = v.x;
      v.py = v.y;
      float rb = std::sin(float(b) * ff) * fa + radius;
      // A negative radius would put the vertex on the far side of the centre. Vertex 3 gets there
      // at once: sin(3 * 1.59) is about -1, so its radius is near 34 - 150.
      if (rb < 0.0f) {
        rb = 0.0f;
        ++belowZero;
      }
      v.x = int32_t(std::sin(v.angle) * rb) + kCentre;
      v.y = int32_t(std::cos(v.angle) * rb) + kCentre;
    }
    radius -= cr;
    const float turn = std::sin(radius / ps) * as;
    for (Vertex& v : ring) v.angle += turn;
  };
  // The set-up moves the ring once without painting. Without this the first bands would reach back
  // to the centre, where the vertices are created.
  move();

  auto refSurface = gfx::Surface::Create(kSize, kSize);
  gfx::Dc ref(refSurface.get());
  ref.SetPen(gfx::Pen::NullPen());
  for (int counter = 1; counter <= 8; ++counter) {
    move();
    for (int k = 1; k <= kN; ++k) {
      const Vertex& p = ring[k - 1];
      const Vertex& q = ring[k % kN];
      ref.SetBrush(
          gfx::Brush::Solid(gfx::PaletteIndexColour(uint32_t((p.colour + counter) % 236))));
      // Runs along the new edge and back along the old one, so the two sides between them join
      // each vertex's own new and old points.
      const gfx::Point quad[4] = {{p.x, p.y}, {q.x, q.y}, {q.px, q.py}, {p.px, p.py}};
      (void)ref.Polygon(quad);
    }
    ASSERT_EQ(Frame(), kYieldFrame);
    Pixels want;
    for (int32_t y = 0; y < kSize; ++y)
      want.insert(want.end(), refSurface->Row(y), refSurface->Row(y) + kSize);
    ASSERT_EQ(Snapshot(), want) << "frame " << counter;
  }
  EXPECT_GT(belowZero, 0);
  EXPECT_GT(Lit(), 0u);
}

TEST_F(VortexTest, CheckerTypeOneOnASingleTileDrawsNothing) {
  Set(kTileType, 1);
  Start();
  Frames(60);
  EXPECT_EQ(Lit(), 0u);
}

TEST_F(VortexTest, HostileValuesStayInsideTheControlLimits) {
  Reset(16, 12);
  Set(kVertices, 1 << 30);
  Set(kType, -3);
  SetOscillating(kSpasticity, -1000, 1 << 30);
  SetOscillating(kCollapseRate, 0, 1);
  // This range and the one for Y Tiling have a low end above the high one.
  SetOscillating(kFluxAmplitude, 1 << 30, -5);
  SetOscillating(kXTiling, -50, 100000);
  SetOscillating(kYTiling, 100000, 0);
  Start();
  Frames(2);
  EXPECT_TRUE(OnlyEntriesOrBlack(Snapshot()));
  Close();
  EXPECT_EQ(Frame(), 0);  // nothing to draw once closed
  Reset(1, 1);
  Start();
  Frames(20);
  EXPECT_TRUE(OnlyEntriesOrBlack(Snapshot()));
}

}  // namespace
}  // namespace morva::testing
