/*
 * Checks the lock that lets a second saver find out that one already runs and which window it has.
 * The fixture points XDG_RUNTIME_DIR at a fresh folder, because the lock's path is derived from
 * that variable. The holder publishes a number, a second Acquire fails but hands that number out,
 * and destroying the holder frees the lock. With an unusable lock file in the way, Acquire still
 * succeeds and gives a reason instead.
 */
#include "platform/saverhost/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace morva::saverhost {
namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::path(::testing::TempDir()) / "singleXXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    old_ = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (old_) {
      ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
  // Empty when the variable was not set at all, which TearDown keeps apart from a variable set to
  // an empty string.
  std::optional<std::string> old_;
};

TEST_F(SingleInstanceTest, SecondSaverLearnsTheFirstOnesWindow) {
  EXPECT_EQ(SingleInstance::LockPath(), (dir_ / "morva-fullscreen.lock").string());
  auto first = SingleInstance::Acquire(nullptr);
  ASSERT_TRUE(first);
  first->Publish(0x2a00007);
  std::optional<uint64_t> holder;
  EXPECT_FALSE(SingleInstance::Acquire(&holder));
  EXPECT_EQ(holder, std::optional<uint64_t>(0x2a00007));
  first.reset();
  EXPECT_TRUE(SingleInstance::Acquire(nullptr));
}

TEST_F(SingleInstanceTest, APlantedLockFileNeitherStopsTheSaverNorIsFollowed) {
  const fs::path lock = dir_ / "morva-fullscreen.lock";
  const fs::path target = dir_ / "target";
  struct Case {
    const char* what;
    std::function<bool()> plant;
    const char* says;
  };
  const Case cases[] = {
      {"a link", [&] { return ::symlink(target.c_str(), lock.c_str()) == 0; }, "is a link"},
      {"another user's file",
       [&] {
         // Only root can give a file to another user; otherwise the case reports false and the
         // loop passes over it.
         if (::geteuid() != 0) return false;
         const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0666);
         const bool ok = fd >= 0 && ::fchown(fd, 65534, 65534) == 0;
         if (fd >= 0) ::close(fd);
         return ok;
       },
       "belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(lock);
    if (!c.plant()) continue;
    std::string why;
    std::optional<uint64_t> holder;
    auto got = SingleInstance::Acquire(&holder, &why);
    EXPECT_TRUE(got);  // runs rather than exits showing nothing
    EXPECT_FALSE(holder);
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
    // The link points at a name that does not exist, so opening through it with O_CREAT would have
    // made the target.
    EXPECT_FALSE(fs::exists(target));
  }
}

}  // namespace
}  // namespace morva::saverhost
