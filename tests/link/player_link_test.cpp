/*
 * Checks the link between the saver and a sound player: the shared memory block, the start of the
 * player from a stored command, and the text that reports its state. The fixture gives each test
 * its own block name, runtime folder and settings store, which has to happen before anything is
 * mapped or stored. One test drops the block name again and forks, to see that savers of two users
 * get separate blocks.
 */
#include "link/player_link.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/sharedmem.h"
#include "settings/registry.h"

namespace morva::link {
namespace {

namespace fs = std::filesystem;

class PlayerLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string tag = std::to_string(::getpid()) + "-" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir = fs::temp_directory_path() / ("morva-link-" + tag);
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("MORVA_SHM_NAME", ("/morva-link-" + tag).c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    settings::UseStoreFolder(dir / "config");
  }
  void TearDown() override {
    ::unsetenv("MORVA_SHM_NAME");
    fs::remove_all(dir);
  }
  fs::path dir;
};

TEST_F(PlayerLinkTest, TwoUsersSaversMapTheirBlocksAtOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  ::unsetenv("MORVA_SHM_NAME");
  // The child reports over ready once its block is mapped, then waits on release. The parent lets
  // it go by closing its write end, which the child sees as end of file; that works only because
  // the child closed its own copy of that end.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    // The group goes first, because a process that has given up root can no longer change it.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::unsetenv("XDG_RUNTIME_DIR");
    std::string why;
    auto mine = MapSaverBlock(&why);
    if (!mine) {
      (void)!::write(ready[1], why.data(), why.size());
      ::_exit(3);
    }
    Store(mine->Block()->UserCount, 1);
    (void)!::write(ready[1], "ok", 2);
    char c;
    (void)!::read(release[0], &c, 1);
    // The other user's saver never wrote into this block.
    ::_exit(Load(mine->Block()->UserCount) == 1 ? 0 : 4);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char said[300] = {};
  // Blocks until the child has mapped its block, so both exist at once. A child that exits without
  // writing gives 0 here and fails the test.
  ASSERT_GT(::read(ready[0], said, sizeof said - 1), 0);
  EXPECT_STREQ(said, "ok");
  std::string why;
  auto ours = MapSaverBlock(&why);
  ASSERT_TRUE(ours) << why;
  // Had both users mapped the same block, the child would now read 7 instead of its own 1.
  Store(ours->Block()->UserCount, 7);
  ::close(release[1]);
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  // The child's exit status tells what failed: 2 for changing user, 3 for mapping, 4 for a changed
  // count.
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  ::close(ready[0]);
}

TEST_F(PlayerLinkTest, FirstMapperSeesZerosAndTheSaverVersion) {
  std::string why;
  auto first = MapSaverBlock(&why);
  ASSERT_TRUE(first) << why;
  SharedBlock* b = first->Block();
  EXPECT_EQ(Load(b->Size), kSharedBlockSize);
  EXPECT_EQ(Load(b->Version), kSharedBlockVersion);
  EXPECT_EQ(Load(b->SaverMajorVersion), 4);
  EXPECT_EQ(Load(b->SaverMinorVersion), 0);
  EXPECT_EQ(Load(b->SaverBuild), 1086);
  EXPECT_EQ(Load(b->PlayerRunning), 0);
  EXPECT_EQ(Load(b->LeftLevel), 0.0f);
  // A second mapper shares the same bytes.
  Store(b->NextDisplayRequest, 1);
  auto second = MapSharedBlock();
  ASSERT_TRUE(second);
  EXPECT_EQ(Load(second->Block()->NextDisplayRequest), 1);
}

TEST_F(PlayerLinkTest, ABlockOfAnotherVersionIsRefused) {
  auto other = platform::SharedMemory::Open(platform::SharedBlockName(), kSharedBlockSize);
  ASSERT_TRUE(other.block);
  auto* b = reinterpret_cast<SharedBlock*>(other.block->Data());
  // The size is made right so that the version alone can cause the refusal.
  Store(b->Size, kSharedBlockSize);
  Store(b->Version, 5);
  std::string why;
  EXPECT_FALSE(MapSharedBlock(&why));
  EXPECT_NE(why.find("incompatible"), std::string::npos);
}

TEST_F(PlayerLinkTest, ABlockOfAnotherSizeIsRefused) {
  auto other = platform::SharedMemory::Open(platform::SharedBlockName(), 512);
  ASSERT_TRUE(other.block);
  std::string why;
  EXPECT_FALSE(MapSharedBlock(&why));
  EXPECT_NE(why.find("size"), std::string::npos);
}

// Quotes group words and are dropped, and runs of blanks leave no empty words. No shell takes
// part, so ";" and "~" remain plain characters.
TEST(SplitCommandLineTest, BlanksSeparateQuotesGroup) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitCommandLine("player"), V{"player"});
  EXPECT_EQ(SplitCommandLine("  /opt/cd player  -x "), (V{"/opt/cd", "player", "-x"}));
  EXPECT_EQ(SplitCommandLine("\"/opt/cd player/run\" /Q"), (V{"/opt/cd player/run", "/Q"}));
  EXPECT_EQ(SplitCommandLine("a;rm -rf ~"), (V{"a;rm", "-rf", "~"}));
  EXPECT_EQ(SplitCommandLine(""), V{});
}

