// The C header's record must be the engine's record, byte for byte: plug-ins
// are built against the one, the saver against the other.
#include <morva_plugin.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

#include "engine/controls.h"
#include "engine/module.h"
#include "link/plugin_host.h"
#include "platform/gfx/types.h"

namespace morva::link {
namespace {

using engine::ModuleRecord;
using C = MorvaModuleRecord;

// Standard layout is what lets offsetof be relied on below. The whole size and alignment are
// compared as well, because a field added at the end of one record would leave all the listed
// offsets equal.
static_assert(std::is_standard_layout_v<C>);
static_assert(sizeof(C) == sizeof(ModuleRecord));
static_assert(alignof(C) == alignof(ModuleRecord));

// Offset and size are checked together, since a field can start at the right place and still
// differ in length. The stringised name becomes the compiler's message, so a mismatch tells which
// field moved.
#define SAME_FIELD(f)                                            \
  static_assert(offsetof(C, f) == offsetof(ModuleRecord, f), #f); \
  static_assert(sizeof(C::f) == sizeof(ModuleRecord::f), #f)
SAME_FIELD(Name);
SAME_FIELD(SettingsPage);
SAME_FIELD(Width);
SAME_FIELD(Height);
SAME_FIELD(Dc);
SAME_FIELD(Palette);
SAME_FIELD(Host);
SAME_FIELD(Path);
SAME_FIELD(PluginPath);
SAME_FIELD(Defined);
SAME_FIELD(ControlName);
SAME_FIELD(RegistryIndex);
SAME_FIELD(Source);
SAME_FIELD(DefaultSource);
SAME_FIELD(Value);
SAME_FIELD(DefaultValue);
SAME_FIELD(RangeLo);
SAME_FIELD(RangeHi);
SAME_FIELD(DefaultRangeLo);
SAME_FIELD(DefaultRangeHi);
SAME_FIELD(Min);
SAME_FIELD(Max);
SAME_FIELD(Sense);
SAME_FIELD(DefaultSense);
SAME_FIELD(Phase);
SAME_FIELD(DynamicAllowed);
SAME_FIELD(DoPreInitializeControls);
SAME_FIELD(DoDrawFrame);
SAME_FIELD(DoPreInitialize);
SAME_FIELD(DoInitialize);
SAME_FIELD(DoClose);
SAME_FIELD(DoAbout);
#undef SAME_FIELD

// Plug-ins compile these numbers in, so changing one side alone has to stop the build here.
static_assert(MORVA_CONTROL_SLOTS == engine::kControlSlots);
static_assert(MORVA_PATH_CHARS == engine::kPathChars);
static_assert(MORVA_CONTROL_NAME_CHARS == engine::kControlNameChars);
static_assert(MORVA_STRENGTH_SLOT == engine::kStrengthControlSlot);
static_assert(MORVA_YIELD_FRAME == engine::kYieldFrame);
static_assert(MORVA_PLUGIN_INTERFACE_VERSION == kPluginInterfaceVersion);
// The casts compare both sides as plain numbers, whatever types declare them.
static_assert(int(MORVA_SOURCE_OSCILLATE) == int(engine::kSourceOscillate));
static_assert(int(MORVA_SOURCE_VOLUME) == int(engine::kSourceVolume));
static_assert(int(MORVA_SOURCE_FIRST_BAND) == int(engine::kSourceFirstBand));

// The callbacks as the plug-in sees them and as the host hands them over.
static_assert(sizeof(MorvaHostCallbacks) == sizeof(HostCallbacks));
// Equal sizes would not reveal reordered callbacks; this pins the position of one.
static_assert(offsetof(MorvaHostCallbacks, GetModuleHeight) ==
              offsetof(HostCallbacks, GetModuleHeight));

TEST(PluginAbiTest, ColoursEncodeLikeTheDevice) {
  EXPECT_EQ(MORVA_PALETTE_INDEX(0), gfx::PaletteIndexColour(0));
  EXPECT_EQ(MORVA_PALETTE_INDEX(235), gfx::PaletteIndexColour(235));
  // Three different channel values make a swapped channel show.
  EXPECT_EQ(MORVA_RGB(1, 2, 3), gfx::RgbColour(1, 2, 3));
  EXPECT_EQ(MORVA_BLACK, gfx::kBlackColour);
  EXPECT_EQ(MORVA_WHITE, gfx::kWhiteColour);
  EXPECT_EQ(MORVA_INVALID_COLOUR, gfx::kInvalidColour);
}

TEST(PluginAbiTest, ARecordWrittenThroughOneViewReadsBackThroughTheOther) {
  static ModuleRecord record{};
  // Slot 29 rather than 0 makes the reads below depend on the element size of each array too.
  ASSERT_EQ(engine::DefineControl(&record, 29, 29, "Last", -5, 5, -4, 4, 2, 2, 7, 1), 1);
  record.Width = 640;
  // Both names refer to the same memory; nothing is copied or converted.
  const C* view = reinterpret_cast<const C*>(&record);
  EXPECT_EQ(view->Width, 640);
  EXPECT_STREQ(view->ControlName[29], "Last");
  EXPECT_EQ(view->RangeLo[29], -4);
  EXPECT_EQ(view->DefaultSense[29], 7);
  // No argument passes 0.5 and the record began zeroed, so DefineControl itself sets this starting
  // phase.
  EXPECT_EQ(view->Phase[29], 0.5f);
  EXPECT_EQ(view->DynamicAllowed[29], 1);
}

}  // namespace
}  // namespace morva::link
