/*
 * Converts displays kept in two older forms, a key below Saved in the settings store and a legacy
 * binary file, and checks what is left behind. Each test first builds its input in the same store
 * and folder that ConvertOlderDisplays then works on. A converted display ends as a text file
 * under its own name, while one that fails keeps its key.
 */
#include "setup/older_displays.h"

#include <gtest/gtest.h>

#include "settings/display_fixture.h"

namespace morva::setup {
namespace {

namespace fs = std::filesystem;
using settings::testing::DisplayTest;

class OlderDisplaysTest : public DisplayTest {
 protected:
  static std::string Head(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::string line;
    std::getline(in, line);
    return line;
  }
  // The argument begins with a backslash, as it is appended straight to the settings key path; any
  // status but Ok counts as absent.
  bool StoreHas(const std::string& sub) {
    platform::Key key;
    return settings::UserStore().OpenKey(platform::Root::CurrentUser, settings::SettingsKeyPath() + sub, key) ==
           platform::Status::Ok;
  }
};

TEST_F(OlderDisplaysTest, StoreAndBinaryDisplaysBecomeTextFilesAndActiveStays) {
  auto& store = settings::UserStore();
  platform::Key key;
  const std::string base = settings::SettingsKeyPath() + "\\Saved\\Old One";
  ASSERT_EQ(store.CreateKey(platform::Root::CurrentUser, base + "\\Modules\\Star", key), platform::Status::Ok);
  ASSERT_EQ(store.SetNumber(key, "Control0", 42), platform::Status::Ok);
  {
    std::ofstream(File("Binary"), std::ios::binary) << settings::EncodeLegacyFile(settings::testing::StarRecords());
  }
  ASSERT_EQ(settings::IsLegacyFile(File("Binary")), 1);
  // Active names neither of the two displays, so a conversion that switched to what it loads would
  // show up below as a change.
  ASSERT_TRUE(settings::WriteSettingText("Active", "Mine"));

  std::vector<std::string> said;
  const Conversion c = ConvertOlderDisplays(folder_, [&](const std::string& s) { said.push_back(s); });
  EXPECT_EQ(c.converted, 2);
  EXPECT_TRUE(c.failed.empty());
  // Displays from the store come before those from files, and each is announced once.
  EXPECT_EQ(said, (std::vector<std::string>{"Updating: Old One", "Updating: Binary"}));
  EXPECT_EQ(Head(File("Old One")).rfind("[Header]", 0), 0u);
  EXPECT_EQ(Head(File("Binary")).rfind("[Header]", 0), 0u);
  EXPECT_EQ(settings::ReadSettingText("Active"), "Mine");
  // Once its last display is converted, the Saved key itself goes too.
  EXPECT_FALSE(StoreHas("\\Saved"));
}

TEST_F(OlderDisplaysTest, ADisplayThatCannotBeConvertedStaysInTheStore) {
  auto& store = settings::UserStore();
  platform::Key key;
  // No module key at all: nothing to load, so nothing is written.
  ASSERT_EQ(store.CreateKey(platform::Root::CurrentUser, settings::SettingsKeyPath() + "\\Saved\\Empty", key),
            platform::Status::Ok);
  ASSERT_EQ(store.SetNumber(key, "ClearFirst", 1), platform::Status::Ok);
  const Conversion c = ConvertOlderDisplays(folder_);
  EXPECT_EQ(c.converted, 0);
  EXPECT_EQ(c.failed, std::vector<std::string>{"Empty"});
  EXPECT_TRUE(StoreHas("\\Saved\\Empty"));
  EXPECT_FALSE(settings::ReadSettingText("Active"));
}

}  // namespace
}  // namespace morva::setup
