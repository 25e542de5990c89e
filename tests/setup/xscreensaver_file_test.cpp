/*
 * Edits the text of an xscreensaver settings file and compares the result to the byte. AddHack and
 * RemoveHack work on strings and give back either the new text or a reason; AddHackToFile and
 * RemoveHackFromFile work on disk and keep a backup of the file as it was before the first change.
 * Removing after adding has to restore the old text, and RemoveHack is handed that old text
 * because the edited file no longer holds the earlier mode and selection.
 */
#include "setup/xscreensaver_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace morva::setup {
namespace {

namespace fs = std::filesystem;

// As xscreensaver-settings writes it (shortened).
constexpr std::string_view kRealFile =
    "# XScreenSaver Preferences File\n"
    "# Written by xscreensaver-settings 6.06 for tester on Fri Dec 18 2026\n"
    "# https://www.jwz.org/xscreensaver/\n"
    "\n"
    "timeout:\t0:10:00\n"
    "cycle:\t\t0:10:00\n"
    "lock:\t\tFalse\n"
    "mode:\t\trandom\n"
    "selected:\t2\n"
    "textMode:\turl\n"
    "textLiteral:\tXScreenSaver\n"
    "\n"
    "programs:\t\t\t\t\t\t\t      \\\n"
    "\t\t\t\tmaze -root\t\t\t\t    \\n\\\n"
    "  GL: \t\t\t\tsuperquadrics -root\t\t\t    \\n\\\n"
    "-\t\t\t\tattraction -root\t\t\t    \\n\\\n"
    "\t\t\t\tblitspin -root\t\t\t\t    \\n\\\n"
    "  GL: \t\t\t\tglxgears -root\t\t\t\t    \\n\n"
    "\n"
    "\n"
    "pointerHysteresis:\t10\n";

// The path holds a space, so it stands in single quotes within the command.
constexpr std::string_view kCommand = "'/home/a b/.local/bin/morva' -root";

// Returns the line without its newline, or an empty string if there is none. Searching from the
// newline before it matches only at the start of a line, so the very first line of the text is
// never found. A last line without a newline still works, because substr cuts an oversized count
// at the end.
std::string Line(const std::string& text, std::string_view startsWith) {
  size_t at = text.find("\n" + std::string(startsWith));
  if (at == std::string::npos) return {};
  at += 1;
  return text.substr(at, text.find('\n', at) - at);
}

TEST(XScreenSaverList, AddKeepsEveryOtherLineAndTheSelectedHack) {
  const ListEdit edit = AddHack(kRealFile, kCommand, /*select=*/false);
  ASSERT_TRUE(edit.text) << edit.why;
  EXPECT_TRUE(edit.changed);
  std::string expected(kRealFile);
  const std::string header = "programs:\t\t\t\t\t\t\t      \\\n";
  // The new entry goes right after the header line, whose closing backslash continues the list
  // onto the next line.
  expected.insert(expected.find(header) + header.size(),
                  "\t\t\t\t\"Morva\"  " + std::string(kCommand) + "\t\t    \\n\\\n");
  // Morva comes first, so the hack chosen before moves one down.
  expected.replace(expected.find("selected:\t2"), 11, "selected:\t3");
  EXPECT_EQ(*edit.text, expected);

  // And out again: byte for byte the old file.
  const ListEdit back = RemoveHack(*edit.text, kRealFile);
  ASSERT_TRUE(back.text) << back.why;
  EXPECT_EQ(*back.text, kRealFile);
}

TEST(XScreenSaverList, SelectingAndUnselectingRestoresTheModeAndSelection) {
  const ListEdit edit = AddHack(kRealFile, kCommand, /*select=*/true);
  ASSERT_TRUE(edit.text);
  EXPECT_EQ(Line(*edit.text, "mode:"), "mode:\t\tone");
  EXPECT_EQ(Line(*edit.text, "selected:"), "selected:\t0");
  // Adding again replaces the line rather than adding a second.
  const ListEdit again = AddHack(*edit.text, "/other/morva -root", true);
  ASSERT_TRUE(again.text);
  EXPECT_EQ(again.text->find(std::string(kCommand)), std::string::npos);
  // The first and the last match are at the same place only if the name occurs once.
  EXPECT_EQ(again.text->find("\"Morva\""), again.text->rfind("\"Morva\""));

  const ListEdit back = RemoveHack(*edit.text, kRealFile);
  ASSERT_TRUE(back.text);
  EXPECT_EQ(*back.text, kRealFile);
  // Without the old file the selection falls back to none of ours.
  const ListEdit blind = RemoveHack(*edit.text, std::nullopt);
  ASSERT_TRUE(blind.text);
  // An empty string here means the line is gone: with no old file the earlier values are unknown,
  // so both lines are dropped.
  EXPECT_EQ(Line(*blind.text, "mode:"), "");
  EXPECT_EQ(Line(*blind.text, "selected:"), "");
  EXPECT_EQ(blind.text->find("Morva"), std::string::npos);
}

TEST(XScreenSaverList, FilesWithoutModeLinesOrWithAnEmptyList) {
  const std::string bare = "programs:\n";
  // The header has no backslash, so one is added to continue it onto the new entry. There is no
  // mode or selected line to change either, so both are appended at the end.
  const ListEdit edit = AddHack(bare, "morva -root", true);
  ASSERT_TRUE(edit.text);
  EXPECT_EQ(*edit.text,
            "programs:\t\\\n\t\t\t\t\"Morva\"  morva -root\t\t    \\n\nmode:\t\tone\nselected:\t0\n");
  // The old text has neither line, so removal drops both again, along with the added backslash.
  const ListEdit back = RemoveHack(*edit.text, bare);
  ASSERT_TRUE(back.text);
  EXPECT_EQ(*back.text, "programs:\n");
}

TEST(XScreenSaverList, RefusesFilesThatAreNotXScreenSavers) {
  // Each row breaks one rule: no list, two lists, a last line that still continues, a NUL byte,
  // and an entry on the header's own line. The length 13 is given because a plain literal would
  // end at the NUL, after 10 bytes.
  const struct {
    std::string text;
    std::string_view why;
  } cases[] = {
      {"timeout: 0:10:00\n", "no \"programs:\" list"},
      {"programs: \\\n maze -root \\n\nprograms: \\\n a \\n\n", "more than one"},
      {"programs: \\\n maze -root \\n\\\n", "past the end"},
      {std::string("programs:\n\0x\n", 13), "NUL"},
      {"programs: maze -root \\n\\\n  a\\n\n", "line of its name"},
  };
  for (const auto& c : cases) {
    // Adding and removing must refuse the same files for the same reason.
    for (const ListEdit& e : {AddHack(c.text, "morva -root", true), RemoveHack(c.text, std::nullopt)}) {
      EXPECT_FALSE(e.text) << c.text;
      EXPECT_NE(e.why.find(c.why), std::string::npos) << e.why;
    }
  }
}

TEST(XScreenSaverList, CommandsAreSafeShellWords) {
  EXPECT_EQ(ShellWord("/usr/bin/morva"), "/usr/bin/morva");
  EXPECT_EQ(ShellWord("/home/Zoë Ann/bin/morva"), "'/home/Zoë Ann/bin/morva'");
  // The apostrophe closes the quote, follows as an escaped character and opens the quote again;
  // the dollar sign and semicolon stay plain text inside the quotes.
  EXPECT_EQ(ShellWord("/home/o'neil/$x;rm"), "'/home/o'\\''neil/$x;rm'");
  EXPECT_EQ(HackCommand("/usr/bin/morva"), "/usr/bin/morva -root");
  // A line break would cut the entry in two, and so would a backslash followed by n, which ends an
  // entry in the programs list. Neither path gives a command.
  EXPECT_FALSE(HackCommand("/home/a\nb/morva"));
  EXPECT_FALSE(HackCommand("/home/a\\nb/morva"));
}

class XScreenSaverFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it chose into this buffer, so it must be an array and not a pointer
    // to a literal.
    char pattern[] = "/tmp/morva-xss-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // The home sits one level below the temporary folder, which is why TearDown removes its
    // parent. The space and the ë in its name make program paths need quoting.
    dir_ = fs::path(pattern) / "Home Zoë";
    fs::create_directories(dir_);
    file_ = dir_ / ".xscreensaver";
  }
  void TearDown() override { fs::remove_all(dir_.parent_path()); }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void Write(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  fs::path dir_, file_;
};

