#include "settings/display_import.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/profile.h"
#include "settings/registry.h"
#include "settings/sequencer.h"
#include "settings/display_fixture.h"

namespace morva::settings::testing {
namespace {

// Only Star with "Stars" at 50, the Ramp effect on all channels.
constexpr const char* kExample =
    "[Header]\r\n"
    "Magic=1107313153\r\n"
    "ClearFirst=1\r\n"
    "[Star]\r\n"
    "Used=1\r\n"
    "Stars=0 50 0 99 10\r\n"
    "[Palette]\r\n"
    "RedEffect=0\r\n"
    "GreenEffect=0\r\n"
    "BlueEffect=0\r\n";

std::vector<uint8_t> Word(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

LegacyRecord Rec(std::string key, std::string name, uint32_t type, std::vector<uint8_t> data) {
  return LegacyRecord{std::move(key), std::move(name), type, std::move(data)};
}

// Star with Stars 50 and ClearFirst 0, in the older binary form.
std::vector<LegacyRecord> StarRecords() {
  return {
      Rec("Modules\\Star", "Control0", 4, Word(50)),
      Rec("Modules\\Star", "Sense0", 4, Word(3)),
      Rec("Palette", "AllEffect", 4, Word(2)),
      Rec("", "ClearFirst", 4, Word(0)),
  };
}

using DisplayFileTest = DisplayTest;

TEST_F(DisplayFileTest, ExampleFileReadsAndWritesBackByteForByte) {
  WriteBytes(File("Example"), kExample);
  Star().Value[kStars] = 7;
  ASSERT_EQ(LoadDisplay("Example"), 1);
  EXPECT_EQ(ActiveIds(), std::vector<int>{engine::Index(ModuleId::Star)});
  EXPECT_EQ(Star().Value[kStars], 50);
  EXPECT_EQ(Star().Sense[kStars], 10);
  for (int c = 0; c < palette::kChannels; ++c) EXPECT_EQ(Palette().Effect[c], 0);
  EXPECT_EQ(ClearFirst.load(), 1);

  EXPECT_EQ(DisplayFileText(), kExample);
  ASSERT_TRUE(SaveDisplay("Copy"));
  EXPECT_EQ(ReadBytes(File("Copy")), kExample);
  EXPECT_EQ(ReadSettingText("Active"), "Copy");
}

TEST_F(DisplayFileTest, ExampleWithBareLineEndsAndOtherCaseLoadsTheSame) {
  WriteBytes(File("Lf"),
             "[header]\nmagic=1107313153\n[STAR]\nused=1\nstars = 0 50 0 99 10\n[palette]\nredeffect=0\n");
  ASSERT_EQ(LoadDisplay("Lf"), 1);
  EXPECT_EQ(Star().Value[kStars], 50);
  EXPECT_EQ(DisplayFileText(), kExample);
}

TEST_F(DisplayFileTest, DamagedStructChecksumLeavesCustomColoursAlone) {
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
  EXPECT_EQ(Palette().CustomColours[235][2], uint8_t(235 * 3 + 2));
  EXPECT_EQ(Palette().CustomColours[17][3], 1);

  struct Damage {
    const char* what;
    std::string key;
    std::string replacement;  // empty: the key is removed
  };
  platform::IniFile parsed = platform::IniFile::Parse(good);
  std::string custom7 = *parsed.Find("Palette", "Custom7");
  std::string wrongSum = custom7;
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
    for (int i = 0; i < palette::kEntries; ++i) {
      for (int k = 0; k < 4; ++k) Palette().CustomColours[i][k] = 9;
    }
    ASSERT_EQ(LoadDisplay("Damaged"), 1);
    EXPECT_EQ(Palette().CustomColours[0][0], 9);
    EXPECT_EQ(Palette().CustomColours[235][3], 9);
    EXPECT_EQ(Palette().Effect[0], palette::kEffectCustom);
  }
}

TEST_F(DisplayFileTest, BinaryFileConvertsToTextAndKeepsActive) {
  ASSERT_TRUE(WriteSettingText("Active", "Elsewhere"));
  WriteBytes(File("Old"), EncodeLegacyFile(StarRecords()));
  ASSERT_EQ(IsLegacyFile(File("Old")), 1);

  ASSERT_EQ(LoadDisplay("Old"), 1);
  EXPECT_EQ(ActiveIds(), std::vector<int>{engine::Index(ModuleId::Star)});
  EXPECT_EQ(Star().Value[kStars], 50);
  EXPECT_EQ(Star().Sense[kStars], 3);
  // Missing range values take the limits.
  EXPECT_EQ(Star().RangeLo[kStars], 0);
  EXPECT_EQ(Star().RangeHi[kStars], 99);
  EXPECT_EQ(Palette().Effect[1], 2);
  EXPECT_EQ(ClearFirst.load(), 0);

  EXPECT_EQ(ReadSettingText("Active"), "Elsewhere");
  EXPECT_EQ(IsLegacyFile(File("Old")), 0);
  EXPECT_EQ(platform::ProfileGetUInt(File("Old"), "Header", "Magic", 0), kDisplayMagic);
  EXPECT_EQ(platform::ProfileGetString(File("Old"), "Star", "Stars", ""), "0 50 0 99 3");
  EXPECT_EQ(platform::ProfileGetString(File("Old"), "Header", "ClearFirst", ""), "0");
  EXPECT_EQ(engine::CurrentRun.PalettePaused.load(), 0);

  // Loading again reads the text form and gives the same state.
  Star().Value[kStars] = 1;
  ASSERT_EQ(LoadDisplay("Old"), 1);
  EXPECT_EQ(Star().Value[kStars], 50);
}

TEST_F(DisplayFileTest, BinaryRecordsCutShortOversizedOrTooMany) {
  const std::string whole = EncodeLegacyFile(StarRecords());
  const std::string partial = EncodeLegacyFile({Rec("Palette", "RedEffect", 4, Word(5))}).substr(4);

  // The last record ends inside its data, its name, its first length word.
  for (std::size_t keep : {partial.size() - 1, std::size_t(10), std::size_t(2)}) {
    SCOPED_TRACE(keep);
    WriteBytes(File("Cut"), whole + partial.substr(0, keep));
    const auto contents = ReadLegacyFile(File("Cut"));
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->records.size(), 4u);
    EXPECT_TRUE(contents->cutShort);
    const LegacyDisplay d = ToLegacyDisplay(*contents);
    EXPECT_EQ(d.Number("modules\\STAR", "control0"), 50u);
    EXPECT_FALSE(d.Number("Palette", "RedEffect"));
  }
  WriteBytes(File("Whole"), whole);
  EXPECT_FALSE(ReadLegacyFile(File("Whole"))->cutShort);

