// "Palette" through its widgets: the record's settings shown per channel, a
// change made with or without Ctrl landing in the palette record and, on OK,
// in the display "Scratch"; Cancel stores nothing.
#include "config/palette_page.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include "config/accessible_check.h"
#include "config/sheet_fixture.h"
#include "platform/profile.h"

namespace morva::config {
namespace {

using palette::Slot;
using testing::SheetTest;

// Drives the real Palette page through its widgets and checks three places: the widgets, the
// palette record in memory and the display file "Scratch". A test calls Load() to fill the widgets
// from the record, and widget changes then go into the record at once. Ctrl is simulated by ctrl_,
// which the page asks for through a callback at the moment of each change. Ok() tells the page
// first and the controller second, because the page must take over half-typed numbers before the
// controller writes the file.
class PalettePageTest : public SheetTest {
 protected:
  void SetUp() override {
    SheetTest::SetUp();
    ShownPaletteChannel() = 0;
    controller_ = std::make_unique<SheetController>(*desktop_);
    page_ = std::make_unique<PalettePage>(*controller_);
    page_->SetCtrlQuery([this] { return ctrl_; });
  }
  void TearDown() override {
    // The page was built on *controller_, so it has to go before the base fixture takes down its
    // own members.
    page_.reset();
    SheetTest::TearDown();
  }
  void Ok() {
    page_->OnAccepted();
    controller_->Accept();
  }
  const PalettePage::Row& Row(int k) { return page_->Rows()[size_t(k)]; }
  std::string ScratchKey(const char* key) {
    platform::IniFile file;
    EXPECT_EQ(file.Load(File("Scratch")), platform::IniLoad::kOk);
    return file.GetString("Palette", key, "<none>");
  }