TEST_F(XScreenSaverFileTest, AddBacksUpOnceAndRemoveRestoresAndDropsTheBackup) {
  Write(file_, kRealFile);
  const fs::path program = dir_ / ".local" / "bin" / "morva";
  EXPECT_EQ(AddHackToFile(file_, program, true).result, FileResult::kChanged);
  EXPECT_NE(Read(file_).find("'" + program.string() + "' -root"), std::string::npos);
  EXPECT_EQ(Read(XScreenSaverBackup(file_)), kRealFile);
  // A second setup keeps the first backup, the file before Morva.
  EXPECT_EQ(AddHackToFile(file_, dir_ / "elsewhere" / "morva", true).result, FileResult::kChanged);
  EXPECT_EQ(Read(XScreenSaverBackup(file_)), kRealFile);

  EXPECT_EQ(RemoveHackFromFile(file_).result, FileResult::kChanged);
  EXPECT_EQ(Read(file_), kRealFile);
  EXPECT_FALSE(fs::exists(XScreenSaverBackup(file_)));
  // With no entry and no backup left, a second removal reports kUnchanged and leaves the file
  // alone.
  EXPECT_EQ(RemoveHackFromFile(file_).result, FileResult::kUnchanged);
  EXPECT_EQ(Read(file_), kRealFile);
}

