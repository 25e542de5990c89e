// "Edit Displays" through its widgets: module boxes, Save, Delete, export
// and import, the lists of both pages staying equal, OK and Cancel.
#include "config/edit_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "config/main_page.h"
#include "config/sheet_fixture.h"

namespace morva::config {
namespace {

using engine::ModuleId;
using testing::SheetTest;
// Works the page inside a whole settings sheet and checks the running composition, the display
// files and the list it shares with the main page. The sheet opens on the display Alpha, made of
// module 7, with Beta, made of modules 0 and 7, beside it. A module box changes the running
// composition at once and marks the sheet changed, which enables Save. Save, Delete, export and
// import act on files straight away, whereas OK puts a pending change into "Scratch" and Cancel
// writes no file.
constexpr int kEditPage = 26;

// Keeps the order of the box, so a comparison also catches a wrongly sorted or doubled entry.
QStringList Items(QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

TEST_F(SheetTest, EditShowsTheStoredCompositionAndBoxesMarkItChanged) {
  Open();
  auto& edit = PageAt<EditPage>(kEditPage);
  EXPECT_EQ(edit.Displays()->currentText(), QStringLiteral("Alpha"));
  for (int m = 0; m < engine::kModuleCount; ++m)
    EXPECT_EQ(edit.ModuleBox(m)->isChecked(), m == 7) << m;
  EXPECT_TRUE(edit.ClearFirstBox()->isChecked());
  EXPECT_FALSE(edit.SaveButton()->isEnabled());
  EXPECT_EQ(edit.SyncText()->text(), QStringLiteral("No Sync"));
  // No plug-in folder: the plug-in controls are off.
  EXPECT_FALSE(edit.Plugins()->isEnabled());
  EXPECT_FALSE(edit.ModuleBox(engine::Index(ModuleId::PlugIn))->isEnabled());

  for (ModuleId id : {ModuleId::Random, ModuleId::Sequencer}) {
    // Takes away the mark left by the box before, so each module has to enable Save by itself.
    controller_->ClearChanged();
    edit.ModuleBox(engine::Index(id))->click();
    EXPECT_TRUE(edit.SaveButton()->isEnabled()) << int(id);
    EXPECT_TRUE(engine::IsActive(id));
  }
  edit.ClearFirstBox()->click();
  EXPECT_EQ(settings::ClearFirst.load(), 0);
}

TEST_F(SheetTest, EditSaveAddsToBothListsAndAsksBeforeReplacing) {
  Open();
  // Both pages are fetched before anything is saved, so the main page's list has to follow a
  // change made on the other page.
  auto& main = PageAt<MainPage>(kMainSettingsPage);
  auto& edit = PageAt<EditPage>(kEditPage);
  edit.ModuleBox(engine::Index(ModuleId::Bezier))->click();
  // Typing a name loads nothing. It only sets the name under which Save will write the current
  // composition.
  edit.Displays()->setEditText(QStringLiteral("Mine"));
  edit.SaveButton()->click();
  EXPECT_TRUE(std::filesystem::exists(File("Mine")));
  EXPECT_EQ(Active(), "Mine");
  const QStringList expected{"Alpha", "Beta", "Mine"};
  EXPECT_EQ(Items(edit.Displays()), expected);
  EXPECT_EQ(Items(main.Displays()), expected);
  EXPECT_EQ(main.Displays()->currentText(), QStringLiteral("Mine"));
  EXPECT_FALSE(edit.SaveButton()->isEnabled());
  // No file had the name "Mine", so there was nothing to replace and no reason to ask.
  EXPECT_TRUE(desktop_->questions.empty());

  const std::string before = settings::testing::ReadBytes(File("Beta"));
  // A new change is needed here: the save above disabled the button, and click() does nothing on a
  // disabled button.
  edit.ModuleBox(engine::Index(ModuleId::Star))->click();
  edit.Displays()->setEditText(QStringLiteral("Beta"));
  // The desktop will answer the coming question with no.
  desktop_->answer = false;
  edit.SaveButton()->click();
  ASSERT_EQ(desktop_->questions.size(), 1u);
  EXPECT_EQ(desktop_->questions[0], "Replace Existing Settings?|Are you sure you want to overwrite the "
                                    "existing settings for Beta?");
  EXPECT_EQ(settings::testing::ReadBytes(File("Beta")), before);
  // After the refusal the change is still unsaved, so Save has to stay available.
  EXPECT_TRUE(edit.SaveButton()->isEnabled());
}

TEST_F(SheetTest, EditDeleteLoadsTheFirstDisplayOnBothPages) {
  Open();
  auto& main = PageAt<MainPage>(kMainSettingsPage);
  auto& edit = PageAt<EditPage>(kEditPage);
  // No display has this name, so the deletion must leave both entries in the list.
  edit.Displays()->setEditText(QStringLiteral("Nothing"));
  edit.DeleteButton()->click();
  EXPECT_EQ(Items(edit.Displays()).size(), 2);
  edit.Displays()->setEditText(QStringLiteral("Alpha"));
  edit.DeleteButton()->click();
  EXPECT_FALSE(std::filesystem::exists(File("Alpha")));
  EXPECT_EQ(Items(edit.Displays()), QStringList{"Beta"});
  EXPECT_EQ(Items(main.Displays()), QStringList{"Beta"});
  // The deleted display was the active one. The first one left takes its place and is really
  // loaded, so the boxes below show Beta's modules 0 and 7.
  EXPECT_EQ(Active(), "Beta");
  EXPECT_TRUE(edit.ModuleBox(0)->isChecked());
  EXPECT_TRUE(edit.ModuleBox(7)->isChecked());
}

TEST_F(SheetTest, EditExportAndImportUseTheChosenFiles) {
  Open();
  auto& edit = PageAt<EditPage>(kEditPage);
  const std::filesystem::path out = root_ / "export" / "Gamma.MRV";
  std::filesystem::create_directories(out.parent_path());
  QString proposed;
  // Takes the place of the file dialog and keeps the name the page proposes.
  edit.choose_export = [&](const QString& p) {
    proposed = p;
    return QString::fromStdString(out.string());
  };
  edit.Displays()->setEditText(QStringLiteral("Gamma"));
  edit.ExportButton()->click();
  EXPECT_EQ(proposed, QStringLiteral("Gamma.MRV"));
  ASSERT_TRUE(std::filesystem::exists(out));
  // Exporting a typed name also leaves that display in the display folder, with the same bytes as
  // the exported file.
  EXPECT_EQ(settings::testing::ReadBytes(out), settings::testing::ReadBytes(File("Gamma")));

  // Removed so that the import has to bring it back.
  ASSERT_TRUE(settings::DeleteDisplay("Gamma"));
  const std::filesystem::path other = root_ / "export" / "Delta.MRV";
  std::filesystem::copy_file(out, other);
  edit.choose_import = [&] {
    return QStringList{QString::fromStdString(out.string()), QString::fromStdString(other.string())};
  };
  // Marked by hand, so that the disabled Save button at the end shows the import clearing the mark
  // and not merely a sheet that never had one.
  controller_->MarkChanged();
  edit.ImportButton()->click();
  EXPECT_TRUE(std::filesystem::exists(File("Gamma")));
  EXPECT_TRUE(std::filesystem::exists(File("Delta")));
  // Both chosen files are brought in, and the last of them ends up as the active display.
  EXPECT_EQ(Active(), "Delta");
  EXPECT_EQ(edit.Displays()->currentText(), QStringLiteral("Delta"));
  EXPECT_FALSE(edit.SaveButton()->isEnabled());
  // A cancelled dialog does nothing.
  edit.choose_import = [] { return QStringList{}; };
  edit.choose_export = [](const QString&) { return QString(); };
  edit.ImportButton()->click();
  edit.ExportButton()->click();
  EXPECT_TRUE(desktop_->messages.empty());
}

TEST_F(SheetTest, EditOkAfterAModuleChangeSavesScratchWithIt) {
  Open();
  auto& edit = PageAt<EditPage>(kEditPage);
  edit.ModuleBox(engine::Index(ModuleId::Random))->click();
  PressOk();
  EXPECT_EQ(Active(), "Scratch");
  // Loading replaces the running composition with the file's, so the ids below speak for what was
  // saved: Alpha's module 7 and the added Random, 21.
  ASSERT_EQ(settings::LoadDisplay("Scratch"), 1);
  EXPECT_EQ(ActiveIds(), (std::vector<int>{7, 21}));
}

TEST_F(SheetTest, EditCancelLeavesFilesAndStoreAlone) {
  Open();
  auto& edit = PageAt<EditPage>(kEditPage);
  // Read before the click, as the edited composition started from this file and must not find its
  // way back into it.
  const std::string alpha = settings::testing::ReadBytes(File("Alpha"));
  edit.ModuleBox(engine::Index(ModuleId::Random))->click();
  PressCancel();
  EXPECT_EQ(settings::testing::ReadBytes(File("Alpha")), alpha);
  EXPECT_FALSE(std::filesystem::exists(File("Scratch")));
  EXPECT_EQ(Active(), "Alpha");
}

TEST_F(SheetTest, EditBadNamesStayInsideTheDisplayFolder) {
  Open();
  auto& edit = PageAt<EditPage>(kEditPage);
  // `listed` is the name the display must end up with: a slash turns into an underscore, so the
  // name cannot lead to another folder, dots are kept, and 300 letters are cut to 127.
  struct Case { QString typed; std::string listed; };
  for (const Case& c : {Case{"../up", ".._up"}, Case{"..", ".."}, Case{QString(300, 'n'), std::string(127, 'n')}}) {
    // Switches the option back and forth, so every round has an unsaved change and Save is
    // enabled.
    edit.ClearFirstBox()->click();
    edit.Displays()->setEditText(c.typed);
    edit.SaveButton()->click();
    EXPECT_TRUE(std::filesystem::exists(File(c.listed))) << c.listed;
    EXPECT_EQ(Active(), c.listed);
  }
  EXPECT_FALSE(std::filesystem::exists(root_ / "up.MRV"));
  EXPECT_TRUE(desktop_->messages.empty());
}

TEST_F(SheetTest, EditNamesAPluginFileThatIsNoPluginAndPickingOneMarksAChange) {
  const std::filesystem::path plugins = root_ / "plugins";
  std::filesystem::create_directories(plugins);
  // The names fit the list but the contents cannot be loaded as a library, so both files are
  // offered and both fail when tried.
  for (const char* name : {"a.so", "b.so"}) settings::testing::WriteBytes(plugins / name, "not a library");
  settings::testing::WriteBytes(plugins / "readme.txt", "not listed");
  // Has to come before Open(), because the page reads the folder while it is being made.
  ASSERT_TRUE(settings::WriteSettingText("PlugInDir", plugins.string()));
  Open();
  auto& edit = PageAt<EditPage>(kEditPage);
  EXPECT_TRUE(edit.Plugins()->isEnabled());
  EXPECT_EQ(Items(edit.Plugins()), (QStringList{"a.so", "b.so"}));
  EXPECT_EQ(edit.Plugins()->currentText(), QStringLiteral("a.so"));
  // Made with the page: the first one is tried and its problem named.
  ASSERT_EQ(desktop_->messages.size(), 1u);
  EXPECT_NE(desktop_->messages[0].find("a.so"), std::string::npos) << desktop_->messages[0];
  // The page tried the first plug-in on its own, which must not count as an edit by the user.
  EXPECT_FALSE(edit.SaveButton()->isEnabled());

  edit.Plugins()->setFocus();
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  // A key press is a choice by the user, for which Qt emits activated(). A setCurrentIndex() call
  // would not.
  QApplication::sendEvent(edit.Plugins(), &down);
  EXPECT_EQ(edit.Plugins()->currentText(), QStringLiteral("b.so"));
  // The module keeps the bare file name without its folder, and keeps it although this file fails
  // to load too and brings the second message.
  EXPECT_STREQ(engine::Module(ModuleId::PlugIn).PluginPath, "b.so");
  EXPECT_TRUE(edit.SaveButton()->isEnabled());
  EXPECT_EQ(desktop_->messages.size(), 2u);
}

}  // namespace
}  // namespace morva::config
