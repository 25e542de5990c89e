/*
 * Draws text and bevelled edges onto a surface filled with 100 and compares the result with
 * expected rows of characters. The block font is checked on its own first, because most text
 * expectations follow from its widths and its line height of 9. The text tests then go through a
 * Dc, which takes its glyphs from a default font engine shared by the whole process; their fixture
 * installs the block font before each test. The edge tests use no font and read the surface with
 * EdgePicture.
 */
#include "platform/gfx/text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/dc.h"

namespace morva::gfx {
namespace {

constexpr uint8_t kBackground = 100;

// Tests that watch ChangeCount read it after this fill and compare with that value, not with zero.
std::unique_ptr<Surface> Filled(int32_t w, int32_t h, uint8_t v = kBackground) {
  auto s = Surface::Create(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) s->Row(y)[x] = v;
  return s;
}

// The surface as rows of characters: '#' for `ink`, '.' for the background,
// '?' for anything else.
std::vector<std::string> Picture(const Surface& s, uint8_t ink) {
  std::vector<std::string> rows;
  for (int32_t y = 0; y < s.Height(); ++y) {
    std::string row;
    for (int32_t x = 0; x < s.Width(); ++x) {
      const uint8_t v = s.Row(y)[x];
      row += v == ink ? '#' : v == kBackground ? '.' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

// 'B' (even code point) is a solid 4×7 block in a 5-column advance; 'A'
// (odd) is 3 columns wide with its middle row blank.
TEST(BlockFont, WidthsDependOnTheCharacterAndLinesHaveOneHeight) {
  auto font = MakeBlockFont();
  ASSERT_EQ(font->LineHeight(), 9);
  // The letter widths fit 3 plus the code point modulo 4: 'A' (65) gives 4, 'D' (68) gives 3, the
  // stray byte 0xFF (255) gives 6. The space stands apart with 4. U+00E9 (233) gives 4 for its two
  // bytes together; taken one by one they would give 6 + 4.
  const struct {
    std::string text;
    int32_t width;
  } cases[] = {
      {"", 0},       {"A", 4},        {"B", 5},           {"C", 6},
      {"D", 3},      {" ", 4},        {"AB", 9},          {"\t\n", 0},
      {"\xC3\xA9", 4} /* U+00E9 */,   {"\xFF", 6} /* a stray byte stands for itself */,
      {"\xC3", 6} /* truncated sequence: the lead byte alone */,
  };
  for (const auto& c : cases) {
    const Size e = font->Extent(c.text);
    EXPECT_EQ(e.cx, c.width) << c.text;
    EXPECT_EQ(e.cy, 9) << c.text;
  }
}

TEST(BlockFont, RenderMatchesExtentAndSpacesAreBlank) {
  auto font = MakeBlockFont();
  const TextMask m = font->Render("A B");
  // 4 for 'A' with its gap, 4 for the space, 5 for 'B' with its gap. The mask holds one element
  // for each pixel, row after row.
  ASSERT_EQ(m.width, 4 + 4 + 5);
  ASSERT_EQ(m.height, 9);
  ASSERT_EQ(m.bits.size(), size_t(m.width * m.height));
  const char* expected[] = {
      ".............",  //
      "###.....####.",  //
      "###.....####.",  //
      "###.....####.",  //
      "........####.",  // 'A' is odd: its middle row is blank
      "###.....####.",  //
      "###.....####.",  //
      "###.....####.",  //
      ".............",
  };
  for (int32_t y = 0; y < m.height; ++y) {
    std::string row;
    for (int32_t x = 0; x < m.width; ++x) row += m.bits[size_t(y * m.width + x)] ? '#' : '.';
    EXPECT_EQ(row, expected[y]) << "row " << y;
  }
}

class TextDraw : public ::testing::Test {
 protected:
  // The default engine is shared state that UsesTheInstalledDefaultEngine replaces, so each test
  // sets it anew and doesn't depend on the order in which tests run.
  void SetUp() override { SetDefaultFontEngine(MakeBlockFont()); }
  static constexpr uint8_t kInk = DeviceIndexOfEntry(3);
};

TEST_F(TextDraw, CentredSingleLineLandsExactly) {
  auto s = Filled(12, 11);
  Dc dc(s.get());
  dc.SetTextColour(PaletteIndexColour(3));
  // Text ignores the mix mode.
  dc.SetMix(Mix::Xor);
  const uint32_t before = s->ChangeCount();
  dc.DrawTextCentred({0, 0, 12, 11}, "B", false);
  EXPECT_NE(s->ChangeCount(), before);
  // Advance 5 in 12 columns starts at 3; 9 rows in 11 start at 1, ink on 2..8.
  const std::vector<std::string> expected = {
      "............", "............", "...####.....", "...####.....",
      "...####.....", "...####.....", "...####.....", "...####.....",
      "...####.....", "............", "............"};
  EXPECT_EQ(Picture(*s, kInk), expected);
}

TEST_F(TextDraw, MultiLineCentresEachLine) {
  auto s = Filled(12, 20);
  Dc dc(s.get());
  dc.SetTextColour(PaletteIndexColour(3));
  // Two lines of 9 rows in 20 start at row 1; "BB" is 10 wide, "D" 3.
  dc.DrawTextCentred({0, 0, 12, 20}, "BB\r\nD\n", true);
  std::vector<std::string> expected(20, "............");
  for (int y = 2; y <= 8; ++y) expected[size_t(y)] = ".####.####..";
  for (int y = 11; y <= 17; ++y) expected[size_t(y)] = "....##......";
  EXPECT_EQ(Picture(*s, kInk), expected);
}

TEST_F(TextDraw, SingleLineModeKeepsLineBreaksOnOneLine) {
  auto s = Filled(12, 11);
  Dc dc(s.get());
  dc.SetTextColour(PaletteIndexColour(3));
  // The break has no glyph: "B\nB" is two blocks on one line, 10 wide.
  dc.DrawTextCentred({0, 0, 12, 11}, "B\nB", false);
  std::vector<std::string> expected(11, "............");
  for (int y = 2; y <= 8; ++y) expected[size_t(y)] = ".####.####..";
  EXPECT_EQ(Picture(*s, kInk), expected);
}

TEST_F(TextDraw, CentredTextIsClippedToItsRectangleAndTheClipRegion) {
  auto s = Filled(8, 8);
  Dc dc(s.get());
  dc.SetTextColour(PaletteIndexColour(3));
  // "BBB" (15 × 9) in the 4 × 4 box at (2, 2) starts at (-4, -1): glyph
  // columns 1..4 cross the box at 2..4, ink rows 0..6 cross it at 2..5.
  dc.ExcludeClipRect({3, 4, 4, 5});
  // Halves round down even below zero: 2 + (4 - 15)/2 is 2 - 6 = -4, and 2 + (4 - 9)/2 is 2 - 3 =
  // -1. Rounding toward zero would start the text one column further right and light column 5 as
  // well.
  dc.DrawTextCentred({2, 2, 6, 6}, "BBB", false);
  const std::vector<std::string> expected = {
      "........", "........", "..###...", "..###...",
      "..#.#...", "..###...", "........", "........"};
  EXPECT_EQ(Picture(*s, kInk), expected);
}

TEST_F(TextDraw, TextOutIsTransparentAndClippedToTheSurface) {
  auto s = Filled(6, 6);
  Dc dc(s.get());
  dc.SetTextColour(kWhiteColour);
  // Top-left of the line at (-2, -3): 'B' ink columns -2..1, rows -2..4.
  dc.TextOut(-2, -3, "B");
  const std::vector<std::string> expected = {"##....", "##....", "##....",
                                             "##....", "##....", "......"};
  EXPECT_EQ(Picture(*s, kWhiteIndex), expected);
  const Size e = dc.TextExtent("AB");
  EXPECT_EQ(e, (Size{9, 9}));
}

TEST_F(TextDraw, NothingHappensForEmptyInput) {
  auto s = Filled(6, 6);
  Dc dc(s.get());
  const uint32_t before = s->ChangeCount();
  dc.TextOut(0, 0, "");
  dc.DrawTextCentred({0, 0, 6, 6}, "", true);
  dc.DrawTextCentred({4, 4, 4, 9}, "B", false);
  EXPECT_EQ(s->ChangeCount(), before);
  EXPECT_EQ(Picture(*s, 0), std::vector<std::string>(6, "......"));
  // A context without a surface accepts text calls; the test passes by getting through them.
  Dc no_target(nullptr);
  no_target.TextOut(0, 0, "B");
  no_target.DrawTextCentred({0, 0, 6, 6}, "B", true);
}

// A font engine installed as default is what the context draws with.
class OnePixelFont final : public FontEngine {
 public:
  int32_t LineHeight() const override { return 1; }
  Size Extent(std::string_view line) const override { return {int32_t(line.size()), 1}; }
  // A byte of text becomes one lit pixel, so the width in pixels is the length of the string.
  TextMask Render(std::string_view line) const override {
    return {int32_t(line.size()), 1, 1, std::vector<uint8_t>(line.size(), 1)};
  }
};

TEST_F(TextDraw, UsesTheInstalledDefaultEngine) {
  SetDefaultFontEngine(std::make_unique<OnePixelFont>());
  auto s = Filled(5, 3);
  Dc dc(s.get());
  dc.SetTextColour(PaletteIndexColour(3));
  dc.DrawTextCentred({0, 0, 5, 3}, "abc", false);
  EXPECT_EQ(Picture(*s, kInk), (std::vector<std::string>{".....", ".###.", "....."}));
  // Null brings back an engine with a line height of 9, so OnePixelFont isn't left installed after
  // this test.
  SetDefaultFontEngine(nullptr);
  EXPECT_EQ(DefaultFontEngine().LineHeight(), 9);
}

// Edges: '0' black, '7' light grey, 'W' white, 'G' grey, '.' untouched.
std::vector<std::string> EdgePicture(const Surface& s) {
  std::vector<std::string> rows;
  for (int32_t y = 0; y < s.Height(); ++y) {
    std::string row;
    for (int32_t x = 0; x < s.Width(); ++x) {
      // The five constants must differ, since equal case labels don't compile. Another value
      // becomes '?', which no expected picture contains.
      switch (s.Row(y)[x]) {
        case kBlackIndex: row += '0'; break;
        case kLightGreyIndex: row += '7'; break;
        case kWhiteIndex: row += 'W'; break;
        case kGreyIndex: row += 'G'; break;
        case kBackground: row += '.'; break;
        default: row += '?';
      }
    }
    rows.push_back(row);
  }
  return rows;
}

struct EdgeCase {
  // Becomes part of the test's name, so it has to be unique and made of letters, digits or
  // underscores.
  const char* name;
  Edge edge;
  bool middle;
  std::vector<std::string> picture;  // of a 6×6 rectangle at (1, 1) on 8×8
};

class DrawEdgeExact : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(DrawEdgeExact, RingsAndCorners) {
  const EdgeCase& c = GetParam();
  auto s = Filled(8, 8);
  Dc dc(s.get());
  dc.SetMix(Mix::Not);  // edges always copy
  const uint32_t before = s->ChangeCount();
  dc.DrawEdge({1, 1, 7, 7}, c.edge, c.middle);
  EXPECT_NE(s->ChangeCount(), before);
  std::vector<std::string> expected = {"........"};
  for (const std::string& row : c.picture) expected.push_back("." + row + ".");
  expected.push_back("........");
  EXPECT_EQ(EdgePicture(*s), expected);
}

// Two rings, each with one colour for top and left and another for bottom and right. Bottom and
// right own the corners where the colours meet: a raised outer ring has '0' at its top right and
// bottom left. Etched uses grey and white in both rings, swapped in the inner one. The middle flag
// fills the remaining 2×2 pixels with light grey.
INSTANTIATE_TEST_SUITE_P(
    Edges, DrawEdgeExact,
    ::testing::Values(
        EdgeCase{"Raised", Edge::Raised, false,
                 {"777770", "7WWWG0", "7W..G0", "7W..G0", "7GGGG0", "000000"}},
        EdgeCase{"RaisedMiddle", Edge::Raised, true,
                 {"777770", "7WWWG0", "7W77G0", "7W77G0", "7GGGG0", "000000"}},
        EdgeCase{"Sunken", Edge::Sunken, false,
                 {"GGGGGW", "G0007W", "G0..7W", "G0..7W", "G7777W", "WWWWWW"}},
        EdgeCase{"SunkenMiddle", Edge::Sunken, true,
                 {"GGGGGW", "G0007W", "G0777W", "G0777W", "G7777W", "WWWWWW"}},
        EdgeCase{"Etched", Edge::Etched, false,
                 {"GGGGGW", "GWWWGW", "GW..GW", "GW..GW", "GGGGGW", "WWWWWW"}},
        EdgeCase{"EtchedMiddle", Edge::Etched, true,
                 {"GGGGGW", "GWWWGW", "GW77GW", "GW77GW", "GGGGGW", "WWWWWW"}}),
    [](const ::testing::TestParamInfo<EdgeCase>& i) { return std::string(i.param.name); });

TEST(DrawEdge, ClippedDrawingIsTheFullDrawingCropped) {
  const Edge edges[] = {Edge::Raised, Edge::Sunken, Edge::Etched};
  // They stick out on various sides, and some are too small for two full rings, such as the 1×1
  // and the 2-wide one.
  const Rect rects[] = {{-3, -2, 4, 5}, {2, 3, 12, 9}, {-5, 1, 20, 4}, {0, 0, 1, 1},
                        {3, 3, 5, 9},   {1, 1, 4, 4}};
  for (Edge e : edges) {
    for (const Rect& r : rects) {
      // Drawn on a big surface with an offset, then compared to a small one.
      auto big = Filled(30, 30);
      Dc big_dc(big.get());
      // Adding 10 moves coordinates from -5 to 20 to 5 to 30, just within the big surface, so this
      // drawing isn't cropped.
      big_dc.DrawEdge({r.left + 10, r.top + 10, r.right + 10, r.bottom + 10}, e, true);
      auto small = Filled(8, 8);
      Dc small_dc(small.get());
      // The clip is in two pieces, columns 0 to 1 and 4 to 7, so one side of an edge may have to
      // be drawn in parts.
      Region clip = Region::Combine(Region::FromRect({0, 0, 8, 8}),
                                    Region::FromRect({2, 0, 4, 8}), Region::Op::Diff);
      small_dc.SelectClip(&clip);
      small_dc.DrawEdge(r, e, true);
      for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
          const uint8_t want = (x >= 2 && x < 4) ? kBackground : big->Row(y + 10)[x + 10];
          ASSERT_EQ(small->Row(y)[x], want)
              << "edge " << int(e) << " rect " << r.left << "," << r.top << " at " << x
              << "," << y;
        }
    }
  }
}

TEST(DrawEdge, EmptyRectanglesDrawNothing) {
  auto s = Filled(4, 4);
  Dc dc(s.get());
  const uint32_t before = s->ChangeCount();
  dc.DrawEdge({2, 2, 2, 4}, Edge::Raised, true);
  // Reversed corners count as empty here; they aren't swapped as in Region::FromRect.
  dc.DrawEdge({3, 3, 1, 1}, Edge::Sunken, true);
  EXPECT_EQ(s->ChangeCount(), before);
  EXPECT_EQ(EdgePicture(*s), std::vector<std::string>(4, "...."));
  // Both rings lie far outside the 4×4 surface, so it shows the middle alone. The rectangle's
  // width doesn't fit an int32.
  dc.DrawEdge({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, Edge::Etched, true);
  EXPECT_EQ(EdgePicture(*s), std::vector<std::string>(4, "7777"));
}

}  // namespace
}  // namespace morva::gfx
