/*
 * Renders short strings with the Qt font engine and checks the masks against the engine's own
 * extents: first on one thread, then on a second thread, then through a drawing context. The suite
 * setup makes one application object before any font is asked for, and each test builds its engine
 * from that application's font.
 */
#include "platform/saverhost/qt_font.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <algorithm>
#include <thread>

#include "platform/gfx/dc.h"

namespace morva::saverhost {
namespace {

class QtFont : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "qt_font_test";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) app_ = new QGuiApplication(argc, argv);
  }
  // Left undeleted so that fonts stay usable until the process ends; it stays null when an
  // application object already existed.
  static inline QGuiApplication* app_ = nullptr;
};

TEST_F(QtFont, MaskMatchesExtentAndHasInk) {
  const QtFontEngine font(QGuiApplication::font());
  ASSERT_GT(font.LineHeight(), 4);
  const gfx::Size one = font.Extent("Morva");
  const gfx::Size two = font.Extent("Morva Morva");
  EXPECT_GT(one.cx, 0);
  EXPECT_EQ(one.cy, font.LineHeight());
  EXPECT_GT(two.cx, one.cx);
  const gfx::TextMask m = font.Render("Morva");
  ASSERT_EQ(m.width, one.cx);
  ASSERT_EQ(m.height, one.cy);
  ASSERT_EQ(m.bits.size(), size_t(m.width) * size_t(m.height));
  EXPECT_GT(m.ascent, 0);
  EXPECT_LE(m.ascent, m.height);
  const auto ink = std::count_if(m.bits.begin(), m.bits.end(), [](uint8_t b) { return b != 0; });
  EXPECT_GT(ink, 10);
  // Strokes cover less than half of the box, so a mask that came out solid or inverted fails here.
  EXPECT_LT(ink, ptrdiff_t(m.bits.size()) / 2);
  // Spaces have width but no ink.
  const gfx::TextMask blank = font.Render("   ");
  EXPECT_GT(blank.width, 0);
  EXPECT_TRUE(std::all_of(blank.bits.begin(), blank.bits.end(), [](uint8_t b) { return !b; }));
  EXPECT_EQ(font.Render("").width, 0);
}

TEST_F(QtFont, RendersOffTheGuiThreadAsOnIt) {
  const QtFontEngine font(QGuiApplication::font());
  // The bytes C3 A9 are one accented letter in UTF-8, so the comparison covers text beyond ASCII.
  const gfx::TextMask here = font.Render("Threads \xC3\xA9");
  gfx::TextMask there;
  std::thread t([&] { there = font.Render("Threads \xC3\xA9"); });
  t.join();
  EXPECT_EQ(here.bits, there.bits);
  EXPECT_EQ(here.width, there.width);
}

TEST_F(QtFont, InstalledEngineDrawsThroughTheContext) {
  InstallQtFontEngine();
  auto s = gfx::Surface::Create(80, 40);
  ASSERT_TRUE(s);
  gfx::Dc dc(s.get());
  dc.SetTextColour(gfx::kWhiteColour);
  dc.DrawTextCentred({0, 0, 80, 40}, "Ab", false);
  int lit = 0;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 80; ++x) lit += s->Row(y)[x] == gfx::kWhiteIndex;
  EXPECT_GT(lit, 5);
  EXPECT_EQ(dc.TextExtent("Ab").cy, QtFontEngine(QGuiApplication::font()).LineHeight());
  // Puts the process back to having no default engine, so later tests do not depend on this one.
  gfx::SetDefaultFontEngine(nullptr);
}

}  // namespace
}  // namespace morva::saverhost
