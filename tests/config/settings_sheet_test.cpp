// The settings window: its pages, order, caption, keys and OK / Cancel.
#include "config/settings_sheet.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QSlider>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextBrowser>
#include <QTreeWidget>

#include "config/help_window.h"
#include "config/main_page.h"
#include "config/sheet_fixture.h"

namespace morva::config {
namespace {

using testing::SheetTest;

// Opens the whole settings window on a fake desktop and checks how the page list, the pages, the
// keys and the closing buttons work together. A page's number is its index in this table, so the
// order here is the order the list must have, and 24 is the page shown at the start. ShowPage()
// creates a page on first use, and Page() gives null before that. Results are read from the
// window, from the desktop's records and from the files in the display folder. The last test
// covers the help window on its own.
const char* const kTitles[] = {
    "Bezier", "Cyclic",  "Pattern", "Plasma", "Polygon", "Sphere",  "Stain", "Star",
    "Vortex", "Ray",     "Whip",    "Effect", "Flow",    "Random",  "Slide Show", "Line",
    "Squiggle", "Plug-In", "Wave", "Wander", "Wipe",    "Palette", "Custom", "Sound",
    "Main Settings", "Auxiliary Settings", "Edit Displays", "Video Mode", "Sequencer"};

TEST_F(SheetTest, OpensOnMainSettingsWithTheTwentyNinePagesInOrder) {
  SettingsSheet& sheet = Open();
  EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Morva v4.0.1086"));
  QListWidget* list = sheet.PageList();
  ASSERT_EQ(list->count(), 29);
  for (int i = 0; i < 29; ++i) {
    EXPECT_EQ(list->item(i)->text(), QString::fromLatin1(kTitles[i])) << i;
    // An icon that failed to load gives a null pixmap, which would otherwise go unnoticed behind
    // the text.
    EXPECT_FALSE(list->item(i)->icon().pixmap(24, 24).isNull()) << kTitles[i];
  }
  EXPECT_EQ(sheet.CurrentPage(), 24);
  EXPECT_EQ(list->currentRow(), 24);
  EXPECT_NE(dynamic_cast<MainPage*>(sheet.Page(24)), nullptr);
  // Only the page shown was made.
  EXPECT_EQ(sheet.Page(26), nullptr);
}

TEST_F(SheetTest, CaptionNamesAPlayerThatReportsItsVersion) {
  // Put into the shared block before Open(), because the caption is checked right after the window
  // is made.
  link::Store(block_.PlayerMajorVersion, 3);
  link::Store(block_.PlayerMinorVersion, 4);
  EXPECT_EQ(Open().windowTitle(), QStringLiteral("Morva v4.0.1086 w/CD Tonavel Pro v3.4"));
}

TEST_F(SheetTest, EveryPageOpensAndEveryControlHasANameAndTheKeyboard) {
  SettingsSheet& sheet = Open();
  for (int i = 0; i < 29; ++i) {
    // Has to come before Page(i), which is null for a page not shown yet.
    sheet.ShowPage(i);
    SettingsPage* page = sheet.Page(i);
    ASSERT_NE(page, nullptr) << kTitles[i];
    // The name a screen reader gets for the page must equal its entry in the list.
    EXPECT_EQ(page->accessibleName(), QString::fromLatin1(kTitles[i]));
    std::vector<QWidget*> controls;
    // findChildren() searches all levels below the page, so controls inside group boxes are found
    // as well.
    for (auto* w : page->findChildren<QAbstractButton*>()) controls.push_back(w);
    for (auto* w : page->findChildren<QSlider*>()) controls.push_back(w);
    for (auto* w : page->findChildren<QComboBox*>()) controls.push_back(w);
    // An editable combo box's field is a text object of its own to a screen reader.
    for (auto* w : page->findChildren<QLineEdit*>()) controls.push_back(w);
    for (auto* w : page->findChildren<QListWidget*>()) controls.push_back(w);
    for (auto* w : page->findChildren<QTreeWidget*>()) controls.push_back(w);
    for (auto* w : page->findChildren<QPlainTextEdit*>()) {
      controls.push_back(w);
      // A plain text edit normally takes Tab as a character, which would trap a keyboard user
      // inside it.
      EXPECT_TRUE(w->tabChangesFocus()) << kTitles[i];
    }
    for (QWidget* w : controls) {
      EXPECT_FALSE(w->accessibleName().isEmpty()) << kTitles[i] << ": " << w->metaObject()->className();
      // focusPolicy() is a set of bits. Testing the Tab bit accepts StrongFocus and WheelFocus
      // too, but rejects a control that takes focus by click alone.
      EXPECT_NE(w->focusPolicy() & Qt::TabFocus, 0)
          << kTitles[i] << ": " << w->accessibleName().toStdString();
    }
  }
  // The window's own buttons lie outside the pages, so the loop above does not reach them.
  for (QAbstractButton* b : sheet.Buttons()->buttons()) EXPECT_FALSE(b->accessibleName().isEmpty());
  EXPECT_FALSE(sheet.PageList()->accessibleName().isEmpty());
}

TEST_F(SheetTest, TabGoesFromThePageListIntoThePageThenToTheButtons) {
  SettingsSheet& sheet = Open();
  for (int index : {kMainSettingsPage, 26, 28}) {
    sheet.ShowPage(index);
    // The focus chain also holds widgets that Tab skips, such as labels and containers. The loop
    // walks on to the first one that accepts Tab, and that one must lie inside the page shown.
    QWidget* after_list = sheet.PageList()->nextInFocusChain();
    while (after_list && !(after_list->focusPolicy() & Qt::TabFocus)) after_list = after_list->nextInFocusChain();
    ASSERT_NE(after_list, nullptr);
    EXPECT_TRUE(sheet.Page(index)->isAncestorOf(after_list)) << index << " " << after_list->metaObject()->className();
  }
  // A cast to a reference throws when the page has another type, so a wrong page ends the test
  // here.
  auto& main = dynamic_cast<MainPage&>(*sheet.Page(kMainSettingsPage));
  EXPECT_EQ(main.Displays()->nextInFocusChain(), main.SpeedSlider());
}

TEST_F(SheetTest, SelectingAPagesEntryThroughAccessibilityShowsThatPage) {
  SettingsSheet& sheet = Open();
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(sheet.PageList());
  ASSERT_NE(list, nullptr);
  QAccessibleInterface* entry = nullptr;
  // Stops at the first entry with the right name; if there is none, entry stays null and the
  // assertion below reports it.
  for (int i = 0; i < list->childCount() && !entry; ++i)
    if (QAccessibleInterface* c = list->child(i); c && c->text(QAccessible::Name) == QStringLiteral("Edit Displays"))
      entry = c;
  ASSERT_TRUE(entry && entry->actionInterface());
  // Its action selects the entry without moving the current row.
  entry->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  // The page must follow the selection and not just the current row, and the current row must then
  // be brought into line with it.
  EXPECT_EQ(sheet.CurrentPage(), 26);
  EXPECT_EQ(sheet.PageList()->currentRow(), 26);
  EXPECT_NE(sheet.Page(26), nullptr);
}

TEST_F(SheetTest, CtrlPageKeysMoveThroughThePagesAndF1OpensThePagesHelp) {
  SettingsSheet& sheet = Open();
  // Finds a shortcut by its keys and gives null when there is none, which is why all three are
  // checked before use.
  auto shortcut = [&](QKeySequence keys) -> QShortcut* {
    for (QShortcut* s : sheet.findChildren<QShortcut*>())
      if (s->key() == keys) return s;
    return nullptr;
  };
  QShortcut* next = shortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown));
  QShortcut* previous = shortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp));
  QShortcut* f1 = shortcut(QKeySequence(Qt::Key_F1));
  ASSERT_TRUE(next && previous && f1);
  // Emitting the signal runs the handler without needing a window with keyboard focus. The page
  // goes from 24 to 25, and two steps back lead to 23.
  emit next->activated();
  EXPECT_EQ(sheet.CurrentPage(), 25);
  emit previous->activated();
  emit previous->activated();
  EXPECT_EQ(sheet.CurrentPage(), 23);
  emit f1->activated();
  sheet.ShowPage(26);
  emit f1->activated();
  sheet.ShowPage(3);
  // The Help button must take the same way as F1. Page 3 is one of the module pages, so its topic
  // is the general Module one.
  sheet.Buttons()->button(QDialogButtonBox::Help)->click();
  sheet.ShowPage(28);
  emit f1->activated();
  EXPECT_EQ(desktop_->help, (std::vector<HelpTopic>{HelpTopic::Sound, HelpTopic::EditDisplays,
                                                    HelpTopic::Module, HelpTopic::Sequencer}));
  // Going back from the first page wraps round to the last, 28.
  sheet.ShowPage(0);
  emit previous->activated();
  EXPECT_EQ(sheet.CurrentPage(), 28);
}

