#include "platform/sharedmem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <new>
#include <optional>
#include <thread>
#include <cstdlib>
#include <cstring>

namespace morva::platform {
namespace {

using Status = SharedMemory::Status;

class SharedMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    name_ = "/morva-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    ::shm_unlink(name_.c_str());
    // Lock files go to a folder of our own, so we can see them cleaned up.
    std::string tmpl = (std::filesystem::path(::testing::TempDir()) / "shmXXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    runtime_dir_ = tmpl;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    old_runtime_ = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
  }
  void TearDown() override {
    ::shm_unlink(name_.c_str());
    if (old_runtime_) {
      ::setenv("XDG_RUNTIME_DIR", old_runtime_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::error_code ec;
    std::filesystem::remove_all(runtime_dir_, ec);
  }
  bool RuntimeDirEmpty() const { return std::filesystem::is_empty(runtime_dir_); }

  bool ObjectExists() const {
    const int fd = ::shm_open(name_.c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }
  static bool AllZero(const SharedMemory& m) {
    for (size_t i = 0; i < m.Size(); ++i)
      if (m.Data()[i] != 0) return false;
    return true;
  }
  std::string name_;
  std::filesystem::path runtime_dir_;
  std::optional<std::string> old_runtime_;
};

TEST_F(SharedMemoryTest, SecondOpenerJoinsTheSameBytes) {
  auto a = SharedMemory::Open(name_, kSharedBlockSize);
  ASSERT_EQ(a.status, Status::kCreated) << a.error;
  ASSERT_TRUE(a.block);
  EXPECT_EQ(a.block->Size(), kSharedBlockSize);
  EXPECT_TRUE(AllZero(*a.block));
  a.block->Data()[0] = 0x42;
  a.block->Data()[kSharedBlockSize - 1] = 0x17;

  auto b = SharedMemory::Open(name_, kSharedBlockSize);
  ASSERT_EQ(b.status, Status::kOpened) << b.error;
  EXPECT_EQ(b.block->Data()[0], 0x42);
  EXPECT_EQ(b.block->Data()[kSharedBlockSize - 1], 0x17);
  b.block->Data()[5] = 9;
  EXPECT_EQ(a.block->Data()[5], 9);

  // The first handle going away leaves the block to the second.
  a.block.reset();
  EXPECT_TRUE(ObjectExists());
  auto c = SharedMemory::Open(name_, kSharedBlockSize);
  ASSERT_EQ(c.status, Status::kOpened);
  EXPECT_EQ(c.block->Data()[0], 0x42);
}

TEST_F(SharedMemoryTest, LastCloseEndsTheBlock) {
  {
    auto a = SharedMemory::Open(name_, 64);
    ASSERT_EQ(a.status, Status::kCreated);
    std::memset(a.block->Data(), 0xEE, 64);
  }
  EXPECT_FALSE(ObjectExists());
  EXPECT_TRUE(RuntimeDirEmpty());
  auto b = SharedMemory::Open(name_, 64);
  ASSERT_EQ(b.status, Status::kCreated);
  EXPECT_TRUE(AllZero(*b.block));
}

TEST_F(SharedMemoryTest, OtherProcessSeesTheBlock) {
  auto a = SharedMemory::Open(name_, kSharedBlockSize);
  ASSERT_EQ(a.status, Status::kCreated);
  a.block->Data()[10] = 77;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto b = SharedMemory::Open(name_, kSharedBlockSize);
    const bool ok = b.status == Status::kOpened && b.block->Data()[10] == 77;
    if (ok) b.block->Data()[11] = 88;
    b.block.reset();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(a.block->Data()[11], 88);
  EXPECT_TRUE(ObjectExists());  // the child was not the last user
}

TEST_F(SharedMemoryTest, KilledMapperLeavesNoStaleBlock) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipe_fds[0]);
    auto b = SharedMemory::Open(name_, kSharedBlockSize);
    const char ok = b.status == Status::kCreated ? 1 : 0;
    if (b.block) std::memset(b.block->Data(), 0xAB, kSharedBlockSize);
    (void)!::write(pipe_fds[1], &ok, 1);
    for (;;) ::pause();
  }
  ::close(pipe_fds[1]);
  char ok = 0;
  ASSERT_EQ(::read(pipe_fds[0], &ok, 1), 1);
  ::close(pipe_fds[0]);
  EXPECT_EQ(ok, 1);

  // While the child lives, we join its block.
  {
    auto joined = SharedMemory::Open(name_, kSharedBlockSize);
    ASSERT_EQ(joined.status, Status::kOpened);
    EXPECT_EQ(joined.block->Data()[0], 0xAB);
  }
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));

  EXPECT_TRUE(ObjectExists());  // the dead process could not clean up...
  auto fresh = SharedMemory::Open(name_, kSharedBlockSize);
  ASSERT_EQ(fresh.status, Status::kCreated);  // ...but nobody uses it any more
  EXPECT_TRUE(AllZero(*fresh.block));
}

