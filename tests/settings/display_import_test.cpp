/*
 * Moves display files out of and into the display folder and checks names, contents and the Active
 * setting after each step. Exports copy bytes to a chosen path. Imports copy text files, convert
 * the older binary form, and ask through a callback before replacing a display. Test mode imports
 * under a reserved name and hands back the previous Active value, which the caller passes on when
 * ending the test.
 */
#include "settings/display_import.h"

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

using DisplayImportTest = DisplayTest;

TEST_F(DisplayImportTest, ExportNamesAndCopies) {
  // Export names are stricter than those inside the display folder: colons, stars and question
  // marks become underscores too. Replacement goes by byte, so the two-byte accented letter in the
  // last row gives two underscores.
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
  // An existing file at the target is replaced without asking.
  WriteBytes(out, "old");
  ASSERT_TRUE(ExportDisplay("Example", out));
  EXPECT_EQ(ReadBytes(out), kExample);
  EXPECT_FALSE(ExportDisplay("Missing", root_ / "x.MRV"));
  EXPECT_FALSE(ExportDisplay("Example", root_));  // a folder is not replaced
  EXPECT_FALSE(fs::exists(root_ / "x.MRV"));
}

TEST_F(DisplayImportTest, ImportAsksBeforeReplacingAndConvertsBinaryFiles) {
  const fs::path outside = root_ / "elsewhere";
  fs::create_directories(outside);
  WriteBytes(outside / "Night Sky.MRV", kExample);

  std::vector<std::string> asked;
  bool answer = false;
  // Captures answer by reference, so changing the variable later changes what the same callback
  // replies.
  const ConfirmOverwrite confirm = [&](const std::string& n) {
    asked.push_back(n);
    return answer;
  };
  std::string name;
  ASSERT_EQ(ImportDisplayFile(outside / "Night Sky.MRV", confirm, name), ImportResult::kImported);
  EXPECT_EQ(name, "Night Sky");
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(ReadBytes(File("Night Sky")), kExample);
  // Importing also loads the display: the value was 20 by default and is now the file's 50.
  EXPECT_EQ(Star().Value[kStars], 50);

  // Same name but other content, so an unwanted overwrite would show in the bytes compared below.
  WriteBytes(outside / "Night Sky.MRV", "[Header]\r\nMagic=1\r\n");
  name.clear();
  EXPECT_EQ(ImportDisplayFile(outside / "Night Sky.MRV", confirm, name), ImportResult::kDeclined);
  EXPECT_EQ(asked, std::vector<std::string>{"Night Sky"});
  EXPECT_EQ(ReadBytes(File("Night Sky")), kExample);

  // Binary files become text displays and the active one.
  WriteBytes(outside / "Old One.mrv", EncodeLegacyFile(StarRecords()));
  // The explicit length is needed because the data contains a zero byte, at which a plain literal
  // would end.
  WriteBytes(outside / "Junk.MRV", std::string("\x01\x02garbage\x00\xff", 11));
  WriteBytes(outside / "Plain.MRV", kExample);
  answer = true;
  const int n = ImportDisplayFiles(
      {outside / "Old One.mrv", outside / "Junk.MRV", outside / "Missing.MRV", outside / "Plain.MRV"}, confirm,
      name);
  // The missing file is not counted and does not stop the batch; name ends as that of the last
  // file.
  EXPECT_EQ(n, 3);
  EXPECT_EQ(name, "Plain");
  EXPECT_EQ(platform::ProfileGetUInt(File("Old One"), "Header", "Magic", 0), kDisplayMagic);
  // The converted file became active. "Plain" was imported after it, yet copying a text file
  // leaves the setting alone.
  EXPECT_EQ(ReadSettingText("Active"), "Old One");
  // Neither form: copied as it is.
  EXPECT_EQ(ReadBytes(File("Junk")), std::string("\x01\x02garbage\x00\xff", 11));
}

TEST_F(DisplayImportTest, TestModeImportsAndRestoresActive) {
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

  // A failed import must leave Active untouched, since there is then no test display to end.
  EXPECT_FALSE(ImportTestDisplay(root_ / "none.MRV", previous));
  EXPECT_FALSE(ImportTestDisplay("", previous));
  EXPECT_EQ(ReadSettingText("Active"), "Mine");

  // Binary files are converted under the test name.
  WriteBytes(root_ / "old.MRV", EncodeLegacyFile(StarRecords()));
  ASSERT_TRUE(ImportTestDisplay(root_ / "old.MRV", previous));
  EXPECT_EQ(platform::ProfileGetString(File(std::string(kTestingDisplayName)), "Star", "Stars", ""),
            "0 50 0 99 3");
  EXPECT_EQ(platform::ProfileGetString(File(std::string(kTestingDisplayName)), "Palette", "RedEffect", ""), "2");
  EXPECT_EQ(ReadSettingText("Active"), std::string(kTestingDisplayName));
}

}  // namespace
}  // namespace morva::settings::testing
