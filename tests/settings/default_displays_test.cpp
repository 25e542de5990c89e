/*
 * Checks the set of default displays: what each one holds, how the set is written, and when it is
 * created at all. The tests work through real files in the fixture's display folder, then read
 * them back as bytes, as profile lines, or by loading them into the active modules and the
 * palette. Creating the set must leave the active modules as they were, while "Active" ends up
 * naming the sound settings display. Because modules, palette and settings are shared state, each
 * test sets what it depends on before the call it checks.
 */
#include "settings/default_displays.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <functional>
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

using DefaultDisplaysTest = DisplayTest;

TEST_F(DefaultDisplaysTest, DefaultDisplaysTakeEffectsFromTheirModuleNumber) {
  engine::SetActive(ModuleId::Wave, true);
  ASSERT_TRUE(CreateDefaultDisplays());
  // One display for each default module plus the sound settings display: 16 + 1 = 17.
  EXPECT_EQ(CountDisplays(), 17);
  EXPECT_EQ(ActiveIds(), std::vector<int>{Id(ModuleId::Wave)});
  EXPECT_EQ(ReadSettingText("Active"), std::string(kSoundSettingsDisplayName));

  // Within a row the effects go up by one per channel and wrap from 3 to 0, so a row starting at 3
  // reads 3, 0, 1. Only the starting effect differs between modules.
  const struct {
    const char* name;
    int module;
    int effects[3];
  } cases[] = {
      {"[D] Bezier", Id(ModuleId::Bezier), {0, 1, 2}},
      {"[D] Plasma", Id(ModuleId::Plasma), {3, 0, 1}},
      {"[D] Star", Id(ModuleId::Star), {3, 0, 1}},
      {"[D] Wander", Id(ModuleId::Wander), {3, 0, 1}},
      {"[D] Squiggle", Id(ModuleId::Squiggle), {1, 2, 3}},
      {"[R] Saved Sound Settings", Id(ModuleId::Random), {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(DisplayExists(c.name));
    // The load comes first because ActiveIds and Palette then show the state it left behind,
    // replacing that of the previous case.
    ASSERT_EQ(LoadDisplay(c.name), 1);
    EXPECT_EQ(ActiveIds(), std::vector<int>{c.module});
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(Palette().Effect[ch], c.effects[ch]);
    // No control lines: only "Used".
    EXPECT_EQ(platform::ProfileSectionLines(File(c.name), engine::ModuleName(c.module)),
              std::vector<std::string>{"Used=1"});
  }
  EXPECT_FALSE(DisplayExists("[D] Wipe"));
}

// The series written together is byte for byte what saving each display on
// its own writes, and leaves the same "Active" and palette.
TEST_F(DefaultDisplaysTest, TheSeriesWrittenTogetherEqualsOneAtATime) {
  // Pairs each name with the raw bytes of its file, so a difference in line order or spacing also
  // counts.
  const auto written = [&] {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& name : ListDisplays()) out.emplace_back(name, ReadBytes(File(name)));
    return out;
  };
  engine::SetActive(ModuleId::Star, true);
  for (int id = 0; id < kDefaultDisplayModules; ++id) ASSERT_TRUE(CreateDefaultDisplay(id, kDefaultDisplayPrefix));
  // The sound settings display has no module number of its own here and is asked for with -1. It
  // is saved last, after the numbered ones.
  ASSERT_TRUE(CreateDefaultDisplay(-1, kSoundSettingsDisplayName));
  const auto one = written();
  const auto active = ReadSettingText("Active");
  // A copy, since the palette is reset in place below.
  const auto effects = std::vector<int32_t>(Palette().Effect, Palette().Effect + palette::kChannels);
  ASSERT_EQ(one.size(), 17u);
  // Files, "Active" and palette are all changed before the second pass, so that nothing left from
  // the first can make the comparisons succeed.
  for (const auto& [name, text] : one) fs::remove(File(name));
  ASSERT_TRUE(WriteSettingText("Active", "Other"));
  palette::PaletteDefaults(Palette());

  ASSERT_TRUE(CreateDefaultDisplays());
  EXPECT_EQ(written(), one);
  EXPECT_EQ(ReadSettingText("Active"), active);
  EXPECT_EQ(std::vector<int32_t>(Palette().Effect, Palette().Effect + palette::kChannels), effects);
  EXPECT_EQ(ActiveIds(), std::vector<int>{Id(ModuleId::Star)});
  for (const auto& e : fs::directory_iterator(folder_))
    EXPECT_EQ(e.path().extension(), ".MRV") << e.path();  // no temporary file left
}

// One display that cannot be written: the others are still written, one at
// a time, and the one that failed is named.
TEST_F(DefaultDisplaysTest, ADisplayThatCannotBeWrittenLeavesTheOthers) {
  // A regular file cannot be put in place of a directory, so this one save fails even when the
  // tests run as root.
  fs::create_directories(File("[D] Plasma"));  // a folder where the file goes
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(CreateDefaultDisplays());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("[D] Plasma"), std::string::npos) << said;
  // The 17 less the one that failed; the folder standing in its place must not be counted as a
  // display.
  EXPECT_EQ(CountDisplays(), 16);
  EXPECT_TRUE(DisplayExists("[D] Bezier"));
  EXPECT_TRUE(DisplayExists("[D] Wander"));
  EXPECT_EQ(ReadSettingText("Active"), std::string(kSoundSettingsDisplayName));
}

