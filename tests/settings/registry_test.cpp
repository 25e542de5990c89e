/*
 * Exercises the settings helpers against a fresh store: reading and writing values of the settings
 * key, the text and number forms, deleting whole key trees, and access under other roots. Several
 * tests set a value directly through UserStore() and read it with a helper, or the reverse, so
 * both sides must agree on names, types and stored bytes. Writes to the settings key fail until it
 * exists, so most tests call SettingsKey() first.
 */
#include "settings/registry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "settings_fixture.h"

namespace morva::settings {
namespace {

using platform::Key;
using platform::Root;
using platform::Status;
using platform::ValueType;

class RegistryTest : public testing::SettingsTest {};

TEST_F(RegistryTest, ReadSettingFillsBufferWithZerosAndReportsType) {
  Key key = SettingsKey();
  ASSERT_EQ(UserStore().SetText(key, "Active", "Ab"), Status::Ok);

  std::array<std::uint8_t, 6> buffer;
  // The buffer starts with a non-zero pattern, so zeros found later must have been put there by
  // ReadSetting.
  buffer.fill(0xEE);
  ValueType type = ValueType::None;
  // The value was stored as "Active"; finding it as "active" shows that value names match without
  // regard to case.
  ASSERT_TRUE(ReadSetting("active", kSettingsKeyName, &type, buffer));
  EXPECT_EQ(type, ValueType::Text);
  EXPECT_EQ(buffer, (std::array<std::uint8_t, 6>{'A', 'b', 0, 0, 0, 0}));

  // Failures leave the zeros too: missing value, value too large, no key.
  const struct {
    const char* value;
    std::string_view keyName;
    std::size_t size;
  } failures[] = {{"Missing", kSettingsKeyName, 6}, {"Active", kSettingsKeyName, 2}, {"Active", "No Such Key", 6}};
  // The stored text carries its NUL, so "Ab" takes three bytes and the two-byte buffer is one too
  // small. The third case names a key that does not exist.
  for (const auto& f : failures) {
    std::vector<std::uint8_t> small(f.size, 0xEE);
    EXPECT_FALSE(ReadSetting(f.value, f.keyName, &type, small)) << f.value << " " << f.size;
    EXPECT_EQ(small, std::vector<std::uint8_t>(f.size, 0)) << f.value;
  }
}

TEST_F(RegistryTest, WriteSettingNeedsTheKeyAndDeletesOnEmptyData) {
  // The remaining 153 bytes are zero, so the size of the value matters here as well as its first
  // bytes.
  const std::uint8_t mode[156] = {1, 2, 3};
  EXPECT_FALSE(WriteSetting("DisplayMode", kSettingsKeyName, ValueType::Binary, mode));
  EXPECT_FALSE(ControlPanelKeyExists()) << "WriteSetting must not create the key";

  SettingsKey();
  ASSERT_TRUE(WriteSetting("DisplayMode", kSettingsKeyName, ValueType::Binary, mode));
  std::vector<std::uint8_t> back(156);
  ValueType type{};
  ASSERT_TRUE(ReadSetting("DisplayMode", kSettingsKeyName, &type, back));
  EXPECT_EQ(type, ValueType::Binary);
  EXPECT_EQ(back[2], 3);

  // Size 0 removes the value ("default mode"), and removing again still succeeds.
  EXPECT_TRUE(WriteSetting("DisplayMode", kSettingsKeyName, ValueType::Binary, {}));
  EXPECT_FALSE(ReadSetting("DisplayMode", kSettingsKeyName, &type, back));
  EXPECT_TRUE(WriteSetting("DisplayMode", kSettingsKeyName, ValueType::Binary, {}));
}

TEST_F(RegistryTest, TextAndNumberHelpers) {
  SettingsKey();
  ASSERT_TRUE(WriteSettingText("Active", "Scratch"));
  EXPECT_EQ(ReadSettingText("Active"), "Scratch");
  // The limit counts characters without the NUL: "Scratch" has seven, so 7 is just enough. With 6
  // the result is nothing at all, not a shortened text.
  EXPECT_EQ(ReadSettingText("Active", 7), "Scratch");
  EXPECT_EQ(ReadSettingText("Active", 6), std::nullopt) << "longer than the buffer";
  EXPECT_EQ(ReadSettingText("Missing"), std::nullopt);

  // Four different bytes make a swapped byte order visible.
  ASSERT_TRUE(WriteSettingNumber("Speed", 0x01020304));
  EXPECT_EQ(ReadSettingNumber("Speed"), 0x01020304u);
  const std::uint8_t four[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(WriteSettingBinary("Priority", four));
  // A binary value of exactly four bytes is accepted as a number; the five-byte value below is
  // refused rather than cut to its first four.
  EXPECT_EQ(ReadSettingNumber("Priority"), 0xFFFFFFFFu);
  const std::uint8_t five[5] = {1, 0, 0, 0, 0};
  ASSERT_TRUE(WriteSettingBinary("Odd", five));
  EXPECT_EQ(ReadSettingNumber("Odd"), std::nullopt);
  EXPECT_EQ(ReadSettingNumber("Active"), std::nullopt);
  EXPECT_TRUE(DeleteSetting("Speed"));
  EXPECT_EQ(ReadSettingNumber("Speed"), std::nullopt);
}

TEST_F(RegistryTest, DeleteKeyTreeRemovesNestedKeysAndLeavesSiblings) {
  const std::string base = ControlPanelPath(kSettingsKeyName) + "\\Saved";
  for (const char* sub : {"\\A\\Modules\\Bezier", "\\A\\Modules\\Cyclic\\Deep\\Deeper", "\\A\\Palette", "\\B"}) {
    Key k;
    ASSERT_EQ(UserStore().CreateKey(Root::CurrentUser, base + sub, k), Status::Ok);
    // A value in each created key makes sure that the deletion copes with keys that hold values as
    // well as subkeys.
    ASSERT_EQ(UserStore().SetNumber(k, "Control0", 5), Status::Ok);
  }

  // Tree A has branches of different depth, down to Modules\Cyclic\Deep\Deeper, so the deletion
  // has to clear children at several levels before A itself can go.
  EXPECT_EQ(DeleteKeyTree(Root::CurrentUser, base + "\\A"), Status::Ok);
  Key k;
  EXPECT_EQ(UserStore().OpenKey(Root::CurrentUser, base + "\\A", k), Status::NotFound);
  EXPECT_EQ(UserStore().OpenKey(Root::CurrentUser, base + "\\B", k), Status::Ok);
  // Leaves k open on the base key, which the relative deletion below starts from.
  EXPECT_EQ(UserStore().OpenKey(Root::CurrentUser, base, k), Status::Ok);

  // Relative to an open key, as the recursion of the original used it.
  EXPECT_EQ(DeleteKeyTree(k, "B"), Status::Ok);
  platform::KeyInfo info;
  ASSERT_EQ(UserStore().QueryKeyInfo(k, info), Status::Ok);
  // A went earlier and B just now, so the base key is left with no children but still exists
  // itself.
  EXPECT_EQ(info.subkeys, 0u);

  EXPECT_EQ(DeleteKeyTree(Root::CurrentUser, base + "\\Gone"), Status::NotFound);
}

TEST_F(RegistryTest, DeleteKeyTreeWithEmptyPathIsBadKeyAndDeletesNothing) {
  Key key = SettingsKey();
  EXPECT_EQ(DeleteKeyTree(Root::CurrentUser, ""), Status::BadKey);
  // Covers the form that starts from an open key, and pins the numeric value of BadKey.
  EXPECT_EQ(static_cast<int>(DeleteKeyTree(key, "")), 1010);
  EXPECT_TRUE(ControlPanelKeyExists());
}

TEST_F(RegistryTest, DeleteKeyTreeHandlesADeepChain) {
  std::string path = "Deep";
  // Together with "Deep" this makes a chain of 201 nested keys.
  for (int i = 0; i < 200; ++i) path += "\\k";
  Key k;
  ASSERT_EQ(UserStore().CreateKey(Root::CurrentUser, path, k), Status::Ok);
  EXPECT_EQ(DeleteKeyTree(Root::CurrentUser, "Deep"), Status::Ok);
  EXPECT_EQ(UserStore().OpenKey(Root::CurrentUser, "Deep", k), Status::NotFound);
}

TEST_F(RegistryTest, EnsureSettingsKeyRecordsWhetherItExisted) {
  ASSERT_TRUE(EnsureSettingsKey());
  // The first call creates the key and records that it was not there; the second finds it and
  // changes the flag to true. The flag therefore describes the latest call, not the state of the
  // store.
  EXPECT_FALSE(SettingsKeyExisted.load());
  EXPECT_TRUE(ControlPanelKeyExists());
  ASSERT_TRUE(EnsureSettingsKey());
  EXPECT_TRUE(SettingsKeyExisted.load());
}

TEST_F(RegistryTest, KeysUnderAnyRoot) {
  // The key does not exist in the fresh store, so SetKeyText creates it, unlike WriteSetting,
  // which refuses a missing key.
  ASSERT_TRUE(SetKeyText(Root::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Morva",
                         "DisplayName", "Morva"));
  EXPECT_EQ(ReadKeyText(Root::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Morva",
                        "DisplayName"),
            "Morva");
  // Texts are stored with their terminating NUL.
  const auto raw = ReadKeyValue(Root::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Morva",
                                "DisplayName");
  ASSERT_TRUE(raw);
  // Five letters of "Morva" and the NUL make six bytes.
  EXPECT_EQ(raw->data.size(), 6u);
  EXPECT_EQ(ReadKeyText(Root::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Morva",
                        "DisplayName"),
            std::nullopt)
      << "roots are separate";
  // Five characters exceed the limit of 4, so nothing is returned.
  EXPECT_EQ(ReadKeyText(Root::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Morva",
                        "DisplayName", 4),
            std::nullopt);

  const std::uint8_t number[4] = {7, 0, 0, 0};
  ASSERT_TRUE(SetKeyValue(Root::ClassesRoot, "X\\Y", "N", ValueType::Number, number));
  EXPECT_EQ(ReadKeyText(Root::ClassesRoot, "X\\Y", "N"), std::nullopt) << "not a text";
}

TEST_F(RegistryTest, SaverVersionValues) {
  // No SettingsKey() is needed beforehand: the numbers go to Software\Morva, and the call creates
  // that key itself.
  ASSERT_TRUE(WriteSaverVersion());
  Key key;
  ASSERT_EQ(UserStore().OpenKey(Root::CurrentUser, "Software\\Morva", key), Status::Ok);
  uint32_t version = 0, build = 0;
  ASSERT_EQ(UserStore().GetNumber(key, "Current Version", version), Status::Ok);
  ASSERT_EQ(UserStore().GetNumber(key, "Build", build), Status::Ok);
  EXPECT_EQ(version, 262144u);
  EXPECT_EQ(build, 1086u);
}

}  // namespace
}  // namespace morva::settings
