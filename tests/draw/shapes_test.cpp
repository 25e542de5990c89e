/*
 * Checks the setup and drawing of shape stamps, the lines made from them, and the camera and
 * rotation arithmetic used for points in space. The setup tests read the random numbers ahead and
 * put the generator back, which lets them compute what SetupShape must store. The drawing tests
 * build a spec by hand, select its pen and then stamp it, in that order, because the drawing calls
 * are given no colour. The result is compared with a set of lit pixels or with a second surface
 * drawn by plain Dc calls. Camera and rotation are mostly checked by tables of worked inputs and
 * results.
 */
#include "draw/shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "engine/rand.h"

namespace morva::draw {
namespace {

using gfx::Point;

constexpr gfx::Colour kColour = gfx::PaletteIndexColour(7);
// Surfaces hold device indexes, not palette entries, so pixels are compared with this value and
// not with 7.
const uint8_t kLit = gfx::DeviceIndexOfEntry(7);

// The five numbers SetupShape draws, without disturbing the generator.
struct SetupDraws {
  // k1 scales the diameter from one level to the next and k2 scales the rotation steps; the angles
  // are the starting angles of the three levels.
  float k1, k2, angles[3];
};
// Draws in the same order as SetupShape: k1, k2, then the three angles. Changing the order or
// number of draws on either side breaks the match.
SetupDraws PeekSetupDraws() {
  const uint32_t state = engine::RandState();
  SetupDraws d;
  const auto unit = [] { return float(engine::Rand()) * (1.0f / 32767.0f); };
  // A unit draw of 0 gives 1 / 1.5 = 0.667 and a draw of 1 gives 1 / 5.5 = 0.182, so an inner
  // level is always scaled down before its extra pixel is added.
  d.k1 = 1.0f / (unit() * 4.0f + 1.5f);
  d.k2 = unit() + 0.5f;
  for (float& a : d.angles) a = unit();
  // Puts back the state read at the top, so the SetupShape call that follows gets these same
  // numbers.
  engine::SeedRand(state);
  return d;
}

struct SetupCase {
  const char* name;
  uint8_t type;
  uint8_t sides[3];
  int32_t diameters[3];
  uint8_t style, depth;
  uint8_t expectSides[3];
  bool derived;  // inner levels from the first
};

TEST(SetupShape, TypesDecideStyleDepthAndWhereLevelsComeFrom) {
  // The order is type, input sides, input diameters, then the expected style, depth and sides. In
  // SmallDerivedLevel the first diameter is 2, so level 1 is at most 2 / 1.5 + 1 = 2.33: under 4
  // whatever is drawn, and a dot for every seed. Only the last level in use turns into a dot;
  // level 2 there keeps the 6 sides taken from the first.
  const SetupCase cases[] = {
      {"DotType0", 0, {1, 5, 6}, {100, 50, 40}, 0, 0, {1, 1, 1}, true},
      {"TrianglesOnTriangle", 4, {3, 7, 8}, {100, 50, 40}, 1, 1, {3, 3, 3}, true},
      {"ThreeLevelsOutline", 8, {5, 1, 1}, {200, 9, 9}, 2, 2, {5, 5, 5}, true},
      {"OwnLevels", 13, {3, 6, 9}, {100, 50, 40}, 1, 1, {3, 6, 9}, false},
      {"OwnThreeLevels", 17, {4, 5, 6}, {90, 30, 10}, 2, 2, {4, 5, 6}, false},
      // A two-cornered last level is a segment: never filled.
      {"TwoSidesForcesOutline", 9, {2, 8, 8}, {50, 50, 50}, 2, 0, {2, 8, 8}, false},
      {"TwoSidesLastOfTwo", 12, {6, 2, 8}, {50, 50, 50}, 2, 1, {6, 2, 8}, false},
      // A last level under 4 pixels becomes dots whatever its sides.
      {"SmallLastLevelIsDots", 12, {6, 9, 8}, {50, 3, 50}, 0, 1, {6, 1, 8}, false},
      {"SmallDerivedLevel", 3, {6, 9, 8}, {2, 50, 50}, 0, 1, {6, 1, 6}, true},
  };
  gfx::Dc* const dc = reinterpret_cast<gfx::Dc*>(uintptr_t(0x10));  // stored, never used
  const float rotations[3] = {0.07f, -0.2f, 0.5f};
  for (const SetupCase& k : cases) {
    SCOPED_TRACE(k.name);
    engine::SeedRand(4242);
    // Must stand between seeding and SetupShape, so that both start from the same generator state.
    const SetupDraws d = PeekSetupDraws();
    ShapeSpec s{};
    // Set to a value other than 0 to show that SetupShape clears it.
    s.counter = 9;
    SetupShape(dc, k.sides, k.type, 6, k.diameters, rotations, s);
    EXPECT_EQ(s.style, k.style);
    EXPECT_EQ(s.depth, k.depth);
    EXPECT_EQ(s.dc, dc);
    EXPECT_EQ(s.spacing, 6);
    EXPECT_EQ(s.counter, 0);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(s.sides[i], k.expectSides[i]) << "level " << i;
      EXPECT_FLOAT_EQ(s.angle[i], d.angles[i]);
    }
    EXPECT_FLOAT_EQ(s.diameter[0], float(k.diameters[0]));
    EXPECT_FLOAT_EQ(s.rotStep[0], rotations[0]);
    if (k.derived) {
      // With a diameter of 100 and k1 = 0.5, level 1 would be 51 and level 2, taken from level 1,
      // 26.5.
      EXPECT_FLOAT_EQ(s.diameter[1], d.k1 * float(k.diameters[0]) + 1.0f);
      EXPECT_FLOAT_EQ(s.diameter[2], d.k1 * s.diameter[1] + 1.0f);
      EXPECT_FLOAT_EQ(s.rotStep[1], d.k2 * rotations[0]);
      // From the second input, not from the derived level-1 step.
      EXPECT_FLOAT_EQ(s.rotStep[2], d.k2 * rotations[1]);
    } else {
      // Here the inputs are passed through unscaled, but the five random numbers are still drawn,
      // as the angles checked above come after k1 and k2.
      for (int i = 1; i < 3; ++i) {
        EXPECT_FLOAT_EQ(s.diameter[i], float(k.diameters[i]));
        EXPECT_FLOAT_EQ(s.rotStep[i], rotations[i]);
      }
    }
  }
}

TEST(SetupShape, RatiosStayInTheirRanges) {
  const uint8_t sides[3] = {3, 3, 3};
  const int32_t diameters[3] = {300, 0, 0};
  const float rotations[3] = {1.0f, 0.0f, 0.0f};
  for (uint32_t seed = 1; seed < 2000; seed += 7) {
    engine::SeedRand(seed);
    ShapeSpec s{};
    SetupShape(nullptr, sides, 0, 0, diameters, rotations, s);
    // Undoes diameter[1] = k1 * 300 + 1 to get k1 back. The first rotation is 1, so rotStep[1]
    // below is k2 itself. The small tolerance covers float rounding.
    const float k1 = (s.diameter[1] - 1.0f) / 300.0f;
    EXPECT_GE(k1, 1.0f / 5.5f - 1e-6f);
    EXPECT_LE(k1, 1.0f / 1.5f + 1e-6f);
    EXPECT_GE(s.rotStep[1], 0.5f);
    EXPECT_LE(s.rotStep[1], 1.5f);
    for (float a : s.angle) {
      EXPECT_GE(a, 0.0f);
      EXPECT_LE(a, 1.0f);
    }
  }
}

// A hand-made spec: no random numbers, every level given.
ShapeSpec MakeSpec(gfx::Dc* dc, std::vector<std::pair<uint8_t, float>> levels, uint8_t style,
                   int32_t spacing = 0) {
  ShapeSpec s{};
  s.dc = dc;
  s.style = style;
  // depth is the index of the last level, so the list must hold one to three entries: an empty one
  // would wrap around, and a fourth would run past the arrays. Angles and rotation steps stay 0,
  // which puts the first corner straight below the centre.
  s.depth = uint8_t(levels.size() - 1);
  s.spacing = spacing;
  for (size_t i = 0; i < levels.size(); ++i) {
    s.sides[i] = levels[i].first;
    s.diameter[i] = levels[i].second;
  }
  return s;
}

class ShapeDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    surface_ = gfx::Surface::Create(32, 32);
    dc_ = std::make_unique<gfx::Dc>(surface_.get());
    reference_ = gfx::Surface::Create(32, 32);
    refDc_ = std::make_unique<gfx::Dc>(reference_.get());
  }

  std::set<std::pair<int, int>> LitPixels(const gfx::Surface& s, uint8_t value) const {
    std::set<std::pair<int, int>> lit;
    for (int y = 0; y < s.Height(); ++y)
      for (int x = 0; x < s.Width(); ++x)
        if (s.Row(y)[x] == value) lit.insert({x, y});
    return lit;
  }
  // Compares background pixels too, so a stray pixel on either surface counts as a difference.
  bool SameAsReference() const {
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        if (surface_->Row(y)[x] != reference_->Row(y)[x]) return false;
    return true;
  }
  uint8_t At(int x, int y) const { return surface_->Row(y)[x]; }

  std::unique_ptr<gfx::Surface> surface_, reference_;
  // Declared after the surfaces, so the contexts, which hold plain pointers to them, are destroyed
  // first.
  std::unique_ptr<gfx::Dc> dc_, refDc_;
};

