/*
 * Writes displays as text, loads them back and compares the running state, the file bytes and the
 * Active setting. Most tests follow one path: set or write a state, disturb it, load, then
 * compare. The rest cover loads that stop early, files that are malformed or too large, and saves
 * that fail and must leave the old file in place. They share the fixture's module table, palette
 * and the global Sequence, so tests reset whatever an earlier case could have left behind.
 */
#include "settings/display_text.h"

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

using DisplayTextTest = DisplayTest;

TEST_F(DisplayTextTest, DefaultsSaveOnlyUsedAndEffects) {
  engine::SetActive(ModuleId::Bezier, true);
  engine::SetActive(ModuleId::Star, true);
  Palette().Effect[0] = 4;
  ClearFirst.store(0);
  // Neither module lists its controls because all are at their defaults. The palette effects are
  // written even when zero.
  EXPECT_EQ(DisplayFileText(),
            "[Header]\r\nMagic=1107313153\r\nClearFirst=0\r\n"
            "[Bezier]\r\nUsed=1\r\n"
            "[Star]\r\nUsed=1\r\n"
            "[Palette]\r\nRedEffect=4\r\nGreenEffect=0\r\nBlueEffect=0\r\n");
}

TEST_F(DisplayTextTest, EveryControlAndPaletteFieldRoundTrips) {
  // A fixed seed makes the values the same on each run, so a failing round can be repeated.
  std::mt19937 gen(7);
  auto in = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(gen); };
  std::vector<std::pair<engine::ModuleRecord*, int>> slots;
  for (auto* r : {&Star(), &Bezier()}) {
    for (int s = 0; s < engine::kControlSlots; ++s) {
      if (!r->Defined[s]) continue;
      slots.emplace_back(r, s);
    }
  }
  bool pluginLoaded = false;
  // Stands in for real plugin loading and notes whether the path, blank included, had already been
  // read when the loader was called.
  SetPluginLoader([&](engine::ModuleRecord& r) {
    pluginLoaded = std::string(r.PluginPath) == "/opt/plug ins/wave.so";
    return true;
  });

  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    engine::SetActive(ModuleId::Star, true);
    engine::SetActive(ModuleId::Bezier, true);
    engine::SetActive(ModuleId::PlugIn, true);
    std::strcpy(Bezier().Path, "/home/me/My Pictures");
    std::strcpy(engine::Module(ModuleId::PlugIn).PluginPath, "/opt/plug ins/wave.so");
    std::vector<SlotState> want;
    for (auto [r, s] : slots) {
      // Stays within 0 to 2 because higher sources mean sound, and without a running player the
      // load would turn them into 2.
      r->Source[s] = in(0, 2);
      // A value outside Min and Max would come back as the default, so the draw stays inside.
      r->Value[s] = in(r->Min[s], r->Max[s]);
      r->RangeLo[s] = in(r->Min[s], r->Max[s]);
      // Drawn separately from the low end, so it may be the smaller one; such a reversed range has
      // to survive as well.
      r->RangeHi[s] = in(r->Min[s], r->Max[s]);
      r->Sense[s] = in(1, 10);
      want.push_back(ModuleSlot(*r, s));
    }
    std::vector<SlotState> wantPalette;
    for (int s = 0; s < palette::kPaletteSlots; ++s) {
      Palette().Source[s] = in(0, 2);
      // Palette values are not held to module limits, so large and negative numbers must return
      // exactly.
      Palette().Value[s] = in(-100000, 100000);
      Palette().RangeLo[s] = in(-5, 300);
      Palette().RangeHi[s] = in(-5, 300);
      Palette().Sense[s] = in(1, 10);
      wantPalette.push_back(PaletteSlot(Palette(), s));
    }
    int32_t effects[3];
    for (int c = 0; c < 3; ++c) Palette().Effect[c] = effects[c] = in(0, 6);
    // One channel per round is forced to custom, moving through 0, 1 and 2, so the colour table is
    // part of each round.
    Palette().Effect[round % 3] = effects[round % 3] = palette::kEffectCustom;
    uint8_t colours[palette::kEntries][3];
    for (int i = 0; i < palette::kEntries; ++i) {
      for (int k = 0; k < 3; ++k) Palette().CustomColours[i][k] = colours[i][k] = uint8_t(in(0, 255));
    }
    ClearFirst.store(round % 2);
    ASSERT_TRUE(SaveDisplay("Round"));

    // Scramble the running state, then load it back.
    for (auto [r, s] : slots) r->Value[s] = r->DefaultValue[s] + 1;
    for (int s = 0; s < palette::kPaletteSlots; ++s) Palette().Sense[s] = 99;
    std::memset(Palette().CustomColours, 0, sizeof Palette().CustomColours);
    Bezier().Path[0] = 0;
    // Not in the saved file, so the load has to switch it off.
    engine::SetActive(ModuleId::Wave, true);
    ClearFirst.store(7);
    pluginLoaded = false;

    ASSERT_EQ(LoadDisplay("Round"), 1);
    EXPECT_TRUE(pluginLoaded);
    EXPECT_EQ(ActiveIds(), (std::vector<int>{Id(ModuleId::Bezier), Id(ModuleId::Star), Id(ModuleId::PlugIn)}));
    EXPECT_STREQ(Bezier().Path, "/home/me/My Pictures");
    for (std::size_t i = 0; i < slots.size(); ++i) {
      EXPECT_EQ(ModuleSlot(*slots[i].first, slots[i].second), want[i]) << slots[i].first->ControlName[slots[i].second];
    }
    for (int s = 0; s < palette::kPaletteSlots; ++s) EXPECT_EQ(PaletteSlot(Palette(), s), wantPalette[s]) << s;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(Palette().Effect[c], effects[c]);
    for (int i = 0; i < palette::kEntries; ++i) {
      ASSERT_EQ(Palette().CustomColours[i][0], colours[i][0]) << i;
      ASSERT_EQ(Palette().CustomColours[i][1], colours[i][1]) << i;
      ASSERT_EQ(Palette().CustomColours[i][2], colours[i][2]) << i;
      // The fourth byte was cleared above and is not stored as a colour; the load sets it to 1 for
      // each entry.
      ASSERT_EQ(Palette().CustomColours[i][3], 1) << i;
    }
    EXPECT_EQ(ClearFirst.load(), round % 2);
    // Saving what was loaded gives the same file.
    EXPECT_EQ(DisplayFileText(), ReadBytes(File("Round")));
  }
}

