// Starting other programs (or this one again) with an argument list that
// reaches them as it is: no shell ever reads it.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace morva::platform {

// This program's own file, from /proc/self/exe.
[[nodiscard]] std::optional<std::filesystem::path> OwnExecutablePath();

struct StartOptions {
  // "NAME=value" entries added to (or replacing in) the inherited environment.
  std::vector<std::string> environment;
};

struct StartResult {
  pid_t pid = -1;  // > 0 on success
  int error = 0;   // errno-style reason on failure
  explicit operator bool() const { return pid > 0; }
};

// Starts `program` with `args` as argv[1..] (argv[0] is `program`). A program
// without "/" is looked up in PATH. The child gets default signal handling
// and an empty signal mask.
[[nodiscard]] StartResult StartProcess(const std::filesystem::path& program,
                                       const std::vector<std::string>& args,
                                       const StartOptions& options = {});

struct ExitStatus {
  bool exited = false;  // ended by exit(): see code
  int code = 0;
  int signal = 0;       // ended by this signal when not exited
};

// Waits for the child to end (timeout_ms < 0: without limit). nullopt when it
// is still running after the timeout, or it is not our child.
[[nodiscard]] std::optional<ExitStatus> WaitProcess(pid_t pid, int32_t timeout_ms = -1);
// Sends `signal` (default SIGTERM).
[[nodiscard]] bool KillProcess(pid_t pid, int signal = 15);

// Runs `program` as StartProcess does, with nothing on its standard input,
// and returns what it wrote to its standard output (at most `limit` bytes).
// nullopt when it cannot start, does not exit with 0, or is not done within
// `timeout_ms` (it is then killed).
[[nodiscard]] std::optional<std::string> CaptureOutput(const std::filesystem::path& program,
                                                       const std::vector<std::string>& args,
                                                       int32_t timeout_ms, size_t limit = 65536);

// Names the calling thread (at most 15 characters are kept), so profilers,
// top and /proc tell the saver's threads apart.
void NameThisThread(const char* name);

}  // namespace morva::platform
