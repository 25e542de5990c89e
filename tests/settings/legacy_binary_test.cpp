/*
 * Follows binary display files from raw bytes to live settings. The tests build files with
 * EncodeLegacyFile and check them at three depths: the record list and the cutShort, oversized and
 * tooManyRecords results of ReadLegacyFile, the conversion in place to text by LoadDisplay, and
 * the registry copy that ImportLegacyFile makes for LoadLegacyDisplay. Module, palette and option
 * state is global, so some tests set a differing value before a load to show whether the load
 * wrote it or left it alone.
 */
#include "settings/legacy_binary.h"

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

using LegacyBinaryTest = DisplayTest;

TEST_F(LegacyBinaryTest, BinaryFileConvertsToTextAndKeepsActive) {
  // A name other than the one loaded, so that the check after LoadDisplay can tell an untouched
  // "Active" from one rewritten to "Old".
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
  // The default of ClearFirst is 1, so 0 here reflects a stored record rather than the default.
  EXPECT_EQ(ClearFirst.load(), 0);

  EXPECT_EQ(ReadSettingText("Active"), "Elsewhere");
  EXPECT_EQ(IsLegacyFile(File("Old")), 0);
  EXPECT_EQ(platform::ProfileGetUInt(File("Old"), "Header", "Magic", 0), kDisplayMagic);
  // The last four numbers are the value 50, the limits 0 and 99 and the sense 3 checked above, so
  // the filled-in limits are written out too.
  EXPECT_EQ(platform::ProfileGetString(File("Old"), "Star", "Stars", ""), "0 50 0 99 3");
  EXPECT_EQ(platform::ProfileGetString(File("Old"), "Header", "ClearFirst", ""), "0");
  EXPECT_EQ(engine::CurrentRun.PalettePaused.load(), 0);

  // Loading again reads the text form and gives the same state.
  Star().Value[kStars] = 1;
  ASSERT_EQ(LoadDisplay("Old"), 1);
  EXPECT_EQ(Star().Value[kStars], 50);
}

TEST_F(LegacyBinaryTest, BinaryRecordsCutShortOversizedOrTooMany) {
  const std::string whole = EncodeLegacyFile(StarRecords());
  // substr(4) drops the four-byte signature that EncodeLegacyFile puts in front, leaving a bare
  // record that can be appended to a complete file.
  const std::string partial = EncodeLegacyFile({Rec("Palette", "RedEffect", 4, Word(5))}).substr(4);

  // The last record ends inside its data, its name, its first length word.
  for (std::size_t keep : {partial.size() - 1, std::size_t(10), std::size_t(2)}) {
    SCOPED_TRACE(keep);
    WriteBytes(File("Cut"), whole + partial.substr(0, keep));
    const auto contents = ReadLegacyFile(File("Cut"));
    ASSERT_TRUE(contents);
    // The four complete records survive. The broken fifth is dropped whole, so RedEffect has no
    // value instead of a partial one.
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
  // 1025 data bytes exceed one limit and a 300-character key another, giving oversized = 2. The
  // reader must still step over their full lengths, or it would not find the Control0 record with
  // 42 behind them.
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
  // 0xFFFFFFF0 is 16 short of 2^32, so adding it to an offset of 16 or more wraps in 32 bits and
  // could look in range. The length has to be compared with the bytes left.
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
  // Three records beyond the limit: the reader keeps exactly kLegacyMaxRecords and reports the
  // surplus through tooManyRecords.
  for (std::size_t i = 0; i < kLegacyMaxRecords + 3; ++i) many += one;
  WriteBytes(File("Many"), many);
  contents = ReadLegacyFile(File("Many"));
  ASSERT_TRUE(contents);
  EXPECT_TRUE(contents->tooManyRecords);
  EXPECT_EQ(contents->records.size(), kLegacyMaxRecords);
}

TEST_F(LegacyBinaryTest, SignatureDecidesTheBinaryForm) {
  // The explicit length 4 is needed because the literal starts with a zero byte and would
  // otherwise become an empty string. The records after it are intact, so the signature alone
  // causes the refusal.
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
  // Bezier is active beforehand so that a load which cleared the modules would show. A result of 1
  // therefore does not prove that a display was loaded.
  engine::SetActive(ModuleId::Bezier, true);
  EXPECT_EQ(LoadDisplay("Wrong"), 1);
  EXPECT_EQ(ActiveIds(), std::vector<int>{engine::Index(ModuleId::Bezier)});
  EXPECT_EQ(ReadSettingText("Active"), "Kept");
  EXPECT_EQ(IsLegacyFile(File("Wrong")), 0);
}

TEST_F(LegacyBinaryTest, ImportLegacyFileRecreatesTheRegistryForm) {
  const std::string key = SettingsKeyPath() + "\\Saved\\Old";
  platform::Key stale;
  // A leftover module key under the same display name. The import has to replace the whole key
  // instead of merging into it, so that HasKey fails for Bezier afterwards.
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

}  // namespace
}  // namespace morva::settings::testing