  bool ctrl_ = false;
  std::unique_ptr<PalettePage> page_;
};

TEST_F(PalettePageTest, ShowsTheChannelChosenAndItsNumbersInItsColour) {
  // Set before Load(), because that is when the page reads the record.
  Palette().Value[Slot(palette::kScale, 1)] = 40;
  Palette().Effect[1] = palette::kEffectSmooth;
  page_->Load();
  EXPECT_TRUE(page_->ChannelButton(0)->isChecked());
  EXPECT_EQ(Row(palette::kScale).value_box->text(), QStringLiteral("100"));
  // Toggled, not clicked: the page must follow the button's checked state, however it was changed.
  page_->ChannelButton(1)->toggle();
  EXPECT_EQ(Row(palette::kScale).value->value(), 40);
  EXPECT_EQ(Row(palette::kScale).value_box->text(), QStringLiteral("40"));
  EXPECT_EQ(page_->Effects()->checkedId(), palette::kEffectSmooth);
  EXPECT_EQ(Row(0).value_box->palette().color(QPalette::Text), QColor(0, 128, 0));
  EXPECT_EQ(Row(palette::kEvent).value->maximum(), 3000);
  // 3000 / 24 is 125, and the added 1 makes the interval 126.
  EXPECT_EQ(Row(palette::kEvent).value->tickInterval(), 3000 / 24 + 1);
  // Duration, Cycle Rate and Event Rate: only Set and Random.
  EXPECT_EQ(Row(palette::kSeconds).source->count(), 2);
  EXPECT_EQ(Row(palette::kScale).source->count(), 22);
}

TEST_F(PalettePageTest, CtrlAppliesEffectsSourcesAndSlidersToAllThreeChannels) {
  page_->Load();
  page_->Effects()->button(palette::kEffectCustom)->click();
  EXPECT_EQ(Palette().Effect[0], palette::kEffectCustom);
  EXPECT_EQ(Palette().Effect[1], palette::kEffectRamp);
  ctrl_ = true;
  page_->Effects()->button(palette::kEffectBlackout)->click();
  for (int c = 0; c < 3; ++c) EXPECT_EQ(Palette().Effect[c], palette::kEffectBlackout);
  // The checked effect clicked again with Ctrl, after one channel changed.
  ctrl_ = false;
  page_->Effects()->button(palette::kEffectFade)->toggle();  // as assistive technology does
  EXPECT_EQ(Palette().Effect[0], palette::kEffectFade);
  EXPECT_EQ(Palette().Effect[1], palette::kEffectBlackout);
  ctrl_ = true;
  // Fade is already checked, so this click does not alter the checked state. It must still be
  // handled, since green and blue are on Blackout and Ctrl has to bring them to Fade.
  page_->Effects()->button(palette::kEffectFade)->click();
  for (int c = 0; c < 3; ++c) EXPECT_EQ(Palette().Effect[c], palette::kEffectFade);

  // ctrl_ is still true here, so the source goes to all three channels. The combo box index equals
  // the source's number.
  Row(palette::kScale).source->setCurrentIndex(engine::kSourceOscillate);
  // With a moving source the single value slider gives way to the low end of the range and the
  // sense control.
  EXPECT_TRUE(Row(palette::kScale).value->isHidden());
  EXPECT_FALSE(Row(palette::kScale).low->isHidden());
  EXPECT_FALSE(Row(palette::kScale).sense->isHidden());
  Row(palette::kDirection).value->setValue(-5);
  ctrl_ = false;
  // Ctrl is released by now: red goes to 7 while green and blue keep the -5 set just before.
  Row(palette::kDirection).value->setValue(7);
  EXPECT_EQ(Palette().Value[Slot(palette::kDirection, 0)], 7);
  for (int c = 1; c < 3; ++c) {
    EXPECT_EQ(Palette().Source[Slot(palette::kScale, c)], engine::kSourceOscillate);
    EXPECT_EQ(Palette().Value[Slot(palette::kDirection, c)], -5);
  }
  // Seen when switching channels.
  page_->ChannelButton(2)->click();
  EXPECT_TRUE(Row(palette::kScale).value->isHidden());
  EXPECT_EQ(Row(palette::kDirection).value_box->text(), QStringLiteral("-5"));
}

TEST_F(PalettePageTest, TypedNumbersAreLimitedAndResetKeepsTheEffects) {
  page_->Load();
  QLineEdit* box = Row(palette::kEvent).value_box;
  box->setText(QStringLiteral("5000"));
  // setText() does not emit editingFinished, which normally comes with Enter or loss of focus, so
  // the test emits it. The clamped 3000 must then reach the box, the slider and the record.
  emit box->editingFinished();
  EXPECT_EQ(box->text(), QStringLiteral("3000"));
  EXPECT_EQ(Row(palette::kEvent).value->value(), 3000);
  EXPECT_EQ(Palette().Value[Slot(palette::kEvent, 0)], 3000);
  Row(palette::kMorphRate).sense->setValue(4);
  EXPECT_EQ(Palette().Sense[Slot(palette::kMorphRate, 0)], 4);

  page_->Effects()->button(palette::kEffectFade)->click();
  page_->ResetButton()->click();
  EXPECT_EQ(Palette().Value[Slot(palette::kEvent, 0)], 1000);
  EXPECT_EQ(Row(palette::kEvent).value_box->text(), QStringLiteral("1000"));
  EXPECT_EQ(Palette().Effect[0], palette::kEffectFade);
  EXPECT_TRUE(controller_->SettingsChanged());
}

TEST_F(PalettePageTest, OkStoresTheEditInScratchAndCancelStoresNothing) {
  page_->Load();
  ctrl_ = true;
  page_->Effects()->button(palette::kEffectCustom)->click();
  ctrl_ = false;
  Row(palette::kCycleRate).value->setValue(55);
  // A number still being typed counts on OK.
  Row(palette::kIntensity).value_box->setText(QStringLiteral("150"));
  // The intensity box has had no editingFinished, so its 150 reaches the record only through the
  // page's OnAccepted().
  Ok();
  EXPECT_EQ(Active(), "Scratch");
  // An effect is stored as its number. Blue is checked too, because Ctrl was held while red was
  // shown.
  EXPECT_EQ(ScratchKey("RedEffect"), "6");
  EXPECT_EQ(ScratchKey("BlueEffect"), "6");
  EXPECT_EQ(Palette().Value[Slot(palette::kIntensity, 0)], 150);
  EXPECT_NE(ScratchKey("CycleRateRed"), "<none>");
  EXPECT_NE(ScratchKey("IntensityRed"), "<none>");
}

TEST_F(PalettePageTest, CancelLeavesStoreAndFilesAsTheyWere) {
  page_->Load();
  page_->Effects()->button(palette::kEffectCoarse)->click();
  Row(palette::kScale).value->setValue(20);
  controller_->Cancel();
  // The record in memory was already edited by the two changes above; what counts here is that no
  // file was written and "Active" was left alone.
  EXPECT_FALSE(std::filesystem::exists(File("Scratch")));
  EXPECT_EQ(Active(), "Alpha");
}

TEST_F(PalettePageTest, HelpAndTestGoToTheSheet) {
  EXPECT_EQ(testing::UnnamedControls(*page_), std::vector<std::string>{});
  page_->HelpButton()->click();
  EXPECT_EQ(desktop_->help, std::vector<HelpTopic>{HelpTopic::Palette});
  page_->TestButton()->click();
  ASSERT_EQ(desktop_->started.size(), 1u);
  EXPECT_EQ(desktop_->started[0], std::vector<std::string>{"/S"});
}

}  // namespace
}  // namespace morva::config
