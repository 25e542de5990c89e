/*
 * Saves, loads and deletes displays under awkward names and checks that each maps to one plain
 * file in the display folder. A final walk over the temporary root looks for files that ended up
 * elsewhere.
 */
#include "settings/display_names.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <random>
#include <vector>

#include "engine/rand.h"
#include "platform/profile.h"
#include "settings/display_import.h"
#include "settings/display_fixture.h"

namespace morva::settings::testing {
namespace {

using DisplayNamesTest = DisplayTest;

TEST_F(DisplayNamesTest, NamesNeverLeaveTheDisplayFolder) {
  engine::SetActive(ModuleId::Star, true);
  // Slashes, backslashes and control characters become underscores; colons, stars and non-ASCII
  // bytes stay. ".." needs no replacement, because with the extension it is the ordinary file name
  // "...MRV".
  const struct {
    const char* name;
    const char* file;
  } cases[] = {
      {"../../evil", ".._.._evil.MRV"},
      {"/etc/passwd", "_etc_passwd.MRV"},
      {"..", "...MRV"},
      {"a\\b", "a_b.MRV"},
      {"Fire/Ice: 2", "Fire_Ice: 2.MRV"},
      {"line\nbreak\x7f", "line_break_.MRV"},
      {"Night Sky", "Night Sky.MRV"},
      {"Caf\xc3\xa9 *?", "Caf\xc3\xa9 *?.MRV"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DisplayFileName(c.name), std::string(c.file));
    ASSERT_TRUE(SaveDisplay(c.name));
    EXPECT_TRUE(fs::is_regular_file(folder_ / c.file));
    // The setting keeps the name as given, not the file name, so each later use has to map it
    // again.
    EXPECT_EQ(ReadSettingText("Active"), std::string(c.name));
    EXPECT_EQ(LoadDisplay(c.name), 1);
    ASSERT_TRUE(DeleteDisplay(c.name));
    EXPECT_FALSE(fs::exists(folder_ / c.file));
  }
  // Nothing was written anywhere but the display folder.
  std::vector<fs::path> outside;
  // The store lives in "config", so its files are expected there.
  for (const auto& e : fs::recursive_directory_iterator(root_)) {
    if (e.is_regular_file() && e.path().parent_path() != folder_ &&
        e.path().parent_path() != root_ / "config") {
      outside.push_back(e.path());
    }
  }
  EXPECT_TRUE(outside.empty()) << outside.front();
  EXPECT_EQ(CountDisplays(), 0);

  EXPECT_FALSE(DisplayFileName(""));
  EXPECT_FALSE(SaveDisplay(""));
  EXPECT_EQ(LoadDisplay(""), 0);
  // Names are cut to 127 characters, so both the long and the cut name lead to the same file.
  const std::string longName(200, 'n');
  ASSERT_TRUE(SaveDisplay(longName));
  EXPECT_EQ(ListDisplays(), std::vector<std::string>{std::string(127, 'n')});
  EXPECT_EQ(LoadDisplay(std::string(127, 'n')), 1);
  EXPECT_EQ(CurrentDisplayName(), std::string(127, 'n'));
}

}  // namespace
}  // namespace morva::settings::testing
