// The display name an X server started with `-displayfd FD` writes to FD
// once it takes connections; shared by the tests that start their own.
#pragma once
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace morva::testing {

// ":N", or empty when nothing came within `wait` (the server did not start).
// Closes `fd`.
inline std::string ReadXvfbDisplay(int fd, std::chrono::steady_clock::duration wait) {
  std::string number;
  const auto end = std::chrono::steady_clock::now() + wait;
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[32];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, size_t(n));
  }
  close(fd);
  const size_t line = number.find('\n');
  return line == std::string::npos ? std::string() : ":" + number.substr(0, line);
}

}  // namespace morva::testing
