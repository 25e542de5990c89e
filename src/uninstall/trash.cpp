/*
 * Moves a file into a trash folder, together with a small text record of where it came from and
 * when it went. MoveToTrash claims a free name by creating the record first, and only then moves
 * the file, so a name already used by a record or by a trashed file is passed over. The helpers
 * before it build the record's text and write it out in full.
 */
#include "uninstall/trash.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <system_error>

#include "platform/desktop_files.h"

namespace morva::uninstall {

namespace fs = std::filesystem;

namespace {

// The Path= value: the absolute path with bytes outside the unreserved set
// written as %XX.
std::string EscapedPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The loop variable is unsigned, so both halves index kHex from 0 to 15 even for bytes above
      // 0x7F; a space, 0x20, becomes %20.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  return buf;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // write may take fewer bytes than it was given, so the loop goes on from `done`; an error or
    // no progress ends it.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

fs::path HomeTrash() { return platform::XdgDataHome() / "Trash"; }

std::optional<fs::path> MoveToTrash(const fs::path& file, const fs::path& trash) {
  std::error_code ec;
  const fs::path source = fs::absolute(file, ec);
  if (ec || !fs::exists(fs::symlink_status(source, ec))) return std::nullopt;
  fs::create_directories(trash / "files", ec);
  fs::create_directories(trash / "info", ec);
  const std::string stem = source.stem().string();
  const std::string ext = source.extension().string();
  for (int n = 1; n < 10000; ++n) {
    const std::string name = n == 1 ? source.filename().string() : stem + " (" + std::to_string(n) + ")" + ext;
    const fs::path info = trash / "info" / (name + ".trashinfo");
    const fs::path target = trash / "files" / name;
    // Making the info file with O_EXCL claims the name.
    const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    const bool written = WriteAll(fd, "[Trash Info]\nPath=" + EscapedPath(source.string()) +
                                          "\nDeletionDate=" + Now() + "\n");
    ::close(fd);
    // A file can sit under this name without a record, and rename would silently replace it, so
    // the claim is given back and the next number tried.
    if (!written || fs::exists(fs::symlink_status(target, ec))) {
      fs::remove(info, ec);
      if (!written) return std::nullopt;
      continue;
    }
    fs::rename(source, target, ec);
    if (ec) {
      // Another file system: copy, then remove the original.
      std::error_code copyEc;
      // When the original cannot be removed after the copy, the copy and the record are taken
      // back, so the file does not end up in both places.
      if (fs::copy_file(source, target, copyEc) && fs::remove(source, copyEc)) return target;
      fs::remove(target, copyEc);
      fs::remove(info, copyEc);
      return std::nullopt;
    }
    return target;
  }
  return std::nullopt;
}

}  // namespace morva::uninstall