TEST_F(ShapeDrawTest, SelectShapePenByStyleAndDot) {
  struct Case {
    const char* name;
    uint8_t sides;
    float diameter;
    uint8_t style;
    gfx::Pen pen;
    gfx::Brush brush;
  };
  // A colour that no case selects, so an untouched brush can be told from one set by
  // SelectShapePen.
  const gfx::Brush before = gfx::Brush::Solid(gfx::PaletteIndexColour(99));
  const Case cases[] = {
      {"BlackOutline", 4, 10, 0, gfx::Pen::Solid(0, gfx::kBlackColour), gfx::Brush::Solid(kColour)},
      {"OwnOutline", 4, 10, 1, gfx::Pen::Solid(0, kColour), gfx::Brush::Solid(kColour)},
      {"OutlineOnly", 3, 10, 2, gfx::Pen::Solid(0, kColour), gfx::Brush::Hollow()},
      // A dot keeps the selected brush and gets a pen as wide as the level.
      {"Dot", 1, 100.9f, 0, gfx::Pen::Solid(100, kColour), before},
      {"DotOutlineStyle", 1, 7, 2, gfx::Pen::Solid(7, kColour), before},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Set again for each case, because releasing leaves the stock black brush and not the one
    // selected before.
    dc_->SetBrush(before);
    const ShapeSpec s = MakeSpec(dc_.get(), {{k.sides, k.diameter}}, k.style);
    SelectShapePen(s, kColour);
    EXPECT_EQ(dc_->CurrentPen(), k.pen);
    EXPECT_EQ(dc_->CurrentBrush(), k.brush);
    // Releasing goes back to the stock pen and brush, so a caller that needs its own earlier ones
    // must select them again.
    ReleaseShapePen(s);
    EXPECT_EQ(dc_->CurrentPen(), gfx::Pen::StockBlack());
    EXPECT_EQ(dc_->CurrentBrush(), gfx::Brush::StockBlack());
  }
  // Without a context there is nothing to select into.
  const ShapeSpec none = MakeSpec(nullptr, {{1, 5}}, 0);
  // These four calls have nothing to compare; the test is that a null context is tolerated by each
  // of them.
  SelectShapePen(none, kColour);
  ReleaseShapePen(none);
  DrawShape(3, 3, none);
  DrawShapeLine(1, 1, 9, 9, none);
}

