/*
 * Checks how the data, install, display, plug-in and capture folders follow from stored settings,
 * and what they fall back to when a value is missing. Tests that store a value call SettingsKey()
 * first, because the write helpers need the key to exist. The first-run tests go the other way:
 * they start without the values, let SetUpFirstRun store defaults and create folders, then read
 * both back.
 */
#include "settings/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "settings/registry.h"
#include "settings_fixture.h"

namespace morva::settings {
namespace {

class PathsTest : public testing::SettingsTest {};

TEST_F(PathsTest, MissingFoldersFallBackToTheUserDataFolder) {
  const auto data = root_ / "data";
  EXPECT_EQ(UserDataFolder(), data);
  EXPECT_EQ(InstallFolder(), data / "morva");
  EXPECT_EQ(DisplayFolder(), data / "morva" / "Settings");
  EXPECT_EQ(PluginFolder(), std::nullopt) << "no plug-ins are offered";

  SettingsKey();
  ASSERT_TRUE(WriteSettingText("MorvaSav", ""));
  EXPECT_EQ(DisplayFolder(), data / "morva" / "Settings") << "empty counts as missing";
}

TEST_F(PathsTest, RelativeDataHomeIsIgnored) {
  ::setenv("XDG_DATA_HOME", "relative/dir", 1);
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  // A relative path would depend on the working directory, so the result is built from HOME as if
  // XDG_DATA_HOME were not set.
  EXPECT_EQ(UserDataFolder(), std::filesystem::path(home) / ".local" / "share");
}

TEST_F(PathsTest, StoredFoldersWin) {
  SettingsKey();
  ASSERT_TRUE(WriteSettingText("MorvaSav", "/srv/displays"));
  ASSERT_TRUE(WriteSettingText("MorvaDir", "/opt/morva"));
  ASSERT_TRUE(WriteSettingText("PlugInDir", "/opt/morva/PlugIns"));
  EXPECT_EQ(DisplayFolder(), "/srv/displays");
  EXPECT_EQ(InstallFolder(), "/opt/morva");
  EXPECT_EQ(PluginFolder(), std::filesystem::path("/opt/morva/PlugIns"));
}

TEST_F(PathsTest, CaptureFolderIsDerivedAndWrittenBack) {
  SettingsKey();
  ASSERT_TRUE(WriteSettingText("MorvaDir", "/opt/morva"));
  // Asking for the folder also stores it: nothing wrote Capture before this call, yet the next
  // check reads it back.
  EXPECT_EQ(CaptureFolder(), "/opt/morva/Screen Shots");
  EXPECT_EQ(ReadSettingText("Capture"), "/opt/morva/Screen Shots");

  // Once written it stays, whatever MorvaDir says later.
  ASSERT_TRUE(WriteSettingText("MorvaDir", "/elsewhere"));
  EXPECT_EQ(CaptureFolder(), "/opt/morva/Screen Shots");
}

TEST_F(PathsTest, FirstRunCreatesKeyValuesAndFolders) {
  ASSERT_FALSE(ControlPanelKeyExists());
  ASSERT_TRUE(SetUpFirstRun());
  EXPECT_TRUE(ControlPanelKeyExists());
  const auto install = root_ / "data" / "morva";
  EXPECT_EQ(ReadSettingText("MorvaDir"), install.string());
  EXPECT_EQ(ReadSettingText("MorvaSav"), (install / "Settings").string());
  EXPECT_EQ(ReadSettingText("PlugInDir"), (install / "PlugIns").string());
  // The empty entry stands for the install folder itself, since install / "" names the same
  // directory.
  for (const char* sub : {"", "Settings", "PlugIns"}) {
    EXPECT_TRUE(std::filesystem::is_directory(install / sub)) << sub;
  }
  EXPECT_EQ(DisplayFolder(), install / "Settings");
  EXPECT_EQ(PluginFolder(), install / "PlugIns");

  // The start-up that follows sees a settings key that was already there, so
  // it makes the default displays as after setup.
  ASSERT_TRUE(EnsureSettingsKey());
  EXPECT_TRUE(SettingsKeyExisted.load());
}

TEST_F(PathsTest, FirstRunKeepsFoldersAlreadyStored) {
  SettingsKey();
  ASSERT_TRUE(WriteSettingText("MorvaSav", (root_ / "mine").string()));
  ASSERT_TRUE(SetUpFirstRun());
  EXPECT_EQ(ReadSettingText("MorvaSav"), (root_ / "mine").string());
  // Each value is filled in on its own, so MorvaDir still gets its default although MorvaSav was
  // already stored.
  EXPECT_EQ(ReadSettingText("MorvaDir"), (root_ / "data" / "morva").string());
}

TEST_F(PathsTest, FirstRunReportsAFolderThatCannotBeMade) {
  // A file where the data folder should be.
  const auto blocker = root_ / "blocked";
  { std::ofstream(blocker) << "x"; }
  ::setenv("XDG_DATA_HOME", blocker.c_str(), 1);
  // No folder can be created below a regular file, so setup returns false. The settings store lies
  // in root_ / "config", outside the blocked path, which is why the key can still be created.
  EXPECT_FALSE(SetUpFirstRun());
  EXPECT_TRUE(ControlPanelKeyExists()) << "the other steps still ran";
}

}  // namespace
}  // namespace morva::settings
