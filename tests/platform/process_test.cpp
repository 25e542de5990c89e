/*
 * Starts, awaits and kills real child processes, using this same test program as the child.
 * StartHelper runs it with a filter that selects only ProcessChild.Helper, and one environment
 * variable tells that helper whether to dump its arguments, exit with a code or pause. The parent
 * then judges the outcome from WaitProcess or from the file the child wrote. SetUp must have found
 * the program's own path before StartHelper can work.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

namespace morva::platform {
namespace {

namespace fs = std::filesystem;

// Modes for when this test program is started as a child by the tests below.
// Without the variables they do nothing.
TEST(ProcessChild, Helper) {
  if (const char* out = std::getenv("MORVA_TEST_WRITE_ARGS")) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // The temporary stream closes at the end of this statement. That matters because _exit runs no
    // destructors and would lose buffered output.
    std::ofstream(out, std::ios::binary) << ss.str();
    ::_exit(0);
  }
  // Leaving through _exit keeps gtest from replacing the requested code with its own result.
  if (const char* code = std::getenv("MORVA_TEST_EXIT")) ::_exit(std::atoi(code));
  if (std::getenv("MORVA_TEST_PAUSE")) {
    for (;;) ::pause();
  }
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto self = OwnExecutablePath();
    ASSERT_TRUE(self);
    self_ = *self;
    std::string tmpl = (fs::path(::testing::TempDir()) / "procXXXXXX").string();
    // mkdtemp replaces the X characters in place, so the real folder name is known only after this
    // call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  StartResult StartHelper(const std::vector<std::string>& extra_args, const std::string& env) {
    std::vector<std::string> args = {"--gtest_filter=ProcessChild.Helper"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    return StartProcess(self_, args, StartOptions{{env}});
  }
  fs::path self_;
  fs::path dir_;
};

TEST_F(ProcessTest, OwnPathIsThisProgram) {
  EXPECT_TRUE(self_.is_absolute());
  // Tied to the name of the built test binary; renaming the target breaks this check.
  EXPECT_EQ(self_.filename(), "platform_process_test");
  EXPECT_TRUE(fs::equivalent(self_, "/proc/self/exe"));
}

TEST_F(ProcessTest, ArgumentsArriveVerbatim) {
  const fs::path out = dir_ / "args";
  const std::vector<std::string> tricky = {"two words", "$HOME", "; rm -rf /", "'q'", "\"dq\"",
                                           "", "*", "a\nb", "`id`"};
  auto r = StartHelper(tricky, "MORVA_TEST_WRITE_ARGS=" + out.string());
  ASSERT_TRUE(r) << std::strerror(r.error);
  auto st = WaitProcess(r.pid);
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->exited);
  EXPECT_EQ(st->code, 0);

  std::ifstream in(out, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::vector<std::string> argv;
  std::string cmdline = ss.str();
  // In /proc/self/cmdline a NUL ends each argument, the last one too. Two NULs in a row therefore
  // give an empty argument, which must not be skipped.
  for (size_t at = 0; at < cmdline.size();) {
    const size_t end = cmdline.find('\0', at);
    argv.push_back(cmdline.substr(at, end - at));
    at = end + 1;
  }
  // The two extra entries are the program path and the gtest filter.
  ASSERT_EQ(argv.size(), tricky.size() + 2);
  EXPECT_EQ(argv[0], self_.string());
  for (size_t i = 0; i < tricky.size(); ++i) EXPECT_EQ(argv[i + 2], tricky[i]);
}

TEST_F(ProcessTest, ExitCodesAndSignalsAreReported) {
  auto r = StartHelper({}, "MORVA_TEST_EXIT=3");
  ASSERT_TRUE(r);
  auto st = WaitProcess(r.pid);
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->exited);
  EXPECT_EQ(st->code, 3);

  auto p = StartHelper({}, "MORVA_TEST_PAUSE=1");
  ASSERT_TRUE(p);
  EXPECT_FALSE(WaitProcess(p.pid, 20));  // still running
  ASSERT_TRUE(KillProcess(p.pid, SIGKILL));
  st = WaitProcess(p.pid);
  ASSERT_TRUE(st);
  EXPECT_FALSE(st->exited);
  EXPECT_EQ(st->signal, SIGKILL);
  EXPECT_FALSE(WaitProcess(p.pid, 0));  // already reaped
}

TEST_F(ProcessTest, ChildDoesNotInheritIgnoredSignals) {
  // An ignored SIGTERM in the parent must not make the child immune.
  auto old = std::signal(SIGTERM, SIG_IGN);
  auto p = StartHelper({}, "MORVA_TEST_PAUSE=1");
  // Restored before the first ASSERT, which could otherwise return with SIGTERM still ignored in
  // this process.
  std::signal(SIGTERM, old);
  ASSERT_TRUE(p);
  ASSERT_TRUE(KillProcess(p.pid));
  auto st = WaitProcess(p.pid);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->signal, SIGTERM);
}

TEST_F(ProcessTest, FailuresAreReported) {
  auto missing = StartProcess(dir_ / "no-such-program", {});
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error, ENOENT);

  const fs::path plain = dir_ / "plain.txt";
  std::ofstream(plain) << "not a program";
  // With no execute bit at all, even root gets EACCES.
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  auto not_exec = StartProcess(plain, {});
  EXPECT_FALSE(not_exec);
  EXPECT_EQ(not_exec.error, EACCES);

  EXPECT_EQ(StartProcess("", {}).error, EINVAL);
  // The explicit length keeps the NUL in the string. A program's arguments end at a NUL, so this
  // one could not arrive whole.
  EXPECT_EQ(StartProcess(self_, {std::string("a\0b", 3)}).error, EINVAL);
  EXPECT_EQ(StartProcess(self_, {}, StartOptions{{"NOEQUALS"}}).error, EINVAL);
  // To the system calls, kill on -1 means every process the caller may signal and waitpid on 0
  // means any child in the group, so neither may pass as a pid.
  EXPECT_FALSE(KillProcess(-1));
  EXPECT_FALSE(WaitProcess(0));
}

}  // namespace
}  // namespace morva::platform
