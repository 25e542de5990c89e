/*
 * Builds a saved display by hand in the registry and checks what LoadLegacyDisplay makes of it.
 * The single test loads three times and its steps depend on each other: first a key with one
 * module and a palette, then the same key with values of an older palette layout added, then a
 * name that has no key. Values stored for the first load stay in place for the second, and the
 * results land in global module and palette state.
 */
#include "settings/legacy_registry.h"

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

using LegacyRegistryTest = DisplayTest;

TEST_F(LegacyRegistryTest, LegacyRegistryFormLoads) {
  auto& store = UserStore();
  const std::string base = SettingsKeyPath() + "\\Saved\\Old";
  platform::Key key;
  ASSERT_EQ(store.CreateKey(platform::Root::CurrentUser, base, key), platform::Status::Ok);
  ASSERT_EQ(store.SetNumber(key, "ClearFirst", 0), platform::Status::Ok);
  platform::Key bezier;
  ASSERT_EQ(store.CreateKey(platform::Root::CurrentUser, base + "\\Modules\\Bezier", bezier), platform::Status::Ok);
  ASSERT_EQ(store.SetNumber(bezier, "Control0", 42), platform::Status::Ok);
  ASSERT_EQ(store.SetNumber(bezier, "Check0", 1), platform::Status::Ok);
  ASSERT_EQ(store.SetNumber(bezier, "Control12", 9), platform::Status::Ok);
  ASSERT_EQ(store.SetNumber(bezier, "RangeHi12", 15), platform::Status::Ok);
  ASSERT_EQ(store.SetText(bezier, "Path", "/pics"), platform::Status::Ok);
  platform::Key pal;
  ASSERT_EQ(store.CreateKey(platform::Root::CurrentUser, base + "\\Palette", pal), platform::Status::Ok);
  ASSERT_EQ(store.SetNumber(pal, "AllEffect", 2), platform::Status::Ok);
  ASSERT_EQ(store.SetNumber(pal, "GreenEffect", 5), platform::Status::Ok);
  ASSERT_EQ(store.SetNumber(pal, "RedScale", 80), platform::Status::Ok);
  ASSERT_EQ(store.SetNumber(pal, "RedScaleSense", 3), platform::Status::Ok);
  ASSERT_EQ(store.SetNumber(pal, "CycleRate", 77), platform::Status::Ok);
  // 708 bytes are 236 colours of three bytes each. Byte i holds i modulo 256, so entry 1 starts at
  // byte 3 with the value 3.
  std::vector<uint8_t> custom(708);
  for (std::size_t i = 0; i < custom.size(); ++i) custom[i] = uint8_t(i);
  ASSERT_EQ(store.SetBinary(pal, "Custom", custom), platform::Status::Ok);

  Bezier().Value[1] = 3;  // "Trail Length" is kept out of the registry: defaults
  ASSERT_EQ(LoadLegacyDisplay("Old"), 1);
  EXPECT_EQ(ActiveIds(), std::vector<int>{Id(ModuleId::Bezier)});
  EXPECT_STREQ(Bezier().Path, "/pics");
  // SlotState lists source, value, low limit, high limit and sense. Check0 and Control0 give 1 and
  // 42; the key holds no range or sense for slot 0, so 1, 100 and 5 are filled in.
  EXPECT_EQ(ModuleSlot(Bezier(), 0), (SlotState{1, 42, 1, 100, 5}));
  EXPECT_EQ(ModuleSlot(Bezier(), 1), (SlotState{1, 50, 0, 500, 7}));
  // Control12 and RangeHi12 supply 9 and 15. With no Check12 stored the source is 0.
  EXPECT_EQ(ModuleSlot(Bezier(), 12), (SlotState{0, 9, 0, 15, 1}));
  EXPECT_EQ(Palette().Effect[0], 2);
  // GreenEffect takes precedence over AllEffect for green, while the channel before it falls back
  // to AllEffect's 2.
  EXPECT_EQ(Palette().Effect[1], 5);
  EXPECT_EQ(Palette().Value[palette::Slot(palette::kScale, palette::kRed)], 80);
  EXPECT_EQ(Palette().Sense[palette::Slot(palette::kScale, palette::kRed)], 3);
  // RedScale applies to red alone, so green has 100. CycleRate names no colour and reaches all
  // three channels.
  EXPECT_EQ(Palette().Value[palette::Slot(palette::kScale, palette::kGreen)], 100);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(Palette().Value[palette::Slot(palette::kCycleRate, c)], 77);
  EXPECT_EQ(Palette().CustomColours[1][0], 3);
  // The fourth component is not among the stored bytes. A reader that took the next byte would
  // find 6, the start of entry 2; the load sets 1 instead.
  EXPECT_EQ(Palette().CustomColours[1][3], 1);
  EXPECT_EQ(ClearFirst.load(), 0);

  // The still older palette layout.
  ASSERT_EQ(store.SetNumber(pal, "Shifted", 1), platform::Status::Ok);
  ASSERT_EQ(store.SetNumber(pal, "Together", 1), platform::Status::Ok);
  ASSERT_EQ(store.SetNumber(pal, "BlueSource", 3), platform::Status::Ok);
  ASSERT_EQ(store.SetNumber(pal, "BlueScaleLo", 11), platform::Status::Ok);
  ASSERT_EQ(store.SetNumber(pal, "BlueSense", 9), platform::Status::Ok);
  InSettingsProgram.store(true);  // keep the sound source
  // A fixed seed makes random choices repeatable. The direction limit is still checked loosely, as
  // a non-zero number from -3 to 3.
  engine::SeedRand(12345);
  ASSERT_EQ(LoadLegacyDisplay("Old"), 1);
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    const int32_t direction = Palette().RangeLo[palette::Slot(palette::kDirection, c)];
    EXPECT_TRUE(direction != 0 && direction >= -3 && direction <= 3) << direction;
    const int density = palette::Slot(palette::kDensity, c);
    // The expected value 6 lies above the upper limit 5, so a load that clamped values to their
    // range would fail here.
    EXPECT_EQ(PaletteSlot(Palette(), density), (SlotState{1, 6, 1, 5, 7}));
    EXPECT_EQ(Palette().RangeLo[palette::Slot(palette::kRampDecay, c)], 3);
    // GreenEffect is still 5 in the key, yet with Shifted and Together set the 2 of AllEffect goes
    // to all three channels.
    EXPECT_EQ(Palette().Effect[c], 2);
  }
  // BlueSource gives 3, BlueScaleLo 11 and BlueSense 9. Nothing is stored for the value and the
  // upper limit, which are both 100.
  EXPECT_EQ(PaletteSlot(Palette(), palette::Slot(palette::kScale, palette::kBlue)), (SlotState{3, 100, 11, 100, 9}));
  EXPECT_EQ(PaletteSlot(Palette(), palette::Slot(palette::kScale, palette::kRed)).source, 0);

  // No such key: nothing active, palette defaults.
  EXPECT_EQ(LoadLegacyDisplay("Nothing"), 0);
  // Returning 0 does not mean that nothing changed: Bezier, active after the first load, is
  // switched off.
  EXPECT_TRUE(ActiveIds().empty());
  EXPECT_EQ(engine::CurrentRun.PalettePaused.load(), 0);
}

}  // namespace
}  // namespace morva::settings::testing
