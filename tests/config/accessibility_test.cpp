// The settings window driven as assistive technology sees it: controls
// found by role and name in Qt's accessibility tree and worked through its
// actions and values, then the store and the display files checked.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QThread>
#include <functional>

#include "config/edit_page.h"
#include "config/main_page.h"
#include "config/sheet_fixture.h"

namespace morva::config {
namespace {

using testing::SheetTest;

// The first interface below `root` with that role and name; only shown
// ones unless `scrolled_away` also allows entries of a list out of view.
QAccessibleInterface* Find(QAccessibleInterface* root, QAccessible::Role role, const QString& name,
                           bool scrolled_away = false) {
  if (!root || (root->state().invisible && !scrolled_away)) return nullptr;
  if (root->role() == role && root->text(QAccessible::Name) == name) return root;
  for (int i = 0; i < root->childCount(); ++i)
    if (QAccessibleInterface* found = Find(root->child(i), role, name, scrolled_away)) return found;
  return nullptr;
}

void Press(QAccessibleInterface* control) {
  ASSERT_NE(control, nullptr);
  ASSERT_NE(control->actionInterface(), nullptr);
  const QStringList actions = control->actionInterface()->actionNames();
  const QString action = actions.contains(QAccessibleActionInterface::toggleAction())
                             ? QAccessibleActionInterface::toggleAction()
                             : QAccessibleActionInterface::pressAction();
  control->actionInterface()->doAction(action);
}

// A button pressed through its action clicks a moment later.
bool Until(const std::function<bool()>& done) {
  for (int i = 0; i < 200 && !done(); ++i) QApplication::processEvents(QEventLoop::AllEvents, 10), QThread::msleep(10);
  return done();
}

TEST_F(SheetTest, AScreenReaderCanPickAPageMoveASliderCheckAModuleSaveAndPressOk) {
  SettingsSheet& sheet = Open();
  sheet.show();
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&sheet);
  ASSERT_NE(window, nullptr);

  QAccessibleInterface* slider = Find(window, QAccessible::Slider, QStringLiteral("Seconds to display title"));
  ASSERT_NE(slider, nullptr);
  ASSERT_NE(slider->valueInterface(), nullptr);
  slider->valueInterface()->setCurrentValue(45);
  EXPECT_EQ(settings::ShowName.load(), 45);

  QAccessibleInterface* pages = Find(window, QAccessible::List, QStringLiteral("Pages"));
  ASSERT_NE(pages, nullptr);
  QAccessibleInterface* edit_item = Find(pages, QAccessible::ListItem, QStringLiteral("Edit Displays"), true);
  ASSERT_NE(edit_item, nullptr);
  // Choosing a list entry as a reader does: make it current.
  sheet.PageList()->setCurrentRow(pages->indexOfChild(edit_item));
  ASSERT_EQ(sheet.CurrentPage(), 26);

  Press(Find(window, QAccessible::CheckBox, QStringLiteral("Wave")));
  EXPECT_TRUE(Until([] { return engine::IsActive(engine::ModuleId::Wave); }));
  auto* edit = dynamic_cast<EditPage*>(sheet.Page(26));
  ASSERT_NE(edit, nullptr);
  edit->Displays()->setEditText(QStringLiteral("By Ear"));
  Press(Find(window, QAccessible::Button, QStringLiteral("Save")));
  EXPECT_TRUE(Until([&] { return std::filesystem::exists(File("By Ear")); }));

  Press(Find(window, QAccessible::Button, QStringLiteral("OK")));
  EXPECT_TRUE(Until([&] { return !sheet.isVisible(); }));
  EXPECT_EQ(settings::ReadSettingNumber("ShowName"), 45u);
  EXPECT_EQ(Active(), "By Ear");
  EXPECT_FALSE(std::filesystem::exists(File("Scratch")));
  ASSERT_EQ(settings::LoadDisplay("By Ear"), 1);
  EXPECT_EQ(ActiveIds(), (std::vector<int>{7, 14}));
}

}  // namespace
}  // namespace morva::config
