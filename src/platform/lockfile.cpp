/*
 * Finds or makes a folder for this user, opens lock files, and takes byte or whole-file locks with
 * a time limit. RuntimeFolder falls back to OwnFolder when the environment offers no suitable
 * folder. OwnFolder and OpenLockFile open first and judge the open descriptor with fstat, so the
 * checks concern the very object opened. These functions explain failures through Say, while both
 * lock functions run a non-blocking call under Poll and leave the reason in errno. A descriptor
 * from OpenLockFile belongs to the caller.
 */
#include "platform/lockfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace morva::platform {

namespace {

// The empty return value lets a function whose empty result means failure report and return in one
// statement.
std::string Say(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return {};
}

std::string Owner(uid_t uid) { return "uid " + std::to_string(uid); }

// Retries `attempt` until it succeeds, fails for a reason other than
// contention, or the time is up. No lock here is held for more than a short
// step, so polling costs little and cannot hang on a lock someone keeps.
template <class Fn>
bool Poll(Fn attempt, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (attempt()) return true;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EACCES) return false;
    // Checked only after an attempt, so a timeout of 0 still gets one try. Setting errno gives
    // callers a single value for "still held", even when the last attempt said EACCES.
    if (Clock::now() >= deadline) {
      errno = EAGAIN;
      return false;
    }
    std::this_thread::sleep_for(pause);
    // Pauses run 200, 400, 800 and so on to 12800 microseconds, then stay at 20000.
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
}

}  // namespace

std::string OwnFolder(const std::string& base, const std::string& name, std::string* error) {
  const std::string path = base + "/" + name;
  // EEXIST is no failure here, because the checks below decide whether the existing entry will do.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return Say(error, "cannot make the folder " + path + ": " + std::strerror(errno));
  // Opened without following a link, then judged by what was opened, so the
  // folder cannot be swapped between the check and its use.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return Say(error, errno == ELOOP || errno == ENOTDIR
                          ? path + " is not a folder (a link or a file stands in its place)"
                          : "cannot open the folder " + path + ": " + std::strerror(errno));
  struct stat st{};
  std::string out;
  // Ownership comes before the mode, so only this user's folder is changed. 0755 & 077 leaves 055
  // and leads to fchmod; 0700 leaves 0 and skips it.
  if (::fstat(fd, &st) != 0) {
    Say(error, "cannot look at the folder " + path + ": " + std::strerror(errno));
  } else if (st.st_uid != ::geteuid()) {
    Say(error, "the folder " + path + " belongs to another user (" + Owner(st.st_uid) + ")");
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    Say(error, "cannot make the folder " + path + " private: " + std::strerror(errno));
  } else {
    out = path;
  }
  ::close(fd);
  return out;
}

std::string RuntimeFolder(std::string* error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st{};
  // Others may read the folder but not write to it: 0755 & 022 is 0 and passes, 0775 leaves 020
  // and fails.
  if (runtime && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == ::geteuid() && (st.st_mode & 022) == 0)
    return runtime;
  return OwnFolder("/tmp", "morva-" + std::to_string(::geteuid()), error);
}

int OpenLockFile(const std::string& path, std::string* error) {
  // The type is known only after opening, so O_NONBLOCK keeps the open from waiting on something
  // like a device. Mode 0600 applies only to a file created here.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    Say(error, errno == ELOOP ? "the lock file " + path + " is a link"
                              : "cannot open the lock file " + path + ": " + std::strerror(errno));
    return -1;
  }
  struct stat st{};
  std::string why;
  if (::fstat(fd, &st) != 0)
    why = "cannot look at the lock file " + path + ": " + std::strerror(errno);
  else if (!S_ISREG(st.st_mode))
    why = "the lock file " + path + " is not a plain file";
  else if (st.st_uid != ::geteuid())
    why = "the lock file " + path + " belongs to another user (" + Owner(st.st_uid) + ")";
  if (!why.empty()) {
    ::close(fd);
    Say(error, why);
    return -1;
  }
  return fd;
}

// The lock belongs to the open file description, so closing another descriptor of the same file
// does not drop it, as it would with F_SETLK. Zeroing `fl` matters: this call requires l_pid to be
// 0.
bool LockByte(int fd, off_t byte, short type, int timeout_ms) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  return Poll([&] { return ::fcntl(fd, F_OFD_SETLK, &fl) == 0; }, timeout_ms);
}

bool LockWholeFile(int fd, int timeout_ms) {
  return Poll([&] { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }, timeout_ms);
}

}  // namespace morva::platform
