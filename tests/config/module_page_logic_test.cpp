// The module page's rules on the real registered modules, with a fake sheet
// and a temporary settings folder.
#include "config/module_page_logic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/fake_page_host.h"
#include "engine/controls.h"
#include "image/import.h"
#include "link/plugin_host.h"
#include "settings/paths.h"
#include "settings/registry.h"
#include "settings/settings_fixture.h"

namespace morva::config {
namespace {

namespace fs = std::filesystem;
using engine::ModuleId;

// Each test gets a freshly registered module table with no module in use, on top of the settings
// folder from SettingsTest. Tests set up cases by writing engine::Module(...) directly and read
// results back from the same record, so the table has to be rebuilt between tests or one test's
// values would leak into the next.
class ModulePageLogicTest : public settings::testing::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    engine::ResetModuleTable(32, 24, nullptr);
    engine::NameModules(nullptr);
    // Registration runs on the sized and named table, and clamping comes last so that it works on
    // the controls the modules have just defined.
    engine::RegisterBuiltinModules();
    for (auto& r : engine::ModuleTable) engine::ClampControls(&r);
    // InUse tests count on this: the first SetInUse(true) must be a real change, which it is only
    // when the module starts out inactive.
    for (auto& a : engine::ActiveModules) a.store(0);
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the engine table goes first, the settings folder last.
    engine::ResetModuleTable(0, 0, nullptr);
    SettingsTest::TearDown();
  }
  // Each call builds a new logic object, but they all report to the one host_ and work on the
  // shared record. Two Page(...) calls in a test therefore add to the same counters.
  ModulePageLogic Page(ModuleId id) { return ModulePageLogic(engine::Index(id), host_); }
  // A plug-in folder named in the store; returns it.
  fs::path PluginFolder() {
    // EXPECT and not ASSERT, because gtest's fatal checks can only be used in functions that
    // return void.
    EXPECT_TRUE(settings::CreateControlPanelKey());
    const fs::path folder = root_ / "PlugIns";
    fs::create_directories(folder);
    EXPECT_TRUE(settings::WriteSettingText(settings::kPluginFolderValue, folder.string()));
    return folder;
  }
  static void SetPluginPath(const std::string& name) {
    auto& r = engine::Module(ModuleId::PlugIn);
    // The zero fill also supplies the terminator, since the copy below moves only the characters.
    // The name must therefore be shorter than PluginPath.
    std::memset(r.PluginPath, 0, sizeof r.PluginPath);
    std::memcpy(r.PluginPath, name.data(), name.size());
  }
  // Collects the change count, test requests, help topics and messages of the whole test; nothing
  // clears it in between.
  testing::FakePageHost host_;
};

// The text is read as a number and then held within low..high. "changed" compares the result with
// the current value, "rewrite" with the text. So "-50" in -10..10 becomes -10: it differs from the
// current 1 and from what the box says, and both flags are set. "-5" is within the limits, so only
// "changed" is set.
TEST(ModulePageNumbers, EnteredNumberIsLimitedAndRewritten) {
  struct Case {
    const char* text;
    int32_t low, high, current;
    int32_t value;
    bool changed, rewrite;
  } cases[] = {
      {"5000", 0, 1000, 0, 1000, true, true},       // beyond the top end
      {"", 0, 1000, 5, 0, true, true},              // no number is 0
      {"abc", 10, 20, 15, 10, true, true},          // 0, then limited
      {"-5", -10, 10, 1, -5, true, false},
      {"-50", -10, 10, 1, -10, true, true},
      {"7", 0, 10, 7, 7, false, false},
      {"99999999999999", 0, 1000, 3, 1000, true, true},
      {"5", 3, 1, 0, 3, true, true},                // a Max below Min counts as Min
  };
  for (const Case& c : cases) {
    // Names the failing case in the output, as all cases share the same check lines.
    SCOPED_TRACE(c.text);
    const NumberRead r = ReadEnteredNumber(c.text, c.low, c.high, c.current);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.changed, c.changed);
    EXPECT_EQ(r.rewrite, c.rewrite);
  }
}

