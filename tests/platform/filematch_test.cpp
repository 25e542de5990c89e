/*
 * Tests wildcard matching on plain names first, then directory listings built on it. The table
 * fixes the pattern rules without touching the disk; the fixture then fills a folder with files, a
 * subfolder, a working link and a dangling one to show which entries are listed, and in what
 * order.
 */
#include "platform/filematch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace morva::platform {
namespace {

namespace fs = std::filesystem;

// An empty pattern matches everything, "?" needs exactly one character, and letter case is ignored
// for ASCII only. The long run of a's against "*a*a*a*a*b" can't match, and a matcher that retries
// every split of the stars would take very long to find that out.
TEST(MatchPatternTest, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"", "anything.txt", true},
      {"*", "anything.txt", true},
      {"*", "", true},
      {"*.*", "no_dot", true},  // everything, dot or not
      {"*.*", "a.b", true},
      {"*.MRV", "Night Sky.mrv", true},
      {"*.MRV", "star.MRV", true},
      {"*.mrv", "star.MRVX", false},  // no short-name quirk
      {"*.MRV", "MRV", false},
      {"*.MRV", ".mrv", true},
      {"MRV-*.BMP", "mrv-0001.bmp", true},
      {"MRV-*.BMP", "MRV-.BMP", true},
      {"MRV-*.BMP", "xMRV-1.BMP", false},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"a?c", "ABC", true},
      {"a?c", "ac", false},
      {"a*b*c", "aXXbYYbZZc", true},
      {"a*b*c", "aXXcYYb", false},
      {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"**x", "x", true},
      {"exact.txt", "EXACT.TXT", true},
      {"exact.txt", "exact.tx", false},
      {"caf\xC3\xA9", "CAF\xC3\xA9", true},   // non-ASCII bytes compare as they are
      {"caf\xC3\xA9", "caf\xC3\x89", false},
      {"../*", "x", false},
      {"*/*", "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(MatchPattern(c.pattern, c.name), c.match);
  }
}

class ListMatchingFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::path(::testing::TempDir()) / "matchXXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    for (const char* n : {"Star.MRV", "fire.mrv", "notes.txt", "x.mrvx", "MRV-0002.BMP",
                          "mrv-0001.bmp"})
      std::ofstream(dir_ / n) << "x";
    fs::create_directory(dir_ / "Folder.MRV");
    fs::create_symlink(dir_ / "Star.MRV", dir_ / "link.MRV");
    fs::create_symlink(dir_ / "missing", dir_ / "dangling.MRV");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(ListMatchingFilesTest, ListsMatchingFilesSorted) {
  using V = std::vector<std::string>;
  // Sorting goes by byte value, so "Star.MRV" precedes "fire.mrv": upper-case letters come before
  // lower-case ones.
  EXPECT_EQ(ListMatchingFiles(dir_, "*.MRV"), (V{"Star.MRV", "fire.mrv", "link.MRV"}));
  // With one argument, the last path component serves as the pattern.
  EXPECT_EQ(ListMatchingFiles(dir_ / "MRV-*.BMP"), (V{"MRV-0002.BMP", "mrv-0001.bmp"}));
  EXPECT_EQ(ListMatchingFiles(dir_, "*.mrv", FileKinds::kFilesAndFolders),
            (V{"Folder.MRV", "Star.MRV", "fire.mrv", "link.MRV"}));
  // Six plain files plus link.MRV make seven; the folder and the dangling link are left out.
  EXPECT_EQ(ListMatchingFiles(dir_, "*.*")->size(), 7u);
  EXPECT_EQ(ListMatchingFiles(dir_, "nothing*"), V{});
}

TEST_F(ListMatchingFilesTest, UnreadableFolderIsAFailure) {
  // Failure is an empty optional, distinct from the empty list that a pattern without matches
  // gives.
  EXPECT_FALSE(ListMatchingFiles(dir_ / "no-such-folder", "*"));
  EXPECT_FALSE(ListMatchingFiles(dir_ / "notes.txt", "*"));
}

}  // namespace
}  // namespace morva::platform
