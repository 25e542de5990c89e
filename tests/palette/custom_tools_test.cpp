// The custom palette tools on 236 colours: each tool's result on small
// cases, and across many random states that no tool touches a stencilled
// entry, a masked channel or an unselected entry, and that Undo gives back
// exactly the colours before.
#include "palette/custom_tools.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/rand.h"

namespace morva::palette {
namespace {

// Entry i is (i, 2i mod 256, 255 - i): every channel differs along the palette.
Colours Ramp() {
  Colours c{};
  // Entry 200 is (200, 144, 55), since 400 & 255 is 144. Red and blue differ for each entry, so a
  // colour that ends up in the wrong place is noticed.
  for (int i = 0; i < kEntries; ++i) c[i] = {uint8_t(i), uint8_t((2 * i) & 255), uint8_t(255 - i)};
  return c;
}

// Reset comes first because it loads the colours, fills the undo copy and selects entry 0; Select
// then replaces that selection.
CustomEditor Editor(int first, int last) {
  CustomEditor e;
  e.Reset(Ramp());
  e.Select(first, last);
  return e;
}

TEST(CustomTools, OpeningSelectsEntryZeroAndShowsItsColour) {
  CustomEditor e;
  Colours c = Ramp();
  c[0] = {10, 20, 30};
  e.Reset(c);
  EXPECT_EQ(e.first, 0);
  EXPECT_EQ(e.last, 0);
  EXPECT_EQ(e.undo, c);
  EXPECT_EQ(e.sliders, (std::array<int, 3>{10, 20, 30}));
  EXPECT_FALSE(e.RangeToolsEnabled());
  e.Select(3, 9);
  // A range has no single colour to show, so its sliders rest at 128, the neutral position from
  // which a drag scales the entries.
  EXPECT_EQ(e.sliders, (std::array<int, 3>{128, 128, 128}));
  EXPECT_TRUE(e.RangeToolsEnabled());
}

TEST(CustomTools, GradientBlendsUpToButNotIncludingTheLastEntry) {
  CustomEditor e = Editor(10, 20);
  // Written straight into the colours, past the undo copy. Red rises, green falls and blue is
  // equal at both ends, so rounding or a wrong weight would show in the constant channel too.
  e.colours[10] = {0, 100, 200};
  e.colours[20] = {100, 0, 200};
  const Colour last = e.colours[20];
  EXPECT_TRUE(e.Gradient());
  for (int k = 0; k < 10; ++k) {
    // Entry 10 + k takes k tenths of the last colour and 10 - k tenths of the first: entry 13
    // becomes (30, 70, 200).
    EXPECT_EQ(e.colours[10 + k][0], k * 100 / 10) << k;
    EXPECT_EQ(e.colours[10 + k][1], (10 - k) * 100 / 10) << k;
    EXPECT_EQ(e.colours[10 + k][2], 200) << k;
  }
  EXPECT_EQ(e.colours[20], last);
}

struct ToolCase {
  const char* name;
  int first, last;
  std::function<bool(CustomEditor&)> tool;
  // entry -> expected colour, for the entries the case looks at
  std::vector<std::pair<int, Colour>> expect;
};

// Each case also looks at neighbours of the selection where it matters, to show the tool stops at
// its edges. Shift rotates the channels, so (7, 14, 248) becomes (14, 248, 7). In the smooth case,
// entry 1 has red (0 + 3 * 1 + 2) / 5 = 1: unselected neighbours are read but not written.
TEST(CustomTools, ToolsTable) {
  const Colours r = Ramp();
  const std::vector<ToolCase> cases = {
      {"negative", 5, 6, [](CustomEditor& e) { return e.Negative(); },
       {{5, {250, 245, 5}}, {6, {249, 243, 6}}, {7, r[7]}, {4, r[4]}}},
      {"reverse", 2, 5, [](CustomEditor& e) { return e.Reverse(); },
       {{2, r[5]}, {3, r[4]}, {4, r[3]}, {5, r[2]}, {6, r[6]}}},
      {"reverse odd", 2, 4, [](CustomEditor& e) { return e.Reverse(); },
       {{2, r[4]}, {3, r[3]}, {4, r[2]}}},
      {"shift", 7, 7, [](CustomEditor& e) { return e.Shift(); }, {{7, {14, 248, 7}}, {8, r[8]}}},
      // (prev + 3c + next) / 5 left to right, prev already smoothed.
      {"smooth", 1, 2, [](CustomEditor& e) { return e.Smooth(); },
       {{0, r[0]}, {1, {1, 2, 254}}, {2, {2, 4, 253}}, {3, r[3]}}},
      // Entry 0 and 235 are never smoothed.
      {"smooth ends", 0, 0, [](CustomEditor& e) { return e.Smooth(); }, {{0, r[0]}}},
  };
  for (const ToolCase& tc : cases) {
    CustomEditor e = Editor(tc.first, tc.last);
    tc.tool(e);
    for (const auto& [i, colour] : tc.expect) EXPECT_EQ(e.colours[i], colour) << tc.name << " entry " << i;
  }
}

// A single peak of 250 shows the order of work. Entry 9 becomes 50, entry 10 uses that 50 and
// gives 160, entry 11 uses the 160 and gives 32, entry 12 gives 6. With the old neighbours
// instead, entry 11 would be 50 and entry 12 would stay 0.
TEST(CustomTools, SmoothAveragesWithTheAlreadySmoothedNeighbour) {
  CustomEditor e;
  Colours c{};
  c[10] = {250, 0, 0};
  e.Reset(c);
  e.Select(9, 12);
  e.Smooth();
  EXPECT_EQ(e.colours[9][0], 250 / 5);
  EXPECT_EQ(e.colours[10][0], (50 + 3 * 250 + 0) / 5);
  EXPECT_EQ(e.colours[11][0], (160 + 0 + 0) / 5);
  EXPECT_EQ(e.colours[12][0], 32 / 5);
}

TEST(CustomTools, RoughStaysWithinTenAndInsideTheRange) {
  CustomEditor e;
  Colours c{};
  // Red and blue sit at the two limits, so a change that wrapped instead of being clamped would
  // land far outside the bounds below; green has room to move both ways.
  for (auto& col : c) col = {0, 128, 255};
  e.Reset(c);
  e.Select(0, 235);
  engine::SeedRand(7);
  e.Rough();
  EXPECT_EQ(e.colours[0], c[0]);
  EXPECT_EQ(e.colours[235], c[235]);
  for (int i = 1; i < 235; ++i) {
    EXPECT_LE(e.colours[i][0], 10);
    EXPECT_GE(e.colours[i][1], 118);
    EXPECT_LE(e.colours[i][1], 138);
    EXPECT_GE(e.colours[i][2], 245);
  }
}

TEST(CustomTools, SliderSetsOneEntryAndScalesARangeFromWhereTheDragBegan) {
  CustomEditor e = Editor(40, 40);
  // With one entry selected the slider gives the channel's value directly; only a range is scaled.
  e.SliderMoved(0, 200);
  EXPECT_EQ(e.colours[40], (Colour{200, 80, 215}));
  e.SliderReleased();

  e.Select(10, 12);  // sliders at 128
  e.SliderMoved(1, 128);
  e.SliderMoved(1, 64);  // half
  // Entry 10 has green 20, and 20 * 64 / 128 is 10.
  EXPECT_EQ(e.colours[10][1], 10);
  EXPECT_EQ(e.colours[12][1], 12);
  EXPECT_EQ(e.colours[11][0], 11);
  e.SliderMoved(1, 255);  // still from the drag's start: at most 255
  // Scaling starts from the colours saved when the drag began: 22 * 255 / 128 is 43. Starting from
  // the halved 11 would give 21, and the result would depend on the path of the drag.
  EXPECT_EQ(e.colours[11][1], 22 * 255 / 128);
  e.SliderReleased();
  // A drag beginning at 0 cannot scale: the slider gives the level.
  e.SliderMoved(2, 0);
  // The release ends the drag, so the next one begins with the slider already at 0, where a ratio
  // to the starting position would divide by zero.
  e.SliderReleased();
  e.SliderMoved(2, 0);
  e.SliderMoved(2, 90);
  EXPECT_EQ(e.colours[10][2], 90);
  // A move to the position the slider already has reports no change.
  EXPECT_FALSE(e.SliderMoved(2, 90));
  // A masked channel's slider changes nothing.
  e.mask[0] = true;
  EXPECT_FALSE(e.SliderMoved(0, 3));
}

TEST(CustomTools, CopyAndMergeStretchTheSourceOverTheNextSelection) {
  CustomEditor e = Editor(0, 1);
  // Only marks entries 0 and 1 as the source. The next Press and DragTo choose the target, and
  // Release does the copy. Two entries over four places repeat each one twice: 0, 0, 1, 1.
  e.CopyTo();
  e.Press(10);
  e.DragTo(13);
  EXPECT_TRUE(e.Release());
  EXPECT_EQ(e.colours[10], Ramp()[0]);
  EXPECT_EQ(e.colours[11], Ramp()[0]);
  EXPECT_EQ(e.colours[12], Ramp()[1]);
  EXPECT_EQ(e.colours[13], Ramp()[1]);
  EXPECT_EQ(e.pending, PendingRange::None);
  // The next selection is only a selection.
  e.Press(20);
  // The copy was used up by the first Release, so this one changes no colours and reports false.
  EXPECT_FALSE(e.Release());

  CustomEditor m = Editor(100, 100);
  m.MergeTo();
  m.Press(50);
  m.Release();
  // Merge averages source and target: entry 100 is (100, 200, 155) and entry 50 is (50, 100, 205),
  // which gives (75, 150, 180).
  EXPECT_EQ(m.colours[50], (Colour{75, 150, 180}));
}

TEST(CustomTools, UndoSwapsAndPressedTwiceRedoes) {
  CustomEditor e = Editor(3, 8);
  e.Negative();
  const Colours after = e.colours;
  EXPECT_TRUE(e.Undo());
  EXPECT_EQ(e.colours, Ramp());
  EXPECT_TRUE(e.Undo());
  EXPECT_EQ(e.colours, after);
}

TEST(CustomTools, FourRandomPressesUseTheFourGeneratorsInTurn) {
  // The counter outlives each editor, so it is set to 0 here; otherwise presses made by earlier
  // tests would shift the sequence.
  RandomGeneratorCounter() = 0;
  std::vector<Colours> seen;
  for (int k = 0; k < 4; ++k) {
    CustomEditor e = Editor(0, 235);
    // The same seed before every press leaves the generator as the only difference between the
    // results.
    engine::SeedRand(99);
    e.Random();
    seen.push_back(e.colours);
  }
  EXPECT_EQ(RandomGeneratorCounter(), 4);
  for (int k = 0; k < 4; ++k) {
    CustomEditor e = Editor(0, 235);
    engine::SeedRand(99);
    e.RandomWith(k);
    EXPECT_EQ(e.colours, seen[k]) << k;
    for (int j = 0; j < k; ++j) EXPECT_NE(seen[j], seen[k]) << j << " " << k;
  }
}

TEST(CustomTools, FixedStepWalkBouncesOffTheEnds) {
  CustomEditor e = Editor(0, 235);
  engine::SeedRand(3);
  e.RandomWith(0);
  // Each channel moves by one fixed step size per entry, or stays at a bounce.
  for (int c = 0; c < 3; ++c) {
    int size = -1;
    for (int i = 1; i < kEntries; ++i) {
      const int d = std::abs(e.colours[i][c] - e.colours[i - 1][c]);
      if (d == 0) continue;
      // The first non-zero difference sets the size that all later ones must match. Taking
      // absolute values lets the direction change at a bounce.
      if (size < 0) size = d;
      EXPECT_EQ(d, size) << "channel " << c << " entry " << i;
    }
  }
}

TEST(CustomTools, DragSelectionIsAlwaysOneRangeFromTheAnchor) {
  engine::SeedRand(5);
  CustomEditor e = Editor(0, 0);
  for (int round = 0; round < 200; ++round) {
    // Positions fall on both sides of the palette on purpose. Anchor -12 dragged to 250 has to
    // select 0 to 235.
    const int anchor = engine::Rand() % 300 - 30;
    e.Press(anchor);
    int at = anchor;
    for (int step = 0; step < 10; ++step) {
      at = engine::Rand() % 300 - 30;
      e.DragTo(at);
      ASSERT_LE(e.first, e.last);
      ASSERT_GE(e.first, 0);
      ASSERT_LE(e.last, 235);
      const int a = std::clamp(anchor, 0, 235), b = std::clamp(at, 0, 235);
      // Calculated from the anchor and the latest position alone, so a selection that kept entries
      // from earlier drag steps would fail.
      ASSERT_EQ(e.first, std::min(a, b));
      ASSERT_EQ(e.last, std::max(a, b));
    }
    e.Release();
  }
}

// Random colours, stencils, a mask and a selection; every tool, then Undo.
TEST(CustomTools, NoToolTouchesStencilMaskOrUnselectedAndUndoRestoresExactly) {
  const std::vector<std::pair<const char*, std::function<bool(CustomEditor&)>>> tools = {
      {"gradient", [](CustomEditor& e) { return e.Gradient(); }},
      {"negative", [](CustomEditor& e) { return e.Negative(); }},
      {"reverse", [](CustomEditor& e) { return e.Reverse(); }},
      {"smooth", [](CustomEditor& e) { return e.Smooth(); }},
      {"rough", [](CustomEditor& e) { return e.Rough(); }},
      {"shift", [](CustomEditor& e) { return e.Shift(); }},
      {"random 0", [](CustomEditor& e) { return e.RandomWith(0); }},
      {"random 1", [](CustomEditor& e) { return e.RandomWith(1); }},
      {"random 2", [](CustomEditor& e) { return e.RandomWith(2); }},
      {"random 3", [](CustomEditor& e) { return e.RandomWith(3); }},
      {"slider", [](CustomEditor& e) {
         // All six moves belong to one drag with the channels interleaved, and a single Undo has
         // to take back all of them.
         e.SliderMoved(0, 128);
         e.SliderMoved(1, 128);
         e.SliderMoved(2, 128);
         e.SliderMoved(0, 250);
         e.SliderMoved(1, 3);
         return e.SliderMoved(2, 200);
       }},
      {"copy", [](CustomEditor& e) {
         // The source selection replaces the random one, so the original ends are kept and dragged
         // over again. The check after the tool asks for the selection as it is then, which must
         // be the target.
         const int f = e.first, l = e.last;
         e.Select(0, 40);
         e.CopyTo();
         e.Press(f);
         e.DragTo(l);
         return e.Release();
       }},
      {"merge", [](CustomEditor& e) {
         const int f = e.first, l = e.last;
         e.Select(200, 235);
         e.MergeTo();
         // Pressed at the last entry and dragged back to the first, so that a backward drag is
         // covered as well.
         e.Press(l);
         e.DragTo(f);
         return e.Release();
       }},
  };
  engine::SeedRand(12345);
  for (int round = 0; round < 60; ++round) {
    for (const auto& [name, tool] : tools) {
      CustomEditor e;
      Colours start{};
      for (auto& c : start)
        for (auto& v : c) v = uint8_t(engine::Rand() & 255);
      e.Reset(start);
      const int a = engine::Rand() % kEntries, b = engine::Rand() % kEntries;
      e.Select(a, b);
      for (int i = 0; i < kEntries; ++i) e.stencil[i] = engine::Rand() % 4 == 0;
      for (auto& m : e.mask) m = engine::Rand() % 3 == 0;
      const Colours before = e.colours;
      tool(e);
      // Ends the drag the slider case leaves open, before the undo is tested.
      e.SliderReleased();
      for (int i = 0; i < kEntries; ++i) {
        for (int c = 0; c < 3; ++c) {
          // One reason is enough to protect a value: a stencilled entry, a masked channel or an
          // entry outside the selection.
          if (e.stencil[i] || e.mask[c] || !e.Selected(i)) {
            ASSERT_EQ(e.colours[i][c], before[i][c]) << name << " round " << round << " entry " << i << " channel " << c;
          }
        }
      }
      const Colours after = e.colours;
      e.Undo();
      // Also holds when everything was protected and the tool did nothing, since Reset made the
      // undo copy equal to the colours.
      ASSERT_EQ(e.colours, before) << name << " round " << round;
      e.Undo();
      ASSERT_EQ(e.colours, after) << name << " round " << round;
    }
  }
}

TEST(CustomTools, StencilAndUnstencilFollowTheSelection) {
  CustomEditor e = Editor(4, 6);
  e.Stencil(true);
  EXPECT_TRUE(e.stencil[4] && e.stencil[5] && e.stencil[6]);
  EXPECT_FALSE(e.stencil[3] || e.stencil[7]);
  // All three selected entries are stencilled, so the tool finds nothing to change and returns
  // false.
  EXPECT_FALSE(e.Negative());
  e.Select(5, 5);
  e.Stencil(false);
  EXPECT_TRUE(e.stencil[4] && !e.stencil[5] && e.stencil[6]);
}

}  // namespace
}  // namespace morva::palette
