#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/overlay.h"
#include "modules/module_fixture.h"

namespace morva::testing {
namespace {

using engine::ModuleId;

enum Slot {
  kSides = 0,
  kThickness = 1,
  kXRate = 2,
  kYRate = 3,
  kRotateRate = 4,
  kDepth = 5,
  kXSpan = 6,
  kYSpan = 7,
  kDuration = 8,
  kXTiling = 10,
  kYTiling = 11,
  kTileType = 12,
  kFlux = 14,
  kTrailLength = 15,
  kXRotation = 16,
  kYRotation = 17,
  kZRotation = 18,
  kSpacing = 19,
};

constexpr uint8_t Device(int entry) { return uint8_t(gfx::kFirstAnimatedIndex + entry); }

// A 40 x 40 area with a funnel of two squares that stays centred: the spans
// are under a pixel, so only the turn moves it.
class FlowTest : public ModuleFixture<ModuleId::Flow> {
 protected:
  void SetUp() override {
    Reset(40, 40);
    Set(kSides, 4);
    Set(kDepth, 2);
    Set(kXSpan, 1);
    Set(kYSpan, 1);
    Set(kXRate, 0);
    Set(kYRate, 0);
    Set(kRotateRate, 0);
    Set(kFlux, 25);
  }
  size_t Count(uint8_t device) const {
    size_t n = 0;
    for (uint8_t v : Snapshot()) n += v == device;
    return n;
  }
};

TEST_F(FlowTest, DefinesItsControls) {
  engine::RegisterModule(ModuleId::Flow, *engine::BuiltinModule(ModuleId::Flow));
  ExpectControls({
      {0, "Sides", 0, 3, 20, 5, 1},
      {1, "Thickness", 1, 1, 50, 1, 1},
      {2, "X Rate", 2, -100, 100, 15, 1},
      {3, "Y Rate", 3, -100, 100, 11, 1},
      {4, "Rotate Rate", 4, -100, 100, 1, 1},
      {5, "Depth", 8, 1, 198, 32, 1},
      {6, "X Span", 6, 1, 50, 20, 1},
      {7, "Y Span", 7, 1, 50, 20, 1},
      {8, "Duration", 5, 1, 1000, 30, 0},
      {9, "Strength", 9, -10, 10, 1, 0},
      {10, "X Tiling", 10, 1, 20, 1, 1},
      {11, "Y Tiling", 11, 1, 20, 1, 1},
      {12, "Tile Type", 12, 0, 3, 0, 0},
      {14, "Flux", 14, 1, 50, 25, 1},
      {15, "Trail Length", 15, 1, 30, 1, 0},
      {16, "X Rotation", 16, -100, 100, 0, 1},
      {17, "Y Rotation", 17, -100, 100, 0, 1},
      {18, "Z Rotation", 18, -100, 100, 0, 1},
      {19, "Spacing", 19, 0, 100, 25, 1},
  });
}

// Polygon 1 of two has radius R / 2 = 20 and turn sin(1 / 28): a diamond
// with corners (20, 39), (39, 20), (20, 1), (1, 20) in colour 2.
TEST_F(FlowTest, FlatFunnelWidensFromTheCentreWithTheColourRamp) {
  Start();
  ASSERT_EQ(Frame(), 0);
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{
           {20, 39}, {39, 20}, {20, 1}, {1, 20}, {30, 11}, {10, 29}, {29, 30}})
    EXPECT_EQ(At(x, y), Device(2)) << x << "," << y;
  // Nothing but the two colours of polygons 0 and 1.
  for (uint8_t v : Snapshot()) EXPECT_TRUE(v == 0 || v == Device(1) || v == Device(2)) << int(v);
  EXPECT_EQ(At(20, 0), 0);
  EXPECT_EQ(At(10, 10), 0);
}

TEST_F(FlowTest, ColourRampRisesOneEntryPerPolygon) {
  // Polygon i has entry i + 1; the deepest funnel stays below the turn at 235.
  Reset(200, 200);
  Set(kSides, 3);
  Set(kDepth, 198);
  Set(kRotateRate, 0);
  Start();
  ASSERT_EQ(Frame(), 0);
  std::set<int> shown = EntriesShown();
  EXPECT_GE(*shown.begin(), 1);
  EXPECT_LE(*shown.rbegin(), 198);
  EXPECT_GT(shown.size(), 150u);
}

// With Rotate Rate 100 polygon i turns by i / 3 radian more, and the whole
// funnel by a third of a radian a step: the first diamond has a corner at
// (20 + trunc(sin 0.369 x 20), 20 + trunc(cos 0.369 x 20)) = (27, 38), the
// second at (32, 35); neither lies on the funnels of the next two steps.
TEST_F(FlowTest, TrailLengthDecidesWhenAFunnelIsErased) {
  Set(kRotateRate, 100);
  Set(kTrailLength, 2);
  Start();
  ASSERT_EQ(Frame(), 0);
  ASSERT_EQ(At(27, 38), Device(2));
  ASSERT_EQ(Frame(), 0);
  EXPECT_EQ(At(27, 38), Device(2)) << "two steps are on screen";
  EXPECT_EQ(At(32, 35), Device(2));
  ASSERT_EQ(Frame(), 0);
  EXPECT_EQ(At(27, 38), 0) << "the first funnel is replayed in black at the third step";
  EXPECT_EQ(At(32, 35), Device(2));
}

TEST_F(FlowTest, TrailOfOneMovesTheFunnelAndCloseErasesTheLast) {
  Set(kRotateRate, 100);
  Start();
  ASSERT_EQ(Frame(), 0);
  ASSERT_EQ(At(27, 38), Device(2));
  ASSERT_EQ(Frame(), 0);
  EXPECT_EQ(At(27, 38), 0);
  EXPECT_EQ(At(32, 35), Device(2));
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Frame(), 0);
  EXPECT_GT(Lit(), 0u);
  // Every drawn polygon is replayed in black later, so nothing is left.
  Close();
  EXPECT_EQ(Lit(), 0u);
}

