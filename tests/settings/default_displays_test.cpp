#include "settings/default_displays.h"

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

using DefaultDisplaysTest = DisplayTest;

TEST_F(DefaultDisplaysTest, DefaultDisplaysTakeEffectsFromTheirModuleNumber) {
  engine::SetActive(ModuleId::Wave, true);
  ASSERT_TRUE(CreateDefaultDisplays());
  EXPECT_EQ(CountDisplays(), 17);
  EXPECT_EQ(ActiveIds(), std::vector<int>{Id(ModuleId::Wave)});
  EXPECT_EQ(ReadSettingText("Active"), std::string(kSoundSettingsDisplayName));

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
    ASSERT_EQ(LoadDisplay(c.name), 1);
    EXPECT_EQ(ActiveIds(), std::vector<int>{c.module});
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(Palette().Effect[ch], c.effects[ch]);
    // No control lines: only "Used".
    EXPECT_EQ(platform::ProfileSectionLines(File(c.name), engine::ModuleName(c.module)),
              std::vector<std::string>{"Used=1"});
  }
  EXPECT_FALSE(DisplayExists("[D] Wipe"));
}

TEST_F(DefaultDisplaysTest, DefaultDisplaysOnlyForAnEmptyFolderAndAnOldKey) {
  SettingsKeyExisted.store(false);
  EXPECT_FALSE(CreateDefaultDisplaysIfNeeded());
  EXPECT_EQ(CountDisplays(), 0);
  SettingsKeyExisted.store(true);
  WriteBytes(File("Mine"), "[Header]\nMagic=1\n");
  EXPECT_FALSE(CreateDefaultDisplaysIfNeeded());
  EXPECT_EQ(CountDisplays(), 1);
  fs::remove(File("Mine"));
  EXPECT_TRUE(CreateDefaultDisplaysIfNeeded());
  EXPECT_EQ(CountDisplays(), 17);
  SettingsKeyExisted.store(false);
}

}  // namespace
}  // namespace morva::settings::testing
