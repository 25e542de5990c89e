// "Auxiliary Settings" through its widgets: sliders and boxes over the
// options' ranges ("N/A" at 241 minutes), CPU usage and the mouse option;
// OK stores them, Cancel stores nothing.
#include "config/auxiliary_page.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "config/accessible_check.h"
#include "config/sheet_fixture.h"

namespace morva::config {
namespace {

using AuxiliaryPageTest = testing::PageTest<AuxiliaryPage>;

// Works the page's sliders, boxes and buttons and compares three places: the widgets, the running
// values in settings, and the numbers in the store. A slider or button changes the running value
// at once, while the store gets it after OnAccepted followed by the controller's Accept. A test
// that needs a particular starting value writes it to the running settings before it calls Page().
TEST_F(AuxiliaryPageTest, SlidersRunOverTheOptionsRangesWithNAAt241) {
  struct Case {
    AuxOption option;
    int low, high, tick;
  };
  const Case cases[] = {
      {AuxOption::BlankTimeout, 0, 241, 11},
      {AuxOption::GracePeriod, 0, 900, 38},
      {AuxOption::DurationMod, -100, 100, 9},
      {AuxOption::CaptureScale, 1, 100, 5},
  };
  AuxiliaryPage& page = Page();
  for (const Case& c : cases) {
    EXPECT_EQ(page.Slider(c.option)->minimum(), c.low);
    EXPECT_EQ(page.Slider(c.option)->maximum(), c.high);
    EXPECT_EQ(page.Slider(c.option)->tickInterval(), c.tick);
  }
  EXPECT_EQ(page.Box(AuxOption::BlankTimeout)->text(), QStringLiteral("N/A"));
  // The slider starts at its top value 241, so one Left key takes a single step to 240, the
  // highest value shown as a number. The running value follows without OK.
  QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
  QApplication::sendEvent(page.Slider(AuxOption::BlankTimeout), &left);
  EXPECT_EQ(page.Box(AuxOption::BlankTimeout)->text(), QStringLiteral("240"));
  EXPECT_EQ(settings::BlankTimeout.load(), 240);
  page.Slider(AuxOption::BlankTimeout)->setValue(241);
  EXPECT_EQ(page.Box(AuxOption::BlankTimeout)->text(), QStringLiteral("N/A"));
  page.Slider(AuxOption::DurationMod)->setValue(-37);
  EXPECT_EQ(page.Box(AuxOption::DurationMod)->text(), QStringLiteral("-37"));
  EXPECT_EQ(settings::DurationMod.load(), -37);
}

TEST_F(AuxiliaryPageTest, StoredValuesOutOfRangeShowKeptToItAndNoPriorityButtonForAStrangeOne) {
  // Each value is one the page cannot show: CaptureScale starts at 1, GracePeriod ends at 900, and
  // no priority button stands for 5.
  settings::CaptureScale.store(0);
  settings::GracePeriod.store(100000);
  settings::Priority.store(5);
  AuxiliaryPage& page = Page();
  EXPECT_EQ(page.Slider(AuxOption::CaptureScale)->value(), 1);
  EXPECT_EQ(page.Box(AuxOption::CaptureScale)->text(), QStringLiteral("1"));
  EXPECT_EQ(page.Box(AuxOption::GracePeriod)->text(), QStringLiteral("900"));
  // Only the widgets are held to the range. Opening the page must not write the 1 it shows back
  // over the 0.
  EXPECT_EQ(settings::CaptureScale.load(), 0);
  EXPECT_EQ(page.Priority()->checkedButton(), nullptr);
  // A click on another control must not write the priority back from a button group in which
  // nothing is checked.
  page.DisableMouse()->click();
  EXPECT_EQ(settings::Priority.load(), 5);
}

TEST_F(AuxiliaryPageTest, OkStoresPriorityMouseAndSlidersAndCancelNothing) {
  {
    AuxiliaryPage& page = Page();
    page.Priority()->button(2)->click();  // Low
    controller_->Cancel();
    EXPECT_FALSE(settings::ReadSettingNumber("Priority").has_value());
  }
  AuxiliaryPage& page = Page();
  // Cancel keeps the choice out of the store but leaves the running priority as it is, so button 2
  // is still the checked one.
  EXPECT_EQ(page.Priority()->checkedId(), 2);
  // Qt's toggle() emits no clicked signal, so the page has to take the choice from the change of
  // the checked state.
  page.Priority()->button(1)->toggle();  // Normal, as assistive technology does it
  page.DisableMouse()->click();
  page.Slider(AuxOption::CaptureScale)->setValue(40);
  page.Slider(AuxOption::GracePeriod)->setValue(30);
  EXPECT_EQ(page.Monitors()->currentIndex(), 0);
  page.Monitors()->setCurrentIndex(2);  // only the monitor with the pointer
  page.OnAccepted();
  controller_->Accept();
  EXPECT_EQ(settings::ReadSettingNumber("Monitors"), 2u);
  // The store holds the option's value and not the button's id: button 1 is written as 32.
  EXPECT_EQ(settings::ReadSettingNumber("Priority"), 32u);
  EXPECT_EQ(settings::ReadSettingNumber("DisableMouse"), 1u);
  EXPECT_EQ(settings::ReadSettingNumber("CaptureScale"), 40u);
  EXPECT_EQ(settings::GracePeriod.load(), 30);
  EXPECT_FALSE(std::filesystem::exists(File("Scratch")));
}

TEST_F(AuxiliaryPageTest, PreviewTestsAndHelpOpensTheTopic) {
  EXPECT_EQ(testing::UnnamedControls(Page()), std::vector<std::string>{});
  AuxiliaryPage& page = Page();
  page.PreviewButton()->click();
  EXPECT_EQ(desktop_->started.size(), 1u);
  page.HelpButton()->click();
  EXPECT_EQ(desktop_->help, std::vector<HelpTopic>{HelpTopic::Auxiliary});
}

}  // namespace
}  // namespace morva::config