// Two processes open and close as fast as they can; a handle may report
// "created" only when no other handle is alive.
TEST_F(SharedMemoryTest, RacingOpenersNeverBothCreate) {
  // holding[p]: process p (1 or 2) has a handle. Each holder writes its id
  // into word 0 of its block before it says so; a fresh block is all zeros.
  void* shared = ::mmap(nullptr, sizeof(std::atomic<int>) * 4, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* cells = static_cast<std::atomic<int>*>(shared);
  for (int k = 0; k < 4; ++k) new (cells + k) std::atomic<int>(0);
  std::atomic<int>* holding = cells;  // [1] and [2]
  std::atomic<int>* violations = cells + 3;
  auto run = [&](int me, int iterations) {
    const int other = 3 - me;
    for (int i = 0; i < iterations; ++i) {
      auto r = SharedMemory::Open(name_, 256);
      if (!r.block) {
        violations->fetch_add(1);
        continue;
      }
      std::atomic_ref<uint32_t> owner(*reinterpret_cast<uint32_t*>(r.block->Data()));
      // A creation while the other holds a handle to some other block is the
      // fault; the other joining the block just made is not.
      if (r.status == Status::kCreated && holding[other].load() != 0 &&
          owner.load() != uint32_t(other))
        violations->fetch_add(1);
      owner.store(uint32_t(me));
      holding[me].store(1);
      // Hold the handle a moment, so the other process opens meanwhile.
      for (int k = 0; k < 20; ++k) std::this_thread::yield();
      r.block->Data()[4 + i % 200] = 1;
      holding[me].store(0);
    }
  };
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    run(2, 300);
    ::_exit(0);
  }
  run(1, 300);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(violations->load(), 0);
  EXPECT_FALSE(ObjectExists());
  EXPECT_TRUE(RuntimeDirEmpty());
  ::munmap(shared, sizeof(std::atomic<int>) * 4);
}

TEST_F(SharedMemoryTest, LeftoverObjectOfAnotherSizeIsReplaced) {
  const int fd = ::shm_open(name_.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 10), 0);
  ASSERT_EQ(::write(fd, "xxxxxxxxxx", 10), 10);
  ::close(fd);
  auto a = SharedMemory::Open(name_, kSharedBlockSize);
  ASSERT_EQ(a.status, Status::kCreated);
  EXPECT_EQ(a.block->Size(), kSharedBlockSize);
  EXPECT_TRUE(AllZero(*a.block));
}

TEST_F(SharedMemoryTest, JoiningWithAnotherSizeIsReported) {
  auto a = SharedMemory::Open(name_, kSharedBlockSize);
  ASSERT_EQ(a.status, Status::kCreated);
  auto b = SharedMemory::Open(name_, 2000);
  EXPECT_EQ(b.status, Status::kWrongSize);
  EXPECT_EQ(b.actual_size, kSharedBlockSize);
  EXPECT_FALSE(b.block);
  // The caller may join with the size the block has.
  auto c = SharedMemory::Open(name_, b.actual_size);
  EXPECT_EQ(c.status, Status::kOpened);
  // The refused opener took no share: after the others close, it is gone.
  a.block.reset();
  c.block.reset();
  EXPECT_FALSE(ObjectExists());
}

TEST_F(SharedMemoryTest, RefusesBadNamesAndSizes) {
  const std::string bad[] = {"", "/", "noslash", "/a/b", "/" + std::string(251, 'x'),
                             std::string("/nul\0x", 6)};
  for (const std::string& n : bad) {
    SCOPED_TRACE(n);
    auto r = SharedMemory::Open(n, 16);
    EXPECT_EQ(r.status, Status::kFailed);
    EXPECT_FALSE(r.block);
    EXPECT_FALSE(r.error.empty());
  }
  EXPECT_EQ(SharedMemory::Open(name_, 0).status, Status::kFailed);
}

TEST(SharedBlockNameTest, EnvironmentOverridesTheName) {
  const char* old = std::getenv("MORVA_SHM_NAME");
  const std::string saved = old ? old : "";
  ::unsetenv("MORVA_SHM_NAME");
  EXPECT_EQ(SharedBlockName(), "/MVSCCDNPSharedFileMappingQXRT");
  ::setenv("MORVA_SHM_NAME", "morva-x", 1);
  EXPECT_EQ(SharedBlockName(), "/morva-x");
  ::setenv("MORVA_SHM_NAME", "/morva-y", 1);
  EXPECT_EQ(SharedBlockName(), "/morva-y");
  if (old) {
    ::setenv("MORVA_SHM_NAME", saved.c_str(), 1);
  } else {
    ::unsetenv("MORVA_SHM_NAME");
  }
}

}  // namespace
}  // namespace morva::platform