TEST_F(DisplayTextTest, ControlLinesSetLeadingFieldsAndAreClamped) {
  // Stars: 0..99, default 20, range 0..99, source Set, sense 10.
  const struct {
    const char* line;
    // Fields are read from the left until one fails, and the remaining ones keep their defaults.
    // For "1,50" the source is 1, reading ends at the comma, and the value is the default 20.
    SlotState want;
  } cases[] = {
      {"0 500", {0, 20, 0, 99, 10}},             // value outside: default
      {"0 50", {0, 50, 0, 99, 10}},
      {"  1   50 10 20 3 99 99", {1, 50, 10, 20, 3}},
      {"1 50 -5 200", {1, 50, 0, 99, 10}},       // range ends outside: the limits
      {"", {0, 20, 0, 99, 10}},
      {"x 5", {0, 20, 0, 99, 10}},
      {"1,50", {1, 20, 0, 99, 10}},
      {"0 99999999999 0 99 10", {0, 20, 0, 99, 10}},  // wraps, then clamped
      {"0 +7 -0 99 10", {0, 7, 0, 99, 10}},
      {"2 50 0 99 10 trailing", {2, 50, 0, 99, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    WriteBytes(File("Line"), std::string("[Header]\nMagic=1\n[Star]\nUsed=1\nStars=") + c.line + "\n");
    // Neither the default nor a value in the table, so a field left unread cannot pass for one
    // that was reset.
    Star().Value[kStars] = 33;
    ASSERT_EQ(LoadDisplay("Line"), 1);
    EXPECT_EQ(ModuleSlot(Star(), kStars), c.want);
  }
  // Only 79 characters of a value are read.
  WriteBytes(File("Long"), "[Header]\nMagic=1\n[Star]\nUsed=1\nStars=1" + std::string(78, ' ') + "50\n");
  // The 1 and 78 blanks fill the 79 characters, so the 50 is cut off and the value falls back to
  // 20.
  ASSERT_EQ(LoadDisplay("Long"), 1);
  EXPECT_EQ(ModuleSlot(Star(), kStars), (SlotState{1, 20, 0, 99, 10}));
}

TEST_F(DisplayTextTest, SequencerRunsAloneButRandomMayJoinIt) {
  WriteBytes(File("Seq"),
             "[Header]\nMagic=1107313153\n[Bezier]\nUsed=1\n[Random]\nUsed=1\n[Sequencer]\nUsed=1\n"
             "SeqItems=2\nOrderedPlay=1\n0=One\n0A=20 0\n1=Two\n1A=5 1\n[Star]\nUsed=0\n");
  engine::SetActive(ModuleId::Wave, true);
  ASSERT_EQ(LoadDisplay("Seq"), 1);
  // Bezier is marked as used in the file and Wave was running, yet both are off: the sequencer
  // tolerates Random beside it and nothing else here.
  EXPECT_EQ(ActiveIds(), (std::vector<int>{Id(ModuleId::Sequencer), Id(ModuleId::Random)}));
  ASSERT_EQ(Sequence.Items.size(), 2u);
  EXPECT_EQ(Sequence.Items[1].DisplayName, "Two");
  // These two look at the named file and not at what is running; a missing file answers false.
  EXPECT_TRUE(IsRandomDisplay("Seq"));
  EXPECT_TRUE(IsSequencerDisplay("Seq"));
  EXPECT_FALSE(IsRandomDisplay("Missing"));

  ASSERT_TRUE(SaveDisplay("Seq2"));
  const auto lines = platform::ProfileSectionLines(File("Seq2"), "Sequencer");
  EXPECT_EQ(lines, (std::vector<std::string>{"Used=1", "SeqItems=2", "OrderedPlay=1", "0=One", "0A=20 0",
                                             "1=Two", "1A=5 1"}));
}

TEST_F(DisplayTextTest, NoModuleUsedGivesZeroWithPaletteRead) {
  // AllEffect fills the three channels and BlueEffect then replaces its own, which gives 3, 3, 5.
  WriteBytes(File("None"), "[Header]\nMagic=5\nClearFirst=0\n[Palette]\nAllEffect=3\nBlueEffect=5\n"
                           "ScaleGreen=1 40 10 90 2\n");
  engine::SetActive(ModuleId::Star, true);
  // Zero means that no module is in use, not that the load was abandoned: palette, ClearFirst and
  // the display name are all taken over.
  EXPECT_EQ(LoadDisplay("None"), 0);
  EXPECT_TRUE(ActiveIds().empty());
  EXPECT_EQ(Palette().Effect[0], 3);
  EXPECT_EQ(Palette().Effect[1], 3);
  EXPECT_EQ(Palette().Effect[2], 5);
  EXPECT_EQ(PaletteSlot(Palette(), palette::Slot(palette::kScale, palette::kGreen)), (SlotState{1, 40, 10, 90, 2}));
  EXPECT_EQ(ClearFirst.load(), 0);
  EXPECT_EQ(CurrentDisplayName(), "None");
  EXPECT_EQ(link::LoadText(block_.DisplayName), "None");
}

TEST_F(DisplayTextTest, PluginThatDoesNotLoadEndsTheLoad) {
  // Random and RedEffect come after the plugin and differ from the running state set below, so
  // reading on past the failure would show in either.
  WriteBytes(File("Plug"), "[Header]\nMagic=1\n[PlugIn]\nUsed=1\nPluginPath=/no/such.so\n[Random]\nUsed=0\n"
                           "[Palette]\nRedEffect=5\n");
  engine::SetActive(ModuleId::Random, true);
  Palette().Effect[0] = 2;
  int32_t pausedDuringLoad = -1;
  SetPluginLoader([&](engine::ModuleRecord& r) {
    pausedDuringLoad = engine::CurrentRun.PalettePaused.load();
    EXPECT_STREQ(r.PluginPath, "/no/such.so");
    return false;
  });
  EXPECT_EQ(LoadDisplay("Plug"), 0);
  EXPECT_EQ(pausedDuringLoad, 1);
  // The pause has to be lifted on the early way out too, or the palette would stay frozen.
  EXPECT_EQ(engine::CurrentRun.PalettePaused.load(), 0);
  // Modules after it and the palette were not read.
  EXPECT_TRUE(engine::IsActive(ModuleId::Random));
  EXPECT_EQ(Palette().Effect[0], 2);

  // Having no loader counts as a plugin that does not load.
  SetPluginLoader(nullptr);
  EXPECT_EQ(LoadDisplay("Plug"), 0);
}

TEST_F(DisplayTextTest, StartUpFallsBackToTheSoundSettingsDisplay) {
  ASSERT_TRUE(CreateDefaultDisplays());
  ASSERT_TRUE(WriteSettingText("Active", "[D] Star"));
  ASSERT_EQ(LoadActiveDisplay(), 1);
  EXPECT_EQ(ActiveIds(), std::vector<int>{Id(ModuleId::Star)});
  EXPECT_EQ(ReadSettingText("Active"), "[D] Star");

  // A name without a file and an empty name take the same fallback, and the setting is rewritten
  // to the display that was really loaded.
  for (const char* active : {"Gone", ""}) {
    SCOPED_TRACE(active);
    ASSERT_TRUE(WriteSettingText("Active", active));
    ASSERT_EQ(LoadActiveDisplay(), 1);
    EXPECT_EQ(ActiveIds(), std::vector<int>{Id(ModuleId::Random)});
    EXPECT_EQ(ReadSettingText("Active"), std::string(kSoundSettingsDisplayName));
    EXPECT_EQ(CurrentDisplayName(), std::string(kSoundSettingsDisplayName));
  }
  ASSERT_TRUE(DeleteSetting("Active"));
  ASSERT_TRUE(DeleteDisplay(kSoundSettingsDisplayName));
  EXPECT_EQ(LoadActiveDisplay(), 0);
  // The fallback is missing as well, so nothing loads, but the setting still ends up naming it.
  EXPECT_EQ(ReadSettingText("Active"), std::string(kSoundSettingsDisplayName));
}

TEST_F(DisplayTextTest, FailedSaveKeepsTheOldFileAndActive) {
  engine::SetActive(ModuleId::Star, true);
  Star().Value[kStars] = 44;
  ASSERT_TRUE(SaveDisplay("Keep"));
  const std::string before = ReadBytes(File("Keep"));
  // Set to another name so that a failed save which still switched Active to "Keep" would be
  // noticed.
  ASSERT_TRUE(WriteSettingText("Active", "Other"));

  // A file size limit makes every write of the new file fail, like a full disk.
  Star().Value[kStars] = 45;
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write return an error instead.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit tiny = old;
  // Lowers the soft limit alone; with the hard limit unchanged the old value can be restored.
  // Sixteen bytes end inside the Magic line, so no complete display fits.
  tiny.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  // Kept in a variable so that the limit and handler are back in place before any check can
  // report.
  const bool saved = SaveDisplay("Keep");
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadBytes(File("Keep")), before);
  EXPECT_EQ(ReadSettingText("Active"), "Other");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder_)) left.push_back(e.path().filename().string());
  // The failed attempt must not leave a partial or temporary file beside the old one.
  EXPECT_EQ(left, std::vector<std::string>{"Keep.MRV"});

  // A display folder that cannot be made.
  WriteBytes(root_ / "plainfile", "x");
  // The parent is a regular file, so the folder cannot be created and the save fails before it
  // reaches Active.
  ASSERT_TRUE(WriteSettingText("MorvaSav", (root_ / "plainfile" / "sub").string()));
  EXPECT_FALSE(SaveDisplay("Keep"));
  EXPECT_EQ(ReadSettingText("Active"), "Other");
}

