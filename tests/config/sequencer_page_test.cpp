// The Sequencer page: the row rules alone, then the page's widgets.
#include "config/sequencer_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include "config/sequence_rows.h"
#include "config/sheet_fixture.h"

namespace morva::config {
namespace {

using engine::ModuleId;
using testing::SheetTest;
// Tests the play list at two levels: first the plain functions on rows of text (MoveRow,
// StoreRows, RowsOf), then the page that uses such rows in its widgets. Rows hold name, seconds
// and clear flag as text and turn into numbers when they are stored in settings::Sequence, which
// happens when the page is left or tested. That list and the module flags are global, so SetUp
// puts them into a known state before a test opens the sheet.
constexpr int kSequencerPage = 28;

std::vector<std::string> Names(const std::vector<SequenceRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  return out;
}

TEST(SequenceRows, MovesStayInsideTheList) {
  const std::vector<SequenceRow> start{{"a", "1", "Y"}, {"b", "2", "N"}, {"c", "3", "Y"}};
  // step is -1 for up and 1 for down, and at is the index MoveRow returns, meaning where the
  // selected row is afterwards.
  struct Case { int selected, step, at; std::vector<std::string> order; };
  // Moving row 1 up returns 0 and gives b, a, c. A move past either end returns the same index and
  // changes nothing, and with nothing selected (-1) the result stays -1.
  for (const Case& c : {Case{0, -1, 0, {"a", "b", "c"}}, Case{2, 1, 2, {"a", "b", "c"}},
                        Case{1, -1, 0, {"b", "a", "c"}}, Case{0, 1, 1, {"b", "a", "c"}},
                        Case{-1, 1, -1, {"a", "b", "c"}}}) {
    // A fresh copy for each case, since MoveRow reorders the rows in place.
    auto rows = start;
    EXPECT_EQ(MoveRow(rows, c.selected, c.step), c.at) << c.selected << " " << c.step;
    EXPECT_EQ(Names(rows), c.order);
  }
}

TEST(SequenceRows, StoringReadsSecondsAndClearAndKeepsAListWhenEmpty) {
  settings::SequenceList list;
  list.Items = {{"keep", 5, 1}};
  // Without rows the call leaves both the items and OrderedPlay as they were. The false passed
  // here has no effect, while the same false in the next call, which has rows, sets OrderedPlay to
  // 0.
  StoreRows({}, false, list);
  ASSERT_EQ(list.Items.size(), 1u);
  EXPECT_EQ(list.OrderedPlay, 1);
  StoreRows({{"a", "30", "Y"}, {"b", "x", "N"}, {"c", "12s", "Yes"}, {"d", "-4", "n"},
             {std::string(200, 'e'), "1", "N"}},
            false, list);
  ASSERT_EQ(list.Items.size(), 5u);
  EXPECT_EQ(list.OrderedPlay, 0);
  struct Want { int32_t seconds, clear; };
  // Seconds are read from the leading digits, so "12s" gives 12, while "x" and the negative "-4"
  // both give 0. "Yes" counts as set just like "Y".
  const Want want[] = {{30, 1}, {0, 0}, {12, 1}, {0, 0}, {1, 0}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(list.Items[i].Seconds, want[i].seconds) << i;
    EXPECT_EQ(list.Items[i].ClearFirst, want[i].clear) << i;
  }
  // The name of 200 characters is cut to 127.
  EXPECT_EQ(list.Items[4].DisplayName.size(), 127u);
  EXPECT_EQ(RowsOf(list)[0], (SequenceRow{"a", "30", "Y"}));
}

class SequencerPageTest : public SheetTest {
 protected:
  void SetUp() override {
    SheetTest::SetUp();
    // All modules are switched off first, so that "Chance" is saved with Random alone and
    // "Playlist" with the Sequencer alone.
    for (auto& f : engine::ActiveModules) f.store(0);
    engine::SetActive(ModuleId::Random, true);
    ASSERT_TRUE(settings::SaveDisplay("Chance"));
    engine::SetActive(ModuleId::Random, false);
    engine::SetActive(ModuleId::Sequencer, true);
    settings::Sequence.Items = {{"Alpha", 20, 1}};
    ASSERT_TRUE(settings::SaveDisplay("Playlist"));
    // Goes back to a plain display after the two saves, so the sheet opens on "Alpha" and not on
    // one of the displays that must be left out.
    ASSERT_TRUE(settings::WriteSettingText("Active", "Alpha"));
    ASSERT_EQ(settings::LoadDisplay("Alpha"), 1);
    // Emptied last, or the item saved with "Playlist" could show up in the page's own list.
    settings::Sequence = {};
  }
  std::vector<std::string> RowNames(SequencerPage& page) { return Names(page.Rows()); }
};

TEST_F(SequencerPageTest, AvailableLeavesOutRandomAndSequencerDisplays) {
  Open();
  auto& page = PageAt<SequencerPage>(kSequencerPage);
  QStringList names;
  for (int i = 0; i < page.Available()->count(); ++i) names << page.Available()->item(i)->text();
  EXPECT_EQ(names, (QStringList{"Alpha", "Beta"}));
  EXPECT_EQ(page.SecondsBox()->text(), QStringLiteral("16"));
  EXPECT_TRUE(page.ClearBox()->isChecked());
  EXPECT_FALSE(page.AddButton()->isEnabled());
  EXPECT_FALSE(page.UpButton()->isEnabled());
}

TEST_F(SequencerPageTest, AddAllWithItsSecondsAndClearThenMoveAndKeepAcrossPages) {
  Open();
  auto& page = PageAt<SequencerPage>(kSequencerPage);
  // The seconds and the clear box are read when displays are added, so both rows get 30 and N.
  page.SecondsBox()->setText(QStringLiteral("30"));
  page.ClearBox()->click();
  page.AddAllButton()->click();
  EXPECT_EQ(page.Rows(), (std::vector<SequenceRow>{{"Alpha", "30", "N"}, {"Beta", "30", "N"}}));
  EXPECT_TRUE(controller_->SettingsChanged());

  page.Selected()->topLevelItem(0)->setSelected(true);
  EXPECT_TRUE(page.UpButton()->isEnabled());
  EXPECT_EQ(page.PreviewName()->text(), QStringLiteral("Alpha"));
  // Up is enabled even on the top row. Pressing it there changes nothing and must keep the row
  // selected, because the next button acts on the selection.
  page.UpButton()->click();
  EXPECT_EQ(RowNames(page), (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_TRUE(page.Selected()->topLevelItem(0)->isSelected());
  page.DownButton()->click();
  EXPECT_EQ(RowNames(page), (std::vector<std::string>{"Beta", "Alpha"}));
  page.DownButton()->click();
  EXPECT_EQ(RowNames(page), (std::vector<std::string>{"Beta", "Alpha"}));

  // Leaving the page stores its rows in settings::Sequence, and coming back must show them in the
  // same order.
  sheet_->ShowPage(kMainSettingsPage);
  ASSERT_EQ(settings::Sequence.Items.size(), 2u);
  EXPECT_EQ(settings::Sequence.Items[0].DisplayName, "Beta");
  sheet_->ShowPage(kSequencerPage);
  EXPECT_EQ(RowNames(page), (std::vector<std::string>{"Beta", "Alpha"}));

  page.Selected()->topLevelItem(1)->setSelected(true);
  page.RemoveButton()->click();
  EXPECT_EQ(RowNames(page), std::vector<std::string>{"Beta"});
  page.Available()->item(0)->setSelected(true);
  EXPECT_TRUE(page.AddButton()->isEnabled());
  page.AddButton()->click();
  EXPECT_EQ(RowNames(page), (std::vector<std::string>{"Beta", "Alpha"}));
}

TEST_F(SequencerPageTest, EmptyingTheListKeepsTheStoredOne) {
  settings::Sequence.Items = {{"Beta", 9, 0}};
  Open();
  auto& page = PageAt<SequencerPage>(kSequencerPage);
  EXPECT_EQ(page.Rows(), (std::vector<SequenceRow>{{"Beta", "9", "N"}}));
  // The page itself shows an empty list, but storing it on leaving is skipped for zero rows, so
  // the one stored item survives.
  page.RemoveAllButton()->click();
  EXPECT_TRUE(page.Rows().empty());
  sheet_->ShowPage(0);
  ASSERT_EQ(settings::Sequence.Items.size(), 1u);
}

TEST_F(SequencerPageTest, TestPlaysTheEditedListWithOnlyTheSequencer) {
  Open();
  auto& page = PageAt<SequencerPage>(kSequencerPage);
  page.Available()->item(1)->setSelected(true);
  page.AddButton()->click();
  page.TestButton()->click();
  ASSERT_EQ(desktop_->started.back(), std::vector<std::string>{"/S"});
  // Loading the test display replaces the live settings, so the checks below see what was written
  // to the file and not what the page left in memory.
  ASSERT_EQ(settings::LoadDisplay("Testing Current Settings"), 1);
  EXPECT_EQ(ActiveIds(), std::vector<int>{20});
  ASSERT_EQ(settings::Sequence.Items.size(), 1u);
  EXPECT_EQ(settings::Sequence.Items[0].DisplayName, "Beta");
}

TEST_F(SequencerPageTest, PreviewShowsTheDisplayLastClicked) {
  Open();
  auto& page = PageAt<SequencerPage>(kSequencerPage);
  // Timers do not run by themselves in this fixture; the test fires them by hand.
  controller_->OnTimer(SheetTimer::Preview);
  EXPECT_TRUE(desktop_->started.empty());  // nothing clicked yet
  page.Available()->item(1)->setSelected(true);
  EXPECT_EQ(page.PreviewName()->text(), QStringLiteral("Beta"));
  EXPECT_TRUE(desktop_->TimerRunning(SheetTimer::Preview));
  controller_->OnTimer(SheetTimer::Preview);
  ASSERT_EQ(desktop_->started.size(), 1u);
  EXPECT_EQ(desktop_->started[0][0], "/P");
  // "Active" names the previewed display while the child starts; the RestoreActive timer then puts
  // "Alpha" back.
  EXPECT_EQ(Active(), "Beta");
  controller_->OnTimer(SheetTimer::RestoreActive);
  EXPECT_EQ(Active(), "Alpha");
  PressOk();
  // Closing the window must also end the preview child that is still running.
  EXPECT_EQ(desktop_->closed.size(), 1u);
  EXPECT_TRUE(controller_->PreviewChildren().empty());
}

}  // namespace
}  // namespace morva::config
