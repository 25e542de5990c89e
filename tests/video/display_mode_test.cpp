// The stored display mode: its record, the modes offered, where a scaled
// picture lands, and damaged values ignored.
#include "video/display_mode.h"

#include <gtest/gtest.h>

#include "settings/registry.h"
#include "settings/settings_fixture.h"

namespace morva::video {
namespace {

TEST(DisplayModeTest, TheRecordHasTheFieldsAtTheirPlacesAndNothingElse) {
  // The initialiser order is bits per pixel, width, height, refresh; every DisplayMode literal
  // below relies on it.
  const ModeRecordBytes b = EncodeMode({8, 640, 480, 75});
  ASSERT_EQ(b.size(), 156u);
  // The braces zero all 156 bytes, so the whole-array comparison also fails if EncodeMode writes
  // anything outside the fields set here.
  ModeRecordBytes expected{};
  expected[36] = 156;               // record size
  expected[104] = 8;                // bits per pixel
  // Sizes are stored low byte first: 640 is 0x0280, so 0x80 goes at 108 and 0x02 at 109.
  expected[108] = 0x80, expected[109] = 0x02;  // 640
  expected[112] = 0xE0, expected[113] = 0x01;  // 480
  expected[120] = 75;               // refresh
  EXPECT_EQ(b, expected);
  EXPECT_EQ(DecodeMode(b), (DisplayMode{8, 640, 480, 75}));
}

TEST(DisplayModeTest, DamagedRecordsAreIgnored) {
  const ModeRecordBytes good = EncodeMode({16, 800, 600, 0});
  std::vector<uint8_t> shorter(good.begin(), good.end() - 1);
  std::vector<uint8_t> longer(good.begin(), good.end());
  // The first 156 bytes are still a good record, so only an exact length check can refuse this
  // one.
  longer.push_back(0);
  EXPECT_FALSE(DecodeMode(shorter));
  EXPECT_FALSE(DecodeMode(longer));
  EXPECT_FALSE(DecodeMode({}));

  struct Case {
    DisplayMode mode;
    bool ok;
  };
  // The rows sit on the limits: depth 32 passes and 0 and 33 fail, a side of 16384 passes and 0
  // and 16385 fail. Refresh 0 is accepted.
  const Case cases[] = {
      {{8, 640, 480, 0}, true},      {{32, 16384, 16384, 1}, true},
      {{0, 640, 480, 0}, false},     {{33, 640, 480, 0}, false},
      {{8, 0, 480, 0}, false},       {{8, 640, 0, 0}, false},
      {{8, 16385, 480, 0}, false},   {{8, 640, 0xFFFFFFFFu, 0}, false},
  };
  for (const Case& c : cases) {
    // EncodeMode writes out-of-range modes without complaint; the refusal comes from DecodeMode.
    EXPECT_EQ(DecodeMode(EncodeMode(c.mode)).has_value(), c.ok)
        << c.mode.bitsPerPixel << " " << c.mode.width << "x" << c.mode.height;
  }
  ModeRecordBytes wrong_size = good;
  // The array is still 156 bytes long, so this tests the size field inside the record separately
  // from the length.
  wrong_size[36] = 155;
  EXPECT_FALSE(DecodeMode(wrong_size));
}

TEST(DisplayModeTest, ModeTextLinesTheNumbersUp) {
  struct Case {
    DisplayMode mode;
    const char* text;
  };
  // Leading spaces depend on the depth, from five at 8 bits to one at 32 and none at 4. The count
  // is 2 to the power of the depth, except at 32 bits, where it is 4294967295, one less. Refresh 0
  // and 1 both read as the default.
  const Case cases[] = {
      {{8, 640, 480, 0}, "     256 colors at 640x480 (default refresh)"},
      {{15, 800, 600, 1}, "    32768 colors at 800x600 (default refresh)"},
      {{16, 1024, 768, 60}, "   65536 colors at 1024x768 60Hz"},
      {{24, 1280, 1024, 75}, "  16777216 colors at 1280x1024 75Hz"},
      {{32, 1920, 1080, 60}, " 4294967295 colors at 1920x1080 60Hz"},
      {{4, 640, 480, 0}, "16 colors at 640x480 (default refresh)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ModeText(c.mode), c.text);
}

TEST(DisplayModeTest, OfferedModesAreTheMonitorsSizesAtThreeDepthsAndTheClassicOnesThatFit) {
  MonitorModes big{1280, 1024, {{1280, 1024, 60}, {1024, 768, 60}}};
  const auto modes = OfferedModes({big});
  // 1280x1024@60, 1024x768@60, classic 1024x768, 800x600, 640x480: each at 8, 16, 32.
  ASSERT_EQ(modes.size(), 15u);
  // Depth changes fastest, and the monitor's own sizes come before the classic ones, which carry
  // refresh 0. That is why 1024x768 counts twice in the 15: at 60 and at 0.
  EXPECT_EQ(modes[0], (DisplayMode{8, 1280, 1024, 60}));
  EXPECT_EQ(modes[1], (DisplayMode{16, 1280, 1024, 60}));
  EXPECT_EQ(modes[2], (DisplayMode{32, 1280, 1024, 60}));
  EXPECT_EQ(modes.back(), (DisplayMode{32, 640, 480, 0}));

  // A small monitor offers no classic size larger than itself; two monitors
  // sharing a size list it once.
  MonitorModes small{800, 600, {{800, 600, 0}}};
  // The monitor's 800x600 at refresh 0 also equals the classic entry, so three sources collapse
  // into one size.
  const auto two = OfferedModes({small, small});
  std::vector<DisplayMode> expected = {{8, 800, 600, 0},  {16, 800, 600, 0}, {32, 800, 600, 0},
                                       {8, 640, 480, 0},  {16, 640, 480, 0}, {32, 640, 480, 0}};
  EXPECT_EQ(two, expected);
  EXPECT_TRUE(OfferedModes({}).empty());
}

using StoredModeTest = settings::testing::SettingsTest;

TEST_F(StoredModeTest, OnlyAFullScreenSaverSwitchesAndOnlyToAGoodRecord) {
  (void)SettingsKey();
  EXPECT_FALSE(SwitchToStoredMode(true, true));
  ASSERT_TRUE(StoreMode({8, 640, 480, 0}));
  EXPECT_EQ(SwitchToStoredMode(true, true), (DisplayMode{8, 640, 480, 0}));
  // The good record is still stored here, so the two refusals come from the flags alone.
  EXPECT_FALSE(SwitchToStoredMode(false, true));  // a preview never does
  EXPECT_FALSE(SwitchToStoredMode(true, false));  // nor a screen without the mode list

  const std::vector<uint8_t> too_short(100, 0);
  // Writing the value directly bypasses StoreMode and replaces the good record with 100 bytes, so
  // the reading side has to reject it.
  ASSERT_TRUE(settings::WriteSettingBinary("DisplayMode", too_short));
  EXPECT_FALSE(SwitchToStoredMode(true, true));
  ASSERT_TRUE(ClearStoredMode());
  EXPECT_FALSE(StoredMode());
}

TEST_F(StoredModeTest, SetupPrefersAn8BitModeAtTheScreensSize) {
  (void)SettingsKey();
  // The last argument is the desktop's current depth.
  EXPECT_FALSE(PreferCurrent256ColourMode(1024, 768, 8));  // an 8-bit desktop
  EXPECT_FALSE(StoredMode());
  EXPECT_TRUE(PreferCurrent256ColourMode(1024, 768, 24));
  EXPECT_EQ(StoredMode(), (DisplayMode{8, 1024, 768, 0}));
  ASSERT_TRUE(StoreMode({8, 800, 600, 0}));
  // The stored 800x600 differs from the screen's size and still stays; false means nothing was
  // changed.
  EXPECT_FALSE(PreferCurrent256ColourMode(1024, 768, 24));  // an 8-bit mode is kept
  EXPECT_EQ(StoredMode(), (DisplayMode{8, 800, 600, 0}));
}

}  // namespace
}  // namespace morva::video
