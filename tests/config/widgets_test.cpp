// The slider and number-box helpers on real widgets, and accessible names.
#include "config/widgets.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSlider>

#include "config/sheet_fixture.h"

namespace morva::config {
namespace {

TEST(Widgets, SetSliderSetsRangeTicksValueAndBoxWithoutAChangeSignal) {
  testing::App();
  QSlider slider(Qt::Horizontal);
  QLineEdit box;
  int changes = 0;
  // Connected before the first SetSlider call, so that a signal from setting either the range or
  // the value would be counted. The slider is reused: going from -7 to the range 0 to 30 would
  // normally signal a change by itself.
  QObject::connect(&slider, &QSlider::valueChanged, [&] { ++changes; });
  struct Case { int low, high, value, ticks; };
  // The expected tick intervals fit a 24th of the range, rounded up: 1000 / 24 = 41.7 gives 42,
  // 200 / 24 = 8.3 gives 9 and 30 / 24 = 1.25 gives 2.
  for (const Case& c : {Case{0, 1000, 500, 42}, Case{-100, 100, -7, 9}, Case{0, 30, 30, 2}}) {
    SetSlider(&slider, &box, c.low, c.high, c.value);
    EXPECT_EQ(slider.minimum(), c.low);
    EXPECT_EQ(slider.maximum(), c.high);
    EXPECT_EQ(slider.tickInterval(), c.ticks);
    EXPECT_EQ(slider.value(), c.value);
    EXPECT_EQ(box.text(), QString::number(c.value));
  }
  EXPECT_EQ(changes, 0);
}

TEST(Widgets, ReadNumberBoxLimitsTheTextAndMovesTheSlider) {
  testing::App();
  QSlider slider(Qt::Horizontal);
  QLineEdit box;
  SetSlider(&slider, &box, 0, 1000, 10);
  struct Case { const char* text; int current, value; bool changed; const char* shown; };
  // Text above the range becomes the maximum, text that is no number counts as 0, and -3 is raised
  // to the minimum.
  for (const Case& c : {Case{"5000", 10, 1000, true, "1000"}, Case{"abc", 10, 0, true, "0"},
                        Case{"10", 10, 10, false, "10"}, Case{"-3", 10, 0, true, "0"}}) {
    box.setText(QString::fromLatin1(c.text));
    bool changed = false;
    EXPECT_EQ(ReadNumberBox(&box, &slider, 0, 1000, c.current, &changed), c.value) << c.text;
    EXPECT_EQ(changed, c.changed) << c.text;
    // The slider is not reset between cases. At "10" it still stands at 0 from "abc", yet changed
    // must be false, as the comparison is with the current value passed in. So box and slider are
    // checked only after a change.
    if (c.changed) {
      EXPECT_EQ(box.text(), QString::fromLatin1(c.shown));
      EXPECT_EQ(slider.value(), c.value);
    }
  }
}

TEST(Widgets, AccessibleTextDropsMnemonicMarks) {
  EXPECT_EQ(AccessibleText(QStringLiteral("&About Plug-In")), QStringLiteral("About Plug-In"));
  EXPECT_EQ(AccessibleText(QStringLiteral("Salt && Pepper")), QStringLiteral("Salt & Pepper"));
  EXPECT_EQ(AccessibleText(QStringLiteral("  Displays to Sequence  ")), QStringLiteral("Displays to Sequence"));
  // The string checks above need no application; the slider does.
  testing::App();
  QSlider slider;
  Name(&slider, QStringLiteral("Animation Speed"), QStringLiteral("Fast"));
  EXPECT_EQ(slider.accessibleName(), QStringLiteral("Animation Speed: Fast"));
  // Naming again replaces the whole name, so no "Fast" from the first call is left behind.
  Name(&slider, QStringLiteral("Animation Speed"));
  EXPECT_EQ(slider.accessibleName(), QStringLiteral("Animation Speed"));
}

}  // namespace
}  // namespace morva::config
