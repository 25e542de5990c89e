/*
 * Starts child processes through posix_spawn, waits for them, signals them and captures their
 * output. StartProcess and CaptureOutput share one spawning routine, which checks the strings,
 * merges the environment and resets signal state; only the capture passes file actions.
 * StartProcess leaves the child running, so its caller has to collect it with WaitProcess, or it
 * stays a zombie after exit. CaptureOutput collects its own child, and measures reading and
 * waiting against one monotonic deadline.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <string_view>

extern char** environ;

namespace morva::platform {

// readlink neither terminates the string nor reports truncation, so a result that fills the buffer
// counts as cut short and is retried at double the size. Sizes run 256, 512 and so on up to 65536;
// a path that fills the last one gives nullopt.
std::optional<std::filesystem::path> OwnExecutablePath() {
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    if (size_t(n) < buf.size()) {
      buf.resize(size_t(n));
      return std::filesystem::path(buf);
    }
    if (buf.size() >= 65536) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

namespace {

// Without an '=', find returns npos and the whole entry is the name.
std::string_view EnvName(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// An inherited entry is dropped when extra sets the same name: with "A=2" in extra, an inherited
// "A=1" goes and only "A=2" reaches the child. Names repeated within extra itself are all kept, in
// order.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    for (const std::string& x : extra)
      if (EnvName(x) == EnvName(entry)) replaced = true;
    if (!replaced) env.emplace_back(entry);
  }
  for (const std::string& x : extra) env.push_back(x);
  return env;
}

struct SpawnAttr {
  posix_spawnattr_t attr;
  bool ok;
  SpawnAttr() { ok = posix_spawnattr_init(&attr) == 0; }
  ~SpawnAttr() {
    if (ok) posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

namespace {

StartResult Spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
                  const StartOptions& options, const posix_spawn_file_actions_t* actions);

}  // namespace

StartResult StartProcess(const std::filesystem::path& program,
                         const std::vector<std::string>& args, const StartOptions& options) {
  return Spawn(program, args, options, nullptr);
}

namespace {

StartResult Spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
                  const StartOptions& options, const posix_spawn_file_actions_t* actions) {
  StartResult result;
  const std::string prog = program.string();
  // The strings travel as C strings, so an embedded NUL would silently cut them; they are refused
  // with EINVAL before anything is started.
  if (prog.empty() || prog.find('\0') != std::string::npos) {
    result.error = EINVAL;
    return result;
  }
  for (const std::string& a : args) {
    if (a.find('\0') != std::string::npos) {
      result.error = EINVAL;
      return result;
    }
  }
  for (const std::string& e : options.environment) {
    if (e.find('=') == std::string::npos || e.front() == '=' || e.find('\0') != std::string::npos) {
      result.error = EINVAL;
      return result;
    }
  }

  // These arrays only borrow: prog, args and env must stay alive and unmodified until the spawn
  // call returns.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(prog.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::vector<std::string> env = MergedEnvironment(options.environment);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  SpawnAttr attr;
  if (!attr.ok) {
    result.error = ENOMEM;
    return result;
  }
  // Handlers and masks of ours (fault guards, blocked signals of worker
  // threads) must not leak into the child.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr.attr, &none);
  posix_spawnattr_setsigdefault(&attr.attr, &all);
  posix_spawnattr_setflags(&attr.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const bool search = prog.find('/') == std::string::npos;
  const int rc = search ? posix_spawnp(&pid, prog.c_str(), actions, &attr.attr, argv.data(),
                                       envp.data())
                        : posix_spawn(&pid, prog.c_str(), actions, &attr.attr, argv.data(),
                                      envp.data());
  // posix_spawn returns the error number itself and does not set errno.
  if (rc != 0) {
    result.error = rc;
    return result;
  }
  result.pid = pid;
  return result;
}

// The nanosecond difference may be negative: from 1.9 s to 3.1 s it is 2000 - 800 = 1200 ms.
int64_t MsSince(const timespec& start) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

}  // namespace

std::optional<std::string> CaptureOutput(const std::filesystem::path& program,
                                         const std::vector<std::string>& args, int32_t timeout_ms,
                                         size_t limit) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  // The child reads end of file on stdin instead of sharing ours; stderr stays inherited. The
  // duplicate on descriptor 1 loses close-on-exec, while the original pipe ends close at exec.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  const StartResult child = Spawn(program, args, {}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (!child) {
    ::close(fds[0]);
    return std::nullopt;
  }
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  std::string out;
  bool timedOut = false;
  for (;;) {
    // Recomputed each round, so a child that trickles output cannot extend the deadline.
    const int64_t left = int64_t(timeout_ms) - MsSince(start);
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, int(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timedOut = ready == 0;
      break;
    }
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child closed its end
    // Bytes past the limit are read but dropped, so the child does not block on a full pipe. With
    // limit 10 and 8 bytes held, a read of 5 appends 2.
    out.append(buf, std::min(size_t(n), limit - std::min(limit, out.size())));
  }
  ::close(fds[0]);
  if (timedOut) (void)KillProcess(child.pid, SIGKILL);
  // End of file does not mean exit, so the child gets what remains of the timeout. After a timeout
  // kill the wait is unbounded, since SIGKILL cannot be ignored.
  const int64_t left = std::max<int64_t>(int64_t(timeout_ms) - MsSince(start), 0);
  std::optional<ExitStatus> status = WaitProcess(child.pid, timedOut ? -1 : int32_t(left));
  if (!status) {
    (void)KillProcess(child.pid, SIGKILL);
    status = WaitProcess(child.pid, -1);
    return std::nullopt;
  }
  if (timedOut || !status->exited || status->code != 0) return std::nullopt;
  return out;
}

// A negative timeout blocks in waitpid; otherwise it polls every 2 ms, and 0 means a single try. A
// nullopt can mean timeout or error, and after a timeout the child is still uncollected.
std::optional<ExitStatus> WaitProcess(pid_t pid, int32_t timeout_ms) {
  if (pid <= 0) return std::nullopt;
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, timeout_ms < 0 ? 0 : WNOHANG);
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (r == pid) {
      ExitStatus s;
      if (WIFEXITED(status)) {
        s.exited = true;
        s.code = WEXITSTATUS(status);
      } else if (WIFSIGNALED(status)) {
        s.signal = WTERMSIG(status);
      }
      return s;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsed >= timeout_ms) return std::nullopt;
    const timespec nap{0, 2 * 1000 * 1000};
    ::nanosleep(&nap, nullptr);
  }
}

// kill treats 0 and negative pids as process groups or every reachable process, hence the check.
bool KillProcess(pid_t pid, int signal) { return pid > 0 && ::kill(pid, signal) == 0; }

void NameThisThread(const char* name) {
  char shortened[16] = {};
  // Linux allows 16 bytes including the terminator and rejects longer names, so the name is cut to
  // 15; the zeroed last byte ends it.
  std::strncpy(shortened, name, sizeof shortened - 1);
  (void)::pthread_setname_np(::pthread_self(), shortened);
}

}  // namespace morva::platform