  // A record too large for its buffers is skipped; the next one still counts.
  std::string big = whole.substr(0, 4);
  big += EncodeLegacyFile({Rec("Modules\\Star", "Path", 1, std::vector<uint8_t>(1025, 'x'))}).substr(4);
  big += EncodeLegacyFile({Rec(std::string(300, 'k'), "Control0", 4, Word(1))}).substr(4);
  big += EncodeLegacyFile({Rec("Modules\\Star", "Control0", 4, Word(42))}).substr(4);
  WriteBytes(File("Big"), big);
  auto contents = ReadLegacyFile(File("Big"));
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->oversized, 2u);
  ASSERT_EQ(contents->records.size(), 1u);
  EXPECT_EQ(contents->records[0].data, Word(42));

  // A length word promising more than the file holds ends it as cut short.
  std::string lying = whole;
  for (uint8_t b : Word(0xFFFFFFF0u)) lying += char(b);
  WriteBytes(File("Lying"), lying);
  contents = ReadLegacyFile(File("Lying"));
  ASSERT_TRUE(contents);
  EXPECT_TRUE(contents->cutShort);
  EXPECT_EQ(contents->records.size(), 4u);

  // Reading stops at a bounded count of records.
  const std::string one = EncodeLegacyFile({Rec("", "n", 4, Word(1))}).substr(4);
  std::string many = whole.substr(0, 4);
  many.reserve(4 + one.size() * (kLegacyMaxRecords + 3));
  for (std::size_t i = 0; i < kLegacyMaxRecords + 3; ++i) many += one;
  WriteBytes(File("Many"), many);
  contents = ReadLegacyFile(File("Many"));
  ASSERT_TRUE(contents);
  EXPECT_TRUE(contents->tooManyRecords);
  EXPECT_EQ(contents->records.size(), kLegacyMaxRecords);
}