TEST_F(ShapeDrawTest, DotIsOnePixelWithANarrowPen) {
  const ShapeSpec s = MakeSpec(dc_.get(), {{1, 1}}, 0);
  SelectShapePen(s, kColour);
  DrawShape(5, 9, s);
  EXPECT_EQ(LitPixels(*surface_, kLit), (std::set<std::pair<int, int>>{{5, 9}}));
}

TEST_F(ShapeDrawTest, WideDotIsAFilledDisc) {
  const ShapeSpec s = MakeSpec(dc_.get(), {{1, 10}}, 0);
  SelectShapePen(s, kColour);
  DrawShape(16, 16, s);
  // A wide dot is a one-step diagonal line with a round pen. Drawing that line directly gives the
  // reference, whose pixels the stamp must match exactly.
  refDc_->SetPen(gfx::Pen::Solid(10, kColour));
  refDc_->MoveTo({16, 16});
  refDc_->LineTo({17, 17});
  EXPECT_TRUE(SameAsReference());
  EXPECT_EQ(At(16, 16), kLit);
  EXPECT_EQ(At(20, 16), kLit);
  EXPECT_EQ(At(16, 12), kLit);
  // Eight pixels from the centre, outside a pen 10 wide, which reaches about 5.
  EXPECT_EQ(At(16, 24), 0);
}

