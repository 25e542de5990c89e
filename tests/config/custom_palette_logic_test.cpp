// The Custom page's rules: the grid's cells and hit test, every change in
// the palette record and the sheet told, palette files in and out, the strip.
#include "config/custom_palette_logic.h"

#include <gtest/gtest.h>

#include "config/fake_page_host.h"
#include "settings/display_fixture.h"
#include "settings/palette_file.h"

namespace morva::config {
namespace {

using settings::testing::DisplayTest;
using testing::FakePageHost;

// Checks the grid's geometry by itself, then CustomPaletteLogic against the shared palette record
// and a fake host that counts what it is told. The logic takes the record's colours into its
// editor when it is made, applies a tool there and writes the result back, reporting the change
// and arming the preview. Tests therefore prepare Palette() before they construct the logic.
TEST(CustomGrid, CellsTileSixteenByFifteenAndHitTestFindsThem) {
  // Cells come out 10 wide and 8 high. The 5 spare pixels on each axis leave 2 before the first
  // cell and 3 after the last.
  const int w = 16 * 10 + 5, h = 15 * 8 + 5;
  EXPECT_EQ(GridCell(0, w, h), (GridBox{2, 2, 12, 10}));
  EXPECT_EQ(GridCell(17, w, h), (GridBox{12, 10, 22, 18}));
  // Entry 235 is row 14, column 11: left 2 + 11 * 10 = 112, top 2 + 14 * 8 = 114. The last row
  // holds only 12 cells.
  EXPECT_EQ(GridCell(235, w, h), (GridBox{112, 114, 122, 122}));
  for (int i = 0; i < 236; ++i) {
    const GridBox b = GridCell(i, w, h);
    EXPECT_EQ(GridHit(b.left, b.top, w, h), i);
    // Right and bottom are exclusive, so the last pixel inside is one less on each axis.
    EXPECT_EQ(GridHit(b.right - 1, b.bottom - 1, w, h), i);
  }
  // Outside every cell: the last entry.
  struct Case {
    int x, y;
  };
  // The point 130,118 lies within the rows and columns, but at row 14, column 12, which would be
  // entry 236, one past the end. The others fall in the margins or outside the grid.
  for (Case c : {Case{0, 0}, Case{1, 50}, Case{w - 1, 5}, Case{130, 118}, Case{50, h - 1}, Case{-5, -5}})
    EXPECT_EQ(GridHit(c.x, c.y, w, h), 235) << c.x << "," << c.y;
  EXPECT_EQ(GridHit(5, 5, 2, 2), 235);  // no room for cells
}

class CustomLogicTest : public DisplayTest {
 protected:
  // Returns a copy, so a colour taken before an edit can be compared afterwards. The entry's
  // fourth byte is left out.
  std::array<uint8_t, 3> Rec(int i) {
    return {Palette().CustomColours[i][0], Palette().CustomColours[i][1], Palette().CustomColours[i][2]};
  }
  FakePageHost host_;
};

TEST_F(CustomLogicTest, OpensOnTheRecordsColoursAndWritesEveryChangeBack) {
  Palette().CustomColours[3][0] = 10;
  CustomPaletteLogic logic(host_);
  EXPECT_EQ(logic.Editor().colours[3][0], 10);
  logic.Select(3, 3);
  EXPECT_TRUE(logic.Use(CustomTool::Negative));
  // Negative gives 255 - 10 = 245 and leaves 1 in the entry's fourth byte.
  EXPECT_EQ(Palette().CustomColours[3][0], 245);
  EXPECT_EQ(Palette().CustomColours[3][3], 1);
  EXPECT_EQ(host_.changes, 1);
  EXPECT_EQ(host_.previews, 1);
  // Selecting and stencilling are no edits.
  logic.Use(CustomTool::Stencil);
  // CopyTo writes nothing until the next selection is made, so pressing it is no change yet.
  logic.Use(CustomTool::CopyTo);
  EXPECT_EQ(host_.changes, 1);
  // Undo reaches past the stencil and the waiting copy to the Negative, the last edit of a colour.
  EXPECT_TRUE(logic.Use(CustomTool::Undo));
  EXPECT_EQ(Palette().CustomColours[3][0], 10);
}

TEST_F(CustomLogicTest, ADisplayLoadedMeanwhileReopensTheEditor) {
  CustomPaletteLogic logic(host_);
  logic.Select(5, 9);
  logic.Activate();
  EXPECT_EQ(logic.Editor().first, 5);  // nothing else changed: the selection stays
  // Stands in for loading another display. Flipping all bits gives a different byte whatever was
  // there before.
  Palette().CustomColours[0][1] ^= 0xFF;
  logic.Activate();
  EXPECT_EQ(logic.Editor().first, 0);
  EXPECT_EQ(logic.Editor().last, 0);
  EXPECT_EQ(logic.Editor().colours[0][1], Palette().CustomColours[0][1]);
}

TEST_F(CustomLogicTest, ImportKeepsStencilsAndMasksAndCanBeUndone) {
  palette::Colours file{};
  for (auto& c : file) c = {1, 2, 3};
  const auto path = (root_ / "in.PAL").string();
  ASSERT_TRUE(settings::ExportPaletteFile(path, file, nullptr));
  CustomPaletteLogic logic(host_);
  const auto before7 = Rec(7);
  const auto before9 = Rec(9);
  logic.Select(7, 7);
  logic.Use(CustomTool::Stencil);
  logic.SetMask(2, true);
  ASSERT_TRUE(logic.Import(path));
  EXPECT_EQ(Rec(7), before7);
  // Channel 2 is masked, so entry 9 takes 1 and 2 from the file and keeps its own third value,
  // while the stencilled entry 7 keeps all three.
  EXPECT_EQ(Rec(9), (std::array<uint8_t, 3>{1, 2, before9[2]}));
  logic.Use(CustomTool::Undo);
  EXPECT_EQ(Rec(9), before9);
}

TEST_F(CustomLogicTest, ABadFileIsNamedAndChangesNothing) {
  const auto path = root_ / "bad.PAL";
  settings::testing::WriteBytes(path, std::string(769, 'x'));
  CustomPaletteLogic logic(host_);
  const auto before = Rec(0);
  EXPECT_FALSE(logic.Import(path.string()));
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_NE(host_.messages[0].find(path.string()), std::string::npos);
  EXPECT_EQ(Rec(0), before);
  EXPECT_EQ(host_.changes, 0);
  // The folder does not exist, so the file cannot be created. The failure reaches the host as a
  // second message.
  EXPECT_FALSE(logic.Export((root_ / "no folder" / "x.PAL").string()));
  EXPECT_EQ(host_.messages.size(), 2u);
}

TEST_F(CustomLogicTest, ExportWritesTheEditedColours) {
  CustomPaletteLogic logic(host_);
  logic.Select(0, 235);
  logic.Use(CustomTool::Negative);
  const auto path = root_ / "Scratch.PAL";
  ASSERT_TRUE(logic.Export(path.string()));
  palette::Colours back{};
  ASSERT_TRUE(settings::ImportPaletteFile(path, back, nullptr));
  EXPECT_EQ(back, logic.Editor().colours);
  EXPECT_EQ(CustomPaletteLogic::ExportProposal(), "Scratch.PAL");
}

TEST_F(CustomLogicTest, TheStripAppliesIntensityAndBrightnessPerChannel) {
  for (auto& c : Palette().CustomColours) c[0] = c[1] = c[2] = 200;
  Palette().Value[palette::Slot(palette::kIntensity, 0)] = 200;  // doubled, at most 255
  Palette().Value[palette::Slot(palette::kScale, 1)] = 50;
  Palette().Value[palette::Slot(palette::kScale, 2)] = 900;  // stored out of range: 100
  CustomPaletteLogic logic(host_);
  const palette::Colours strip = logic.CycleStrip();
  // Each channel has its own settings: 200 * 200 / 100 = 400 is held at 255, 200 * 50 / 100 = 100,
  // and 900 counts as 100 per cent and leaves 200.
  EXPECT_EQ(strip[0], (palette::Colour{255, 100, 200}));
  EXPECT_EQ(strip[235], strip[0]);
}

}  // namespace
}  // namespace morva::config
