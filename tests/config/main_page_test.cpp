// "Main Settings" through its widgets: the stored state shown, changes in
// the running state and, on OK, in the store; the preview child's life.
#include "config/main_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

#include "config/preview_box.h"
#include "config/sheet_fixture.h"

namespace morva::config {
namespace {

using testing::SheetTest;

// Works the page inside a whole settings sheet over a desktop that records timers, started
// commands, closed children and messages. A slider changes the running setting at once and the
// store on OK, while choosing a display loads it straight away. The preview starts from a timer
// that the tests fire by hand through the controller, so nothing here waits for real time. The
// controller keeps the list of running preview children, which must be empty once the page is left
// or a test begins.
void Key(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

TEST_F(SheetTest, MainShowsTheStoredStateAndSavesOptionsOnOk) {
  // Both are set before Open(), since the page fills its widgets from the running values.
  settings::Speed.store(7);
  settings::ShowName.store(12);
  Open();
  auto& page = PageAt<MainPage>(kMainSettingsPage);
  EXPECT_EQ(page.Displays()->count(), 2);
  EXPECT_EQ(page.Displays()->currentText(), QStringLiteral("Alpha"));
  EXPECT_EQ(page.SpeedSlider()->value(), 7);
  EXPECT_EQ(page.SpeedSlider()->maximum(), 30);
  EXPECT_EQ(page.SpeedSlider()->tickInterval(), 2);
  EXPECT_EQ(page.TitleSlider()->maximum(), 120);
  EXPECT_EQ(page.TitleBox()->text(), QStringLiteral("12"));
  EXPECT_TRUE(page.QuickPreview()->isChecked());
  EXPECT_FALSE(page.Note()->toPlainText().isEmpty());

  page.TitleSlider()->setValue(30);
  EXPECT_EQ(settings::ShowName.load(), 30);
  EXPECT_EQ(page.TitleBox()->text(), QStringLiteral("30"));
  Key(page.SpeedSlider(), Qt::Key_Home);
  EXPECT_EQ(settings::Speed.load(), 0);
  PressOk();
  EXPECT_EQ(settings::ReadSettingNumber("ShowName"), 30u);
  // Zero is a value like any other and has to be written, not left out as if unset.
  EXPECT_EQ(settings::ReadSettingNumber("Speed"), 0u);
  // Options are no display edit: no "Scratch".
  EXPECT_FALSE(std::filesystem::exists(File("Scratch")));
  EXPECT_EQ(Active(), "Alpha");
}

TEST_F(SheetTest, MainChoosingADisplayLoadsItAndCancelKeepsTheStore) {
  Open();
  auto& page = PageAt<MainPage>(kMainSettingsPage);
  page.TitleSlider()->setValue(99);
  page.Displays()->setFocus();
  Key(page.Displays(), Qt::Key_Down);
  EXPECT_EQ(page.Displays()->currentText(), QStringLiteral("Beta"));
  EXPECT_EQ(Active(), "Beta");
  EXPECT_EQ(ActiveIds(), (std::vector<int>{0, 7}));
  // The composition now equals Beta's file, so there is nothing unsaved, even though the title
  // slider was moved before.
  EXPECT_FALSE(controller_->SettingsChanged());
  PressCancel();
  // The 99 reached the running setting only.
  EXPECT_FALSE(settings::ReadSettingNumber("ShowName").has_value());
  EXPECT_FALSE(std::filesystem::exists(File("Scratch")));
}

TEST_F(SheetTest, MainPreviewRunsInTheBoxAndStopsWhenThePageIsLeft) {
  Open();
  auto& page = PageAt<MainPage>(kMainSettingsPage);
  EXPECT_TRUE(desktop_->TimerRunning(SheetTimer::Preview));
  // Opening the page only armed the timer. The child starts when it fires.
  controller_->OnTimer(SheetTimer::Preview);
  ASSERT_EQ(desktop_->started.size(), 1u);
  EXPECT_EQ(desktop_->started[0],
            (std::vector<std::string>{"/P", std::to_string(page.Box()->WindowId())}));
  const int child = page.PreviewChild();
  EXPECT_GT(child, 0);
  // A change restarts it a quarter second later.
  page.TitleSlider()->setValue(5);
  EXPECT_TRUE(desktop_->TimerRunning(SheetTimer::Preview));
  // Leaving the page has two things to undo: the running child and the restart that is still
  // pending.
  sheet_->ShowPage(26);
  EXPECT_EQ(desktop_->closed, std::vector<int>{child});
  EXPECT_FALSE(desktop_->TimerRunning(SheetTimer::Preview));
  EXPECT_TRUE(controller_->PreviewChildren().empty());

  // Switching the quick preview off stops it and keeps it off.
  sheet_->ShowPage(kMainSettingsPage);
  // Starts a second child, so the click that follows has something to stop.
  controller_->OnTimer(SheetTimer::Preview);
  page.QuickPreview()->click();
  EXPECT_EQ(settings::Preview.load(), 0);
  EXPECT_TRUE(controller_->PreviewChildren().empty());
  page.TitleSlider()->setValue(6);
  EXPECT_FALSE(desktop_->TimerRunning(SheetTimer::Preview));
  PressOk();
  EXPECT_EQ(settings::ReadSettingNumber("Preview"), 0u);
}

TEST_F(SheetTest, MainTestButtonRunsTheTestAndTheReturnEndsIt) {
  Open();
  auto& page = PageAt<MainPage>(kMainSettingsPage);
  // A preview has to be running first, or the empty list below would not show that the test closes
  // it.
  controller_->OnTimer(SheetTimer::Preview);
  page.TestButton()->click();
  EXPECT_TRUE(controller_->PreviewChildren().empty());
  ASSERT_EQ(desktop_->started.back(), std::vector<std::string>{"/S"});
  // The test runs from a temporary display that is saved and made active. EndTest deletes it and
  // makes Alpha active again, and the list stays at two entries.
  EXPECT_TRUE(std::filesystem::exists(File("Testing Current Settings")));
  EXPECT_EQ(Active(), "Testing Current Settings");
  controller_->EndTest();
  EXPECT_FALSE(std::filesystem::exists(File("Testing Current Settings")));
  EXPECT_EQ(Active(), "Alpha");
  EXPECT_EQ(page.Displays()->count(), 2);
}

TEST_F(SheetTest, APreviewThatCannotStartIsNamedOnce) {
  desktop_->start_works = false;
  Open();
  PageAt<MainPage>(kMainSettingsPage);
  controller_->OnTimer(SheetTimer::Preview);
  // The second failure is the same as the first and must stay silent.
  controller_->OnTimer(SheetTimer::Preview);
  ASSERT_EQ(desktop_->messages.size(), 1u);
  EXPECT_NE(desktop_->messages[0].find("/P"), std::string::npos);
}

}  // namespace
}  // namespace morva::config
