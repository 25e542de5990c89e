// The Palette page's rules on the display's palette record, with a fake
// sheet: the channel shown, effects and controls with and without Ctrl,
// numbers kept to their limits, Reset.
#include "config/palette_page_logic.h"

#include <gtest/gtest.h>

#include "config/fake_page_host.h"
#include "engine/controls.h"
#include "settings/display_fixture.h"

namespace morva::config {
namespace {

using palette::Slot;
using settings::testing::DisplayTest;
using testing::FakePageHost;

// Runs the Palette page's logic without widgets: each test edits through PalettePageLogic or
// writes into the shared record behind Palette(), then reads the record back. The record keeps one
// element per control and channel, found with Slot(control, channel), while Effect is indexed by
// channel alone. Which channel an edit lands in depends on the channel shown, which is
// process-wide state, so SetUp puts it back to red. FakePageHost counts the change, preview, test
// and help calls that the logic makes.
constexpr int kRed = 0, kGreen = 1, kBlue = 2;

class PaletteLogicTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    // The channel shown outlives the logic object, so green left over from one test would send the
    // next test's edits to the wrong elements.
    ShownPaletteChannel() = kRed;
  }
  FakePageHost host_;
  // Declared after host_, so the host is built before the logic that refers to it and is destroyed
  // after it.
  PalettePageLogic logic_{host_};
};

TEST_F(PaletteLogicTest, TheChannelShownPicksTheRecordsElements) {
  // Green gets 40 while red keeps its default of 100, so the two reads below tell which element
  // was picked.
  Palette().Value[Slot(palette::kScale, kGreen)] = 40;
  EXPECT_EQ(logic_.FieldValue(palette::kScale, Field::Value), 100);
  logic_.SetChannel(kGreen);
  EXPECT_EQ(logic_.FieldValue(palette::kScale, Field::Value), 40);
  // Kept for the process: another page object shows green too.
  PalettePageLogic other(host_);
  EXPECT_EQ(other.Channel(), kGreen);
  // A channel outside 0 to 2 is ignored, not clamped: 7 leaves green shown and does not turn into
  // blue.
  logic_.SetChannel(7);
  EXPECT_EQ(logic_.Channel(), kGreen);
  EXPECT_EQ(ChannelTextColour(kGreen), (std::array<int, 3>{0, 128, 0}));
  EXPECT_EQ(ChannelTextColour(kBlue), (std::array<int, 3>{0, 0, 128}));
}

TEST_F(PaletteLogicTest, EditsWithAndWithoutCtrl) {
  struct Case {
    const char* name;
    // Stands for Ctrl: with it all three channels must end at want, without it just the one shown.
    bool all;
    std::function<void(PalettePageLogic&)> edit;
    std::function<int32_t(const palette::PaletteRecord&, int channel)> field;
    int32_t want;
  };
  const Case cases[] = {
      {"custom effect", false, [](PalettePageLogic& l) { l.SetEffect(palette::kEffectCustom, false); },
       [](const palette::PaletteRecord& p, int c) { return p.Effect[c]; }, palette::kEffectCustom},
      {"custom effect all", true, [](PalettePageLogic& l) { l.SetEffect(palette::kEffectCustom, true); },
       [](const palette::PaletteRecord& p, int c) { return p.Effect[c]; }, palette::kEffectCustom},
      {"oscillate brightness", false,
       [](PalettePageLogic& l) { l.SetSource(palette::kScale, engine::kSourceOscillate, false); },
       [](const palette::PaletteRecord& p, int c) { return p.Source[Slot(palette::kScale, c)]; },
       engine::kSourceOscillate},
      {"oscillate brightness all", true,
       [](PalettePageLogic& l) { l.SetSource(palette::kScale, engine::kSourceOscillate, true); },
       [](const palette::PaletteRecord& p, int c) { return p.Source[Slot(palette::kScale, c)]; },
       engine::kSourceOscillate},
      {"sense", false, [](PalettePageLogic& l) { l.SetSense(palette::kEvent, 3, false); },
       [](const palette::PaletteRecord& p, int c) { return p.Sense[Slot(palette::kEvent, c)]; }, 3},
      {"sense all", true, [](PalettePageLogic& l) { l.SetSense(palette::kEvent, 3, true); },
       [](const palette::PaletteRecord& p, int c) { return p.Sense[Slot(palette::kEvent, c)]; }, 3},
  };
  for (const Case& tc : cases) {
    // Each case starts afresh. Otherwise the second effect case would find custom already set by
    // the first, and an edit that did nothing would pass.
    palette::PaletteDefaults(Palette());
    for (int c = 0; c < 3; ++c) Palette().Effect[c] = palette::kEffectRamp;
    logic_.SetChannel(kGreen);
    const int before = host_.changes;
    int32_t old[3];
    // The old values are read per channel before the edit, so a channel that must not change is
    // compared with its own former value.
    for (int c = 0; c < 3; ++c) old[c] = tc.field(Palette(), c);
    tc.edit(logic_);
    EXPECT_GT(host_.changes, before) << tc.name;
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(tc.field(Palette(), c), tc.all || c == kGreen ? tc.want : old[c]) << tc.name << " channel " << c;
  }
}

