/*
 * Kills child processes with real and raised signals and checks from the parent what they left
 * behind. A child arms the recorder on dir_, names its label and checkpoint, and dies; the parent
 * then takes the record from the same folder, which also deletes it. Label and checkpoint are
 * joined without a separator and belong to the thread that set them. The last tests need no child:
 * they cover handler restoring, checkpoint length and exceptions caught by RunGuarded.
 */
#include "platform/faultguard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace morva::platform {
namespace {

namespace fs = std::filesystem;

class FaultRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::path(::testing::TempDir()) / "faultXXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    RemoveFaultRecorder();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Runs in the death-test child: no core file, recorder in our folder.
  void Arm(std::string_view label, std::string_view checkpoint) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // A distinct exit code makes a failed install show up as the wrong kind of death, since
    // KilledBySignal rejects a normal exit.
    if (!InstallFaultRecorder(dir_)) ::_exit(99);
    SetFaultLabel(label);
    SetCheckpoint(checkpoint);
  }
  fs::path dir_;
};

[[noreturn]] void Die(int sig) {
  // std::abort() ends the process even when a SIGABRT handler returns, which a plain raise() does
  // not promise.
  if (sig == SIGABRT) std::abort();
  ::raise(sig);
  ::_exit(98);  // not reached: the handler re-raises with the default action
}

TEST_F(FaultRecordTest, EachFatalSignalRecordsTheCheckpointAndStillKills) {
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    SCOPED_TRACE(sig);
    EXPECT_EXIT((Arm("Night Sky.", "Pos4"), Die(sig)), ::testing::KilledBySignal(sig), "");
    EXPECT_EQ(TakeFaultRecord(dir_), "Night Sky.Pos4");
    EXPECT_EQ(TakeFaultRecord(dir_), std::nullopt);  // taken means gone
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// Deeper than any stack; the bound only keeps the compiler from calling it
// infinite.
int Recurse(volatile int* depth) {
  // The volatile buffer is read again after the recursive call, so the call can't become a loop
  // and each level keeps its 1 KiB frame.
  volatile char pad[1024];
  pad[0] = char(*depth);
  *depth = *depth + 1;
  if (*depth > (1 << 30)) return 0;
  return Recurse(depth) + pad[0];
}

void WriteThroughNull() {
  volatile int* p = nullptr;
  *p = 1;
}

TEST_F(FaultRecordTest, RealFaultsAreRecorded) {
  // If the write did not fault, _exit(0) would end the child normally and fail the KilledBySignal
  // check.
  EXPECT_EXIT((Arm("", "ScreenSaverProc"), WriteThroughNull(), ::_exit(0)),
              ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EQ(TakeFaultRecord(dir_), "ScreenSaverProc");
  // A stack overflow needs the separate signal stack.
  EXPECT_EXIT(
      {
        Arm("", "Squiggle");
        volatile int depth = 0;
        ::_exit(Recurse(&depth));
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EQ(TakeFaultRecord(dir_), "Squiggle");
}
#endif

TEST_F(FaultRecordTest, RecordsTheFaultingThreadsCheckpoint) {
  // An alternate signal stack belongs to one thread, hence the separate PrepareFaultStack call.
  // The record must show the new thread's names, not "Main", which the child's first thread set.
  EXPECT_EXIT(
      {
        Arm("", "Main");
        std::thread([] {
          (void)PrepareFaultStack();
          SetFaultLabel("Show.");
          SetCheckpoint("Pos6");
          ::raise(SIGSEGV);  // raise() signals the calling thread
        }).join();
        ::_exit(0);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EQ(TakeFaultRecord(dir_), "Show.Pos6");

  // A thread that never named a step leaves no record, but still dies.
  EXPECT_EXIT(
      {
        Arm("", "Main");
        std::thread([] { ::raise(SIGFPE); }).join();
        ::_exit(0);
      },
      ::testing::KilledBySignal(SIGFPE), "");
  EXPECT_EQ(TakeFaultRecord(dir_), std::nullopt);
}

TEST_F(FaultRecordTest, RemovingPutsBackThePreviousHandler) {
  struct sigaction mine{};
  mine.sa_handler = SIG_IGN;
  sigemptyset(&mine.sa_mask);
  struct sigaction before{};
  ASSERT_EQ(::sigaction(SIGFPE, &mine, &before), 0);
  ASSERT_TRUE(InstallFaultRecorder(dir_));
  // A second layer would save the recorder's own handler as the previous one, and a single removal
  // would then bring that back instead of SIG_IGN.
  ASSERT_TRUE(InstallFaultRecorder(dir_ / "elsewhere"));  // again: still one layer
  RemoveFaultRecorder();
  struct sigaction now{};
  // One call both reads the current action and restores the one the process had before the test.
  ASSERT_EQ(::sigaction(SIGFPE, &before, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  EXPECT_FALSE(InstallFaultRecorder(""));
}

TEST(CheckpointTest, IsPerThreadAndCut) {
  SetCheckpoint("Pos1");
  std::string other;
  std::thread([&] {
    other = CurrentCheckpoint();
    SetCheckpoint("Pos2");
  }).join();
  EXPECT_EQ(other, "");
  EXPECT_EQ(CurrentCheckpoint(), "Pos1");
  SetCheckpoint(std::string(500, 'x'));
  EXPECT_EQ(CurrentCheckpoint(), std::string(kCheckpointSize - 1, 'x'));
  SetCheckpoint("");
  EXPECT_EQ(CurrentCheckpoint(), "");
}

TEST(RunGuardedTest, ReportsThrowsAndKeepsTheStep) {
  EXPECT_TRUE(RunGuarded("Pos1", [] { SetCheckpoint("Pos2"); }));
  EXPECT_EQ(CurrentCheckpoint(), "Pos2");
  // RunGuarded names its step before running the body, and a throw leaves the latest name
  // standing: "Star" here, but "LoadAndConvertDIB" below, where the body names nothing.
  EXPECT_FALSE(RunGuarded("Pos1", [] {
    SetCheckpoint("Star");
    throw std::runtime_error("boom");
  }));
  EXPECT_EQ(CurrentCheckpoint(), "Star");
  EXPECT_FALSE(RunGuarded("LoadAndConvertDIB", [] { throw 42; }));
  EXPECT_EQ(CurrentCheckpoint(), "LoadAndConvertDIB");
}

}  // namespace
}  // namespace morva::platform
