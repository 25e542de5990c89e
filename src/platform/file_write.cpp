/*
 * Writes whole buffers to descriptors, and replaces files through a temporary sibling renamed into
 * place. A replacement runs write, permissions, sync, close and rename in that order; after a
 * failure the later steps except close are skipped and the temporary is unlinked.
 */
#include "platform/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace morva::platform {

bool WriteAll(int fd, std::span<const uint8_t> data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      // The interrupted call wrote nothing, so the same span is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data = data.subspan(size_t(n));
  }
  return true;
}

bool WriteAll(int fd, std::string_view data) {
  return WriteAll(fd, std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data) {
  if (path.empty()) return false;
  std::error_code ec;
  // Replace the file a link points to, not the link.
  std::filesystem::path target = path;
  if (std::filesystem::is_symlink(path, ec)) {
    auto resolved = std::filesystem::weakly_canonical(path, ec);
    if (!ec) target = resolved;
  }
  struct stat old{};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed && S_ISDIR(old.st_mode)) return false;

  static std::atomic<uint32_t> counter{0};
  std::filesystem::path tmp;
  int fd = -1;
  // Process id and counter make clashes rare; a leftover file with the same name only costs
  // another attempt.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = target;
    tmp += ".~" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    // O_EXCL with mode 0666 lets the umask choose a new file's permissions.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data);
  // Creation applied the umask, so the old mode is set explicitly, and after the write because
  // writing can clear set-user-ID bits.
  if (ok && existed) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  // Syncing before the rename keeps a crash from leaving the target's name on incomplete data.
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    (void)::fsync(dfd);  // best effort: the rename itself already happened
    ::close(dfd);
  }
  return true;
}

}  // namespace morva::platform
