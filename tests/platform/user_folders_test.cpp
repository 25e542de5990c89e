// The pictures folder from a stand-in xdg-user-dir found first in PATH.
#include "platform/user_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/process.h"

namespace morva::platform {
namespace {

namespace fs = std::filesystem;

// Checks that the pictures folder is what xdg-user-dir prints when that answer is usable, and
// Pictures under HOME otherwise. Each fixture test gets a fresh directory whose bin is the whole
// of PATH and whose home is HOME, so the machine's own tool and folders can't decide the result.
// The last test calls CaptureOutput directly with absolute program paths, so it needs no fixture.
class UserFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("morva-user-folders-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "home");
    // Both values must be saved before the setenv calls below, or TearDown would put the test's
    // own paths back.
    Save("PATH", path_);
    Save("HOME", home_);
    setenv("PATH", (dir_ / "bin").c_str(), 1);
    setenv("HOME", (dir_ / "home").c_str(), 1);
  }
  void TearDown() override {
    Restore("PATH", path_);
    Restore("HOME", home_);
    fs::remove_all(dir_);
  }
  // A stand-in for the tool: a script run by its #! line, never by a shell of ours.
  void Tool(const std::string& body) {
    const fs::path p = dir_ / "bin" / "xdg-user-dir";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is made executable and run.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
  }
  static void Save(const char* name, std::optional<std::string>& slot) {
    const char* v = std::getenv(name);
    // An unset variable leaves the slot empty, which Restore turns back into unset rather than an
    // empty string.
    if (v) slot = v;
  }
  static void Restore(const char* name, const std::optional<std::string>& slot) {
    if (slot)
      setenv(name, slot->c_str(), 1);
    else
      unsetenv(name);
  }

  fs::path dir_;
  std::optional<std::string> path_, home_;
};

TEST_F(UserFolders, TheToolsAnswerElseHomePictures) {
  const fs::path home = dir_ / "home";
  struct Case {
    const char* tool;  // script body; null: no tool at all
    fs::path want;
  };
  // The first script prints only when its argument is PICTURES, so that row also checks the
  // argument passed. "/srv/pics/" must come back without its slash, because fs::path comparison
  // tells the two apart.
  const Case cases[] = {
      {"[ \"$1\" = PICTURES ] && echo /srv/shared/Bilder", "/srv/shared/Bilder"},
      {"echo /srv/pics/", "/srv/pics"},
      {"echo \"$HOME\"", home / "Pictures"},         // not set: the tool says home
      {"echo \"$HOME/\"", home / "Pictures"},
      {"echo relative/Pictures", home / "Pictures"},
      {"echo", home / "Pictures"},
      {"echo /srv/pics; exit 1", home / "Pictures"},  // a failing tool is not believed
      {nullptr, home / "Pictures"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool ? c.tool : "(none)");
    // Drops the previous row's script, so the null row really finds no tool.
    fs::remove(dir_ / "bin" / "xdg-user-dir");
    if (c.tool) Tool(c.tool);
    EXPECT_EQ(UserPicturesFolder(), c.want);
  }
}

TEST_F(UserFolders, AToolThatHangsIsLeftBehind) {
  Tool("exec sleep 30");
  EXPECT_EQ(UserPicturesFolder(100), dir_ / "home" / "Pictures");
}

TEST(CaptureOutputTest, OutputExitCodeAndLimit) {
  EXPECT_EQ(CaptureOutput("/bin/echo", {"a b", "c"}, 5000), "a b c\n");
  // Reaching the limit of 3 cuts the text to "abc" and still counts as success.
  EXPECT_EQ(CaptureOutput("/bin/echo", {"abcdef"}, 5000, 3), "abc");
  // A non-zero exit yields no value, unlike the cat case below, where empty output is still a
  // value.
  EXPECT_FALSE(CaptureOutput("/bin/false", {}, 5000));
  EXPECT_FALSE(CaptureOutput("/no/such/program", {}, 5000));
  EXPECT_EQ(CaptureOutput("/bin/cat", {}, 5000), "");  // nothing on its input
}

}  // namespace
}  // namespace morva::platform
