/*
 * Checks how options move between global variables, the shared block and the registry. SaveOptions
 * writes to the current user's settings key, and the grace period as text to the Winlogon key of
 * the local machine. LoadOptions first resets a subset to defaults and then lays the stored values
 * over what is there. The variables outlive a single load, so tests put in differing values
 * beforehand to tell reset, kept and loaded ones apart.
 */
#include "settings/options.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "settings_fixture.h"

namespace morva::settings {
namespace {

using platform::Key;
using platform::Root;
using platform::Status;
using platform::ValueType;

// Adds writers for the binary and text forms that LoadOptions reads. The base fixture starts
// without a settings key, so a test that needs one before loading calls SettingsKey() or
// SaveOptions() first.
class OptionsTest : public testing::SettingsTest {
 protected:
  // Stores v as four bytes, lowest first, whatever the byte order of the host: -20 becomes EC FF
  // FF FF.
  void SetBinary(const Key& key, std::string_view name, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                                   static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(UserStore().SetBinary(key, name, bytes), Status::Ok);
  }
  void SetGraceText(std::string_view text) {
    Key key;
    ASSERT_EQ(UserStore().CreateKey(Root::LocalMachine, kWinlogonKeyPath, key), Status::Ok);
    ASSERT_EQ(UserStore().SetText(key, "ScreenSaverGracePeriod", text), Status::Ok);
  }
};

TEST_F(OptionsTest, MissingValuesAfterTheResetGiveTheirDefaults) {
  Key key = SettingsKey();
  // Priority is the one value put in the key, so the other options checked below show what the
  // reset does by itself.
  SetBinary(key, "Priority", kPriorityHigh);
  // Values left by an earlier load that the settings key does not hold.
  HomingRate = 5;
  ShowName = 30;
  ShowInfo = 1;
  AutoRun = 1;
  BlankTimeout = 7;
  link::Store(block_.SlowCPU, 0);
  link::Store(block_.AutoGain, 0);

  ASSERT_TRUE(LoadOptions());
  EXPECT_EQ(HomingRate.load(), 1000) << "homing off";
  EXPECT_EQ(ShowName.load(), 0);
  EXPECT_EQ(ShowInfo.load(), 0);
  EXPECT_EQ(AutoRun.load(), 0);
  EXPECT_EQ(Priority.load(), kPriorityHigh);
  EXPECT_EQ(BlankTimeout.load(), 7) << "other options keep what they held";
  EXPECT_EQ(link::Load(block_.SlowCPU), 1);
  EXPECT_EQ(link::Load(block_.AutoGain), 1);
  EXPECT_EQ(link::Load(block_.PaletteSoundAllowed), 1);
  EXPECT_EQ(link::Load(block_.ModuleSoundAllowed), 1);
}

TEST_F(OptionsTest, WithoutTheSettingsKeyNothingIsResetButGraceAndSpeedAre) {
  // 5 differs from the reset value 1000, so finding it again shows that the reset is skipped when
  // the settings key cannot be opened. GracePeriod and Speed get their defaults even on this
  // failing path.
  HomingRate = 5;
  GracePeriod = 99;
  Speed = 9;
  EXPECT_FALSE(LoadOptions());
  EXPECT_EQ(HomingRate.load(), 5);
  EXPECT_EQ(GracePeriod.load(), kDefaultGracePeriod);
  EXPECT_EQ(Speed.load(), 0);
}

TEST_F(OptionsTest, OptionStoredAsNumberReadsLikeTheBinaryForm) {
  Key key = SettingsKey();
  ASSERT_EQ(UserStore().SetNumber(key, "BlankTimeout", 15), Status::Ok);
  SetBinary(key, "DurationMod", -20);
  SetBinary(key, "SlowCPU", 0);
  // Neither 4 bytes nor a number: left alone.
  const std::uint8_t two[2] = {9, 0};
  ASSERT_EQ(UserStore().SetBinary(key, "CaptureScale", two), Status::Ok);
  ASSERT_EQ(UserStore().SetText(key, "DisableMouse", "1"), Status::Ok);

  ASSERT_TRUE(LoadOptions());
  EXPECT_EQ(BlankTimeout.load(), 15);
  EXPECT_EQ(DurationMod.load(), -20);
  EXPECT_EQ(link::Load(block_.SlowCPU), 0);
  // CaptureScale stays at its default of 100, because the load does not widen the two bytes it
  // finds.
  EXPECT_EQ(CaptureScale.load(), 100);
  EXPECT_EQ(DisableMouse.load(), 0) << "a 2-byte text is not a 4-byte value";
}

TEST_F(OptionsTest, GracePeriodTakesTheLeadingNumberOfItsText) {
  // Leading spaces and a sign are accepted, and "0012" is decimal 12 rather than octal 10. Text
  // without a number gives 0 and not the default of 6, so a value that is present but has no
  // digits still replaces the default.
  const struct {
    const char* text;
    int32_t expected;
  } cases[] = {{"12abc", 12}, {"abc", 0}, {"", 0}, {"  900", 900}, {"-3", -3}, {"0012", 12}};
  for (const auto& c : cases) {
    // No settings key is made in this test, so the result of LoadOptions is dropped; the grace
    // period is read regardless.
    SetGraceText(c.text);
    (void)LoadOptions();
    EXPECT_EQ(GracePeriod.load(), c.expected) << '"' << c.text << '"';
  }
  // Longer than the 32 bytes read: the default stays.
  SetGraceText(std::string(40, '7'));
  (void)LoadOptions();
  // 40 digits and the ending zero need 41 bytes. The loop left 12 behind, so finding the default
  // shows that the load resets GracePeriod when it cannot use the text.
  EXPECT_EQ(GracePeriod.load(), kDefaultGracePeriod);
}

TEST_F(OptionsTest, LeadingNumberSaturates) {
  EXPECT_EQ(LeadingNumber("99999999999"), 2147483647);
  // The lowest int is written as a difference because 2147483648 does not fit a 32-bit int, so a
  // minus sign in front of it would act on a wider type.
  EXPECT_EQ(LeadingNumber("-99999999999"), -2147483647 - 1);
  EXPECT_EQ(LeadingNumber("+5x"), 5);
  // Spaces are skipped before the sign but not after it, so the number ends here with no digits
  // read.
  EXPECT_EQ(LeadingNumber("- 5"), 0);
}

TEST_F(OptionsTest, SaveThenLoadRoundTripsEveryOption) {
  Priority = kPriorityNormal;
  Preview = 0;
  ShowInfo = 1;
  ShowName = 45;
  AutoRun = 1;
  BlankTimeout = 10;
  CaptureScale = 25;
  HomingRate = 300;
  DurationMod = -100;
  DisableMouse = 1;
  GracePeriod = 900;
  Speed = 30;
  link::Store(block_.SlowCPU, 0);
  link::Store(block_.AutoGain, 0);
  ASSERT_TRUE(SaveOptions());

  // Overwrites the variables, for instance BlankTimeout from 10 to 241, so the values checked
  // below must have come through the registry. For SlowCPU and AutoGain the reset inside
  // LoadOptions sets 1 before the stored 0 is applied.
  RestoreOptionDefaults();
  ASSERT_TRUE(LoadOptions());
  EXPECT_EQ(Priority.load(), kPriorityNormal);
  EXPECT_EQ(Preview.load(), 0);
  EXPECT_EQ(ShowInfo.load(), 1);
  EXPECT_EQ(ShowName.load(), 45);
  EXPECT_EQ(AutoRun.load(), 1);
  EXPECT_EQ(BlankTimeout.load(), 10);
  EXPECT_EQ(CaptureScale.load(), 25);
  EXPECT_EQ(HomingRate.load(), 300);
  EXPECT_EQ(DurationMod.load(), -100);
  EXPECT_EQ(DisableMouse.load(), 1);
  EXPECT_EQ(GracePeriod.load(), 900);
  EXPECT_EQ(Speed.load(), 30);
  // Loading Speed also passes it to the current run, so the two must agree after a load.
  EXPECT_EQ(engine::CurrentRun.SpeedThrottle.load(), 30);
  EXPECT_EQ(link::Load(block_.SlowCPU), 0);
  EXPECT_EQ(link::Load(block_.AutoGain), 0);
}

TEST_F(OptionsTest, SavedFormIsFourByteBinaryInOrderPlusTextAndNumber) {
  DurationMod = -2;
  ASSERT_TRUE(SaveOptions());
  Key key;
  ASSERT_EQ(UserStore().OpenKey(Root::CurrentUser, SettingsKeyPath(), key), Status::Ok);
  const char* order[] = {"SlowCPU",      "Priority",     "ShowInfo",   "ShowName",    "Preview",      "AutoRun",
                         "AutoGain",     "BlankTimeout", "CaptureScale", "HomingRate", "DurationMod", "DisableMouse",
                         "Speed"};
  // Relies on the store listing values in the order they were written. A value inserted before
  // Speed shifts the names and fails, while one added after it is not looked at.
  for (std::uint32_t i = 0; i < std::size(order); ++i) {
    std::string name;
    platform::Value value;
    ASSERT_EQ(UserStore().EnumValue(key, i, name, &value), Status::Ok) << i;
    EXPECT_EQ(name, order[i]);
    // Speed, the last name, is the one stored as a number; it takes four bytes as well.
    EXPECT_EQ(value.type, i + 1 == std::size(order) ? ValueType::Number : ValueType::Binary) << name;
    EXPECT_EQ(value.data.size(), 4u) << name;
  }
  // Ours comes after the original's: a number, 0..2.
  Monitors = 2;
  ASSERT_TRUE(SaveOptions());
  EXPECT_EQ(ReadSettingNumber("Monitors"), 2u);
  // Cleared so that the 2 has to come from the store and not from the variable.
  Monitors = 0;
  ASSERT_TRUE(LoadOptions());
  EXPECT_EQ(Monitors.load(), 2);
  ASSERT_TRUE(WriteSettingNumber("Monitors", 7));
  ASSERT_TRUE(LoadOptions());
  EXPECT_EQ(Monitors.load(), 2);  // an unknown choice keeps what was there
  platform::Value duration;
  ASSERT_EQ(UserStore().GetValue(key, "DurationMod", duration), Status::Ok);
  // -2 is 0xFFFFFFFE, stored lowest byte first.
  EXPECT_EQ(duration.data, (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));

  Key winlogon;
  ASSERT_EQ(UserStore().OpenKey(Root::LocalMachine, kWinlogonKeyPath, winlogon), Status::Ok);
  platform::Value grace;
  ASSERT_EQ(UserStore().GetValue(winlogon, "ScreenSaverGracePeriod", grace), Status::Ok);
  EXPECT_EQ(grace.type, ValueType::Text);
  // The default of 6 as text: one digit and its ending zero.
  EXPECT_EQ(grace.data, (std::vector<std::uint8_t>{'6', 0}));
}

TEST_F(OptionsTest, ResetAndRunOptions) {
  ShowInfo = 1;
  AutoRun = 1;
  ShowName = 9;
  HomingRate = 2;
  Priority = kPriorityHigh;
  link::Store(block_.ModuleSoundAllowed, 0);
  // Priority is outside the reset and keeps kPriorityHigh, which the last check of this test
  // relies on.
  ResetOptions();
  EXPECT_EQ(ShowInfo.load(), 0);
  EXPECT_EQ(AutoRun.load(), 0);
  EXPECT_EQ(ShowName.load(), 0);
  EXPECT_EQ(HomingRate.load(), 1000);
  EXPECT_EQ(Priority.load(), kPriorityHigh);
  EXPECT_EQ(link::Load(block_.ModuleSoundAllowed), 1);

  BlankTimeout = 3;
  ClearFirst = 0;
  AutoRun = 1;
  DisableMouse = 1;
  DurationMod = 7;
  HomingRate = 11;
  // Collects the present values of the variables into one struct. The values set above differ from
  // each other where they are not flags, so fields mixed up in the copy would show.
  const engine::RunOptions run = CurrentRunOptions();
  EXPECT_EQ(run.BlankTimeout, 3);
  EXPECT_EQ(run.ClearFirst, 0);
  EXPECT_EQ(run.AutoRun, 1);
  EXPECT_EQ(run.DisableMouse, 1);
  EXPECT_EQ(run.DurationMod, 7);
  EXPECT_EQ(run.HomingRate, 11);
  EXPECT_EQ(run.Priority, kPriorityHigh);
}

TEST_F(OptionsTest, FirstValuesOfTheVariables) {
  RestoreOptionDefaults();
  // Literal numbers are used instead of named constants, so that changing a constant such as
  // kDefaultGracePeriod fails here.
  EXPECT_EQ(Priority.load(), 64);
  EXPECT_EQ(Preview.load(), 1);
  EXPECT_EQ(BlankTimeout.load(), 241);
  EXPECT_EQ(CaptureScale.load(), 100);
  EXPECT_EQ(HomingRate.load(), 1000);
  EXPECT_EQ(GracePeriod.load(), 6);
  EXPECT_EQ(ClearFirst.load(), 1);
  EXPECT_EQ(Speed.load(), 0);
}

TEST_F(OptionsTest, WithoutASharedBlockTheBlockOptionsAreNotWritten) {
  engine::SetSharedBlock(nullptr);
  ASSERT_TRUE(SaveOptions());
  // SlowCPU lives in the shared block. With no block there is no value to save, and the entry must
  // be absent rather than an invented 0.
  EXPECT_EQ(ReadSettingNumber("SlowCPU"), std::nullopt);
  // Priority is saved as four binary bytes, yet ReadSettingNumber returns 64, so it accepts that
  // form as well as numbers.
  EXPECT_EQ(ReadSettingNumber("Priority"), 64u);
  ASSERT_TRUE(LoadOptions());
}

}  // namespace
}  // namespace morva::settings
