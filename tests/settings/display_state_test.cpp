/*
 * Loads one display under different permissions to see when its sound sources survive, then checks
 * the scoped pause that holds palette frames back. Permission is read from the shared block and
 * from InSettingsProgram, so each step sets those before loading again.
 */
#include "settings/display_state.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <random>
#include <vector>

#include "engine/rand.h"
#include "engine/render.h"
#include "platform/profile.h"
#include "settings/display_import.h"
#include "settings/display_fixture.h"

namespace morva::settings::testing {
namespace {

using DisplayStateTest = DisplayTest;

TEST_F(DisplayStateTest, SoundSourcesNeedThePlayerOrTheSettingsProgram) {
  // Star asks for source 3 and the palette slot for source 4; where sound is not permitted, the
  // load puts 2 in their place.
  WriteBytes(File("Sound"), "[Header]\nMagic=1\n[Star]\nUsed=1\nStars=3 50 0 99 4\n"
                            "[Palette]\nScaleRed=4 100 0 100 7\n");
  const auto sources = [&] {
    return std::pair(Star().Source[kStars], Palette().Source[palette::Slot(palette::kScale, palette::kRed)]);
  };

  ASSERT_EQ(LoadDisplay("Sound"), 1);
  EXPECT_EQ(sources(), std::pair(2, 2));
  EXPECT_FALSE(link::IsSet(block_.DisplaySoundSync));
  // The file itself is unchanged.
  EXPECT_EQ(platform::ProfileGetString(File("Sound"), "Star", "Stars", ""), "3 50 0 99 4");

  // The two permissions work separately: modules may now use sound, so Star keeps 3, while the
  // palette still drops to 2.
  link::Store(block_.PlayerRunning, 1);
  link::Store(block_.ModuleSoundAllowed, 1);
  ASSERT_EQ(LoadDisplay("Sound"), 1);
  EXPECT_EQ(sources(), std::pair(3, 2));
  EXPECT_TRUE(link::IsSet(block_.DisplaySoundSync));
  EXPECT_FALSE(link::IsSet(block_.PaletteSoundSync));

  link::Store(block_.ModuleSoundAllowed, 0);
  link::Store(block_.PaletteSoundAllowed, 1);
  ASSERT_EQ(LoadDisplay("Sound"), 1);
  EXPECT_EQ(sources(), std::pair(2, 4));
  EXPECT_TRUE(link::IsSet(block_.PaletteSoundSync));
  EXPECT_TRUE(link::IsSet(block_.DisplaySoundSync));

  link::Store(block_.PlayerRunning, 0);
  // The settings program keeps both sources without a player, even with module sound disallowed,
  // so saving from it does not lose them.
  InSettingsProgram.store(true);
  ASSERT_EQ(LoadDisplay("Sound"), 1);
  EXPECT_EQ(sources(), std::pair(3, 4));
  ASSERT_TRUE(SaveDisplay("Sound"));
  EXPECT_EQ(platform::ProfileGetString(File("Sound"), "Star", "Stars", ""), "3 50 0 99 4");
}

TEST(PalettePauseTest, WaitsForAPaletteFrameUnderWayWithThePauseAlreadySet) {
  int settles = 0;
  int32_t paused_while_settling = -1;
  // Records the flag at the moment of the wait, which proves the order: pause first, then settle.
  SetPaletteSettle([&] {
    ++settles;
    paused_while_settling = engine::CurrentRun.PalettePaused.load();
  });
  engine::CurrentRun.PalettePaused.store(0);
  {
    const PalettePause pause;
    EXPECT_EQ(settles, 1);
    // The pause was set first, so no new frame could start meanwhile.
    EXPECT_EQ(paused_while_settling, 1);
  }
  EXPECT_EQ(engine::CurrentRun.PalettePaused.load(), 0);

  // The callback refers to local variables, so it must be removed before they go out of scope.
  SetPaletteSettle({});
  { const PalettePause pause; }  // without a palette thread: no wait
  EXPECT_EQ(settles, 1);
}

}  // namespace
}  // namespace morva::settings::testing
