/*
 * Saves a display with a known custom colour table, then reloads it with one stored key damaged at
 * a time and expects the table in memory to stay as it was. Each damaged copy is made by parsing
 * the good file, changing or deleting one key of its Palette section and saving it under another
 * name, so the rest of the file remains valid.
 */
#include "settings/palette_section.h"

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

using PaletteSectionTest = DisplayTest;

TEST_F(PaletteSectionTest, DamagedStructChecksumLeavesCustomColoursAlone) {
  for (int i = 0; i < palette::kEntries; ++i) {
    for (int k = 0; k < 3; ++k) Palette().CustomColours[i][k] = uint8_t(i * 3 + k);
  }
  for (int c = 0; c < palette::kChannels; ++c) Palette().Effect[c] = palette::kEffectCustom;
  engine::SetActive(ModuleId::Star, true);
  ASSERT_TRUE(SaveDisplay("Custom"));
  const std::string good = ReadBytes(File("Custom"));

  // Every key intact: colours come back.
  std::memset(Palette().CustomColours, 0, sizeof Palette().CustomColours);
  ASSERT_EQ(LoadDisplay("Custom"), 1);
  // 235 * 3 + 2 is 707, which wraps to 195 in a uint8_t, just as it did when the table was filled.
  EXPECT_EQ(Palette().CustomColours[235][2], uint8_t(235 * 3 + 2));
  // The fourth byte was never set by this test and was zeroed above, so the 1 comes from the load.
  EXPECT_EQ(Palette().CustomColours[17][3], 1);

  struct Damage {
    const char* what;
    std::string key;
    std::string replacement;  // empty: the key is removed
  };
  platform::IniFile parsed = platform::IniFile::Parse(good);
  std::string custom7 = *parsed.Find("Palette", "Custom7");
  std::string wrongSum = custom7;
  // Swaps the last character for a different digit, so the text keeps its length and only its
  // content is wrong.
  wrongSum.back() = wrongSum.back() == '0' ? '1' : '0';
  const Damage cases[] = {
      {"checksum", "Custom7", wrongSum},
      {"short", "Custom23", custom7},
      {"not hex", "Custom0", std::string(62, 'Z')},
      {"missing", "Custom12", ""},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    platform::IniFile f = platform::IniFile::Parse(good);
    if (d.replacement.empty()) {
      f.DeleteKey("Palette", d.key);
    } else {
      ASSERT_TRUE(f.SetString("Palette", d.key, d.replacement));
    }
    ASSERT_TRUE(f.Save(File("Damaged")));
    // The 9s mark all four bytes of every entry, so anything the load writes shows up.
    for (int i = 0; i < palette::kEntries; ++i) {
      for (int k = 0; k < 4; ++k) Palette().CustomColours[i][k] = 9;
    }
    // A damaged table does not fail the load as a whole: it still returns 1.
    ASSERT_EQ(LoadDisplay("Damaged"), 1);
    // Looking at both ends of the table catches a load that applied just the part before or after
    // the damaged key.
    EXPECT_EQ(Palette().CustomColours[0][0], 9);
    EXPECT_EQ(Palette().CustomColours[235][3], 9);
    EXPECT_EQ(Palette().Effect[0], palette::kEffectCustom);
  }
}

}  // namespace
}  // namespace morva::settings::testing
