/*
 * Opens named shared memory blocks from one process, from forked children and from a second user,
 * and checks who creates, joins or is refused. A block is meant to live as long as some live
 * process maps it, so many tests watch the shared object and the lock folder after handles close
 * or a process is killed. Parent and child keep step through pipes: one byte says a stage is
 * reached, and a closed end releases or reports a death. Forked children never return into the
 * test framework, so the fixture's cleanup runs in the parent alone. The last tests check which
 * folders are accepted for lock files.
 */
#include "platform/sharedmem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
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
#include <functional>

#include "platform/lockfile.h"

namespace morva::platform {
namespace {

using Status = SharedMemory::Status;

// Gives each test an object name and a lock folder of its own, so neither a parallel run nor an
// earlier test can supply a block that makes an open join instead of create.
class SharedMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    // The process id separates parallel runs and the counter separates tests within one run: in
    // process 4711 the second test gets /morva-test-4711-1.
    name_ = "/morva-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    ::shm_unlink(name_.c_str());
    // Lock files go to a folder of our own, so we can see them cleaned up.
    std::string tmpl = (std::filesystem::path(::testing::TempDir()) / "shmXXXXXX").string();
    // mkdtemp replaces the six X characters in place, so tmpl holds the real path only after this
    // call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    runtime_dir_ = tmpl;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // The value is copied because setenv may invalidate the pointer getenv gave. An empty optional
    // means the variable was unset, which TearDown must tell apart from set but empty.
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
    // With an error code the removal reports failure quietly instead of throwing out of the
    // cleanup.
    std::error_code ec;
    std::filesystem::remove_all(runtime_dir_, ec);
  }
  bool RuntimeDirEmpty() const { return std::filesystem::is_empty(runtime_dir_); }

