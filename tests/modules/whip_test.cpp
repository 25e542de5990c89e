/*
 * Checks the Whip module against WhipModel, a second drawing of the same picture made of plain
 * lines, and checks when the trail is erased. The model replays the random numbers from kSeed, so
 * the module must be reset with that seed and both sides must run the same number of frames before
 * one frame is compared pixel by pixel. Points, their directions and the pulse phase carry over
 * between frames, while the start colour follows from the frame number alone. The trail tests need
 * no model: they look at the lit pixels around Close or a new set-up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "draw/tiling.h"
#include "engine/controls.h"
#include "engine/module.h"
#include "engine/rand.h"
#include "engine/render.h"
#include "module_fixture.h"

namespace morva::testing {
namespace {

using engine::ModuleId;
using gfx::Point;

enum Slot {
  kWhips = 0,
  kTrailLength = 2,
  kSpeed = 4,
  kDuration = 8,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
  kSymmetry = 14,
  kSweep = 15,
  kAngularity = 16,
  kDensity = 17,
  kFrequency = 18,
  kOffset = 19,
  kType = 20,
  kDiameter = 21,
  kRotation = 22,
  kSides = 23,
  kDiameter2 = 24,
  kRotation2 = 25,
  kSides2 = 26,
  kDiameter3 = 27,
  kRotation3 = 28,
  kSides3 = 29,
};

constexpr uint32_t kSeed = 1234;

// The k-th frame's colour (1-based): up to 235, down to 0, up again.
int ColourOfFrame(int k) {
  // 470 frames make one full trip: frame 235 gives 235, 236 gives 234, 470 gives 0 and 471 gives
  // 1.
  const int m = k % 470;
  return m <= 235 ? m : 470 - m;
}

// A whip picture drawn with plain lines, as the documented motion and
// sampling place it. The shape is a single round dot, so each stamp line is
// a line with the pulsed diameter as its pen width.
struct WhipCase {
  const char* name;
  int32_t w, h;
  int32_t whips, angularity, speed, symmetry, sweep, xt, yt, tileType, diameter, offset;
  int frame;
};
void PrintTo(const WhipCase& c, std::ostream* os) { *os << c.name; }

struct ModelPoint {
  int32_t x, y, dx, dy;
};

class WhipModel {
 public:
  // Rebuilds the start state from the module's random stream, so the order of the draws counts:
  // five are skipped, then each point takes x, y, dx and dy.
  explicit WhipModel(const WhipCase& c) : c_(c) {
    ReferenceRand r{kSeed};
    for (int i = 0; i < 5; ++i) (void)r.Next();  // the shape's set-up draws
    const int32_t m = 2 * c.whips + 4;
    for (int32_t i = 0; i < m; ++i) {
      ModelPoint p;
      // For w = 96 the modulus is 87 and x falls in 5 to 91. abs and the + 1 keep the divisor
      // above 0 even when the area is narrower than 10.
      p.x = r.Next() % (std::abs(c.w - 10) + 1) + 5;
      p.y = r.Next() % (std::abs(c.h - 10) + 1) + 5;
      p.dx = r.Next() % 2 ? -1 : 1;
      p.dy = r.Next() % 2 ? -1 : 1;
      points_.push_back(p);
    }
  }

  // A step that would go below -70 or reach w + 70 only flips the sign, and the point keeps its
  // place on that axis for the frame. With w = 40 and speed 37, x = 90 would reach 127, past the
  // limit of 110, so it stays at 90 and is at 53 one frame later.
  void Move() {
    for (ModelPoint& p : points_) {
      const int32_t x = p.x + p.dx * c_.speed;
      if (x >= c_.w + 70 || x < -70) p.dx = -p.dx; else p.x = x;
      const int32_t y = p.y + p.dy * c_.speed;
      if (y >= c_.h + 70 || y < -70) p.dy = -p.dy; else p.y = y;
    }
  }

  // Draws frame k (1-based) if `dc` is given; always advances the motion
  // and the pulse phase.
  void Frame(int k, gfx::Dc* dc) {
    Move();
    const int32_t colour = ColourOfFrame(k);
    // The direction after this frame's colour step.
    const int32_t dir = (k % 470) >= 235 ? -1 : 1;
    std::vector<Point> base;
    for (const ModelPoint& p : points_) base.push_back({p.x, p.y});
    const int32_t copies = c_.symmetry;
    const float step = draw::SymmetryStep(c_.sweep, copies);
    std::vector<Point> turned;
    for (int32_t i = 0; i < copies; ++i) {
      draw::RotatePointsAbout(base, {c_.w / 2, c_.h / 2}, float(i) * step, turned);
      // A curve takes four points from wi on and the next starts two further, sharing two of them.
      // So 1 or 2 whips give one curve, 3 or 4 give two and 20 give ten.
      for (int32_t wi = 0; wi < c_.whips; wi += 2) {
        if (dc) DrawTiled(*dc, &turned[size_t(wi)], colour, dir);
        // Advances once per curve, drawn or not; otherwise the skipped frames would leave the
        // phase behind the module's.
        phase_ += offset();
      }
    }
  }

 private:
  float offset() const { return float(c_.offset) * 0.0033333334f; }

  // Shrinks the curve into each selected tile and flips it in odd columns and rows. With w = 96
  // and two columns, x = 60 becomes 30 in tile 0 and 96 - 30 = 66 in tile 1. Every tile starts
  // from the same colour and phase, because DrawOne changes only its own copies.
  void DrawTiled(gfx::Dc& dc, const Point* p, int32_t colour, int32_t dir) {
    const int32_t tw = c_.w / c_.xt;
    const int32_t th = c_.h / c_.yt;
    for (int32_t e = 0; e < c_.xt; ++e)
      for (int32_t r = 0; r < c_.yt; ++r) {
        if (!draw::TileSelected(e, r, c_.tileType)) continue;
        Point q[4];
        for (int k = 0; k < 4; ++k) {
          const int32_t x = p[k].x / c_.xt;
          const int32_t y = p[k].y / c_.yt;
          q[k] = {e % 2 == 0 ? e * tw + x : (e + 1) * tw - x,
                  r % 2 == 0 ? r * th + y : (r + 1) * th - y};
        }
        DrawOne(dc, q, colour, dir);
      }
  }

  void DrawOne(gfx::Dc& dc, const Point (&q)[4], int32_t c, int32_t d) {
    const int32_t g = c_.angularity;
    float phase = phase_;
    Point prev = q[0];
    for (int32_t j = 0; j <= g; ++j) {
      float x[4], y[4];
      for (int k = 0; k < 4; ++k) {
        x[k] = float(q[k].x);
        y[k] = float(q[k].y);
      }
      // Repeated blending of neighbours (de Casteljau) gives the cubic Bezier point at j / g.
      // Going up in k lets each step read x[k + 1] before it is overwritten. j = 0 gives the first
      // point and j = g the last, so g = 1 is just a chord.
      for (int pass = 3; pass > 0; --pass)
        for (int k = 0; k < pass; ++k) {
          x[k] = (float(j) * x[k + 1] + float(g - j) * x[k]) / float(g);
          y[k] = (float(j) * y[k + 1] + float(g - j) * y[k]) / float(g);
        }
      const float dia = float(c_.diameter);
      // The width swings between 0.33 and 0.99 of the diameter and is cut to an integer below:
      // diameter 6 gives 1 to 5, diameter 1 always 0.
      const float pulsed = std::sin(phase) * 0.33f * dia + 0.66f * dia;
      // The colour steps before the line is drawn, so the first line of frame 1 has colour 2. On
      // reaching 235 or 0 the direction flips for the next line.
      c += d;
      if (c >= 235) {
        c = 235;
        d = -d;
      } else if (c <= 0) {
        c = 0;
        d = -d;
      }
      const Point b{int32_t(x[0]), int32_t(y[0])};
      Point a = b;
      if (a.x == prev.x) a.x += 1;  // a stamp line never has length 0
      dc.SetPen(gfx::Pen::Solid(int32_t(pulsed), gfx::PaletteIndexColour(uint32_t(c))));
      dc.MoveTo(a);
      dc.LineTo(prev);
      prev = b;
      phase += offset();
    }
  }

  WhipCase c_;
  std::vector<ModelPoint> points_;
  // Floats near -10000 are about 0.001 apart, so each addition rounds: an offset of 2 / 300 =
  // 0.00667 moves the phase by about 0.00684. The phase therefore has to be added up step by step;
  // start plus count times offset would give other values.
  float phase_ = -10000.0f;
};

class WhipTest : public ModuleFixture<ModuleId::Whip> {
 protected:
  void SetUp() override { Reset(96, 64, kSeed); }

  // Dots of the given diameter, drawn as plain lines.
  void UseDots(int32_t diameter) {
    Set(kType, 0);
    Set(kSides, 1);
    Set(kDiameter, diameter);
  }
  void Apply(const WhipCase& c) {
    Set(kWhips, c.whips);
    Set(kAngularity, c.angularity);
    Set(kSpeed, c.speed);
    Set(kSymmetry, c.symmetry);
    Set(kSweep, c.sweep);
    Set(kXTiling, c.xt);
    Set(kYTiling, c.yt);
    Set(kTileType, c.tileType);
    Set(kOffset, c.offset);
    // At 100 nothing is erased, so after ClearSurface the next frame shows its own lines only.
    Set(kTrailLength, 100);
    UseDots(c.diameter);
  }
};

TEST_F(WhipTest, DefinesItsControls) {
  ExpectControls({
      {0, "Whips", 0, 1, 20, 1, 0},
      {2, "Trail Length", 2, 1, 100, 2, 0},
      {4, "Speed", 4, 1, 320, 6, 1},
      {8, "Duration", 5, 1, 1000, 30, 0},
      {9, "Strength", 9, -10, 10, 1, 0},
      {10, "X Tiling", 10, 1, 20, 1, 1},
      {11, "Y Tiling", 11, 1, 20, 1, 1},
      {12, "Tile Type", 12, 0, 3, 0, 0},
      {14, "Symmetry", 1, 1, 32, 1, 1},
      {15, "Sweep", -1, 1, 360, 360, 1},
      {16, "Angularity", 14, 1, 100, 60, 0},
      {17, "Density", 15, 1, 1000, 100, 0},
      {18, "Frequency", 16, 1, 30, 8, 1},
      {19, "Offset", 17, 1, 30, 2, 1},
      {20, "Type", 8, 0, 17, 2, 0},
      {21, "Diameter", 3, 1, 200, 60, 1},
      {22, "Rotation", 6, -100, 100, 10, 1},
      {23, "Sides", 7, 1, 10, 4, 0},
      {24, "Diameter (2)", 20, 1, 200, 60, 1},
      {25, "Rotation  (2)", 21, -100, 100, 10, 1},
      {26, "Sides (2)", 22, 1, 10, 4, 0},
      {27, "Diameter (3)", 23, 1, 200, 60, 1},
      {28, "Rotation  (3)", 24, -100, 100, 10, 1},
      {29, "Sides (3)", 25, 1, 10, 4, 0},
  });
}

TEST_F(WhipTest, NeverAsksToYield) {
  Start();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Frame(), 0);
}

class WhipPictureTest : public WhipTest, public ::testing::WithParamInterface<WhipCase> {};

// The frame drawn is exactly the documented one: point motion with bounces,
// samples along the curve, colour stepping and turning along each whip,
// the pulse on the stamp size, copies and mirrored tiles.
TEST_P(WhipPictureTest, FrameMatchesTheDocumentedPicture) {
  const WhipCase& c = GetParam();
  Reset(c.w, c.h, kSeed);
  Apply(c);
  Start();
  Frames(c.frame - 1);
  ClearSurface();
  (void)Frame();

  auto expectedSurface = gfx::Surface::Create(c.w, c.h);
  ASSERT_NE(expectedSurface, nullptr);
  gfx::Dc expectedDc(expectedSurface.get());
  WhipModel model(c);
  // Null skips the drawing but keeps points and phase in step with the frames the module has
  // already run.
  for (int k = 1; k < c.frame; ++k) model.Frame(k, nullptr);
  model.Frame(c.frame, &expectedDc);

  Pixels expected;
  for (int32_t y = 0; y < c.h; ++y)
    expected.insert(expected.end(), expectedSurface->Row(y), expectedSurface->Row(y) + c.w);
  const Pixels got = Snapshot();
  ASSERT_EQ(got.size(), expected.size());
  size_t lit = 0, wrong = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    lit += expected[i] != 0;
    wrong += got[i] != expected[i];
  }
  EXPECT_GT(lit, 0u) << "the case draws something";
  EXPECT_EQ(wrong, 0u);
}

// colourTurnsAtTop starts from colour 225: ten of its 31 lines climb to 235 and the rest step
// down. colourTurnsAtBlack has colour 4 on frame 466 and reaches 0 on its fourth line.
INSTANTIATE_TEST_SUITE_P(
    Cases, WhipPictureTest,
    ::testing::Values(
        //        name        w    h  whips g spd sym sweep xt yt tt dia off frame
        WhipCase{"chord", 96, 64, 1, 1, 1, 1, 360, 1, 1, 0, 1, 2, 1},
        WhipCase{"curve", 96, 64, 1, 12, 3, 1, 360, 1, 1, 0, 1, 2, 5},
        WhipCase{"twoWhipsDrawOne", 96, 64, 2, 6, 3, 1, 360, 1, 1, 0, 1, 2, 3},
        WhipCase{"threeDrawTwo", 96, 64, 3, 6, 3, 1, 360, 1, 1, 0, 1, 2, 3},
        WhipCase{"fourDrawTwo", 96, 64, 4, 6, 3, 1, 360, 1, 1, 0, 1, 2, 3},
        WhipCase{"twentyDrawTen", 96, 64, 20, 3, 5, 1, 360, 1, 1, 0, 1, 2, 4},
        WhipCase{"colourTurnsAtTop", 96, 64, 1, 30, 2, 1, 360, 1, 1, 0, 1, 2, 225},
        WhipCase{"colourTurnsAtBlack", 96, 64, 1, 30, 2, 1, 360, 1, 1, 0, 1, 2, 466},
        WhipCase{"bounces", 40, 30, 3, 8, 37, 1, 360, 1, 1, 0, 1, 2, 40},
        WhipCase{"copies", 96, 64, 2, 8, 4, 3, 200, 1, 1, 0, 1, 2, 6},
        WhipCase{"tiles", 96, 64, 2, 8, 4, 1, 360, 2, 3, 0, 1, 2, 6},
        WhipCase{"checker", 96, 64, 2, 8, 4, 2, 360, 3, 2, 1, 1, 2, 6},
        WhipCase{"pulse", 96, 64, 3, 40, 2, 2, 360, 1, 1, 0, 6, 30, 20}),
    [](const ::testing::TestParamInfo<WhipCase>& i) { return std::string(i.param.name); });

TEST_F(WhipTest, SymmetryOneIgnoresSweep) {
  auto picture = [&](int32_t symmetry, int32_t sweep) {
    Reset(96, 64, kSeed);
    UseDots(3);  // the stamps' turn carries over from run to run
    Set(kSymmetry, symmetry);
    Set(kSweep, sweep);
    Start();
    Frames(4);
    Pixels p = Snapshot();
    Close();
    return p;
  };
  // The only copy is turned by 0 times the step, so sweep cannot matter; with three copies it
  // must, which shows that the control has an effect.
  EXPECT_EQ(picture(1, 360), picture(1, 45));
  EXPECT_NE(picture(3, 360), picture(3, 45));
}

struct EraseCase {
  const char* name;
  int32_t trail, whips, type, sides, symmetry, xt, yt, tileType;
  bool live;  // speed, copies, tiles, stamp sizes and turns follow live sources
  int frames;
};
void PrintTo(const EraseCase& c, std::ostream* os) { *os << c.name; }

class WhipEraseTest : public WhipTest, public ::testing::WithParamInterface<EraseCase> {};

// The lagging points and the recorded frames replay every stamp in black.
TEST_P(WhipEraseTest, CloseLeavesTheSurfaceBlack) {
  const EraseCase& c = GetParam();
  Set(kTrailLength, c.trail);
  Set(kWhips, c.whips);
  Set(kType, c.type);
  Set(kSides, c.sides);
  Set(kSides2, c.sides);
  Set(kSides3, 3);
  Set(kDiameter, 12);
  Set(kDiameter2, 6);
  Set(kDiameter3, 3);
  Set(kAngularity, 10);
  Set(kDensity, 4);
  Set(kSymmetry, c.symmetry);
  Set(kXTiling, c.xt);
  Set(kYTiling, c.yt);
  Set(kTileType, c.tileType);
  // Live sources change between frames, so a stamp is only erased if it is replayed with the
  // values it was drawn with, not the current ones. They replace some of the fixed settings above.
  if (c.live) {
    SetOscillating(kSpeed, 1, 30, 40);
    SetOscillating(kSymmetry, 1, 4, 30);
    SetOscillating(kXTiling, 1, 3, 50);
    SetOscillating(kSweep, 20, 360, 20);
    SetOscillating(kDiameter, 2, 30, 60);
    SetOscillating(kRotation, -100, 100, 70);
    SetOscillating(kOffset, 1, 30, 35);
    SetOscillating(kFrequency, 1, 30, 25);
  }
  Start();
  Frames(c.frames);
  EXPECT_GT(Lit(), 0u);
  Close();
  EXPECT_EQ(Lit(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WhipEraseTest,
    ::testing::Values(EraseCase{"dots", 2, 1, 0, 1, 1, 1, 1, 0, false, 12},
                      EraseCase{"filledPolygons", 3, 2, 0, 5, 1, 1, 1, 0, false, 12},
                      EraseCase{"outlines", 4, 3, 2, 4, 2, 1, 1, 0, false, 12},
                      EraseCase{"nested", 2, 2, 5, 3, 1, 1, 1, 0, false, 10},
                      EraseCase{"ownLevels", 3, 2, 16, 4, 1, 2, 1, 0, false, 10},
                      EraseCase{"tiles", 2, 2, 1, 3, 1, 2, 2, 1, false, 10},
                      EraseCase{"liveEverything", 5, 4, 1, 4, 1, 1, 1, 0, true, 30},
                      EraseCase{"liveOutlines", 1, 1, 2, 6, 1, 1, 2, 2, true, 30}),
    [](const ::testing::TestParamInfo<EraseCase>& i) { return std::string(i.param.name); });

TEST_F(WhipTest, TrailKeepsTheLastFrames) {
  UseDots(1);
  Set(kAngularity, 8);
  Set(kSpeed, 9);
  Set(kTrailLength, 3);
  Start();
  for (int k = 1; k <= 60; ++k) {
    (void)Frame();
    // With angularity 8 a curve has nine samples, and trail 3 keeps frames k - 2 to k. At frame 60
    // the entries reach at most 69, so no colour turn has to be allowed for.
    std::set<int> allowed;
    // Each whip steps on from its frame's colour by one per sample.
    for (int j = std::max(1, k - 2); j <= k; ++j)
      for (int s = 1; s <= 9; ++s) allowed.insert(ColourOfFrame(j) + s);
    for (int e : EntriesShown()) ASSERT_TRUE(allowed.count(e)) << "frame " << k << " entry " << e;
  }
}

TEST_F(WhipTest, FullTrailIsNeverErased) {
  Set(kTrailLength, 100);
  Set(kDuration, 1);
  Start();
  Frames(8);
  const Pixels before = Snapshot();
  clock_.Advance(1001);
  (void)Frame();  // a new set-up
  const Pixels after = Snapshot();
  // The new set-up may paint over old pixels but must not blacken one, and Close leaves the
  // picture too.
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] != 0) {
      ASSERT_NE(after[i], 0) << "pixel " << i << " was erased";
    }
  }
  Close();
  EXPECT_GT(Lit(), 0u);
}

TEST_F(WhipTest, NewSetupWipesTheTrail) {
  Set(kTrailLength, 4);
  Set(kDuration, 2);
  Start();
  Frames(6);
  // At exactly 2000 ms the old set-up still runs. The frame at 2001 wipes the trail and draws
  // nothing; drawing resumes with the next one.
  clock_.Advance(2000);
  (void)Frame();
  EXPECT_GT(Lit(), 0u) << "only later than the set-up time counts";
  clock_.Advance(1);
  (void)Frame();
  EXPECT_EQ(Lit(), 0u);
  (void)Frame();
  EXPECT_GT(Lit(), 0u);
}

TEST_F(WhipTest, WithoutRunFlagTheTrailStays) {
  Set(kTrailLength, 5);
  Start();
  Frames(3);
  // Close erases the trail only while RunFlag is set; with the flag at 0 the picture stays.
  engine::CurrentRun.RunFlag.store(0);
  Close();
  EXPECT_GT(Lit(), 0u);
}

TEST_F(WhipTest, HostileValuesNeverFault) {
  const int32_t extremes[] = {INT32_MIN, -1, 0, INT32_MAX};
  for (const int32_t v : extremes) {
    SCOPED_TRACE(v);
    Reset(24, 16, kSeed);
    for (int slot = 0; slot < engine::kControlSlots; ++slot)
      if (rec().Defined[slot]) Set(slot, v);
    // Keep the widest case affordable: the point is that nothing runs away.
    Set(kYTiling, 1);
    Set(kAngularity, v > 0 ? 20 : v);
    Set(kSides3, v > 0 ? 2 : v);
    SetOscillating(kSymmetry, -3, 3, 60);
    SetOscillating(kSpeed, -5000, 5000, 90);
    SetOscillating(kXTiling, INT32_MIN / 2, INT32_MAX / 2, 70);
    SetOscillating(kDiameter, -100000, 100000, 30);
    SetOscillating(kRotation2, INT32_MIN, INT32_MAX, 50);
    Start();
    (void)Frame();
    clock_.Advance(2000000);
    (void)Frame();
    Close();
  }
  // By the model's start formula a width of 1 gives x from 5 to 14, so every point starts outside
  // the area.
  Reset(1, 1, kSeed);
  Start();
  Frames(3);
  Close();
}

}  // namespace
}  // namespace morva::testing
