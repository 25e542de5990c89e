// The Video Mode page: the modes offered, Set and Clear writing the store at
// once, and a video test that leaves the stored mode as it was.
#include "config/video_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "config/fake_page_host.h"
#include "settings/settings_fixture.h"
#include "video/display_mode.h"

namespace morva::config {
namespace {

using testing::FakePageHost;

// Static and never deleted, for the fixture here does not use the sheet and its shared
// application, and Qt keeps using argc and argv.
QApplication& App() {
  static int argc = 1;
  static char name[] = "video_page_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Handed to the page in place of the real query, so the results do not depend on the screen of the
// machine running the test.
std::optional<std::vector<video::MonitorModes>> OneMonitor() {
  return std::vector<video::MonitorModes>{{800, 600, {{800, 600, 60}}}};
}
// No value means that the modes could not be read, which is different from an empty list of
// monitors.
std::optional<std::vector<video::MonitorModes>> NoXrandr() { return std::nullopt; }

class VideoPageTest : public settings::testing::SettingsTest {
 protected:
  // Both calls in the body are made for their effect and their results dropped. The application
  // must be there before a test builds a VideoPage.
  void SetUp() override {
    SettingsTest::SetUp();
    (void)App();
    (void)SettingsKey();
  }
  FakePageHost host_;
};

TEST_F(VideoPageTest, TheModesOfTheMonitorsAndTheStoredOne) {
  VideoPageLogic logic(host_, OneMonitor);
  logic.Open();
  ASSERT_TRUE(logic.Available());
  // 800 × 600 at 60 Hz and the classic 800 × 600 and 640 × 480, each at three depths.
  ASSERT_EQ(logic.Modes().size(), 9u);
  EXPECT_EQ(logic.StoredText(), "Default");

  // Largest first, then by depth and refresh.
  EXPECT_EQ(logic.Modes()[0], (video::DisplayMode{8, 800, 600, 0}));
  // A refresh of 0, meaning none given, sorts ahead of 60. With the larger size first, 800 × 600
  // takes indexes 0 to 5, two refresh values at three depths, and 640 × 480 takes 6 to 8.
  EXPECT_EQ(logic.Modes()[1], (video::DisplayMode{8, 800, 600, 60}));
  ASSERT_TRUE(logic.Set(1));
  EXPECT_EQ(logic.StoredText(), "     256 colors at 800x600 60Hz");
  EXPECT_EQ(video::StoredMode(), (video::DisplayMode{8, 800, 600, 60}));
  // Nine modes give indexes 0 to 8, so 99 is refused rather than stored.
  EXPECT_FALSE(logic.Set(99));
  ASSERT_TRUE(logic.Clear());
  EXPECT_EQ(logic.StoredText(), "Default");
  EXPECT_FALSE(video::StoredMode());
}

TEST_F(VideoPageTest, AVideoTestLeavesTheStoredModeAsItWas) {
  VideoPageLogic logic(host_, OneMonitor);
  logic.Open();
  // Nothing stored before: nothing stored after.
  logic.Test(3);
  EXPECT_EQ(host_.tests, 1);
  EXPECT_TRUE(logic.TestPending());
  // While the test is pending the mode on trial really is in the store. OnActivated ends the test
  // and puts the former state back, here by leaving no mode stored.
  EXPECT_EQ(video::StoredMode(), logic.Modes()[3]);
  logic.OnActivated();
  EXPECT_FALSE(video::StoredMode());

  // A mode stored before comes back, even after two tests in a row.
  ASSERT_TRUE(logic.Set(8));
  const auto mine = video::StoredMode();
  logic.Test(0);
  // This second test starts while mode 0 from the first is in the store. What must be remembered
  // is still mode 8, so the first test's saved mode may not be overwritten.
  logic.Test(1);
  logic.OnActivated();
  EXPECT_EQ(video::StoredMode(), mine);
  EXPECT_EQ(logic.StoredText(), video::ModeText(*mine));
  // "Set" after a test keeps the new mode.
  ASSERT_TRUE(logic.Set(2));
  // The earlier activation already ended the test, so this one has nothing to put back and mode 2
  // stays.
  logic.OnActivated();
  EXPECT_EQ(video::StoredMode(), logic.Modes()[2]);
}

TEST_F(VideoPageTest, TheWidgetsSetClearAndTestThroughTheStore) {
  VideoPage page(host_, nullptr, OneMonitor);
  page.Load();
  ASSERT_EQ(page.ModeList()->count(), 9);
  EXPECT_EQ(page.StoredBox()->text(), QStringLiteral("Default"));
  // Only checked for being filled, while the boxes around it are compared with exact text.
  EXPECT_FALSE(page.CurrentBox()->text().isEmpty());
  page.ModeList()->setCurrentRow(4);
  page.SetButton()->click();
  EXPECT_EQ(page.StoredBox()->text(), page.ModeList()->item(4)->text());
  // List rows and logic modes share their indexes, so row 4 must store Modes()[4]. Sorting the
  // list widget on its own would break this.
  EXPECT_EQ(video::StoredMode(), page.Logic().Modes()[4]);
  page.ClearButton()->click();
  EXPECT_EQ(page.StoredBox()->text(), QStringLiteral("Default"));
  // The store was cleared just above, so after the test the activation must leave it empty again.
  page.ModeList()->setCurrentRow(0);
  page.TestButton()->click();
  EXPECT_EQ(host_.tests, 1);
  page.OnActivated();
  EXPECT_FALSE(video::StoredMode());
  // The element type is spelled out because the pointers are of different widget classes, from
  // which a braced list cannot deduce one type.
  for (QWidget* w : std::initializer_list<QWidget*>{page.CurrentBox(), page.StoredBox(), page.ModeList(),
                                                   page.SetButton(), page.ClearButton(), page.TestButton()})
    EXPECT_FALSE(w->accessibleName().isEmpty());
}

TEST_F(VideoPageTest, WithoutXrandrTheButtonsAreOffAndTheNoticeSaysWhy) {
  VideoPage page(host_, nullptr, NoXrandr);
  page.Load();
  EXPECT_EQ(page.ModeList()->count(), 0);
  EXPECT_FALSE(page.SetButton()->isEnabled());
  // Clear is off too, although it needs no mode from the list: without the modes the page offers
  // no change at all.
  EXPECT_FALSE(page.ClearButton()->isEnabled());
  EXPECT_FALSE(page.TestButton()->isEnabled());
  EXPECT_TRUE(page.Notice()->text().startsWith(QStringLiteral("PLEASE NOTE: On the fly resolution")));
}

TEST_F(VideoPageTest, ADamagedStoredModeShowsDefault) {
  // The write itself succeeds and only the content, forty bytes of 1, is unusable. Reading it must
  // count as nothing stored instead of showing a mode made from those bytes.
  const std::vector<uint8_t> bad(40, 1);
  ASSERT_TRUE(settings::WriteSettingBinary("DisplayMode", bad));
  VideoPageLogic logic(host_, OneMonitor);
  logic.Open();
  EXPECT_EQ(logic.StoredText(), "Default");
}

}  // namespace
}  // namespace morva::config
