/*
 * Forks a child that holds the tray lock and checks that the lock keeps a second holder out and
 * that StopRunningTray ends the child.
 */
#include "setup/tray_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "setup/home_fixture.h"

namespace morva::setup {
namespace {

using TrayLockTest = testing::HomeTest;

TEST_F(TrayLockTest, ARunningLauncherIsAskedToCloseAndNoneLeftIsFine) {
  EXPECT_EQ(TrayLockPath(), (root_ / "run" / "morva-tray.lock").string());
  EXPECT_TRUE(StopRunningTray(0)) << "none running";

  // The pipe makes the parent wait until the child has tried the lock; without it StopRunningTray
  // could run before there is a holder.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const char ok = HoldTrayLock() ? 1 : 0;
    [[maybe_unused]] const ssize_t n = ::write(ready[1], &ok, 1);
    // The child must not run on into the parent's checks, so it waits here until the signal ends
    // it.
    for (;;) ::pause();
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 1);
  // A second launcher does not start beside it.
  EXPECT_FALSE(HoldTrayLock());

  EXPECT_TRUE(StopRunningTray(600000));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace morva::setup