TEST_F(DisplayFileTest, SignatureDecidesTheBinaryForm) {
  WriteBytes(File("Wrong"), std::string("\x00\x42\x00\x43", 4) + EncodeLegacyFile(StarRecords()).substr(4));
  EXPECT_EQ(IsLegacyFile(File("Wrong")), 0);
  EXPECT_FALSE(ReadLegacyFile(File("Wrong")));
  WriteBytes(File("Short"), std::string("\x00\x42", 2));
  EXPECT_EQ(IsLegacyFile(File("Short")), 0);
  EXPECT_EQ(IsLegacyFile(File("Missing")), 0);
  EXPECT_EQ(IsLegacyFile(folder_), 0);
  EXPECT_EQ(ImportLegacyFile("X", File("Wrong")), 0);

  // A file of neither form: nothing is loaded, "Active" is kept, result 1.
  ASSERT_TRUE(WriteSettingText("Active", "Kept"));
  engine::SetActive(ModuleId::Bezier, true);
  EXPECT_EQ(LoadDisplay("Wrong"), 1);
  EXPECT_EQ(ActiveIds(), std::vector<int>{engine::Index(ModuleId::Bezier)});
  EXPECT_EQ(ReadSettingText("Active"), "Kept");
  EXPECT_EQ(IsLegacyFile(File("Wrong")), 0);
}

TEST_F(DisplayFileTest, ImportLegacyFileRecreatesTheRegistryForm) {
  const std::string key = SettingsKeyPath() + "\\Saved\\Old";
  platform::Key stale;
  ASSERT_EQ(UserStore().CreateKey(platform::Root::CurrentUser, key + "\\Modules\\Bezier", stale), platform::Status::Ok);
  WriteBytes(root_ / "old.bin", EncodeLegacyFile(StarRecords()));

  EXPECT_EQ(ImportLegacyFile("Old", root_ / "old.bin"), 1);
  const auto display = ReadLegacyDisplayKey("Old");
  ASSERT_TRUE(display);
  EXPECT_FALSE(display->HasKey("Modules\\Bezier"));
  EXPECT_EQ(display->Number("Modules\\Star", "Control0"), 50u);
  EXPECT_EQ(display->Number("", "ClearFirst"), 0u);

  ASSERT_EQ(LoadLegacyDisplay("Old"), 1);
  EXPECT_EQ(Star().Value[kStars], 50);
  EXPECT_EQ(ActiveIds(), std::vector<int>{engine::Index(ModuleId::Star)});
  EXPECT_EQ(CurrentDisplayName(), "Old");
}

