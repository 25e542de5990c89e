/*
 * Replacing one file runs as a batch of one, and the batch code calls back into the write loop
 * here to fill its temporary file.
 */
#include "platform/file_write.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file_batch.h"

namespace morva::platform {

bool WriteAll(int fd, std::span<const uint8_t> data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Without this, a write that makes no progress would loop forever.
    if (n == 0) return false;
    data = data.subspan(size_t(n));
  }
  return true;
}

bool WriteAll(int fd, std::string_view data) {
  return WriteAll(fd, std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data) {
  // The entry owns its string, so the data is copied once here.
  const FileToWrite one{path, std::string(data)};
  return WriteFilesAtomically(std::span(&one, 1));
}

}  // namespace morva::platform