TEST_F(ShapeDrawTest, FirstCornerLiesBelowTheCentre) {
  // A diamond of radius 6: corners below, right, above and left.
  const ShapeSpec s = MakeSpec(dc_.get(), {{4, 6}}, 1);
  SelectShapePen(s, kColour);
  DrawShape(12, 12, s);
  // The diameter field is used as the distance from the centre to a corner: 6 puts the first
  // corner at (12, 18), not at (12, 15).
  const Point corners[] = {{12, 18}, {18, 12}, {12, 6}, {6, 12}};
  refDc_->SetPen(gfx::Pen::Solid(0, kColour));
  refDc_->SetBrush(gfx::Brush::Solid(kColour));
  ASSERT_TRUE(refDc_->Polygon(corners));
  EXPECT_TRUE(SameAsReference());
  EXPECT_EQ(At(12, 12), kLit);
  EXPECT_EQ(At(12, 6), kLit);
  EXPECT_EQ(At(12, 19), 0);
}

TEST_F(ShapeDrawTest, StyleZeroOutlinesInBlack) {
  // White first, so that the black outline can be told from the background.
  dc_->FillRect({0, 0, 32, 32}, gfx::Brush::StockWhite());
  const ShapeSpec s = MakeSpec(dc_.get(), {{4, 8}}, 0);
  SelectShapePen(s, kColour);
  DrawShape(16, 16, s);
  EXPECT_EQ(At(16, 16), kLit);
  EXPECT_EQ(At(16, 8), gfx::kBlackIndex);  // top corner is on the outline
  EXPECT_EQ(At(24, 16), gfx::kBlackIndex);
  EXPECT_EQ(At(2, 2), gfx::kWhiteIndex);
}

TEST_F(ShapeDrawTest, TwoCornersAtTheLastLevelDrawASegment) {
  ShapeSpec s = MakeSpec(dc_.get(), {{2, 5}}, 2);
  SelectShapePen(s, kColour);
  DrawShape(10, 10, s);
  refDc_->SetPen(gfx::Pen::Solid(0, kColour));
  refDc_->MoveTo({10, 15});
  refDc_->LineTo({10, 5});
  EXPECT_TRUE(SameAsReference());
  // The line runs from y = 15 up to y = 5 and leaves out its end point, which gives y = 6 to 15,
  // ten pixels.
  EXPECT_EQ(LitPixels(*surface_, kLit).size(), 10u);
}

TEST_F(ShapeDrawTest, InnerLevelsAreCentredOnTheCorners) {
  // Two corners above and below, each carrying a one-pixel dot; the centre
  // itself stays dark.
  const ShapeSpec s = MakeSpec(dc_.get(), {{2, 7}, {1, 1}}, 0);
  SelectShapePen(s, kColour);
  DrawShape(15, 15, s);
  EXPECT_EQ(LitPixels(*surface_, kLit), (std::set<std::pair<int, int>>{{15, 22}, {15, 8}}));

  // Three levels: 2 corners x 2 corners x a dot each.
  const ShapeSpec three = MakeSpec(refDc_.get(), {{2, 8}, {2, 3}, {1, 1}}, 0);
  SelectShapePen(three, kColour);
  DrawShape(15, 15, three);
  EXPECT_EQ(LitPixels(*reference_, kLit),
            (std::set<std::pair<int, int>>{{15, 26}, {15, 20}, {15, 10}, {15, 4}}));
}

TEST_F(ShapeDrawTest, StampsOffTheSurfaceDrawNothing) {
  const ShapeSpec s = MakeSpec(dc_.get(), {{5, 9}, {4, 6}}, 1);
  SelectShapePen(s, kColour);
  // The last two points sit at the limits of int32_t, where adding a corner offset in 32 bits
  // would overflow and could bring the stamp back onto the surface.
  for (Point p : {Point{-40, 10}, Point{80, 10}, Point{10, -40}, Point{10, 90},
                  Point{INT32_MAX, INT32_MIN}, Point{INT32_MIN, INT32_MAX}})
    DrawShape(p.x, p.y, s);
  EXPECT_TRUE(LitPixels(*surface_, kLit).empty());
  // Just beyond the edge the inner level still reaches in.
  DrawShape(-10, 16, s);
  // The pentagon's right-hand corners reach x = -10 + 9 * sin 72° = -1.4, and the four-cornered
  // level centred there extends 6 farther, to about x = 4.
  EXPECT_FALSE(LitPixels(*surface_, kLit).empty());
}