// A number outside the limits is left alone, with the current value kept, as long as further
// digits could bring it inside. More digits only move a number away from zero: in -100..-5 a "-3"
// can still become -30, but "3" can never get there and is limited to -5 at once. An empty box or
// a lone minus sign also waits.
TEST(ModulePageNumbers, TypedNumberWaitsOnlyWhileMoreDigitsCanHelp) {
  struct Case {
    const char* text;
    int32_t low, high, current;
    int32_t value;
    bool changed, rewrite;
  } cases[] = {
      {"5", 10, 100, 20, 20, false, false},      // on the way to 50
      {"50", 10, 100, 20, 50, true, false},
      {"500", 10, 100, 20, 100, true, true},     // more digits only grow it
      {"", 10, 100, 20, 20, false, false},
      {"-", -10, 10, 4, 4, false, false},
      {"-3", -100, -5, -50, -50, false, false},  // on the way to -30
      {"-300", -100, -5, -50, -100, true, true},
      {"3", -100, -5, -50, -5, true, true},
      {"20", 10, 100, 20, 20, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const NumberRead r = ReadTypedNumber(c.text, c.low, c.high, c.current);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.changed, c.changed);
    EXPECT_EQ(r.rewrite, c.rewrite);
  }
}

// A position in this list is also the source number. The widget test selects
// engine::kSourceOscillate as a combo box index and expects that number in the record, so
// reordering the texts would change what is stored.
TEST(ModulePageNumbers, SourceChoicesFollowDynamicAllowed) {
  EXPECT_EQ(SourceChoices(false), (std::vector<std::string>{"Set", "Random"}));
  const std::vector<std::string> all = SourceChoices(true);
  // Fatal, because the checks below index up to 21, the last of the 22 entries.
  ASSERT_EQ(all.size(), 22u);
  EXPECT_EQ(all[2], "Oscillate");
  EXPECT_EQ(all[3], "Volume");
  EXPECT_EQ(all[6], "150Hz");
  EXPECT_EQ(all[21], "18KHz");
}

// The fixed masks come first, and each decoder extension is added in the order and spelling given.
// In the picture filters the decoder extensions go only into the first entry, behind "*.bmp",
// which is why that entry depends on having decoders.
TEST(ModulePageTexts, FileFormatsAndPictureFilters) {
  EXPECT_EQ(FileFormatsText({}), "*.rle *.dib");
  EXPECT_EQ(FileFormatsText({"JPEG", "PCX"}), "*.rle *.dib, *.JPEG, *.PCX");
  const auto filters = PictureFilters({"pcx", "jpg"});
  ASSERT_EQ(filters.size(), 4u);
  EXPECT_EQ(filters[0].label, "Graphics files");
  EXPECT_EQ(filters[0].patterns, (std::vector<std::string>{"*.bmp", "*.pcx", "*.jpg"}));
  EXPECT_EQ(filters[1].label, "Bitmaps (*.bmp,*.dib,*.rle)");
  EXPECT_EQ(filters[2].label, "Animations (*.1)");
  EXPECT_EQ(filters[3].label, "All files (*.*)");
  // Without decoders the first entry is left out.
  EXPECT_EQ(PictureFilters({}).front().label, "Bitmaps (*.bmp,*.dib,*.rle)");
}

// Extensions are compared without regard to case, and the first spelling met wins. "PCX" is
// dropped because "pcx" is already listed, and "Tga" because "tga" comes just before it. The
// decoder here never returns a picture, as only its extension list matters.
TEST(ModulePageTexts, FileFormatsListEachDecoderExtensionOnce) {
  image::RegisterDecoder({"Test", {"PCX", "tga", "Tga"}, [](const std::string&) {
                            return std::optional<image::PackedPicture>();
                          }});
  // The PCX reader comes first and keeps its own spelling.
  EXPECT_EQ(FileFormatsText(image::DecoderExtensions()), "*.rle *.dib, *.pcx, *.tga");
  // The decoder list is shared by the whole process, so an entry left behind would show up in
  // later tests that read the extensions.
  image::UnregisterDecoder("Test");
  EXPECT_EQ(FileFormatsText(image::DecoderExtensions()), "*.rle *.dib, *.pcx");
}

