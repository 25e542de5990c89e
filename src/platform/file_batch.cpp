#include "platform/file_batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <set>
#include <system_error>
#include <vector>

#include "platform/file_write.h"

namespace morva::platform {

namespace {

namespace fs = std::filesystem;

struct Pending {
  fs::path target;
  fs::path tmp;
  int fd = -1;
};

// The file a path names, through a link.
fs::path TargetOf(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  fs::path resolved = fs::weakly_canonical(path, ec);
  return ec ? path : resolved;
}

// A new file beside target, with the data in it (not yet synced).
bool WriteBeside(const FileToWrite& file, Pending& out) {
  if (file.path.empty()) return false;
  out.target = TargetOf(file.path);
  struct stat old {};
  const bool existed = ::stat(out.target.c_str(), &old) == 0;
  if (existed && S_ISDIR(old.st_mode)) return false;
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100 && out.fd < 0; ++attempt) {
    fs::path tmp = out.target;
    tmp += ".~" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    // O_EXCL with mode 0666 lets the umask choose a new file's permissions.
    out.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out.fd >= 0) out.tmp = std::move(tmp);
    else if (errno != EEXIST) return false;
  }
  if (out.fd < 0) return false;
  if (!WriteAll(out.fd, file.data)) return false;
  return !existed || ::fchmod(out.fd, old.st_mode & 07777) == 0;
}

void SyncFolder(const fs::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);  // best effort: the renames already happened
  ::close(fd);
}

}  // namespace

bool WriteFilesAtomically(std::span<const FileToWrite> files) {
  std::vector<Pending> pending(files.size());
  bool ok = true;
  for (size_t i = 0; ok && i < files.size(); ++i) ok = WriteBeside(files[i], pending[i]);
  // Writeback of every file starts before the first sync waits, and the first
  // sync's journal commit carries the others' new files too.
  if (ok)
    for (const Pending& p : pending) (void)::sync_file_range(p.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  for (Pending& p : pending) {
    if (p.fd < 0) continue;
    if (ok && ::fsync(p.fd) != 0) ok = false;
    if (::close(p.fd) != 0) ok = false;
    p.fd = -1;
  }
  size_t renamed = 0;
  while (ok && renamed < pending.size()) {
    if (::rename(pending[renamed].tmp.c_str(), pending[renamed].target.c_str()) != 0) ok = false;
    else ++renamed;
  }
  for (size_t i = renamed; i < pending.size(); ++i)
    if (!pending[i].tmp.empty()) ::unlink(pending[i].tmp.c_str());
  std::set<fs::path> folders;
  for (size_t i = 0; i < renamed; ++i) folders.insert(pending[i].target.parent_path());
  for (const fs::path& dir : folders) SyncFolder(dir);
  return ok;
}

}  // namespace morva::platform
