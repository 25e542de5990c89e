// This user's lock files: where they live and how they are opened, so that no
// other user can plant, replace or hold one, and no wait on them is endless.
#pragma once
#include <sys/types.h>

#include <string>

namespace morva::platform {

// $XDG_RUNTIME_DIR when it is a folder this user owns that no one else may
// write to; otherwise OwnFolder("/tmp", "morva-<uid>"). Empty, with `error`
// saying why, when neither can be had.
std::string RuntimeFolder(std::string* error);

// base/name as a folder of this user's alone: made with mode 0700 when
// missing; an existing one must be a real folder (not a link) owned by this
// user, and is tightened to 0700. Empty, with `error`, otherwise.
std::string OwnFolder(const std::string& base, const std::string& name, std::string* error);

// Opens (creating, mode 0600) the lock file at `path` for reading and
// writing. Refuses a link, anything but a regular file, and a file owned by
// another user. -1 with `error` on refusal or failure.
int OpenLockFile(const std::string& path, std::string* error);

// An open-file-description lock on one byte of `fd`: F_WRLCK, F_RDLCK or
// F_UNLCK. Waits at most `timeout_ms` (0: one try). False when it could not
// be had in time (errno EAGAIN) or on error.
bool LockByte(int fd, off_t byte, short type, int timeout_ms);

// flock(LOCK_EX) on `fd`, waiting at most `timeout_ms`.
bool LockWholeFile(int fd, int timeout_ms);

}  // namespace morva::platform