TEST_F(SheetTest, OkAfterAnEditWritesScratchAndCancelWritesNothing) {
  {
    Open();
    controller_->MarkChanged();
    PressCancel();
    EXPECT_FALSE(std::filesystem::exists(File("Scratch")));
    EXPECT_EQ(Active(), "Alpha");
    // The first window is destroyed before the second is opened on the same settings.
    sheet_.reset();
  }
  Open();
  controller_->MarkChanged();
  PressOk();
  EXPECT_TRUE(std::filesystem::exists(File("Scratch")));
  EXPECT_EQ(Active(), "Scratch");
}

TEST_F(SheetTest, ABadDisplayFolderIsNamedAndTheWindowStillOpens) {
  // Points the display folder at a directory that does not exist, before the window opens and
  // lists the displays.
  ASSERT_TRUE(settings::WriteSettingText("MorvaSav", (root_ / "gone").string()));
  SettingsSheet& sheet = Open();
  EXPECT_EQ(sheet.CurrentPage(), 24);
  ASSERT_FALSE(desktop_->messages.empty());
  EXPECT_NE(desktop_->messages[0].find((root_ / "gone").string()), std::string::npos);
  // These pages are created only now, after the first message, and opening them must not report
  // the same folder again.
  sheet.ShowPage(26);
  sheet.ShowPage(28);
  EXPECT_EQ(desktop_->messages.size(), 1u);
}

