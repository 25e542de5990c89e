/*
 * Uses a flock on a file as the sign that a launcher runs, and the file's text for its process id.
 * HoldTrayLock locks first and then writes the id; StopRunningTray reads the id, signals once and
 * polls the lock. The kernel drops the lock when its holder ends, so a file left behind does not
 * count as a running launcher.
 */
#include "setup/tray_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/lockfile.h"

namespace morva::setup {

std::string TrayLockPath() {
  std::string error;
  const std::string folder = platform::RuntimeFolder(&error);
  return folder.empty() ? std::string() : folder + "/morva-tray.lock";
}

bool HoldTrayLock() {
  const std::string path = TrayLockPath();
  if (path.empty()) return false;
  std::string error;
  const int fd = platform::OpenLockFile(path, &error);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  // The descriptor stays open (and locked) for the life of the process.
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Emptied first, so a short id leaves no digits of a longer one behind it.
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t n = ::pwrite(fd, pid.data(), pid.size(), 0);
  }
  return true;
}

bool StopRunningTray(int timeout_ms) {
  const std::string path = TrayLockPath();
  if (path.empty()) return true;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return true;
  bool stopped = false;
  bool asked = false;
  for (int waited = 0;; waited += 100) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::flock(fd, LOCK_UN);
      stopped = true;
      break;
    }
    if (!asked) {
      char buf[32] = {};
      const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
      const long pid = n > 0 ? std::strtol(buf, nullptr, 10) : 0;
      // An id of 0 is what unreadable text gives, and kill would then signal this whole process
      // group.
      if (pid > 1 && pid != ::getpid()) ::kill(static_cast<pid_t>(pid), SIGTERM);
      asked = true;
    }
    if (waited >= timeout_ms) break;
    ::usleep(100 * 1000);
  }
  ::close(fd);
  return stopped;
}

}  // namespace morva::setup