TEST_F(XScreenSaverFileTest, DamagedHugeForeignAndMissingFilesAreLeftAlone) {
  // A missing file is reported and not created.
  EXPECT_EQ(AddHackToFile(file_, "/usr/bin/morva", true).result, FileResult::kMissing);
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_EQ(RemoveHackFromFile(file_).result, FileResult::kMissing);

  // This is a good file with kMaxXScreenSaverBytes more bytes behind it, so its size is the only
  // ground for refusing it.
  const std::string huge = std::string(kRealFile) + std::string(kMaxXScreenSaverBytes, '#');
  const std::string foreign = "[Desktop Entry]\nName=x\n";
  // The length 11 keeps the NUL and the newline that follow the 9 bytes of the list's name.
  for (const std::string& text : {huge, foreign, std::string("programs:\0\n", 11)}) {
    Write(file_, text);
    for (const FileEdit& e : {AddHackToFile(file_, "/usr/bin/morva", true), RemoveHackFromFile(file_)}) {
      EXPECT_EQ(e.result, FileResult::kRefused);
      EXPECT_NE(e.message.find(file_.string()), std::string::npos) << e.message;
    }
    // A refusal leaves the file as it was and makes no backup.
    EXPECT_EQ(Read(file_), text);
    EXPECT_FALSE(fs::exists(XScreenSaverBackup(file_)));
  }
  // A link (a dotfile manager's) is not written through.
  fs::remove(file_);
  Write(dir_ / "real", kRealFile);
  fs::create_symlink(dir_ / "real", file_);
  EXPECT_EQ(AddHackToFile(file_, "/usr/bin/morva", true).result, FileResult::kRefused);
  EXPECT_EQ(Read(dir_ / "real"), kRealFile);
}

}  // namespace
}  // namespace morva::setup
