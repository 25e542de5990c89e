// One listener per block: a lock file beside the block's own lock in the
// user's runtime folder, held for the life of the process.
#pragma once
#include <memory>
#include <string>

namespace morva::listen {

class InstanceLock {
 public:
  enum class Result { kAcquired, kHeldByAnother, kFailed };
  // `why` says what went wrong for kHeldByAnother and kFailed.
  static std::unique_ptr<InstanceLock> Acquire(Result* result, std::string* why);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace morva::listen
