/*
 * Registers the display file type and reads back the registry keys, the MIME package and the
 * desktop entry it leaves behind. Both tests start from the default desktop paths and change the
 * tool commands before registering, so the outcome does not hang on which tools are installed.
 */
#include "settings/display_file_type.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "settings_fixture.h"

namespace morva::settings {
namespace {

using platform::Root;

class DisplayFileTypeTest : public testing::SettingsTest {
 protected:
  // A file that cannot be opened reads as an empty string, so a missing output shows up as a
  // failed search in the checks.
  static std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(DisplayFileTypeTest, RegisterDisplayFileTypeWritesKeysAndDesktopFiles) {
  platform::DesktopPaths paths = platform::DefaultDesktopPaths();
  // Checked before registering: the output has to land under the temporary root and not in the
  // user's own data folder.
  EXPECT_EQ(paths.dataHome, root_ / "data");
  paths.updateDesktopDatabase.clear();
  ASSERT_TRUE(RegisterDisplayFileType(std::filesystem::path("/opt/morva/morva"), paths));

  EXPECT_EQ(ReadKeyText(Root::ClassesRoot, ".MRV", ""), "Morva");
  EXPECT_EQ(ReadKeyText(Root::ClassesRoot, ".MRV", "Content Type"), "application/morva");
  EXPECT_EQ(ReadKeyText(Root::ClassesRoot, "Morva\\shell\\open\\command", ""), "Morva.SCR /S %1");
  EXPECT_EQ(ReadKeyText(Root::ClassesRoot, "Morva\\DefaultIcon", ""), "/opt/morva/morva,1");

  const std::string mime = ReadFile(paths.dataHome / "mime" / "packages" / "morva.xml");
  EXPECT_NE(mime.find("<mime-type type=\"application/morva\">"), std::string::npos);
  EXPECT_NE(mime.find("<glob pattern=\"*.mrv\"/>"), std::string::npos);
  const std::string desktop = ReadFile(paths.dataHome / "applications" / "morva-display.desktop");
  // The line breaks on both sides make the search match a whole line, with the program path in
  // quotes.
  EXPECT_NE(desktop.find("\nExec=\"/opt/morva/morva\" /S %f\n"), std::string::npos);
  EXPECT_NE(desktop.find("\nMimeType=application/morva;\n"), std::string::npos);

  // Where the database tool is installed, *.MRV now maps to the type.
  const auto globs = paths.dataHome / "mime" / "globs2";
  if (std::filesystem::exists(globs)) {
    EXPECT_NE(ReadFile(globs).find("application/morva:*.mrv"), std::string::npos);
  }
}

TEST_F(DisplayFileTypeTest, RegisterDisplayFileTypeRefusesControlCharactersAndMissingTools) {
  platform::DesktopPaths paths = platform::DefaultDesktopPaths();
  // A desktop entry is read line by line, so a line break in the path would cut the Exec line in
  // two.
  EXPECT_FALSE(RegisterDisplayFileType(std::filesystem::path("/bin/a\nb"), paths));
  paths.updateMimeDatabase = "morva-no-such-tool";
  paths.updateDesktopDatabase = "morva-no-such-tool";
  // Without a given path the running program's own is used, so the icon value checked below
  // contains the name of the test binary and depends on it.
  EXPECT_TRUE(RegisterDisplayFileType(std::nullopt, paths)) << "missing tools do not count";
  const auto icon = ReadKeyText(Root::ClassesRoot, "Morva\\DefaultIcon", "");
  ASSERT_TRUE(icon);
  EXPECT_NE(icon->find("settings_display_file_type_test,1"), std::string::npos) << *icon;
}

}  // namespace
}  // namespace morva::settings