TEST_F(DisplayTextTest, HostileFilesLoadOrFailCleanly) {
  const std::string tenMegLine = "[Header]\nMagic=1\n[Star]\nUsed=1\nStars=" + std::string(10 << 20, '7') + "\n";
  std::string garbage;
  std::mt19937 gen(3);
  for (int i = 0; i < 4096; ++i) garbage += char(gen() & 0xFF);
  std::string noNul = garbage;
  // A zero byte ends the text, as the "text after a NUL" row shows, so it is replaced where the
  // lines after the garbage have to be reached.
  std::replace(noNul.begin(), noNul.end(), '\0', 'x');
  const struct {
    const char* what;
    std::string bytes;
    // Rows without a Magic that reads as a number give 1 with Star off. With a good Magic but no
    // module in use the result is 0. In the huge numbers row Used=4294967297 is 2^32 + 1 and wraps
    // to 1, and the first Used line wins over the second.
    int result;
    bool starActive;
  } cases[] = {
      {"empty", "", 1, false},
      {"header only", "[Header]\n", 1, false},
      {"magic not a number", "[Header]\nMagic=abc\n[Star]\nUsed=1\n", 1, false},
      {"negative magic", "[Header]\nMagic=-1\n[Star]\nUsed=1\n", 1, true},
      {"no palette", "[Header]\nMagic=1\n[Star]\nUsed=1\n", 1, true},
      {"used not a number", "[Header]\nMagic=1\n[Star]\nUsed=yes\n", 0, false},
      {"huge numbers",
       "[Header]\nMagic=99999999999999999999\nClearFirst=-99999999999\n[Star]\nUsed=4294967297\n"
       "Used=0\nStars=-99999999999999 99999999999999 -2147483649 2147483648 0\n"
       "[Palette]\nRedEffect=99999999999\nAllEffect=-5\nScaleBlue=2147483647 -2147483648 1 1 1\n"
       "Custom0=" + std::string(100000, 'F') + "\n",
       1, true},
      {"ten megabyte line", tenMegLine, 1, true},
      {"binary garbage", garbage, 1, false},
      {"garbage with magic", "[Header]\nMagic=1\n" + noNul + "\n[Star]\nUsed=1\n", 1, true},
      {"text after a NUL", std::string("[Header]\nMagic=1\n\0\n[Star]\nUsed=1\n", 33), 0, false},
      {"section names only", "[Star]\n[Palette]\n[Header]\n[]\n[[[\n", 1, false},
      {"signature then garbage", std::string("\x00\x42\x00\x42", 4) + garbage, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Star may be on from the previous row, which would hide a load that fails to activate it.
    for (auto& flag : engine::ActiveModules) flag.store(0);
    WriteBytes(File("Hostile"), c.bytes);
    EXPECT_EQ(LoadDisplay("Hostile"), c.result);
    EXPECT_EQ(engine::IsActive(ModuleId::Star), c.starActive);
    EXPECT_EQ(engine::CurrentRun.PalettePaused.load(), 0);
    // Whatever the file held, the slot must stay within the control's limits of 0 to 99.
    EXPECT_GE(Star().Value[kStars], 0);
    EXPECT_LE(Star().Value[kStars], 99);
    EXPECT_GE(Star().RangeLo[kStars], 0);
    EXPECT_LE(Star().RangeHi[kStars], 99);
    // The state left by a bad file must still be fit for saving.
    EXPECT_TRUE(SaveDisplay("After"));
  }

  // A file too large to be a display is refused.
  {
    std::ofstream big(File("Huge"), std::ios::binary);
    big << "[Header]\nMagic=1\n[Star]\nUsed=1\n";
    // Seeking past the limit and writing one byte makes the file too large without writing the
    // gap. Its start is a valid display, so size is the sole reason for the refusal.
    big.seekp(std::streamoff(kMaxDisplayFileBytes) + 1);
    big << '\n';
  }
  EXPECT_EQ(LoadDisplay("Huge"), 0);
  EXPECT_FALSE(IsRandomDisplay("Huge"));
  // A folder named like a display is not one.
  fs::create_directories(folder_ / "Folder.MRV");
  EXPECT_EQ(LoadDisplay("Folder"), 0);
  EXPECT_FALSE(SaveDisplay("Folder"));
  EXPECT_FALSE(DeleteDisplay("Folder"));
  EXPECT_TRUE(fs::is_directory(folder_ / "Folder.MRV"));
  // Deleting a display that does not exist counts as success; the folder above fails because
  // something is there that is not a display.
  EXPECT_TRUE(DeleteDisplay("Never Saved"));
  EXPECT_EQ(engine::CurrentRun.PalettePaused.load(), 0);
}

TEST_F(DisplayTextTest, ExampleFileReadsAndWritesBackByteForByte) {
  WriteBytes(File("Example"), kExample);
  // Differs from both the default 20 and the file's 50, so the check shows that the load set it.
  Star().Value[kStars] = 7;
  ASSERT_EQ(LoadDisplay("Example"), 1);
  EXPECT_EQ(ActiveIds(), std::vector<int>{engine::Index(ModuleId::Star)});
  EXPECT_EQ(Star().Value[kStars], 50);
  EXPECT_EQ(Star().Sense[kStars], 10);
  for (int c = 0; c < palette::kChannels; ++c) EXPECT_EQ(Palette().Effect[c], 0);
  EXPECT_EQ(ClearFirst.load(), 1);

  // The text is built from the running state, not copied from the file, so equality covers order,
  // line ends and which fields are left out.
  EXPECT_EQ(DisplayFileText(), kExample);
  ASSERT_TRUE(SaveDisplay("Copy"));
  EXPECT_EQ(ReadBytes(File("Copy")), kExample);
  EXPECT_EQ(ReadSettingText("Active"), "Copy");
}

TEST_F(DisplayTextTest, ExampleWithBareLineEndsAndOtherCaseLoadsTheSame) {
  // Section and key names match in either case and blanks around "=" are dropped. ClearFirst and
  // two effects are absent here, yet the saved text has them at the example's 1 and 0.
  WriteBytes(File("Lf"),
             "[header]\nmagic=1107313153\n[STAR]\nused=1\nstars = 0 50 0 99 10\n[palette]\nredeffect=0\n");
  ASSERT_EQ(LoadDisplay("Lf"), 1);
  EXPECT_EQ(Star().Value[kStars], 50);
  EXPECT_EQ(DisplayFileText(), kExample);
}

// "~" is common in Linux paths and is no line end of a saved section.
TEST_F(DisplayTextTest, TildeInPathsAndPlayListNamesSurvivesASave) {
  // Accepts any path, since a refused plugin would end the load before the paths could be
  // compared.
  SetPluginLoader([](engine::ModuleRecord&) { return true; });
  const struct {
    const char* path;
    const char* plugin;
    const char* item;
  } cases[] = {
      {"~/Pictures/*.jpg", "~/.local/lib/morva/~wave.so", "~Night~"},
      {"~", "~~", "~"},
      {"/a~b~c/", "/x~", "a~=b"},
  };
  for (const auto& c : cases) {
    engine::SetActive(ModuleId::Bezier, true);
    engine::SetActive(ModuleId::PlugIn, true);
    std::strcpy(Bezier().Path, c.path);
    std::strcpy(engine::Module(ModuleId::PlugIn).PluginPath, c.plugin);
    ASSERT_TRUE(SaveDisplay("Tilde")) << c.path;
    // Emptied so that the comparison sees what the load brought back and not the strings copied in
    // above.
    std::memset(Bezier().Path, 0, sizeof Bezier().Path);
    std::memset(engine::Module(ModuleId::PlugIn).PluginPath, 0, sizeof Bezier().Path);
    ASSERT_EQ(LoadDisplay("Tilde"), 1);
    EXPECT_STREQ(Bezier().Path, c.path);
    EXPECT_STREQ(engine::Module(ModuleId::PlugIn).PluginPath, c.plugin);

    // A sequencer display drops other modules on load, so the play list gets a display of its own.
    for (auto& flag : engine::ActiveModules) flag.store(0);
    engine::SetActive(ModuleId::Sequencer, true);
    Sequence = SequenceList{{{c.item, 20, 0}, {"after", 5, 1}}, 0};
    ASSERT_TRUE(SaveDisplay("Tilde list"));
    Sequence = SequenceList{};
    ASSERT_EQ(LoadDisplay("Tilde list"), 1);
    ASSERT_EQ(Sequence.Items.size(), 2u) << c.item;
    EXPECT_EQ(Sequence.Items[0].DisplayName, c.item);
    EXPECT_EQ(Sequence.Items[0].Seconds, 20);
    EXPECT_EQ(Sequence.Items[1].DisplayName, "after");
    for (auto& flag : engine::ActiveModules) flag.store(0);
  }
}

// A play list too long for its section is refused whole, naming the limit;
// the file keeps what it had, and no count is stored that the lines do not
// hold.
TEST_F(DisplayTextTest, APlayListTooLongForItsSectionIsRefusedNamingTheLimit) {
  engine::SetActive(ModuleId::Sequencer, true);
  const std::string longName(100, 'n');
  auto listOf = [&](std::size_t n) {
    SequenceList list;
    // With "\r\n" a three-digit item takes 106 bytes for its name line and 11 for its timing line.
    // 500 items come to 58,280 bytes and fit; 600 come to 69,980 and pass 65,535.
    for (std::size_t i = 0; i < n; ++i) list.Items.push_back({longName, 16, 1});
    return list;
  };
  // Each item takes its name line and its timing line.
  const std::size_t fits = 500;  // about 57 KB
  Sequence = listOf(fits);
  ASSERT_TRUE(SaveDisplay("Long"));
  const std::string saved = ReadBytes(File("Long"));
  Sequence = SequenceList{};
  ASSERT_EQ(LoadDisplay("Long"), 1);
  EXPECT_EQ(Sequence.Items.size(), fits);
  EXPECT_EQ(Sequence.Items.back().DisplayName, longName);

  // One length just over the limit and one far beyond it, where the item numbers also grow to four
  // digits.
  for (std::size_t n : {std::size_t{600}, std::size_t{5000}}) {
    Sequence = listOf(n);
    std::string problem;
    EXPECT_FALSE(SaveDisplay("Long", &problem)) << n;
    EXPECT_NE(problem.find("65535"), std::string::npos) << problem;
    EXPECT_NE(problem.find("Sequencer"), std::string::npos) << problem;
    EXPECT_EQ(ReadBytes(File("Long")), saved) << "the old file stays whole";
    // DisplayFileText has no place for a message, so a refused list gives an empty text and not a
    // shortened one.
    EXPECT_EQ(DisplayFileText(), "") << n;
  }
}

}  // namespace
}  // namespace morva::settings::testing
