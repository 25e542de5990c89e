/*
 * Drives the setup wizard through its buttons and fields and checks its pages, options and error
 * handling. Make builds a wizard over the fixture's plan and fills the two hooks for showing an
 * error and starting a program, so the tests read the recorded calls instead. The install and the
 * making of the folder are real and happen in the temporary home.
 */
#include "setup/wizard/setup_wizard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "setup/home_fixture.h"

namespace morva::setup {
namespace {

namespace fs = std::filesystem;

// QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
// static. The application is a function static too, because a process may have only one and every
// test shares it.
QApplication& App() {
  static int argc = 1;
  static char name[] = "setup_wizard_test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

class SetupWizardTest : public testing::HomeTest {
 protected:
  // Qt needs the application object before the first widget is made, so it is created here, ahead
  // of any call to Make.
  void SetUp() override {
    HomeTest::SetUp();
    App();
  }
  // A wizard whose messages and started programs are written down.
  std::unique_ptr<SetupWizard> Make(bool keyExisted = true) {
    auto w = std::make_unique<SetupWizard>(plan_, keyExisted);
    // The hooks capture the fixture, so a wizard must not outlive it; in these tests the wizard is
    // a local and goes first.
    w->showError = [this](const QString& caption, const QString& text) { errors_.emplace_back(caption, text); };
    w->startProgram = [this](const fs::path& p, const std::vector<std::string>& args) {
      started_.emplace_back(p, args);
      return true;
    };
    w->show();
    return w;
  }
  std::vector<std::pair<QString, QString>> errors_;
  std::vector<std::pair<fs::path, std::vector<std::string>>> started_;
};

TEST_F(SetupWizardTest, FivePagesInTheirOrderWithTheirTitles) {
  auto w = Make();
  EXPECT_EQ(w->windowTitle(), "Setup for Morva v4.0.1086");
  const struct {
    const char* name;
    const char* title;
  } pages[] = {
      {"DLGDIRECTORY", "The Glimmerax Screen Saver -- Directory"},
      {"DLGMORVA", "The Glimmerax Screen Saver -- Install Options"},
      {"DLGCDNPRO", "CD/Tonavel Pro -- Install Options"},
      {"DLGPROGRESS", "Installing..."},
      {"DLGCONFIGURE", "The Glimmerax Screen Saver -- Configure"},
  };
  EXPECT_EQ(w->pageIds().size(), 5);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(w->currentId(), i);
    EXPECT_EQ(w->currentPage()->objectName(), pages[i].name);
    EXPECT_EQ(w->currentPage()->title(), pages[i].title);
    if (i == SetupWizard::kProgress) {
      // Next waits for the install.
      EXPECT_FALSE(w->currentPage()->isComplete());
      // The click returns only when the install is done, so its result can be checked on the next
      // line.
      w->InstallButton()->click();
      ASSERT_TRUE(w->Installed()) << (errors_.empty() ? "" : errors_[0].second.toStdString());
      EXPECT_EQ(w->Progress()->value(), 100);
      EXPECT_EQ(w->Status()->text(), "Installation complete.");
      // The fixture's bin folder is not on the PATH: the user is told.
      EXPECT_TRUE(w->Notes()->text().contains("is not on your PATH"));
    }
    // One step per round keeps the page id equal to the loop index; the last page has nowhere to
    // go.
    if (i < 4) w->next();
  }
  EXPECT_TRUE(errors_.empty());
  w->LaunchButton()->click();
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0].first, home_ / ".local/bin/morva");
  EXPECT_EQ(started_[0].second, std::vector<std::string>{"/C"});
}

TEST_F(SetupWizardTest, OptionsAreOnAndThePlayerIsOffAndDisabled) {
  // A key that did not exist before marks a first install, and that is what locks option 2, the
  // presets.
  auto w = Make(/*keyExisted=*/false);
  const char* const texts[] = {"Set as your default screen saver",     "Add saver launcher to your task bar",
                               "Load Preset Displays",                 "Add configuration utility to Desktop",
                               "Add Saved Settings to Desktop",        "Default to 256 color display mode"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(w->Option(i)->text(), texts[i]);
    EXPECT_TRUE(w->Option(i)->isChecked());
    // Presets cannot be left out on a first install.
    EXPECT_EQ(w->Option(i)->isEnabled(), i != 2) << i;
  }
  const char* const player[] = {"Install CD/Tonavel Pro", "Set as default CD Player",
                                "Set as default media player (MP3, WAV)"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(w->PlayerOption(i)->text(), player[i]);
    EXPECT_FALSE(w->PlayerOption(i)->isChecked());
    EXPECT_FALSE(w->PlayerOption(i)->isEnabled());
  }
}

TEST_F(SetupWizardTest, AFolderThatCannotBeMadeKeepsTheWizardOnItsPage) {
  Write(home_ / "plain file", "x");
  auto w = Make();
  const QString bad = QString::fromStdString((home_ / "plain file" / "Morva").string());
  for (const QString& folder : {bad, QString(), QStringLiteral("relative")}) {
    // Cleared in each round, so the count below proves exactly one message per attempt.
    errors_.clear();
    w->FolderEdit()->setText(folder);
    w->next();
    EXPECT_EQ(w->currentId(), SetupWizard::kDirectory);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0].first, "Invalid directory name!");
    // The text shown is the folder just as it was entered, even when that is empty.
    EXPECT_EQ(errors_[0].second, folder);
  }
  // The same wizard recovers after the errors: a good folder moves it on, and leaving the page has
  // already made the folder, before the install is started.
  w->FolderEdit()->setText(QString::fromStdString((home_ / "new place").string()));
  w->next();
  EXPECT_EQ(w->currentId(), SetupWizard::kOptions);
  EXPECT_TRUE(fs::is_directory(home_ / "new place"));
}

}  // namespace
}  // namespace morva::setup