// One-pixel stamps exactly at each stamp point: a single level with one
// corner at the centre over a dot level.
ShapeSpec PixelStamp(gfx::Dc* dc, int32_t spacing) {
  // The outer level of diameter 0 matters: a lone dot level would be drawn as one plain line
  // instead of separate stamps.
  return MakeSpec(dc, {{1, 0}, {1, 1}}, 0, spacing);
}

TEST_F(ShapeDrawTest, LineStampsEverySpacingPlusOnePixelFromTheSecondPoint) {
  struct Case {
    const char* name;
    Point a, b;
    int32_t spacing;
    std::set<std::pair<int, int>> expected;
  };
  // The walk starts at b and advances by spacing + 1. Gap3 goes from x = 2 in steps of 4 to 18,
  // and the next stamp, 22, would pass the end at 20. Backwards takes steps of 5 from 12 to 7 and
  // stops before 2, the first point itself. In Vertical the y values drop by 6 while x drifts from
  // 5 towards 4.
  const Case cases[] = {
      {"Gap3", {20, 5}, {2, 5}, 3, {{2, 5}, {6, 5}, {10, 5}, {14, 5}, {18, 5}}},
      // The walk never reaches the first point.
      {"EndNotStamped", {18, 5}, {2, 5}, 3, {{2, 5}, {6, 5}, {10, 5}, {14, 5}}},
      {"Gap0StampsEveryPixel", {7, 3}, {3, 3}, 0, {{3, 3}, {4, 3}, {5, 3}, {6, 3}}},
      {"Backwards", {2, 9}, {12, 9}, 4, {{12, 9}, {7, 9}}},
      {"Vertical", {4, 2}, {5, 20}, 5, {{5, 20}, {5, 14}, {4, 8}}},
      // Equal points: the first moves one pixel right, so one stamp falls.
      {"EqualPoints", {9, 9}, {9, 9}, 3, {{9, 9}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The surface is shared by all cases, so the stamps of the one before are wiped.
    dc_->FillRect({0, 0, 32, 32}, gfx::Brush::StockBlack());
    ShapeSpec s = PixelStamp(dc_.get(), k.spacing);
    s.counter = 2;  // a line always starts its own count
    SelectShapePen(s, kColour);
    DrawShapeLine(k.a.x, k.a.y, k.b.x, k.b.y, s);
    EXPECT_EQ(LitPixels(*surface_, kLit), k.expected);
    EXPECT_EQ(s.counter, 2);
  }
}

TEST_F(ShapeDrawTest, LineTurnsTheShapeByRotStepSpreadOverItsLength) {
  // Length 8, spacing 3: stamps at the start and 4 pixels on, each turned by
  // rotStep * 3 / 8; chosen here to be a quarter turn.
  ShapeSpec s = MakeSpec(dc_.get(), {{1, 5}, {1, 1}}, 0, 3);
  // Undoes the factor 3 / 8, so that the turn per stamp comes out as exactly a quarter.
  s.rotStep[0] = 1.5707964f * 8.0f / 3.0f;
  s.rotStep[1] = 99.0f;  // a dot does not care
  SelectShapePen(s, kColour);
  const ShapeSpec before = s;
  // The stamps are centred on x = 10 and x = 14. The first puts its dot at (10, 15) and the
  // second, turned, at (14 + 5, 10) = (19, 10).
  DrawShapeLine(18, 10, 10, 10, s);
  // Angle 0 puts the corner 5 below; a quarter turn 5 to the right.
  EXPECT_EQ(LitPixels(*surface_, kLit), (std::set<std::pair<int, int>>{{10, 15}, {19, 10}}));
  // The line turns angles of its own and leaves the spec as it was, so drawing the same spec again
  // gives the same line.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.angle[i], before.angle[i]);

  // With spacing 0 every pixel is stamped and nothing turns.
  ShapeSpec flat = MakeSpec(refDc_.get(), {{1, 5}, {1, 1}}, 0, 0);
  flat.rotStep[0] = 1.0f;
  SelectShapePen(flat, kColour);
  DrawShapeLine(14, 10, 10, 10, flat);
  EXPECT_EQ(LitPixels(*reference_, kLit),
            (std::set<std::pair<int, int>>{{10, 15}, {11, 15}, {12, 15}, {13, 15}}));
}

TEST_F(ShapeDrawTest, SimplestShapeDrawsAPlainLine) {
  struct Case {
    Point a, b;
  };
  for (const Case& k : {Case{{3, 4}, {25, 19}}, Case{{20, 2}, {20, 30}}, Case{{8, 8}, {8, 8}}}) {
    // Fresh surfaces and contexts for each case, so lines from the case before cannot hide a
    // difference.
    surface_ = gfx::Surface::Create(32, 32);
    dc_ = std::make_unique<gfx::Dc>(surface_.get());
    reference_ = gfx::Surface::Create(32, 32);
    refDc_ = std::make_unique<gfx::Dc>(reference_.get());
    const ShapeSpec s = MakeSpec(dc_.get(), {{1, 3}}, 0, 5);
    SelectShapePen(s, kColour);
    DrawShapeLine(k.a.x, k.a.y, k.b.x, k.b.y, s);
    refDc_->SetPen(gfx::Pen::Solid(3, kColour));
    // The first point moves one pixel right whenever the x values are equal, not just for equal
    // points: the line from (20, 2) to (20, 30) starts at x = 21. Without this the equal pair
    // would have no length and draw nothing.
    const int32_t ax = k.a.x == k.b.x ? k.a.x + 1 : k.a.x;
    refDc_->MoveTo({ax, k.a.y});
    refDc_->LineTo(k.b);
    EXPECT_TRUE(SameAsReference()) << k.a.x << "," << k.a.y;
    // Two blank surfaces would also compare as equal, so something must have been drawn.
    EXPECT_FALSE(LitPixels(*surface_, kLit).empty());
  }
}

TEST(TurnShape, AddsEachLevelsStep) {
  ShapeSpec s{};
  s.angle[0] = 1.0f;
  s.rotStep[0] = 0.5f;
  s.rotStep[1] = -0.25f;
  s.rotStep[2] = 2.0f;
  // All three levels are turned although depth is 0 in this spec, so the steps of levels not in
  // use are added as well.
  TurnShape(s);
  EXPECT_FLOAT_EQ(s.angle[0], 1.5f);
  EXPECT_FLOAT_EQ(s.angle[1], -0.25f);
  EXPECT_FLOAT_EQ(s.angle[2], 2.0f);
}

// ------------------------------------------------------------------ camera

TEST(Camera, DefaultsAndViewport) {
  const Camera none = CreateCamera();
  EXPECT_EQ(none.width, 320.0);
  EXPECT_EQ(none.height, 200.0);
  EXPECT_EQ(none.halfWidth, 160.0);
  EXPECT_EQ(none.halfHeight, 100.0);
  EXPECT_EQ(none.focal, 200.0);
  EXPECT_EQ(none.position.z, -125.0);
  EXPECT_FALSE(none.rejected);

  // An odd width shows that the halves are kept as fractions: 641 / 2 stays 320.5.
  const Camera sized = CreateCamera(gfx::Size{641, 480});
  EXPECT_EQ(sized.halfWidth, 320.5);
  EXPECT_EQ(sized.halfHeight, 240.0);

  Camera c = CreateCamera();
  SetViewport(c, {10, 20, 100, 50});  // right and bottom, not the extent
  EXPECT_EQ(c.width, 100.0);
  EXPECT_EQ(c.height, 50.0);
  EXPECT_EQ(c.halfWidth, 50.0);
  EXPECT_EQ(c.halfHeight, 25.0);
}

TEST(Camera, ProjectsAndRejectsNearPoints) {
  struct Case {
    Vec3 p;
    double w, h, f, camX, camY;
    bool accepted;
    Point screen;
  };
  // The depth is z minus the camera's z, so z = 75 gives 75 + 125 = 200. The first case is then
  // 320 + 10 * 200 / 200 = 330 across and 240 - 20 = 220 down. The camera's x and y are added to
  // the point: 50 + (12 + 2) * 100 / 200 = 57, and 50 - (6 + 1) / 2 = 46.5, cut to 46. The last
  // case runs far out of range and is held at INT32_MAX.
  const Case cases[] = {
      {{10, 20, 75}, 640, 480, 200, 0, 0, true, {330, 220}},
      {{0, 0, 0}, 640, 480, 200, 0, 0, true, {320, 240}},
      // Up in space is up on the screen.
      {{0, -50, 75}, 640, 480, 200, 0, 0, true, {320, 290}},
      // Truncation toward zero: -1.5 becomes -1, 0.5 + 100 becomes 100.
      {{-3, 0, 275}, 0, 0, 200, 0, 0, true, {-1, 0}},
      {{1, 0, 275}, 200, 0, 200, 0, 0, true, {100, 0}},
      // The camera position shifts the projection.
      {{12, 6, 75}, 100, 100, 100, 2, 1, true, {57, 46}},
      // Within 10 units of the camera: 9 is too near, 10 is not.
      {{0, 0, -116}, 640, 480, 200, 0, 0, false, {}},
      {{0, 0, -115}, 640, 480, 200, 0, 0, true, {320, 240}},
      {{5, 5, -500}, 640, 480, 200, 0, 0, false, {}},
      {{1e300, -1e300, -115}, 640, 480, 200, 0, 0, true, {INT32_MAX, INT32_MAX}},
  };
  for (const Case& k : cases) {
    Camera c = CreateCamera();
    // The viewport starts at 0, 0, so right and bottom equal the width and height, and the halves
    // follow from them.
    SetViewport(c, {0, 0, int32_t(k.w), int32_t(k.h)});
    c.focal = k.f;
    c.position.x = k.camX;
    c.position.y = k.camY;
    c.rejected = !k.accepted;  // each projection sets the flag afresh
    const std::optional<Point> s = Project(c, k.p);
    EXPECT_EQ(s.has_value(), k.accepted) << k.p.x << "," << k.p.y << "," << k.p.z;
    EXPECT_EQ(c.rejected, !k.accepted);
    // A rejected point has no screen position, so the table's empty one is never compared.
    if (s) {
      EXPECT_EQ(*s, k.screen) << k.p.x << "," << k.p.y << "," << k.p.z;
    }
  }
}

TEST(Rotate3D, AxesTurnInTheirOrder) {
  // A quarter turn in radians. Its cosine is not exactly 0 in double, hence the 1e-12 tolerance
  // below.
  constexpr double q = 1.5707963267948966;
  struct Case {
    Vec3 p;
    double ax, ay, az;
    Vec3 expected;
  };
  // For a turn about z the cases fix x' = x cos + y sin and y' = y cos - x sin. The combined cases
  // fix the order z, x, y: swapping two axes would send (1, 0, 0) elsewhere.
  const Case cases[] = {
      {{1, 0, 0}, 0, 0, q, {0, -1, 0}},
      {{0, 1, 0}, 0, 0, q, {1, 0, 0}},
      {{0, 1, 0}, q, 0, 0, {0, 0, -1}},
      {{0, 0, 1}, q, 0, 0, {0, 1, 0}},
      {{0, 0, 1}, 0, q, 0, {-1, 0, 0}},
      {{1, 0, 0}, 0, q, 0, {0, 0, 1}},
      // z first, then x: (1,0,0) -> (0,-1,0) -> (0,0,1).
      {{1, 0, 0}, q, 0, q, {0, 0, 1}},
      // then y: (0,0,1) -> (-1,0,0).
      {{1, 0, 0}, q, q, q, {-1, 0, 0}},
      {{3, -4, 5}, 0, 0, 0, {3, -4, 5}},
  };
  for (const Case& k : cases) {
    // Rotate3D changes its argument in place, so it works on a copy of the table's point.
    Vec3 p = k.p;
    Rotate3D(p, k.ax, k.ay, k.az);
    EXPECT_NEAR(p.x, k.expected.x, 1e-12);
    EXPECT_NEAR(p.y, k.expected.y, 1e-12);
    EXPECT_NEAR(p.z, k.expected.z, 1e-12);
  }
}

TEST(Rotate3D, KeepsDistanceFromTheOrigin) {
  engine::SeedRand(77);
  const auto r = [] { return engine::RandUnit() * 200.0 - 100.0; };
  for (int i = 0; i < 500; ++i) {
    Vec3 p{r(), r(), r()};
    const double before = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    // Random angles about all three axes at once; a rotation can move the point but not change its
    // length. With RandUnit between 0 and 1 the angles span -5 to 5 radians, so turns of more than
    // half a circle are covered both ways.
    Rotate3D(p, r() * 0.05, r() * 0.05, r() * 0.05);
    EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), before, 1e-9);
  }
}

}  // namespace
}  // namespace morva::draw
