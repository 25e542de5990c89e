/*
 * Checks the module table: names and lookup, clearing, registration and the active flags. One
 * module, Wave, is announced through the registration macro with small local entry functions;
 * RegisterBuiltinModules later copies those entries into the table and calls the controls
 * function, which logs itself in g_calls. The table is global, so tests reset it before or after
 * use.
 */
#include "engine/module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/controls.h"

namespace morva::engine {
namespace {

std::vector<std::string> g_calls;

int32_t WaveControls(ModuleRecord* r) {
  g_calls.push_back("controls");
  EXPECT_EQ(r, &ModuleTable[Index(ModuleId::Wave)]);
  return DefineControl(r, 9, 9, "Strength", -10, 10, -10, 10, 1, 0, 10, 0);
}
int32_t WaveDraw(ModuleRecord*) { return kYieldFrame; }

}  // namespace
}  // namespace morva::engine

// The macro stands at namespace scope, so Wave is announced before the tests start and a second
// announcement in a test is refused.
MORVA_REGISTER_MODULE(Wave, morva::engine::WaveControls, morva::engine::WaveDraw,
                      morva::engine::EmptyEntry, morva::engine::EmptyEntry, morva::engine::EmptyEntry);

namespace morva::engine {
namespace {

TEST(ModuleTableTest, NamesAndLookups) {
  EXPECT_STREQ(ModuleName(0), "Bezier");
  EXPECT_STREQ(ModuleName(18), "Bitmap");
  EXPECT_STREQ(ModuleDisplayName(18), "Slide Show");
  EXPECT_STREQ(ModuleName(19), "PlugIn");
  EXPECT_STREQ(ModuleDisplayName(19), "Plug-In");
  EXPECT_STREQ(ModuleName(21), "Random");
  EXPECT_EQ(ModuleName(22), nullptr);
  EXPECT_EQ(ModuleDisplayName(-1), nullptr);
  EXPECT_EQ(FindModuleByName("Squiggle"), Index(ModuleId::Squiggle));
  EXPECT_EQ(FindModuleByName("Sequencer"), 20);
  // The lookup is case sensitive and returns -1 for a miss or a null name.
  EXPECT_EQ(FindModuleByName("squiggle"), -1);
  EXPECT_EQ(FindModuleByName(nullptr), -1);
}

TEST(ModuleTableTest, ResetLeavesOnlySizeAndDc) {
  ModuleTable[3].Value[4] = 9;
  ModuleTable[7].Name = "x";
  // The address is made up; the test compares the pointer and does not follow it.
  auto* dc = reinterpret_cast<gfx::Dc*>(0x1000);
  ResetModuleTable(640, 480, dc);
  ModuleRecord expected;
  // memcmp also compares padding bytes, so the expected record is cleared bytewise before its
  // three fields are set.
  std::memset(static_cast<void*>(&expected), 0, sizeof(expected));
  expected.Width = 640;
  expected.Height = 480;
  expected.Dc = dc;
  for (const ModuleRecord& r : ModuleTable) {
    EXPECT_EQ(std::memcmp(&r, &expected, sizeof(r)), 0);
  }
  NameModules(nullptr);
  EXPECT_STREQ(ModuleTable[5].Name, "Sphere");
  ResetModuleTable(0, 0, nullptr);
}

TEST(ModuleTableTest, RegisterBindsEntriesAndDefinesControls) {
  ResetModuleTable(10, 10, nullptr);
  // DoAbout is planted so that the later null check shows that registering clears it.
  ModuleTable[Index(ModuleId::Wave)].DoAbout = &EmptyEntry;
  g_calls.clear();
  EXPECT_EQ(RegisterBuiltinModules(), 1);  // only this file's module exists here
  const ModuleRecord& r = Module(ModuleId::Wave);
  EXPECT_EQ(g_calls, std::vector<std::string>{"controls"});
  EXPECT_EQ(r.DoDrawFrame, &WaveDraw);
  EXPECT_EQ(r.DoPreInitialize, &EmptyEntry);
  EXPECT_EQ(r.DoInitialize, &EmptyEntry);
  EXPECT_EQ(r.DoClose, &EmptyEntry);
  EXPECT_EQ(r.DoAbout, nullptr);
  EXPECT_EQ(r.Host, &ModuleTable[0]);
  EXPECT_STREQ(r.ControlName[9], "Strength");
  EXPECT_EQ(Module(ModuleId::Star).DoDrawFrame, nullptr);
  ResetModuleTable(0, 0, nullptr);
}

TEST(ModuleTableTest, OnlyBuiltinIdsRegisterAndOnlyOnce) {
  const ModuleEntries e{&EmptyEntry, &EmptyEntry, &EmptyEntry, &EmptyEntry, &EmptyEntry};
  EXPECT_FALSE(AddBuiltinModule(ModuleId::PlugIn, e));
  EXPECT_FALSE(AddBuiltinModule(ModuleId::Sequencer, e));
  EXPECT_FALSE(AddBuiltinModule(ModuleId::Wave, e));  // already announced
  EXPECT_FALSE(AddBuiltinModule(static_cast<ModuleId>(22), e));
  EXPECT_EQ(BuiltinModule(ModuleId::PlugIn), nullptr);
  ASSERT_NE(BuiltinModule(ModuleId::Wave), nullptr);
  // The refused announcement above carried EmptyEntry, so finding WaveDraw shows that the first
  // entries were kept.
  EXPECT_EQ(BuiltinModule(ModuleId::Wave)->DoDrawFrame, &WaveDraw);
}

TEST(ModuleTableTest, ActiveFlags) {
  SetActive(ModuleId::Random, true);
  EXPECT_TRUE(IsActive(ModuleId::Random));
  EXPECT_EQ(ActiveModules[21].load(), 1);
  SetActive(ModuleId::Random, false);
  EXPECT_FALSE(IsActive(ModuleId::Random));
}

}  // namespace
}  // namespace morva::engine
