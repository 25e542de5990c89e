/*
 * Takes a lock file named after the shared block and keeps its descriptor open for as long as the
 * InstanceLock object lives.
 */
#include "listen/instance_lock.h"

#include <unistd.h>

#include "platform/lockfile.h"
#include "platform/sharedmem.h"

namespace morva::listen {

std::unique_ptr<InstanceLock> InstanceLock::Acquire(Result* result, std::string* why) {
  *result = Result::kFailed;
  const std::string folder = platform::RuntimeFolder(why);
  if (folder.empty()) return nullptr;
  // Named after the block, so a test's own block has its own listener.
  const std::string path = folder + "/" + platform::SharedBlockName().substr(1) + ".listen.lock";
  const int fd = platform::OpenLockFile(path, why);
  if (fd < 0) return nullptr;
  // The descriptor has no owner yet, so this path closes it itself.
  if (!platform::LockWholeFile(fd, 0)) {
    ::close(fd);
    *result = Result::kHeldByAnother;
    if (why) *why = "another morva-listen already serves this shared block (lock " + path + ")";
    return nullptr;
  }
  *result = Result::kAcquired;
  return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock() { ::close(fd_); }

}  // namespace morva::listen