TEST_F(DisplayFileTest, ExportNamesAndCopies) {
  const struct {
    const char* name;
    const char* file;
  } cases[] = {
      {"Fire/Ice: 2", "Fire_Ice_ 2.MRV"},
      {"a\\b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h.MRV"},
      {"$%'-_@ ~`!(){.}^#&+,;=[]", "$%'-_@ ~`!(){.}^#&+,;=[].MRV"},
      {"Caf\xc3\xa9", "Caf__.MRV"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExportFileName(c.name), c.file) << c.name;

  WriteBytes(File("Example"), kExample);
  const fs::path out = root_ / "exported.MRV";
  WriteBytes(out, "old");
  ASSERT_TRUE(ExportDisplay("Example", out));
  EXPECT_EQ(ReadBytes(out), kExample);
  EXPECT_FALSE(ExportDisplay("Missing", root_ / "x.MRV"));
  EXPECT_FALSE(ExportDisplay("Example", root_));  // a folder is not replaced
  EXPECT_FALSE(fs::exists(root_ / "x.MRV"));
}

TEST_F(DisplayFileTest, ImportAsksBeforeReplacingAndConvertsBinaryFiles) {
  const fs::path outside = root_ / "elsewhere";
  fs::create_directories(outside);
  WriteBytes(outside / "Night Sky.MRV", kExample);

  std::vector<std::string> asked;
  bool answer = false;
  const ConfirmOverwrite confirm = [&](const std::string& n) {
    asked.push_back(n);
    return answer;
  };
  std::string name;
  ASSERT_EQ(ImportDisplayFile(outside / "Night Sky.MRV", confirm, name), ImportResult::kImported);
  EXPECT_EQ(name, "Night Sky");
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(ReadBytes(File("Night Sky")), kExample);
  EXPECT_EQ(Star().Value[kStars], 50);

  WriteBytes(outside / "Night Sky.MRV", "[Header]\r\nMagic=1\r\n");
  name.clear();
  EXPECT_EQ(ImportDisplayFile(outside / "Night Sky.MRV", confirm, name), ImportResult::kDeclined);
  EXPECT_EQ(asked, std::vector<std::string>{"Night Sky"});
  EXPECT_EQ(ReadBytes(File("Night Sky")), kExample);
  EXPECT_EQ(OverwriteQuestion("Night Sky"),
            "This will overwrite your existing settings for \"Night Sky\"\n\nDo you wish to proceed?");

  // Binary files become text displays and the active one.
  WriteBytes(outside / "Old One.mrv", EncodeLegacyFile(StarRecords()));
  WriteBytes(outside / "Junk.MRV", std::string("\x01\x02garbage\x00\xff", 11));
  WriteBytes(outside / "Plain.MRV", kExample);
  answer = true;
  const int n = ImportDisplayFiles(
      {outside / "Old One.mrv", outside / "Junk.MRV", outside / "Missing.MRV", outside / "Plain.MRV"}, confirm,
      name);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(name, "Plain");
  EXPECT_EQ(platform::ProfileGetUInt(File("Old One"), "Header", "Magic", 0), kDisplayMagic);
  EXPECT_EQ(ReadSettingText("Active"), "Old One");
  // Neither form: copied as it is.
  EXPECT_EQ(ReadBytes(File("Junk")), std::string("\x01\x02garbage\x00\xff", 11));
}

TEST_F(DisplayFileTest, TestModeImportsAndRestoresActive) {
  ASSERT_TRUE(WriteSettingText("Active", "Mine"));
  WriteBytes(root_ / "opened.MRV", kExample);
  std::optional<std::string> previous;
  ASSERT_TRUE(ImportTestDisplay(root_ / "opened.MRV", previous));
  EXPECT_EQ(previous, "Mine");
  EXPECT_EQ(ReadSettingText("Active"), std::string(kTestingDisplayName));
  EXPECT_EQ(ReadBytes(File(std::string(kTestingDisplayName))), kExample);

  ASSERT_TRUE(EndTestDisplay(previous));
  EXPECT_FALSE(DisplayExists(kTestingDisplayName));
  EXPECT_EQ(ReadSettingText("Active"), "Mine");

  EXPECT_FALSE(ImportTestDisplay(root_ / "none.MRV", previous));
  EXPECT_FALSE(ImportTestDisplay("", previous));
  EXPECT_EQ(ReadSettingText("Active"), "Mine");

  // Binary files are converted under the test name.
  WriteBytes(root_ / "old.MRV", EncodeLegacyFile(StarRecords()));
  ASSERT_TRUE(ImportTestDisplay(root_ / "old.MRV", previous));
  EXPECT_EQ(platform::ProfileGetString(File(std::string(kTestingDisplayName)), "Star", "Stars", ""),
            "0 50 0 99 3");
  EXPECT_EQ(ReadSettingText("Active"), std::string(kTestingDisplayName));
}

}  // namespace
}  // namespace morva::settings::testing