  // Looks for the object by its system name without O_CREAT and without SharedMemory, so the check
  // neither makes the object nor counts as a user of it.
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
  // A child process that maps the block (filling it with `fill`, when
  // given) and stays until killed. `said`: 1 it created the block, 2 it
  // joined it, 0 it could not map it; -1 when it never said.
  pid_t StartMappingChild(std::optional<uint8_t> fill, int* said) {
    *said = -1;
    // Carries one status byte from the child. The parent closes its own write end before reading,
    // so a child that dies early ends the read with no data and `said` stays -1.
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipe_fds[0]);
      // This handle is never destroyed: the child pauses in a loop until SIGKILL, which runs no
      // destructor. That is how the tests get a mapper that could not clean up.
      auto b = SharedMemory::Open(name_, kSharedBlockSize);
      const char status = !b.block ? 0 : b.status == Status::kCreated ? 1 : 2;
      // The fill comes before the status byte, so once the parent has read the byte it can rely on
      // the contents.
      if (b.block && fill) std::memset(b.block->Data(), *fill, kSharedBlockSize);
      (void)!::write(pipe_fds[1], &status, 1);
      for (;;) ::pause();
    }
    ::close(pipe_fds[1]);
    char status = 0;
    if (pid > 0 && ::read(pipe_fds[0], &status, 1) == 1) *said = status;
    ::close(pipe_fds[0]);
    return pid;
  }
  // Kills the child and returns its wait status.
  static int KillChild(pid_t pid) {
    int status = 0;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // This is the raw wait status, to be decoded with the WIFSIGNALED family. Waiting also ensures
    // the process has really ended before the caller looks at the block again.
    return status;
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
  // Marking the first and the last byte shows that the second handle reaches the whole block, not
  // just its start.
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
    // Non-zero bytes make the later all-zero check meaningful: had the old block survived, the
    // next opener would see 0xEE.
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
  // The child inherits the parent's mapping through fork, but opens the block by name again to
  // test the lookup. It reports through its exit code, since a failed expectation in the child
  // would not reach the parent.
  if (pid == 0) {
    auto b = SharedMemory::Open(name_, kSharedBlockSize);
    const bool ok = b.status == Status::kOpened && b.block->Data()[10] == 77;
    if (ok) b.block->Data()[11] = 88;
    // _exit runs no destructors, so the handle is let go by hand. The parent then checks that this
    // orderly close did not remove a block it still uses.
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
  int said = -1;
  const pid_t pid = StartMappingChild(uint8_t{0xAB}, &said);
  ASSERT_GT(pid, 0);
  // The name was unused, so the child must be the creator; the open below then has to join it.
  EXPECT_EQ(said, 1);

  // While the child lives, we join its block.
  {
    auto joined = SharedMemory::Open(name_, kSharedBlockSize);
    ASSERT_EQ(joined.status, Status::kOpened);
    EXPECT_EQ(joined.block->Data()[0], 0xAB);
  }
  EXPECT_TRUE(WIFSIGNALED(KillChild(pid)));

  EXPECT_TRUE(ObjectExists());  // the dead process could not clean up...
  auto fresh = SharedMemory::Open(name_, kSharedBlockSize);
  ASSERT_EQ(fresh.status, Status::kCreated);  // ...but nobody uses it any more
  EXPECT_TRUE(AllZero(*fresh.block));
}

TEST_F(SharedMemoryTest, OthersMappingSeesEveryOtherHandleAndNoDeadOne) {
  auto a = SharedMemory::Open(name_, kSharedBlockSize);
  ASSERT_TRUE(a.block);
  EXPECT_FALSE(a.block->OthersMapping());  // only itself
  {
    auto b = SharedMemory::Open(name_, kSharedBlockSize);
    ASSERT_TRUE(b.block);
    EXPECT_TRUE(a.block->OthersMapping());
    EXPECT_TRUE(b.block->OthersMapping());
  }
  EXPECT_FALSE(a.block->OthersMapping());

  // Another process, alive and then killed (it never lets go itself).
  int said = -1;
  const pid_t pid = StartMappingChild(std::nullopt, &said);
  ASSERT_GT(pid, 0);
  // Rules out both 0, the child could not map the block, and -1, it never answered. Without this
  // the next check could fail for want of a second mapper.
  ASSERT_GT(said, 0);
  EXPECT_TRUE(a.block->OthersMapping());
  (void)KillChild(pid);
  EXPECT_FALSE(a.block->OthersMapping());
}

// Two processes open and close as fast as they can; a handle may report
// "created" only when no other handle is alive.
TEST_F(SharedMemoryTest, RacingOpenersNeverBothCreate) {
  // holding[p]: process p (1 or 2) has a handle. Each holder writes its id
  // into word 0 of its block before it says so; a fresh block is all zeros.
  void* shared = ::mmap(nullptr, sizeof(std::atomic<int>) * 4, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  // An anonymous shared mapping stays common to both processes after fork, unlike ordinary
  // variables, which each process would then have as its own copy.
  ASSERT_NE(shared, MAP_FAILED);
  auto* cells = static_cast<std::atomic<int>*>(shared);
  for (int k = 0; k < 4; ++k) new (cells + k) std::atomic<int>(0);
  // Processes 1 and 2 index their own flags directly, and cell 3 collects the violations of both,
  // so the parent can judge the child's run too.
  std::atomic<int>* holding = cells;  // [1] and [2]
  std::atomic<int>* violations = cells + 3;
  auto run = [&](int me, int iterations) {
    // Maps 1 to 2 and 2 to 1.
    const int other = 3 - me;
    for (int i = 0; i < iterations; ++i) {
      auto r = SharedMemory::Open(name_, 256);
      if (!r.block) {
        // A failed open counts as a violation as well, since racing must not make either side miss
        // its block.
        violations->fetch_add(1);
        continue;
      }
      // Both processes may touch this word of the block at the same time, so it is read and
      // written atomically.
      std::atomic_ref<uint32_t> owner(*reinterpret_cast<uint32_t*>(r.block->Data()));
      // A creation while the other holds a handle to some other block is the
      // fault; the other joining the block just made is not.
      if (r.status == Status::kCreated && holding[other].load() != 0 &&
          owner.load() != uint32_t(other))
        violations->fetch_add(1);
      // The id must be stored before the flag is raised. Say process 1 creates the block and
      // process 2 joins it before 1 has checked: 1 then sees holding[2] set and owner 2, which is
      // allowed. With the two stores swapped, 1 could see the flag with owner still 0 and count a
      // false violation.
      owner.store(uint32_t(me));
      holding[me].store(1);
      // Hold the handle a moment, so the other process opens meanwhile.
      for (int k = 0; k < 20; ++k) std::this_thread::yield();
      // Touches offsets 4 to 203, past the owner word and inside the 256 bytes.
      r.block->Data()[4 + i % 200] = 1;
      // The flag drops before the handle is destroyed at the end of the iteration. The other way
      // round, the other process could rightly create a new block while this flag still claimed a
      // live handle.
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
  // Both processes have closed their last handle by now, so neither the object nor a lock file may
  // remain, whoever closed last.
  EXPECT_FALSE(ObjectExists());
  EXPECT_TRUE(RuntimeDirEmpty());
  ::munmap(shared, sizeof(std::atomic<int>) * 4);
}

TEST_F(SharedMemoryTest, LeftoverObjectOfAnotherSizeIsReplaced) {
  // The leftover is made with plain system calls, so no handle stands behind it. That is why a
  // wrong size here leads to replacement, while the next test, where the block is in use, expects
  // a refusal.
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
  // The size differs from the live block's, so the open must give no handle but tell the size that
  // would work.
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
  // The long name has 252 characters with its slash. The last one is built with an explicit length
  // of 6, as the zero byte inside would otherwise cut it to the valid name /nul.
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
  // Copied before the variable changes. Afterwards `old` serves only as a flag for whether there
  // was a value to restore.
  const std::string saved = old ? old : "";
  ::unsetenv("MORVA_SHM_NAME");
  // Without an override the name ends in the effective user id, which keeps the blocks of two
  // users apart.
  EXPECT_EQ(SharedBlockName(), "/MVSCCDNPSharedFileMappingQXRT-" + std::to_string(::geteuid()));
  ::setenv("MORVA_SHM_NAME", "morva-x", 1);
  // A missing leading slash is added; the next case shows that one already there is not doubled.
  EXPECT_EQ(SharedBlockName(), "/morva-x");
  ::setenv("MORVA_SHM_NAME", "/morva-y", 1);
  EXPECT_EQ(SharedBlockName(), "/morva-y");
  if (old) {
    ::setenv("MORVA_SHM_NAME", saved.c_str(), 1);
  } else {
    ::unsetenv("MORVA_SHM_NAME");
  }
}

constexpr uid_t kNobody = 65534;

// Runs body in a child that has become the user nobody; its result is the
// child's exit code. `ready` is written by the child when body says so.
struct AsNobody {
  pid_t pid = -1;
  // The child writes here and the parent reads. `release` runs the other way and carries no data:
  // closing it is the signal.
  int ready[2] = {-1, -1};
  int release[2] = {-1, -1};
  // body gets a function that tells the parent it is ready and then waits
  // until the parent releases it.
  explicit AsNobody(const std::function<int(const std::function<void()>&)>& body) {
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    // The child never leaves this constructor: it runs body and ends in _exit with the result, so
    // only the parent gets a finished object.
    pid = ::fork();
    if (pid != 0) {
      ::close(ready[1]);
      ::close(release[0]);
      return;
    }
    ::close(ready[0]);
    ::close(release[1]);
    // The group has to change first, because after setuid the process no longer has the right to
    // change it. Exit code 90 marks a failure here, apart from the codes of body.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(90);
    ::unsetenv("XDG_RUNTIME_DIR");  // root's, not ours
    ::unsetenv("MORVA_SHM_NAME");
    ::_exit(body([this] {
      (void)!::write(ready[1], "r", 1);
      // Blocks until Finish closes the parent's write end. The child closed its own copy of that
      // end above; with it open, the read would never see the end of the pipe.
      char c;
      (void)!::read(release[0], &c, 1);
    }));
  }
  // False when the child ended without calling ready, since the pipe then closes with no byte in
  // it.
  bool WaitReady() const {
    char c;
    return ::read(ready[0], &c, 1) == 1;
  }
  // Releases the child, then waits for it. An exit gives its code, a signal gives 128 plus its
  // number, so SIGKILL (9) becomes 137, and -1 means the wait failed. It closes the pipe ends, so
  // call it once.
  int Finish() {
    ::close(release[1]);
    ::close(ready[0]);
    int st = 0;
    if (::waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
};

// A macro because GTEST_SKIP returns from the function it stands in, which has to be the test body
// itself.
#define SKIP_UNLESS_ROOT()                                               \
  if (::geteuid() != 0) {                                                \
    GTEST_SKIP() << "needs root to act as a second user";                \
  }

TEST_F(SharedMemoryTest, TwoUsersRunTheirOwnBlocksAtOnce) {
  SKIP_UNLESS_ROOT();
  ::unsetenv("MORVA_SHM_NAME");
  const std::string mine = SharedBlockName();
  std::string theirs;
  // The child has to work out its name after the change of user, so it sends the result back
  // through this pipe.
  int names[2];
  ASSERT_EQ(::pipe(names), 0);
  AsNobody other([&](const std::function<void()>& ready) {
    const std::string name = SharedBlockName();
    (void)!::write(names[1], name.data(), name.size());
    ::close(names[1]);
    auto r = SharedMemory::Open(name, kSharedBlockSize);
    if (!r.block) return 3;
    // Waits here with `r` still alive, so the parent opens its own block while the other user's is
    // mapped.
    ready();
    return 0;
  });
  ::close(names[1]);
  // Zeroed and read one byte short of its size, so the name is terminated whatever its length.
  char buf[300] = {};
  ASSERT_GT(::read(names[0], buf, sizeof buf - 1), 0);
  ::close(names[0]);
  theirs = buf;
  ASSERT_TRUE(other.WaitReady());
  EXPECT_NE(mine, theirs);
  auto r = SharedMemory::Open(mine, kSharedBlockSize);
  EXPECT_TRUE(r.block) << r.error;
  EXPECT_EQ(other.Finish(), 0);
}

TEST_F(SharedMemoryTest, AnotherUsersBlockIsRefusedNotJoinedOrReplaced) {
  SKIP_UNLESS_ROOT();
  const std::string name = name_;
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "held by its owner" : "left behind by its owner");
    AsNobody other([&](const std::function<void()>& ready) {
      auto r = SharedMemory::Open(name, kSharedBlockSize);
      if (!r.block) return 3;
      r.block->Data()[7] = 42;
      // A block nobody maps any more but still on the system.
      if (!held) {
        // Made directly as the other user under a second name, so the object exists without any
        // SharedMemory handle on it. The parent must refuse it just like the one in use.
        const int fd = ::shm_open((name + "-left").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || ::ftruncate(fd, kSharedBlockSize) != 0) return 4;
        ::close(fd);
      }
      ready();
      return 0;
    });
    ASSERT_TRUE(other.WaitReady());
    const std::string target = held ? name : name + "-left";
    auto r = SharedMemory::Open(target, kSharedBlockSize);
    EXPECT_EQ(r.status, Status::kFailed);
    EXPECT_NE(r.error.find("belongs to another user"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find(target), std::string::npos) << r.error;
    struct stat st{};
    // The object still being there with its old owner shows that the refused open neither removed
    // it nor put a new one in its place.
    EXPECT_EQ(::stat(("/dev/shm" + target).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(other.Finish(), 0);
    ::shm_unlink((name + "-left").c_str());
  }
}

TEST_F(SharedMemoryTest, ALockFileThatIsNotOursIsRefused) {
  // name_ starts with a slash, so the parts join into a path directly inside the runtime folder.
  const std::string lock = runtime_dir_.string() + name_ + ".lock";
  struct Case {
    const char* what;
    // Puts the obstacle at the lock path and returns false if it could not, as for a change of
    // owner without root.
    std::function<bool()> plant;
    const char* says;
  };
  const Case cases[] = {
      {"a link", [&] { return ::symlink((runtime_dir_ / "elsewhere").c_str(), lock.c_str()) == 0; }, "is a link"},
      {"a folder", [&] { return ::mkdir(lock.c_str(), 0700) == 0; }, "lock file"},
      {"another user's file",
       [&] {
         if (::geteuid() != 0) return false;
         const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0666);
         const bool ok = fd >= 0 && ::fchown(fd, kNobody, kNobody) == 0;
         if (fd >= 0) ::close(fd);
         return ok;
       },
       "belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the obstacle of the previous case, be it link, folder or file; a link is removed
    // itself, not followed.
    std::filesystem::remove_all(lock);
    if (!c.plant()) {
      // Only an ordinary user may skip a case. For root a failed plant is a test failure.
      EXPECT_NE(::geteuid(), 0u) << "could not plant " << c.what;
      continue;
    }
    auto r = SharedMemory::Open(name_, kSharedBlockSize);
    EXPECT_EQ(r.status, Status::kFailed);
    EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    EXPECT_FALSE(ObjectExists());
    // The link's target does not exist, so following it while creating the lock file would have
    // made it.
    EXPECT_FALSE(std::filesystem::exists(runtime_dir_ / "elsewhere"));
  }
  std::filesystem::remove_all(lock);
}

TEST_F(SharedMemoryTest, AGateHeldForeverIsGivenUpNotWaitedFor) {
  // Another process of ours that takes the gate and never lets go.
  auto a = SharedMemory::Open(name_, kSharedBlockSize);
  ASSERT_TRUE(a.block);
  const std::string lock = runtime_dir_.string() + name_ + ".lock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(lock.c_str(), O_RDWR);
    // The gate is byte 0 of the lock file. The child reports only after it holds the write lock,
    // so the open below is sure to meet a taken gate.
    if (fd < 0 || !LockByte(fd, 0, F_WRLCK, 1000)) ::_exit(3);
    (void)!::write(ready[1], "r", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  auto b = SharedMemory::Open(name_, kSharedBlockSize);
  EXPECT_EQ(b.status, Status::kFailed);
  EXPECT_NE(b.error.find("stays locked"), std::string::npos) << b.error;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(ready[0]);
  // The lock went with the killed process, so the gate is free again, and since `a` still maps the
  // block this open joins it.
  auto again = SharedMemory::Open(name_, kSharedBlockSize);
  EXPECT_EQ(again.status, Status::kOpened);
}

// Supplies an empty scratch folder in which the folder tests can plant whatever they need.
class LockFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::path(::testing::TempDir()) / "lockdirXXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    base_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  std::string base_;
};

TEST_F(LockFolderTest, OwnFolderIsMadePrivateOrRefused) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> before;
    bool usable;
    const char* says;
  };
  const Case cases[] = {
      {"missing", [](const std::string&) {}, true, ""},
      {"ours but open to all", [](const std::string& p) { ::mkdir(p.c_str(), 0777); ::chmod(p.c_str(), 0777); }, true, ""},
      {"a link to a folder of ours",
       [this](const std::string& p) {
         ::mkdir((base_ + "/real").c_str(), 0700);
         (void)!::symlink((base_ + "/real").c_str(), p.c_str());
       },
       false, "not a folder"},
      {"a file", [](const std::string& p) { ::close(::open(p.c_str(), O_CREAT | O_WRONLY, 0600)); }, false,
       "not a folder"},
      {"another user's folder",
       [](const std::string& p) {
         ::mkdir(p.c_str(), 0700);
         // Only root can give a folder away. For anyone else it stays their own, so the expected
         // result of this case also depends on the user id.
         if (::geteuid() == 0) (void)!::chown(p.c_str(), kNobody, kNobody);
       },
       ::geteuid() != 0, "belongs to another user"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "f" + std::to_string(n++);
    c.before(base_ + "/" + name);
    std::string why;
    const std::string got = OwnFolder(base_, name, &why);
    if (c.usable) {
      EXPECT_EQ(got, base_ + "/" + name) << why;
      struct stat st{};
      // lstat does not follow links, so a link in place of the folder would show up here.
      ASSERT_EQ(::lstat(got.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      // The folder opened to 0777 beforehand must come back as 0700: one of ours is tightened, not
      // refused.
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_EQ(st.st_uid, ::geteuid());
    } else {
      EXPECT_EQ(got, "");
      EXPECT_NE(why.find(c.says), std::string::npos) << why;
      EXPECT_NE(why.find(base_ + "/" + name), std::string::npos) << why;
    }
  }
}

TEST_F(LockFolderTest, RuntimeFolderMustBeOursAndPrivate) {
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  // Where RuntimeFolder must turn when the variable names an unfit folder. Being writable by group
  // or others, or owned by someone else, rules a folder out; being readable by others, as with
  // 0755, does not.
  const std::string fallback = "/tmp/morva-" + std::to_string(::geteuid());
  struct Case {
    const char* what;
    mode_t mode;
    bool chownNobody;
    bool used;
  };
  const Case cases[] = {
      {"private and ours", 0700, false, true},
      {"ours, readable by others", 0755, false, true},
      {"writable by others", 0777, false, false},
      {"writable by the group", 0770, false, false},
      {"another user's", 0700, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.chownNobody && ::geteuid() != 0) continue;
    const std::string dir = base_ + "/run" + std::to_string(n++);
    ASSERT_EQ(::mkdir(dir.c_str(), c.mode), 0);
    // mkdir is subject to the umask, so the mode is set again. Under umask 022 a folder asked for
    // as 0777 would come out as 0755, which is the accepted case.
    ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
    if (c.chownNobody) {
      ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
    }
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    std::string why;
    EXPECT_EQ(RuntimeFolder(&why), c.used ? dir : fallback) << why;
  }
  if (saved) {
    ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

}  // namespace
}  // namespace morva::platform