TEST_F(PlayerLinkTest, PlayerStartsWithPlayOnlyFromTheFullScreen) {
  // A stand-in player that records its arguments.
  const fs::path script = dir / "player.sh";
  const fs::path out = dir / "args.txt";
  {
    std::ofstream s(script);
    s << "#!/bin/sh\necho \"$@\" > '" << out.string() << "'\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  EXPECT_FALSE(LaunchPlayer(true, 1080, 1080));  // no command stored: nothing happens
  // The script path is stored in quotes, so a blank in the temporary folder's name would not split
  // it.
  ASSERT_TRUE(settings::SetKeyText(platform::Root::LocalMachine, kPlayerKeyPath, "",
                                   "\"" + script.string() + "\" -q"));
  EXPECT_FALSE(LaunchPlayer(true, 300, 1080));  // a preview never starts it
  ASSERT_TRUE(LaunchPlayer(true, 1080, 1080));
  for (int i = 0; i < 500 && !fs::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The shell creates the file for the redirection before echo writes to it, so its existence
  // alone does not mean the line is there.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "-q /PPLAY");
}

// A version holds the major number in its upper 16 bits and the minor in the lower, so 2u << 16 |
// 1u reads as 2.1. Zero means not installed, even when the running flag is set.
TEST_F(PlayerLinkTest, StatusTextFollowsVersionAndState) {
  EXPECT_EQ(PlayerStatusText(0, true),
            "CD Tonavel Pro has not been installed -- sound synchronization is unavaliable!");
  EXPECT_EQ(PlayerStatusText(3u << 16 | 4u, true),
            "The present versions of The Glimmerax Screen Saver and CD Tonavel Pro will function "
            "together to provide sound synchronization.");
  EXPECT_EQ(PlayerStatusText(3u << 16 | 4u, false),
            "CD Tonavel Pro must be running in order for sound synchronization to function.");
  EXPECT_EQ(PlayerStatusText(2u << 16 | 1u, true),
            "You are running version 2.1 of CD Tonavel Pro.  This version is not fully compatible "
            "with version 4.0 of The Glimmerax Screen Saver.  Please download the latest versions "
            "of both packages.");
  // Morva's own listener, in whatever minor version, is named as itself.
  const uint32_t listener = uint32_t(kListenerMajorVersion) << 16;
  for (uint32_t minor : {0u, uint32_t(kListenerMinorVersion), 0xFFFFu}) {
    EXPECT_EQ(PlayerStatusText(listener | minor, true),
              "Morva's sound listener (morva-listen) is running: displays that follow sound move "
              "with whatever the desktop plays.");
    EXPECT_EQ(PlayerStatusText(listener | minor, false),
              "Morva's sound listener (morva-listen) is installed but not running -- turn on "
              "AutoRun or start morva-listen for sound synchronization.");
  }
  // Read from the player's key.
  const uint8_t v[4] = {4, 0, 3, 0};
  // The four bytes are a little-endian number: 4, 0, 3, 0 is 0x00030004, which is version 3.4.
  ASSERT_TRUE(settings::SetKeyValue(platform::Root::CurrentUser, kPlayerKeyPath,
                                    "Current Version", platform::ValueType::Number, v));
  EXPECT_EQ(ReadPlayerVersion(), 3u << 16 | 4u);
}

}  // namespace
}  // namespace morva::link
