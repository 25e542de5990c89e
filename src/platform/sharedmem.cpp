#include "platform/sharedmem.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/lockfile.h"

// POSIX shared memory outlives its users until someone unlinks it, so who
// still uses a block is tracked with open-file-description locks on a lock
// file named after it:
//   byte 0, "gate":  held exclusively for the short time of an open or close,
//                    so deciding "am I first?" and (re)initialising the block
//                    never race with another opener or closer;
//   byte 1, "users": held shared by every handle for as long as it maps.
// With the gate held, an opener that can take "users" exclusively knows no
// one maps the block: it discards whatever is left (a crashed process's
// block) and creates a fresh zeroed one. The kernel drops the locks of a
// process that dies, so a crash leaves no user behind. OFD locks (not flock,
// not classic fcntl locks) because we need two independent ranges in one
// file, per-handle ownership (two handles in one process must see each
// other) and atomic conversion between exclusive and shared.
// The last user also removes the lock file; openers check, once they hold
// the gate, that they locked the file still at that path.

namespace morva::platform {

namespace {

constexpr off_t kGateByte = 0;
constexpr off_t kUsersByte = 1;

// The gate is held only for an open or a close; a gate held longer than this
// is not ours to wait for (a stopped or hostile process), so we give up.
constexpr int kGateWaitMs = 5000;

bool ValidName(std::string_view name) {
  return name.size() >= 2 && name.size() <= 251 && name.front() == '/' &&
         name.find('/', 1) == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Who owns the object behind a shared memory name; nullopt when none exists.
std::optional<uid_t> ObjectOwner(const std::string& name) {
  struct stat st{};
  if (::stat(("/dev/shm" + name).c_str(), &st) != 0) return std::nullopt;
  return st.st_uid;
}

std::string OtherUsers(const std::string& name, uid_t owner) {
  return "the shared block " + name + " belongs to another user (uid " + std::to_string(owner) + ")";
}

}  // namespace

std::string SharedBlockName() {
  const char* env = std::getenv("MORVA_SHM_NAME");
  if (!env || !env[0]) return std::string(kSharedBlockName) + "-" + std::to_string(::geteuid());
  std::string name = env;
  if (name.front() != '/') name.insert(name.begin(), '/');
  return name;
}

bool SharedMemory::OthersMapping() const {
  // Every handle holds "users" shared; this handle's own lock never
  // conflicts with itself, so any conflict is another mapper.
  struct flock probe{};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kUsersByte;
  probe.l_len = 1;
  if (::fcntl(lock_fd_, F_OFD_GETLK, &probe) != 0) return true;
  return probe.l_type != F_UNLCK;
}

SharedMemory::Opened SharedMemory::Open(std::string_view name, size_t size) {
  Opened out;
  if (!ValidName(name) || size == 0) {
    out.error = "invalid shared memory name or size";
    return out;
  }
  const std::string shm_name(name);
  std::string why;
  const std::string folder = RuntimeFolder(&why);
  if (folder.empty()) {
    out.error = why;
    return out;
  }
  const std::string lock_path = folder + shm_name + ".lock";
  int lock_fd = -1;
  for (int attempt = 0; lock_fd < 0; ++attempt) {
    lock_fd = OpenLockFile(lock_path, &why);
    if (lock_fd < 0) {
      out.error = why;
      return out;
    }
    if (!LockByte(lock_fd, kGateByte, F_WRLCK, kGateWaitMs)) {
      out.error = errno == EAGAIN ? "the lock file " + lock_path + " stays locked by another process"
                                  : Errno("lock");
      ::close(lock_fd);
      return out;
    }
    // The last user removes the lock file while holding the gate; a gate won
    // on a removed file guards nothing, so start over on the current one.
    struct stat held{}, named{};
    if (::fstat(lock_fd, &held) != 0 || ::lstat(lock_path.c_str(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
      ::close(lock_fd);
      lock_fd = -1;
      if (attempt == 100) {
        out.error = "lock file keeps changing";
        return out;
      }
    }
  }
  auto fail = [&](std::string error) {
    out.error = std::move(error);
    ::close(lock_fd);  // drops the gate and any users lock
    return std::move(out);
  };

  const bool first = LockByte(lock_fd, kUsersByte, F_WRLCK, 0);
  int fd = -1;
  bool created = false;
  if (!first) fd = ::shm_open(shm_name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) {
    // Another user's block under this name is theirs: neither removed nor joined.
    if (const auto owner = ObjectOwner(shm_name); owner && *owner != ::geteuid())
      return fail(OtherUsers(shm_name, *owner));
    // No one maps it (or someone removed it under its users): start afresh.
    ::shm_unlink(shm_name.c_str());
    fd = ::shm_open(shm_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      const int err = errno;
      if (const auto owner = ObjectOwner(shm_name); err == EEXIST && owner && *owner != ::geteuid())
        return fail(OtherUsers(shm_name, *owner));
      errno = err;
      return fail(Errno("shm_open"));
    }
    if (::ftruncate(fd, off_t(size)) != 0) {
      const std::string e = Errno("ftruncate");
      ::close(fd);
      ::shm_unlink(shm_name.c_str());
      return fail(e);
    }
    created = true;
  } else {
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
      const std::string e = Errno("fstat");
      ::close(fd);
      return fail(e);
    }
    if (st.st_uid != ::geteuid()) {
      ::close(fd);
      return fail(OtherUsers(shm_name, st.st_uid));
    }
    if (size_t(st.st_size) != size) {
      ::close(fd);
      out.status = Status::kWrongSize;
      out.actual_size = size_t(st.st_size);
      return fail("shared memory exists with another size");
    }
  }
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);  // the mapping keeps the object
  if (p == MAP_FAILED) {
    const std::string e = Errno("mmap");
    if (created) ::shm_unlink(shm_name.c_str());
    return fail(e);
  }
  // Exclusive turns into shared atomically; a joiner takes shared, which
  // cannot conflict while we hold the gate.
  if (!LockByte(lock_fd, kUsersByte, F_RDLCK, 0)) {
    const std::string e = Errno("lock");
    ::munmap(p, size);
    if (created) ::shm_unlink(shm_name.c_str());
    return fail(e);
  }
  (void)LockByte(lock_fd, kGateByte, F_UNLCK, 0);
  out.status = created ? Status::kCreated : Status::kOpened;
  out.block.reset(new SharedMemory(shm_name, lock_path, lock_fd, static_cast<uint8_t*>(p), size));
  return out;
}

SharedMemory::~SharedMemory() {
  ::munmap(data_, size_);
  // The last user removes the object; if the gate cannot be had, closing the
  // lock file still ends our use and the next opener starts afresh.
  if (LockByte(lock_fd_, kGateByte, F_WRLCK, kGateWaitMs) && LockByte(lock_fd_, kUsersByte, F_WRLCK, 0)) {
    ::shm_unlink(name_.c_str());
    ::unlink(lock_path_.c_str());
  }
  ::close(lock_fd_);
}

}  // namespace morva::platform
