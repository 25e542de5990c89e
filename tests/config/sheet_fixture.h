// The settings window on the offscreen platform, over a temporary settings
// folder with two saved displays, and a desktop that records what the sheet
// asks of it instead of starting processes or showing message boxes.
#pragma once
#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "config/qt_desktop.h"
#include "config/settings_sheet.h"
#include "config/sheet_controller.h"
#include "settings/display_fixture.h"

namespace morva::config::testing {

// QApplication keeps referring to argc and argv for as long as it lives, so both are static. The
// application is made on the first call and never deleted, which lets every later call share it; a
// process may hold only one.
inline QApplication& App() {
  static int argc = 1;
  static char name[] = "config_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class RecordingDesktop : public QtDesktop {
 public:
  // The arguments are recorded even when the start is made to fail, so a test can count attempts
  // as well as successes. With start_works false the caller gets ENOENT and no pid. Otherwise pids
  // count up from 5000, the second start getting 5001. error is written on failure alone and may
  // be null.
  std::optional<int> StartSelf(const std::vector<std::string>& args, int* error) override {
    started.push_back(args);
    if (!start_works) {
      if (error) *error = ENOENT;
      return std::nullopt;
    }
    return next_pid++;
  }
  ChildEnd CloseChild(int pid, int) override {
    closed.push_back(pid);
    return {true, false, 0};
  }
  void KillChild(int pid) override { killed.push_back(pid); }
  void Beep() override { ++beeps; }
  void ShowMessage(const std::string& caption, const std::string& text) override {
    messages.push_back(caption + "|" + text);
  }
  // The same answer goes to each question until a test changes it, so it must be set before the
  // click that asks.
  bool AskYesNo(const std::string& caption, const std::string& text) override {
    questions.push_back(caption + "|" + text);
    return answer;
  }
  void ShowHelp(HelpTopic topic) override { help.push_back(topic); }

  bool start_works = true;
  bool answer = true;
  int next_pid = 5000;
  int beeps = 0;
  std::vector<std::vector<std::string>> started;
  std::vector<int> closed, killed;
  std::vector<std::string> messages, questions;
  std::vector<HelpTopic> help;
};

class SheetTest : public settings::testing::DisplayTest {
 protected:
  // The application has to exist before a test builds a widget. Bezier is switched on between the
  // two saves without switching Star off, and loading Alpha at the end brings the running state
  // back to the display named as active. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    App();
    desktop_ = std::make_unique<RecordingDesktop>();
    DisplayTest::SetUp();
    settings::RestoreOptionDefaults();
    settings::InSettingsProgram.store(true);
    engine::SetActive(engine::ModuleId::Star, true);
    ASSERT_TRUE(settings::SaveDisplay("Alpha"));
    engine::SetActive(engine::ModuleId::Bezier, true);
    ASSERT_TRUE(settings::SaveDisplay("Beta"));
    ASSERT_TRUE(settings::WriteSettingText("Active", "Alpha"));
    ASSERT_EQ(settings::LoadDisplay("Alpha"), 1);
  }
  // A test that never called Open() holds null pointers here, and resetting those does nothing.
  // The options are reset because they belong to the process and would carry over into the next
  // test.
  void TearDown() override {
    sheet_.reset();
    controller_.reset();
    desktop_.reset();
    settings::RestoreOptionDefaults();
    DisplayTest::TearDown();
  }

  // The desktop is built first, since the controller takes it by reference, so it can learn of the
  // controller and the sheet only afterwards, through Attach.
  SettingsSheet& Open() {
    controller_ = std::make_unique<SheetController>(*desktop_);
    sheet_ = std::make_unique<SettingsSheet>(*controller_);
    desktop_->Attach(controller_.get(), sheet_.get());
    return *sheet_;
  }
  // Needs Open() first. The page is shown before it is fetched, and the cast fails the test if the
  // page at that index is not a T.
  template <typename T>
  T& PageAt(int index) {
    sheet_->ShowPage(index);
    auto* page = dynamic_cast<T*>(sheet_->Page(index));
    EXPECT_NE(page, nullptr);
    return *page;
  }
  void PressOk() { sheet_->Buttons()->button(QDialogButtonBox::Ok)->click(); }
  void PressCancel() { sheet_->Buttons()->button(QDialogButtonBox::Cancel)->click(); }
  std::optional<std::string> Active() { return settings::ReadSettingText("Active"); }

  // Each object refers to the one declared above it, so this order also makes default destruction
  // run from the sheet back to the desktop.
  std::unique_ptr<RecordingDesktop> desktop_;
  std::unique_ptr<SheetController> controller_;
  std::unique_ptr<SettingsSheet> sheet_;
};

// One page of type P on a controller of its own, without the sheet around it.
template <typename P>
class PageTest : public SheetTest {
 protected:
  void SetUp() override {
    SheetTest::SetUp();
    controller_ = std::make_unique<SheetController>(*desktop_);
  }
  // The page refers to the controller, so it has to go before the base class destroys that.
  void TearDown() override {
    page_.reset();
    SheetTest::TearDown();
  }
  // A new page, reading the running state as it is now.
  P& Page() {
    // The next call destroys this page, so a reference from an earlier call must not be used after
    // it.
    page_ = std::make_unique<P>(*controller_);
    return *page_;
  }
  std::unique_ptr<P> page_;
};

}  // namespace morva::config::testing
