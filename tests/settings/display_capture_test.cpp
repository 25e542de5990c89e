/*
 * Saves the running state under automatic names and checks which parts are written differently
 * from how they run. Captures store sources as set and leave Random out, while the live state
 * keeps both. The palette marker decides whether a save takes the colours on screen or the custom
 * table, and a capture clears it along with the request flag.
 */
#include "settings/display_capture.h"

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

using DisplayCaptureTest = DisplayTest;

TEST_F(DisplayCaptureTest, CapturesTakeTheNextFreeNumberWithSourcesSet) {
  engine::SetActive(ModuleId::Star, true);
  engine::SetActive(ModuleId::Random, true);
  Star().Source[kStars] = 2;
  Star().Value[kStars] = 61;
  link::Store(block_.CaptureDisplayRequest, 1);
  LivePaletteMarker.store(1);

  EXPECT_EQ(CaptureDisplay(), "Capture #0");
  EXPECT_EQ(CaptureDisplay(), "Capture #1");
  EXPECT_EQ(ReadSettingText("Active"), "Capture #1");
  // The fields are source, value, range low, range high and sense. The running source 2 is written
  // as 0, and the value 61 is kept.
  EXPECT_EQ(platform::ProfileGetString(File("Capture #0"), "Star", "Stars", ""), "0 61 0 99 10");
  EXPECT_EQ(platform::ProfileGetUInt(File("Capture #0"), "Random", "Used", 0), 0u);
  EXPECT_EQ(Star().Source[kStars], 2);
  EXPECT_TRUE(engine::IsActive(ModuleId::Random));
  EXPECT_FALSE(link::IsSet(block_.CaptureDisplayRequest));
  EXPECT_EQ(LivePaletteMarker.load(), 0);

  // Numbers are reused: with #1 still present, deleting #0 makes 0 the lowest free number again.
  ASSERT_TRUE(DeleteDisplay("Capture #0"));
  EXPECT_EQ(CaptureDisplay(), "Capture #0");
}

TEST_F(DisplayCaptureTest, LiveMarkerSavesTheColoursBeingShown) {
  engine::SetActive(ModuleId::Star, true);
  for (int c = 0; c < 3; ++c) Palette().Effect[c] = palette::kEffectCustom;
  ASSERT_NE(Palette().Entries, nullptr);
  std::vector<gfx::Rgb> shown(palette::kEntries);
  for (int i = 0; i < palette::kEntries; ++i) {
    shown[i] = gfx::Rgb{uint8_t(i), uint8_t(255 - i), 7};
    for (int k = 0; k < 3; ++k) Palette().CustomColours[i][k] = 200;
  }
  Palette().Entries->SetEntries(0, shown);

  // A CustomN key packs ten entries of three bytes. Entry 42 is in Custom4 at offset 2 * 3 = 6;
  // entry 229 is the last in Custom22, at offset 27.
  const auto saved = [&](int entry) {
    std::vector<uint8_t> key(30);
    EXPECT_TRUE(platform::ProfileGetStruct(File("Live"), "Palette", "Custom" + std::to_string(entry / 10), key));
    const int at = (entry % 10) * 3;
    return gfx::Rgb{key[at], key[at + 1], key[at + 2]};
  };
  ASSERT_TRUE(SaveDisplay("Live"));
  EXPECT_EQ(saved(42), (gfx::Rgb{200, 200, 200}));
  LivePaletteMarker.store(1);
  ASSERT_TRUE(SaveDisplay("Live"));
  EXPECT_EQ(saved(42), (gfx::Rgb{42, 213, 7}));
  EXPECT_EQ(saved(229), (gfx::Rgb{229, 26, 7}));
}

}  // namespace
}  // namespace morva::settings::testing