// Takes the conditions in turn: a new key with an empty folder, an existing key with one display,
// then an existing key with an empty folder. Only the last creates anything.
TEST_F(DefaultDisplaysTest, DefaultDisplaysOnlyForAnEmptyFolderAndAnOldKey) {
  SettingsKeyExisted.store(false);
  EXPECT_EQ(CreateDefaultDisplaysIfNeeded(), DefaultDisplays::kNotNeeded);
  EXPECT_EQ(CountDisplays(), 0);
  SettingsKeyExisted.store(true);
  WriteBytes(File("Mine"), "[Header]\nMagic=1\n");
  EXPECT_EQ(CreateDefaultDisplaysIfNeeded(), DefaultDisplays::kNotNeeded);
  EXPECT_EQ(CountDisplays(), 1);
  fs::remove(File("Mine"));
  EXPECT_EQ(CreateDefaultDisplaysIfNeeded(), DefaultDisplays::kCreated);
  EXPECT_EQ(CountDisplays(), 17);
  SettingsKeyExisted.store(false);
}

// "Cannot look" is not "empty": a display folder that cannot be listed gets
// no defaults, and the reason is said naming the folder.
TEST_F(DefaultDisplaysTest, AFolderThatCannotBeListedGetsNoDefaults) {
  // With false the answer would be kNotNeeded whatever the folder is like, and the cases below
  // would not be tested.
  SettingsKeyExisted.store(true);
  struct Case {
    const char* what;
    // Run inside the loop, so each path is built only when its case is reached.
    std::function<fs::path()> make;
  };
  const Case cases[] = {
      {"a link to itself", [&] {
         const fs::path p = root_ / "loop";
         fs::create_symlink(p, p);
         return p;
       }},
      {"a file", [&] {
         const fs::path p = root_ / "plain";
         WriteBytes(p, "not a folder");
         return p;
       }},
      {"a path through a file", [&] {
         WriteBytes(root_ / "file", "x");
         return root_ / "file" / "Settings";
       }},
      {"a folder without read permission", [&] {
         const fs::path p = root_ / "locked";
         fs::create_directories(p);
         WriteBytes(p / "Mine.MRV", "[Header]\nMagic=1\n");
         // Write and search permission without read: files inside can be reached by name, but the
         // folder cannot be listed. Mine.MRV is there, so treating it as empty would be wrong.
         fs::permissions(p, fs::perms::owner_write | fs::perms::owner_exec);
         return p;
       }},
  };
  for (const Case& c : cases) {
    const fs::path folder = c.make();
    // Root reads any folder; that case then lists as usual.
    std::error_code ec;
    // The iterator is built only to fill ec; the condition is !ec, so a folder that does list is
    // skipped.
    if (fs::directory_iterator(folder, ec), !ec) continue;
    ASSERT_TRUE(WriteSettingText("MorvaSav", folder.string()));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CreateDefaultDisplaysIfNeeded(), DefaultDisplays::kFolderUnreadable) << c.what;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(folder.string()), std::string::npos) << c.what << ": " << said;
    EXPECT_NE(said.find("cannot be listed"), std::string::npos) << c.what << ": " << said;
    EXPECT_FALSE(ListDisplayFolder().problem.empty()) << c.what;
    // Gives the locked folder its read permission back so that it can be listed and removed later.
    // For the paths that cannot be resolved the call fails into ec, which is ignored.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    EXPECT_FALSE(fs::exists(folder / "[D] Bezier.MRV", ec)) << c.what;
  }

  // A folder that is not there yet is a fresh one: it gets the defaults.
  ASSERT_TRUE(WriteSettingText("MorvaSav", (root_ / "new" / "Settings").string()));
  // Neither "new" nor "Settings" exists yet. A missing folder is not reported as a problem, and
  // creating the displays has to make both levels.
  EXPECT_TRUE(ListDisplayFolder().problem.empty());
  EXPECT_EQ(CreateDefaultDisplaysIfNeeded(), DefaultDisplays::kCreated);
  EXPECT_TRUE(fs::exists(root_ / "new" / "Settings" / "[D] Bezier.MRV"));
  SettingsKeyExisted.store(false);
}

}  // namespace
}  // namespace morva::settings::testing
