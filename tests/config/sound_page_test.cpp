// "Sound" through its widgets: the stored options shown (out-of-range ones
// kept to their range), changes in the options and the shared block, saved
// when the page is left or on OK; Cancel alone stores nothing; the player's
// status text and launch.
#include "config/sound_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

#include "config/accessible_check.h"
#include "config/sheet_fixture.h"
#include "link/player_link.h"

namespace morva::config {
namespace {

using SoundPageTest = testing::PageTest<SoundPage>;

// Everything is stored before Page() is called, because the page reads its values while it is
// built. SlowCPU at 0 leaves Turbo unchecked: the box follows the flag and does not invert it. No
// player version has been written, so the status is the text for version 0, not running.
TEST_F(SoundPageTest, ShowsTheOptionsAndTheSharedBlocksFlags) {
  link::Store(block_.SlowCPU, 0);
  link::Store(block_.AutoGain, 1);
  settings::AutoRun.store(1);
  settings::ShowInfo.store(0);
  settings::HomingRate.store(300);
  SoundPage& page = Page();
  EXPECT_FALSE(page.Turbo()->isChecked());
  EXPECT_TRUE(page.AutoGain()->isChecked());
  EXPECT_TRUE(page.AutoRun()->isChecked());
  EXPECT_FALSE(page.ShowInfo()->isChecked());
  EXPECT_EQ(page.Homing()->value(), 300);
  EXPECT_EQ(page.Homing()->maximum(), 1000);
  EXPECT_EQ(page.Status()->toPlainText().toStdString(), link::PlayerStatusText(0, false));
}

TEST_F(SoundPageTest, AStoredValueOutOfRangeShowsKeptToItAndStaysUntilChanged) {
  settings::HomingRate.store(5000);
  settings::ShowInfo.store(7);
  SoundPage& page = Page();
  // 5000 is limited to the slider's maximum of 1000 for display alone. Writing the shown value
  // back would lose the stored one.
  EXPECT_EQ(page.Homing()->value(), 1000);
  EXPECT_TRUE(page.ShowInfo()->isChecked());
  // Another option is changed and saved here, to prove that saving does not push the two limited
  // values into the options.
  page.AutoRun()->click();
  page.OnHidden();
  EXPECT_EQ(settings::HomingRate.load(), 5000);
  EXPECT_EQ(settings::ShowInfo.load(), 7);
  // 200 differs from the 1000 shown, so the slider signals a change and the option is written at
  // once, without OnHidden.
  page.Homing()->setValue(200);
  EXPECT_EQ(settings::HomingRate.load(), 200);
}

TEST_F(SoundPageTest, LeavingThePageSavesTheOptionsEvenIfTheSheetIsCancelled) {
  SoundPage& page = Page();
  page.AutoGain()->click();
  EXPECT_EQ(link::Load(block_.AutoGain), 0);
  // The save happens here, so the Cancel that follows has nothing left to hold back.
  page.OnHidden();
  controller_->Cancel();
  EXPECT_EQ(settings::ReadSettingNumber("AutoGain"), 0u);
}

TEST_F(SoundPageTest, OkSavesTheChangesAndCancelAloneSavesNothing) {
  {
    SoundPage& page = Page();
    page.ShowInfo()->click();
    page.Turbo()->click();
    // OnHidden was not called on this page, so the clicks reached the running options but not the
    // stored settings. An option never saved reads back as no value at all.
    controller_->Cancel();
    EXPECT_FALSE(settings::ReadSettingNumber("ShowInfo").has_value());
    EXPECT_FALSE(settings::ReadSettingNumber("SlowCPU").has_value());
  }
  SoundPage& page = Page();
  EXPECT_TRUE(page.ShowInfo()->isChecked());  // still the running options
  page.Homing()->setValue(650);
  // This page changed the homing rate alone, yet ShowInfo and SlowCPU, clicked on the page before
  // it, are saved too: what is stored is the running state, not this page's own edits.
  page.OnAccepted();
  controller_->Accept();
  EXPECT_EQ(settings::ReadSettingNumber("ShowInfo"), 1u);
  EXPECT_EQ(settings::ReadSettingNumber("SlowCPU"), 0u);
  EXPECT_EQ(settings::ReadSettingNumber("HomingRate"), 650u);
  // Options are no display edit.
  EXPECT_FALSE(std::filesystem::exists(File("Scratch")));
}

TEST_F(SoundPageTest, StatusFollowsThePlayerAndLaunchSaysWhenThereIsNone) {
  EXPECT_EQ(testing::UnnamedControls(Page()), std::vector<std::string>{});
  // The version is a little-endian 32-bit number: bytes 4, 0, 3, 0 give 0x00030004, which is the 3
  // << 16 | 4 expected below. It is written before the second Page() call, so that the new page
  // sees it.
  const uint8_t v[4] = {4, 0, 3, 0};
  ASSERT_TRUE(settings::SetKeyValue(platform::Root::CurrentUser, link::kPlayerKeyPath, "Current Version",
                                    platform::ValueType::Number, v));
  link::Store(block_.PlayerRunning, 1);
  SoundPage& page = Page();
  EXPECT_EQ(page.Status()->toPlainText().toStdString(), link::PlayerStatusText(3u << 16 | 4u, true));
  page.LaunchButton()->click();
  // An assertion, because the next line indexes the list and must not run on an empty one.
  ASSERT_EQ(desktop_->messages.size(), 1u);
  EXPECT_NE(desktop_->messages[0].find("CD Tonavel Pro could not be started"), std::string::npos);
  page.HelpButton()->click();
  EXPECT_EQ(desktop_->help, std::vector<HelpTopic>{HelpTopic::Sound});
  page.TestButton()->click();
  // A count of one after both presses also shows that the launch button did not go through
  // StartSelf.
  EXPECT_EQ(desktop_->started.size(), 1u);
}

}  // namespace
}  // namespace morva::config
