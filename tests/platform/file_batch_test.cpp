/*
 * Checks the batch writer against the single-file writer and on failure, using real files in a
 * temporary folder made afresh for each test. One test gives two like folders the same contents,
 * one file at a time in the first and as a batch in the second, then compares them. The other puts
 * an unwritable entry in a batch and expects the folder unchanged.
 */
#include "platform/file_batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file_write.h"

namespace morva::platform {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened also reads as an empty string, so contents alone don't prove that
// it exists.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Directory iteration has no set order; sorting lets two listings be compared.
  std::sort(out.begin(), out.end());
  return out;
}

class FileBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/morva-file-batch-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

// The batch leaves what writing each file on its own leaves: new files,
// replaced files keeping their permissions, a link's target replaced.
TEST_F(FileBatchTest, LeavesWhatSingleWritesLeave) {
  for (const char* sub : {"one", "batch"}) {
    fs::create_directories(dir_ / sub);
    Write(dir_ / sub / "old.txt", "old");
    // Mode 0640 differs from the usual 0644 of a new file, so lost permissions show.
    fs::permissions(dir_ / sub / "old.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    Write(dir_ / sub / "target.txt", "target");
    fs::create_symlink("target.txt", dir_ / sub / "link.txt");
  }
  const std::vector<std::pair<std::string, std::string>> contents = {
      {"new.txt", "brand new\r\n"}, {"old.txt", "replaced"}, {"link.txt", "through the link"}, {"empty.txt", ""}};
  std::vector<FileToWrite> files;
  for (const auto& [name, text] : contents) {
    ASSERT_TRUE(WriteFileAtomically(dir_ / "one" / name, text)) << name;
    files.push_back({dir_ / "batch" / name, text});
  }
  ASSERT_TRUE(WriteFilesAtomically(files));

  EXPECT_EQ(Names(dir_ / "batch"), Names(dir_ / "one"));
  for (const std::string& name : Names(dir_ / "one")) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Read(dir_ / "batch" / name), Read(dir_ / "one" / name));
    // symlink_status looks at the link itself, while status below follows it to the target.
    EXPECT_EQ(fs::symlink_status(dir_ / "batch" / name).type(), fs::symlink_status(dir_ / "one" / name).type());
    EXPECT_EQ(fs::status(dir_ / "batch" / name).permissions(), fs::status(dir_ / "one" / name).permissions());
  }
  EXPECT_EQ(Read(dir_ / "batch" / "target.txt"), "through the link");
}

// A file that cannot be written stops the lot before any target changes.
TEST_F(FileBatchTest, AFileThatCannotBeWrittenChangesNoTarget) {
  Write(dir_ / "a.txt", "old a");
  fs::create_directories(dir_ / "folder.txt");
  const struct {
    const char* what;
    fs::path bad;
  } cases[] = {
      {"a folder in the way", dir_ / "folder.txt"},
      {"a missing folder", dir_ / "missing" / "c.txt"},
      {"no name", fs::path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The bad entry comes last, so replacing targets one by one would already have changed a.txt.
    const std::vector<FileToWrite> files = {{dir_ / "a.txt", "new a"}, {dir_ / "b.txt", "new b"}, {c.bad, "x"}};
    EXPECT_FALSE(WriteFilesAtomically(files));
    EXPECT_EQ(Read(dir_ / "a.txt"), "old a");
    // The exact listing also rules out b.txt, leftover temporaries and a newly made "missing"
    // folder.
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"a.txt", "folder.txt"}));
  }
}

}  // namespace
}  // namespace morva::platform