TEST_F(PaletteLogicTest, CtrlSliderSetsValueAndRangeOfAllChannelsAlike) {
  const int d = palette::kDirection;
  // The channels are made to differ first: red, the one shown, gets a low limit of -2 and blue a
  // value of 30. Moving red's value to -7 with Ctrl then gives all three not just -7 but also
  // red's whole range, -2 to 3.
  Palette().RangeLo[Slot(d, kRed)] = -2;
  Palette().Value[Slot(d, kBlue)] = 30;
  logic_.MoveSlider(d, Field::Value, -7, true);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(Palette().Value[Slot(d, c)], -7) << c;
    EXPECT_EQ(Palette().RangeLo[Slot(d, c)], -2) << c;
    EXPECT_EQ(Palette().RangeHi[Slot(d, c)], 3) << c;
  }
  // Without Ctrl the range end moves for red alone; green keeps the 3 it was given above.
  logic_.MoveSlider(d, Field::RangeHi, 9, false);
  EXPECT_EQ(Palette().RangeHi[Slot(d, kRed)], 9);
  EXPECT_EQ(Palette().RangeHi[Slot(d, kGreen)], 3);
}

TEST_F(PaletteLogicTest, TypedNumbersAreKeptToTheControlsLimitsAndTheSenseTo1To10) {
  struct Case {
    int control;
    const char* text;
    int32_t want;
  };
  // 5000 stops at the upper limit 3000 and -99 at the lower limit -50. Text with no number in it
  // ends at 10 for the cycle rate and at 1 for the morph rate, not at 0. A leading plus sign is
  // accepted.
  const Case cases[] = {
      {palette::kEvent, "5000", 3000}, {palette::kDirection, "-99", -50}, {palette::kCycleRate, "abc", 10},
      {palette::kDensity, "+12", 12},  {palette::kMorphRate, "", 1},
  };
  for (const Case& tc : cases) {
    // The true passed here does not spread the number as it does in MoveSlider: green must still
    // hold the control's default.
    logic_.EnterNumber(tc.control, Field::Value, tc.text, true);
    EXPECT_EQ(Palette().Value[Slot(tc.control, kRed)], tc.want) << tc.text;
    EXPECT_EQ(Palette().Value[Slot(tc.control, kGreen)], palette::DefaultsOf(tc.control).value) << tc.text;
  }
  logic_.SetSense(palette::kScale, 0, false);
  EXPECT_EQ(Palette().Sense[Slot(palette::kScale, kRed)], 1);
  logic_.SetSense(palette::kScale, 11, false);
  EXPECT_EQ(Palette().Sense[Slot(palette::kScale, kRed)], 10);
}

TEST_F(PaletteLogicTest, StoredValuesOutsideTheLimitsShowClampedAndStayUntilEdited) {
  // Written straight into the record, past the limits that the logic's edits apply. ShownValue
  // clamps 900 to 100 on the way out and must not write the 100 back.
  Palette().Value[Slot(palette::kScale, kRed)] = 900;
  EXPECT_EQ(logic_.ShownValue(palette::kScale, Field::Value), 100);
  EXPECT_EQ(Palette().Value[Slot(palette::kScale, kRed)], 900);
}

TEST_F(PaletteLogicTest, DurationCycleRateAndEventRateOfferOnlySetAndRandom) {
  for (int k : {palette::kSeconds, palette::kCycleRate, palette::kEvent}) {
    EXPECT_FALSE(logic_.DynamicAllowed(k)) << k;
    // SetSource reports a refused source by returning false, and an accepted one by returning
    // true.
    EXPECT_FALSE(logic_.SetSource(k, engine::kSourceOscillate, false)) << k;
    EXPECT_TRUE(logic_.SetSource(k, engine::kSourceRandom, false)) << k;
  }
  EXPECT_TRUE(logic_.DynamicAllowed(palette::kScale));
}

TEST_F(PaletteLogicTest, ResetRestoresTheControlsButKeepsEffectsAndCustomColours) {
  for (int c = 0; c < 3; ++c) {
    Palette().Source[Slot(palette::kDensity, c)] = engine::kSourceSet;
    Palette().RangeHi[Slot(palette::kDensity, c)] = 70;
    Palette().Effect[c] = palette::kEffectCustom;
  }
  Palette().CustomColours[5][0] = 77;
  // Red is shown and no Ctrl is involved, yet the density of all three channels must return to
  // Random with the range 1 to 12.
  logic_.Reset();
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(Palette().Source[Slot(palette::kDensity, c)], engine::kSourceRandom);
    EXPECT_EQ(Palette().RangeLo[Slot(palette::kDensity, c)], 1);
    EXPECT_EQ(Palette().RangeHi[Slot(palette::kDensity, c)], 12);
    EXPECT_EQ(Palette().Effect[c], palette::kEffectCustom);
  }
  EXPECT_EQ(Palette().CustomColours[5][0], 77);
  // The writes above went directly to the record and told the host nothing, so this one change and
  // one preview come from Reset as a whole, not one per control or channel.
  EXPECT_EQ(host_.changes, 1);
  EXPECT_EQ(host_.previews, 1);
  logic_.Test();
  logic_.Help();
  EXPECT_EQ(host_.tests, 1);
  EXPECT_EQ(host_.help, std::vector<HelpTopic>{HelpTopic::Palette});
}

}  // namespace
}  // namespace morva::config