TEST_F(FlowTest, CloseAfterTheRunEndedLeavesThePicture) {
  Set(kRotateRate, 100);
  Start();
  Frames(5);
  const Pixels before = Snapshot();
  engine::CurrentRun.RunFlag.store(0);
  Close();
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(FlowTest, AfterDurationOnlyTheOldestFunnelIsErased) {
  Set(kRotateRate, 100);
  Set(kTrailLength, 2);
  Set(kDuration, 1);
  Start();
  ASSERT_EQ(Frame(), 0);
  ASSERT_EQ(At(27, 38), Device(2));
  clock_.Advance(1001);
  ASSERT_EQ(Frame(), 0);  // draws the second funnel, then restarts
  EXPECT_EQ(At(27, 38), 0) << "the oldest funnel is gone";
  EXPECT_EQ(At(32, 35), Device(2)) << "the younger one stays";
  // The restarted run begins with an empty history and phase 0: it draws
  // the first funnel again and erases nothing of the young trail.
  ASSERT_EQ(Frame(), 0);
  EXPECT_EQ(At(32, 35), Device(2));
  EXPECT_EQ(At(27, 38), Device(2));
}

TEST_F(FlowTest, ThreeDPolygonsBehindTheCameraAreSkipped) {
  Reset(80, 80);
  Set(kSides, 4);
  Set(kDepth, 2);
  Set(kXSpan, 1);
  Set(kYSpan, 1);
  Set(kXRate, 0);
  Set(kYRate, 0);
  Set(kRotateRate, 0);
  Set(kXRotation, 1);
  // Spacing 2000: polygon 0 lies at z = -2000, behind the camera at -500;
  // polygon 1 at z = 0.
  Set(kSpacing, 100);
  Start();
  ASSERT_EQ(Frame(), 0);
  EXPECT_EQ(Count(Device(1)), 0u);
  EXPECT_GT(Count(Device(2)), 0u);
  // Spacing 200: both in front; polygon 0 at z = -200 is the larger one.
  ClearSurface();
  Set(kSpacing, 10);
  rec().DoInitialize(&rec());
  ASSERT_EQ(Frame(), 0);
  EXPECT_GT(Count(Device(1)), Count(Device(2)));
}

TEST_F(FlowTest, ThreeDProjectsThroughTheCamera) {
  // One square at z = 0 (Depth 1): radius R / 3 = 40 / 3, seen at 400 / 500.
  Set(kDepth, 1);
  Set(kZRotation, 1);  // 3-D, but no turn yet at the first step
  Set(kSpacing, 0);
  Start();
  ASSERT_EQ(Frame(), 0);
  // Corner k = 0: (20 + trunc(sin(sin(0)) r), 20 + trunc(cos(0) r)) = (20, 33),
  // relative (0, 13), projected to (20 + 0.8 * 0, 20 - 0.8 * 13) = (20, 9).
  EXPECT_EQ(At(20, 9), Device(1));
  EXPECT_EQ(At(20, 33), 0);
}

TEST_F(FlowTest, TilesLeftOutStayBlackAndBoxesAreKeptClear) {
  Set(kXTiling, 2);
  Set(kTileType, 1);  // only tile (1, 0)
  Set(kDepth, 12);
  Set(kRotateRate, 30);
  Start();
  Frames(3);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(At(x, y), 0) << x << "," << y;
  EXPECT_GT(Lit(), 0u);

  // With the overlay showing a box, the tiles' clip leaves it alone.
  Reset(40, 40);
  Set(kXTiling, 2);
  Set(kYTiling, 2);
  Set(kDepth, 12);
  Set(kThickness, 3);
  engine::TheOverlay.info.rect = {0, 0, 40, 10};
  engine::TheOverlay.info.hide_time = 1;
  Start();
  Frames(3);
  engine::TheOverlay.info.hide_time = engine::kBoxHidden;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(At(x, y), 0) << x << "," << y;
  EXPECT_GT(Lit(), 0u);
}

TEST_F(FlowTest, LiveControlsAndHostileValuesNeverFault) {
  SetOscillating(kSides, 3, 20);
  SetOscillating(kDepth, 1, 198);
  SetOscillating(kThickness, 1, 50);
  SetOscillating(kXTiling, 1, 20);
  SetOscillating(kYTiling, 1, 5);
  SetOscillating(kSpacing, 0, 100);
  SetOscillating(kYRotation, -100, 100);
  SetOscillating(kFlux, 1, 50);
  Set(kXRotation, 5);
  Start();
  Frames(15);
  EXPECT_TRUE(OnlyEntriesOrBlack(Snapshot()));
  Close();

  const std::pair<int, int32_t> hostile[] = {
      {kSides, 1000},      {kThickness, -7},     {kXRate, 1 << 30}, {kYRate, INT32_MIN},
      {kRotateRate, 99999}, {kDepth, 1000000},   {kXSpan, -100},    {kYSpan, 1 << 20},
      {kDuration, -5},     {kXTiling, 0},        {kYTiling, 10000}, {kTileType, -3},
      {kFlux, -3},         {kTrailLength, 1000}, {kXRotation, 777}, {kSpacing, -1000},
  };
  for (const int32_t w : {1, 3, 40}) {
    Reset(w, 5);
    for (const auto& [slot, value] : hostile) Set(slot, value);
    Start();
    Frames(4);
    EXPECT_TRUE(OnlyEntriesOrBlack(Snapshot()));
    Close();
  }
  // Frames without a camera do nothing.
  EXPECT_EQ(Frame(), 0);
}

}  // namespace
}  // namespace morva::testing