// One picked file is kept as it is. Several become a mask in their folder: with the first file's
// extension if all agree, ignoring case, otherwise "*". TruncateUtf8 counts bytes: "ab\xC3\xA9"
// has four, and a limit of 3 would fall between the two bytes of the last character, so the cut
// moves back to 2.
TEST(ModulePageTexts, PickedFilesAndTruncation) {
  EXPECT_EQ(PathForPickedFiles({}), "");
  EXPECT_EQ(PathForPickedFiles({"/p/a.jpg"}), "/p/a.jpg");
  EXPECT_EQ(PathForPickedFiles({"/p/a.jpg", "/p/b.JPG"}), "/p/*.jpg");
  EXPECT_EQ(PathForPickedFiles({"/p/a.jpg", "/p/b.png"}), "/p/*");
  EXPECT_EQ(TruncateUtf8("abc", 5), "abc");
  EXPECT_EQ(TruncateUtf8("ab\xC3\xA9", 3), "ab");  // é is not cut in two
  EXPECT_EQ(TruncateUtf8("ab\xC3\xA9", 4), "ab\xC3\xA9");
}

// The path's own folder wins over the remembered one when it exists. A plain file name is handed
// on even though the file is not there (one.bmp is never created), while a mask is not a file and
// gives an empty name. With the folder gone, the remembered folder is used and the name is
// dropped.
TEST_F(ModulePageLogicTest, PictureDialogStartsAtThePathsFolder) {
  const fs::path pics = root_ / "pics";
  fs::create_directories(pics);
  const std::string p = pics.string();
  struct Case {
    std::string path, remembered, folder, file;
  } cases[] = {
      {p, "/last", p, ""},
      {p + "/one.bmp", "/last", p, "one.bmp"},
      {p + "/*.BMP", "/last", p, ""},
      {(root_ / "gone" / "x.bmp").string(), "/last", "/last", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const DialogStart s = PictureDialogStart(c.path, c.remembered);
    EXPECT_EQ(s.folder, c.folder);
    EXPECT_EQ(s.file, c.file);
  }
}

// A page holds ten slots, so slot 29 means three pages: 0 to 9, 10 to 19 and 20 to 29. The page
// number is stored from 0 in the record's SettingsPage and shown from 1 in the text.
TEST_F(ModulePageLogicTest, PagerForMoreThanTenSlots) {
  ModulePageLogic star = Page(ModuleId::Star);
  EXPECT_EQ(star.HighestSlot(), 29);
  ASSERT_TRUE(star.PagerShown());
  EXPECT_EQ(star.PagerText(), "Page 1 of 3");
  EXPECT_FALSE(star.StepPage(-1));  // no page before the first
  EXPECT_EQ(star.CurrentPage(), 0);
  EXPECT_TRUE(star.OnCurrentPage(9));
  EXPECT_FALSE(star.OnCurrentPage(10));
  EXPECT_TRUE(star.StepPage(1));
  EXPECT_TRUE(star.StepPage(1));
  EXPECT_EQ(star.PagerText(), "Page 3 of 3");
  // A refused step returns false and leaves the page number where it is.
  EXPECT_FALSE(star.StepPage(1));
  EXPECT_TRUE(star.OnCurrentPage(29));
  EXPECT_EQ(engine::Module(ModuleId::Star).SettingsPage, 2);
  EXPECT_EQ(host_.changes, 0);  // paging is not an edit
  // A page number beyond the controls there are shows the last page.
  engine::Module(ModuleId::Star).SettingsPage = 7;
  EXPECT_EQ(star.CurrentPage(), 2);
  engine::Module(ModuleId::Star).SettingsPage = -3;
  EXPECT_EQ(star.CurrentPage(), 0);
}

TEST_F(ModulePageLogicTest, EveryModulePageShowsStrengthAndItsOwnTexts) {
  for (int id = 0; id < engine::kModuleCount; ++id) {
    // PlugIn has no slots at all until a plug-in is bound, so the "Strength" check below could not
    // hold for it.
    if (id == engine::Index(ModuleId::PlugIn) || id == engine::Index(ModuleId::Sequencer)) continue;
    SCOPED_TRACE(id);
    ModulePageLogic page(id, host_);
    const std::vector<int> slots = page.Slots();
    EXPECT_NE(std::find(slots.begin(), slots.end(), 9), slots.end());
    EXPECT_EQ(page.FieldValue(9, Field::Value), 1);
    // The highest slot number decides, not how many slots are defined: the four controls of the
    // probe plug-in further down still need three pages because one of them is in slot 29.
    EXPECT_EQ(page.PagerShown(), page.HighestSlot() >= 10);
    EXPECT_EQ(page.TestModuleCaption(), "Test " + std::string(engine::ModuleName(id)) + " Settings");
  }
  EXPECT_EQ(Page(ModuleId::Bitmap).ResetCaption(), "Reset Bitmap Controls");
  EXPECT_EQ(Page(ModuleId::PlugIn).TestModuleCaption(), "Test PlugIn Settings");
  EXPECT_EQ(Page(ModuleId::Star).GroupTitle(), " Current settings for the Star module: ");
}

TEST_F(ModulePageLogicTest, SlideShowRowsAndPath) {
  ModulePageLogic show = Page(ModuleId::Bitmap);
  EXPECT_EQ(show.Kind(), ModulePageKind::SlideShow);
  // Slots 6 to 8 are not defined for this module and get no row.
  EXPECT_EQ(show.Slots(), (std::vector<int>{0, 1, 2, 3, 4, 5, 9}));
  EXPECT_FALSE(show.PagerShown());
  EXPECT_EQ(show.GridRow(5), 5);
  EXPECT_EQ(show.GridRow(9), 7);  // below the six rows, one row apart
  // On a paged module the row is the slot's place within its page: 19 - 10 = 9.
  EXPECT_EQ(Page(ModuleId::Star).GridRow(19), 9);

  EXPECT_TRUE(show.SetPath("/pics/*.jpg"));
  EXPECT_STREQ(engine::Module(ModuleId::Bitmap).Path, "/pics/*.jpg");
  // The same text again is no edit: the call returns false and the host is not told, so the count
  // below stays at 1.
  EXPECT_FALSE(show.SetPath("/pics/*.jpg"));
  EXPECT_EQ(host_.changes, 1);
  // Longer than the record takes, so the stored path must come back cut to kPathTextBytes.
  const std::string longer(400, 'x');
  EXPECT_TRUE(show.SetPath(longer));
  EXPECT_EQ(show.Path(), std::string(kPathTextBytes, 'x'));

  // Reset defines every control afresh and empties the file name.
  show.SetField(2, Field::Value, 99);
  show.Reset();
  EXPECT_EQ(show.Path(), "");
  EXPECT_EQ(show.FieldValue(2, Field::Value), 12);
}

// Only the source decides whether a control shows a value or a range. Switching to Oscillate and
// back must leave RangeLo and RangeHi as they were, so that a range survives a visit to "Set".
TEST_F(ModulePageLogicTest, SourceSwitchKeepsTheRange) {
  ModulePageLogic star = Page(ModuleId::Star);
  auto& r = engine::Module(ModuleId::Star);
  int slot = -1;
  // Searches for a control that allows dynamic sources instead of naming a slot, which keeps the
  // test independent of how the Star controls are numbered.
  for (int s : star.Slots())
    if (r.DynamicAllowed[s] && s != 9) {
      slot = s;
      break;
    }
  // Fatal, because slot is used as an array index from here on.
  ASSERT_GE(slot, 0);
  r.RangeLo[slot] = r.Min[slot];
  r.RangeHi[slot] = r.Max[slot];
  EXPECT_FALSE(star.Ranged(slot));
  EXPECT_TRUE(star.SetSource(slot, engine::kSourceOscillate));
  EXPECT_TRUE(star.Ranged(slot));
  EXPECT_EQ(r.Source[slot], engine::kSourceOscillate);
  EXPECT_TRUE(star.SetSource(slot, engine::kSourceSet));
  EXPECT_FALSE(star.Ranged(slot));
  EXPECT_EQ(r.RangeLo[slot], r.Min[slot]);
  EXPECT_EQ(r.RangeHi[slot], r.Max[slot]);
  EXPECT_EQ(host_.changes, 2);

  // "Strength" offers only Set and Random; undefined slots take nothing.
  EXPECT_TRUE(star.SetSource(9, engine::kSourceRandom));
  EXPECT_FALSE(star.SetSource(9, engine::kSourceOscillate));
  // 22 is one past the last source number, 21.
  EXPECT_FALSE(star.SetSource(9, 22));
  // Slot 7 of Bitmap is one of the undefined ones.
  EXPECT_FALSE(Page(ModuleId::Bitmap).SetSource(7, engine::kSourceRandom));
  // The two refused calls have left the accepted choice in place.
  EXPECT_EQ(r.Source[9], engine::kSourceRandom);
}

// A step at either end returns false and is not reported, while a direct SetSense beyond the end
// is limited: 40 becomes 10. The two reported changes are the step from 10 to 9 and that last
// call; the writes to r.Sense bypass the page and do not count.
TEST_F(ModulePageLogicTest, SenseStaysWithinOneToTen) {
  ModulePageLogic star = Page(ModuleId::Star);
  auto& r = engine::Module(ModuleId::Star);
  r.Sense[0] = 10;
  EXPECT_FALSE(star.StepSense(0, 1));
  EXPECT_EQ(r.Sense[0], 10);
  EXPECT_TRUE(star.StepSense(0, -1));
  EXPECT_EQ(r.Sense[0], 9);
  r.Sense[0] = 1;
  EXPECT_FALSE(star.StepSense(0, -1));
  EXPECT_EQ(r.Sense[0], 1);
  EXPECT_TRUE(star.SetSense(0, 40));
  EXPECT_EQ(r.Sense[0], 10);
  EXPECT_EQ(host_.changes, 2);
}

// The finished flag picks the rule: a number still being typed may wait, a finished one is always
// taken. The cases run in order on one record, so the empty, unfinished RangeHi text expects the
// 300 stored just before it, and the same text when finished counts as 0.
TEST_F(ModulePageLogicTest, FieldsAndNumberBoxesLandInTheRecord) {
  ModulePageLogic show = Page(ModuleId::Bitmap);
  auto& r = engine::Module(ModuleId::Bitmap);  // Duration: slot 2, 0..1000
  struct Case {
    Field field;
    const char* text;
    bool finished;
    int32_t stored;
  } cases[] = {
      {Field::Value, "5000", false, 1000}, {Field::Value, "40", true, 40},
      {Field::RangeLo, "-7", true, 0},     {Field::RangeHi, "300", false, 300},
      {Field::RangeHi, "", false, 300},    {Field::RangeHi, "", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    show.EnterNumber(2, c.field, c.text, c.finished);
    EXPECT_EQ(show.FieldValue(2, c.field), c.stored);
  }
  // Still the 40 from the second case: edits to the range do not touch the value.
  EXPECT_EQ(r.Value[2], 40);
  EXPECT_TRUE(show.SetField(2, Field::Value, 2000));
  EXPECT_EQ(r.Value[2], 1000);
  // 2000 was stored as 1000, so writing 1000 now changes nothing.
  EXPECT_FALSE(show.SetField(2, Field::Value, 1000));
}

TEST_F(ModulePageLogicTest, InUseTestAndHelpGoToTheSheet) {
  ModulePageLogic star = Page(ModuleId::Star);
  EXPECT_FALSE(star.InUse());
  EXPECT_TRUE(star.SetInUse(true));
  EXPECT_TRUE(engine::IsActive(ModuleId::Star));
  EXPECT_FALSE(star.SetInUse(true));
  EXPECT_EQ(host_.changes, 1);
  star.TestModule();
  star.TestAll();
  star.Help();
  Page(ModuleId::Random).TestModule();
  // Requests are kept in call order; -1 stands for a test of all modules.
  EXPECT_EQ(host_.tested, (std::vector<int>{engine::Index(ModuleId::Star), -1, engine::Index(ModuleId::Random)}));
  EXPECT_EQ(host_.help, std::vector<HelpTopic>{HelpTopic::Module});
}

// No plug-in folder is named in the store here. Having nothing to load is not an error, so no
// message appears. SetInUse and TestModule refuse by themselves and the host never hears of them,
// so the page does not depend on its buttons being disabled.
TEST_F(ModulePageLogicTest, PlugInWithoutFilesOffersNothing) {
  ModulePageLogic plug = Page(ModuleId::PlugIn);
  EXPECT_EQ(plug.Kind(), ModulePageKind::PlugIn);
  EXPECT_FALSE(plug.PluginFilesPresent());
  EXPECT_TRUE(plug.ActivatePlugin());
  EXPECT_TRUE(plug.Slots().empty());
  EXPECT_FALSE(plug.PagerShown());
  EXPECT_FALSE(plug.CanResetAndTest());
  EXPECT_FALSE(plug.CanUse());
  EXPECT_FALSE(plug.SetInUse(true));
  plug.TestModule();
  EXPECT_TRUE(host_.tested.empty());
  EXPECT_TRUE(host_.messages.empty());
}

TEST_F(ModulePageLogicTest, PlugInFileThatIsNotAPlugInIsNamedOnce) {
  const fs::path folder = PluginFolder();
  std::ofstream(folder / "junk.so") << "not a shared object";
  SetPluginPath("junk.so");
  ModulePageLogic plug = Page(ModuleId::PlugIn);
  // Being present and being loadable are separate: the file counts here although it cannot be
  // bound.
  EXPECT_TRUE(plug.PluginFilesPresent());
  plug.ActivatePlugin();
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_NE(host_.messages[0].find("Invalid Plug-In Module|"), std::string::npos);
  EXPECT_NE(host_.messages[0].find("junk.so"), std::string::npos);
  // The problem text stays readable after the message was shown.
  EXPECT_NE(plug.PluginProblem().find("junk.so"), std::string::npos);
  EXPECT_TRUE(plug.Slots().empty());
  plug.ActivatePlugin();  // the same file again: no second message box
  // Activation runs again whenever the page is shown, so a repeated message would greet the user
  // on each visit.
  EXPECT_EQ(host_.messages.size(), 1u);
}

TEST_F(ModulePageLogicTest, LoadedPlugInShowsItsControls) {
  const fs::path folder = PluginFolder();
  // MORVA_BINARY_DIR comes from the build; the probe plug-in has to be built before this test can
  // run.
  const fs::path built = fs::path(MORVA_BINARY_DIR) / "plugins" / "test_probe.so";
  ASSERT_TRUE(fs::exists(built)) << built;
  // PluginPath holds just the file name, so the file must lie in the folder named in the store.
  fs::copy_file(built, folder / "test_probe.so");
  SetPluginPath("test_probe.so");
  ModulePageLogic plug = Page(ModuleId::PlugIn);
  plug.ActivatePlugin();
  EXPECT_TRUE(host_.messages.empty());
  ASSERT_TRUE(plug.PluginBound());
  // The probe defines "Alpha" in 0, a nameless 3 and "Last" in 29; slot 9
  // is the host's.
  EXPECT_EQ(plug.Slots(), (std::vector<int>{0, 3, 9, 29}));
  EXPECT_EQ(plug.PagerText(), "Page 1 of 3");
  EXPECT_TRUE(plug.CanUse());
  EXPECT_TRUE(plug.CanShowAbout());
  plug.ShowAbout();
  EXPECT_TRUE(host_.messages.empty());

  auto& r = engine::Module(ModuleId::PlugIn);
  plug.SetField(0, Field::Value, 77);
  plug.SetField(9, Field::Value, 5);
  plug.Reset();
  // The probe's own default for "Alpha", brought back by defining its controls again.
  EXPECT_EQ(r.Value[0], 50);
  EXPECT_EQ(r.Value[9], 1);  // Strength reset too, though the plug-in cannot define it
  EXPECT_STREQ(r.ControlName[9], "Strength");
  // Activating again keeps the bound plug-in and its settings.
  plug.SetField(0, Field::Value, 60);
  plug.ActivatePlugin();
  // A fresh load would have put the default 50 back here.
  EXPECT_EQ(r.Value[0], 60);
}

}  // namespace
}  // namespace morva::config