TEST_F(SheetTest, ComingBackToTheWindowEndsAPendingTest) {
  SettingsSheet& sheet = Open();
  controller_->TestSettings();
  ASSERT_TRUE(controller_->TestPending());
  sheet.show();
  sheet.activateWindow();
  // The window system activates a window in its own time, so this waits for up to 50 rounds of at
  // most 20 ms, about one second.
  for (int i = 0; i < 50 && !sheet.isActiveWindow(); ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(sheet.isActiveWindow());
  // One more round lets events still queued after the activation arrive before the result is
  // checked.
  QApplication::processEvents();
  EXPECT_FALSE(controller_->TestPending());
  EXPECT_FALSE(std::filesystem::exists(File("Testing Current Settings")));
  EXPECT_EQ(Active(), "Alpha");
}

TEST(HelpWindow, OpensEachTopicAtItsPage) {
  // This test has no fixture, and Qt needs an application object before the first widget is made.
  testing::App();
  ::setenv("MORVA_HELP_DIR", MORVA_SOURCE_DIR "/docs/help", 1);
  HelpWindow help;
  struct Case { HelpTopic topic; const char* file; };
  for (const Case& c : {Case{HelpTopic::MainSettings, "main-settings.html"},
                        Case{HelpTopic::EditDisplays, "edit-displays.html"},
                        Case{HelpTopic::Module, "module.html"}, Case{HelpTopic::Sequencer, "sequencer.html"},
                        Case{HelpTopic::Sound, "sound.html"}, Case{HelpTopic::Palette, "palette.html"},
                        Case{HelpTopic::CustomPalette, "custom-palette.html"},
                        Case{HelpTopic::Auxiliary, "auxiliary.html"}, Case{HelpTopic::VideoMode, "video-mode.html"},
                        Case{HelpTopic::Index, "index.html"}}) {
    ASSERT_TRUE(help.ShowTopic(c.topic)) << c.file;
    EXPECT_EQ(help.Browser()->source().fileName(), QString::fromLatin1(c.file));
    // The file name alone would match even if the page had no text, so the content is checked as
    // well.
    EXPECT_FALSE(help.Browser()->toPlainText().trimmed().isEmpty()) << c.file;
  }
  ::setenv("MORVA_HELP_DIR", "/nonexistent/morva-help", 1);
  // The source tree's copy is still found; a folder without pages is not used.
  EXPECT_TRUE(HelpFolder().has_value());
  ::unsetenv("MORVA_HELP_DIR");
}

}  // namespace
}  // namespace morva::config
