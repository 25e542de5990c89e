// "Custom" through its widgets: a drag over the grid, the sliders, masks and
// tool buttons, palette files through the (replaced) dialog; the colours in
// the palette record and, on OK, in the display "Scratch"; Cancel stores
// nothing.
#include "config/custom_palette_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>

#include "config/custom_palette_grid.h"
#include "config/accessible_check.h"
#include "config/sheet_fixture.h"
#include "platform/profile.h"
#include "settings/palette_file.h"

namespace morva::config {
namespace {

using testing::SheetTest;

// Sends mouse and key events to the grid and clicks to the page's buttons, then reads the colours
// back from the palette record. The fixture puts the page on a controller without the whole sheet
// and replaces the file dialog with a picker that logs each request and answers with picked_. The
// page is sized and shown before use, because the mouse positions are worked out from the grid's
// actual width and height. Saving takes two steps in order, the page's OnAccepted and then the
// controller's Accept.
class CustomPageTest : public SheetTest {
 protected:
  void SetUp() override {
    SheetTest::SetUp();
    controller_ = std::make_unique<SheetController>(*desktop_);
    page_ = std::make_unique<CustomPalettePage>(*controller_);
    // picked_ is read at the time of the call, so a test can change the answer between two clicks.
    page_->SetFilePicker([this](bool save, const QString& proposal) {
      asked_.push_back({save, proposal});
      return picked_;
    });
    page_->resize(700, 500);
    page_->show();
    page_->Load();
  }
  void TearDown() override {
    // The page was built on the controller held by the base fixture, so it has to go before the
    // base is torn down.
    page_.reset();
    SheetTest::TearDown();
  }
  QPoint CentreOf(int entry) {
    CustomPaletteGrid* g = page_->Grid();
    const GridBox b = GridCell(entry, g->width(), g->height());
    return {(b.left + b.right) / 2, (b.top + b.bottom) / 2};
  }
  // As in Qt, `buttons` is what is still held after the event: the left button for a press or a
  // move, none for the release.
  void Mouse(QEvent::Type type, int entry, Qt::MouseButtons buttons) {
    const QPointF at = CentreOf(entry);
    QMouseEvent e(type, at, page_->Grid()->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(page_->Grid(), &e);
  }
  // Stops at an entry halfway, so the grid sees the selection grow as in a real drag. `from` may
  // be the larger one, and equal ends select a single entry.
  void Drag(int from, int to) {
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    Mouse(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    Mouse(QEvent::MouseMove, to, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
  }
  std::array<uint8_t, 3> Rec(int i) {
    return {Palette().CustomColours[i][0], Palette().CustomColours[i][1], Palette().CustomColours[i][2]};
  }

  std::unique_ptr<CustomPalettePage> page_;
  // One pair for each time the dialog was asked for: whether it was to save, and the proposed
  // name.
  std::vector<std::pair<bool, QString>> asked_;
  // An empty string plays the cancelled dialog.
  QString picked_;
};

TEST_F(CustomPageTest, DraggingSelectsARangeAndGradientBlendsItInTheRecord) {
  // Dragged backwards on purpose: the selection must still come out with the lower entry first.
  Drag(20, 10);
  EXPECT_EQ(page_->Logic().Editor().first, 10);
  EXPECT_EQ(page_->Logic().Editor().last, 20);
  EXPECT_TRUE(page_->ToolButton(CustomTool::Gradient)->isEnabled());
  // A range has no single colour to show, so the slider is expected at 128 and not at the value of
  // either end.
  EXPECT_EQ(page_->ChannelSlider(0)->value(), 128);
  const auto first = Rec(10), last = Rec(20);
  page_->ToolButton(CustomTool::Gradient)->click();
  // Entry 15 is 5 steps from both ends of the 10-step range, so each end weighs 5 / 10. The
  // division drops the remainder: 100 and 201 would give 150.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(Rec(15)[c], (5 * last[c] + 5 * first[c]) / 10) << c;
  EXPECT_EQ(Rec(20), last);
  EXPECT_EQ(page_->Strip()->Colours()[15][0], Palette().CustomColours[15][0]);
  EXPECT_TRUE(controller_->SettingsChanged());

  // A range of one entry has nothing to blend, so Gradient goes off and the sliders show that
  // entry's own channels.
  Drag(40, 40);
  EXPECT_FALSE(page_->ToolButton(CustomTool::Gradient)->isEnabled());
  EXPECT_EQ(page_->ChannelSlider(1)->value(), Rec(40)[1]);
}

TEST_F(CustomPageTest, SlidersSetTheSelectedColourAndAMaskedChannelStays) {
  Drag(7, 7);
  page_->Mask(0)->click();
  EXPECT_FALSE(page_->ChannelSlider(0)->isEnabled());
  const uint8_t red = Rec(7)[0];
  page_->ChannelSlider(2)->setValue(33);
  EXPECT_EQ(Rec(7)[2], 33);
  EXPECT_EQ(Rec(7)[0], red);
  // Negative works on the 33 just set, giving 222, and passes over the masked channel.
  page_->ToolButton(CustomTool::Negative)->click();
  EXPECT_EQ(Rec(7)[0], red);
  EXPECT_EQ(Rec(7)[2], 255 - 33);
}

TEST_F(CustomPageTest, ArrowKeysWithShiftSelectAndCopyToLandsOnTheNextSelection) {
  page_->Grid()->setFocus();
  const auto key = [this](int k, Qt::KeyboardModifiers m) {
    QKeyEvent e(QEvent::KeyPress, k, m);
    QApplication::sendEvent(page_->Grid(), &e);
  };
  // Right moves the selection from entry 0 to entry 1. With Shift the next one keeps 1 as the
  // fixed end and stretches to 2.
  key(Qt::Key_Right, Qt::NoModifier);
  key(Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(page_->Logic().Editor().first, 1);
  EXPECT_EQ(page_->Logic().Editor().last, 2);
  const auto one = Rec(1), two = Rec(2);
  page_->ToolButton(CustomTool::CopyTo)->click();
  Drag(100, 103);
  // Two source colours are spread over four entries, so each one fills two neighbours in order.
  EXPECT_EQ(Rec(100), one);
  EXPECT_EQ(Rec(101), one);
  EXPECT_EQ(Rec(102), two);
  EXPECT_EQ(Rec(103), two);
}

TEST_F(CustomPageTest, ImportAndExportGoThroughTheDialog) {
  palette::Colours file{};
  for (auto& c : file) c = {9, 8, 7};
  const QString in = QString::fromStdString((root_ / "in.PAL").string());
  ASSERT_TRUE(settings::ExportPaletteFile(in.toStdString(), file, nullptr));
  picked_ = in;
  page_->ImportButton()->click();
  EXPECT_EQ(Rec(0), (std::array<uint8_t, 3>{9, 8, 7}));
  EXPECT_EQ(page_->Strip()->Colours()[200], (palette::Colour{9, 8, 7}));

  picked_ = QString::fromStdString((root_ / "out.PAL").string());
  page_->ExportButton()->click();
  ASSERT_EQ(asked_.size(), 2u);
  EXPECT_FALSE(asked_[0].first);
  EXPECT_TRUE(asked_[1].first);
  EXPECT_EQ(asked_[1].second, QStringLiteral("Scratch.PAL"));
  // The import filled the whole palette from the file, so exporting it again must give the same
  // bytes.
  EXPECT_EQ(settings::testing::ReadBytes(root_ / "out.PAL"), settings::testing::ReadBytes(root_ / "in.PAL"));

  // A cancelled dialog changes nothing; a bad file is named.
  picked_.clear();
  page_->ImportButton()->click();
  settings::testing::WriteBytes(root_ / "bad.PAL", "no palette");
  picked_ = QString::fromStdString((root_ / "bad.PAL").string());
  page_->ImportButton()->click();
  // One message for two attempts: the cancelled dialog stays silent and only the unreadable file
  // is reported.
  ASSERT_EQ(desktop_->messages.size(), 1u);
  EXPECT_NE(desktop_->messages[0].find("bad.PAL"), std::string::npos);
  EXPECT_EQ(Rec(0), (std::array<uint8_t, 3>{9, 8, 7}));
}

TEST_F(CustomPageTest, OkSavesTheColoursInScratchAndCancelSavesNothing) {
  for (int c = 0; c < 3; ++c) Palette().Effect[c] = palette::kEffectCustom;
  Drag(0, 235);
  page_->ToolButton(CustomTool::Negative)->click();
  const auto colour = Rec(50);
  page_->OnAccepted();
  controller_->Accept();
  EXPECT_EQ(Active(), "Scratch");
  // Read back into a fresh palette, the custom colours are the edited ones.
  for (auto& c : Palette().CustomColours) c[0] = c[1] = c[2] = 0;
  // An assertion, because after a failed load the comparison below would look at the zeroed
  // record.
  ASSERT_EQ(settings::LoadDisplay("Scratch"), 1);
  EXPECT_EQ(Rec(50), colour);
}

TEST_F(CustomPageTest, CancelLeavesTheStoreAsItWas) {
  Drag(3, 30);
  // Makes a real edit first, since without one a missing "Scratch" would prove nothing about
  // Cancel.
  page_->ToolButton(CustomTool::Reverse)->click();
  controller_->Cancel();
  EXPECT_FALSE(std::filesystem::exists(File("Scratch")));
  EXPECT_EQ(Active(), "Alpha");
}

TEST_F(CustomPageTest, HelpAndTest) {
  // Comparing with an empty list makes a failure print the class names of the controls that lack a
  // name.
  EXPECT_EQ(testing::UnnamedControls(*page_), std::vector<std::string>{});
  page_->HelpButton()->click();
  EXPECT_EQ(desktop_->help, std::vector<HelpTopic>{HelpTopic::CustomPalette});
  page_->TestButton()->click();
  EXPECT_EQ(desktop_->started.size(), 1u);
}

}  // namespace
}  // namespace morva::config
