// Real servers a listener test starts for itself and ends at the end: a
// PulseAudio server with one null sink, a private session bus, and the
// programs under test, each a child process with its own environment.
#pragma once
#include <fcntl.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace morva::listen::testing {

// A child process; ended with SIGTERM (then SIGKILL) when destroyed.
class Child {
 public:
  // Starts `argv` with the current environment plus `env`; stdout and stderr
  // to `output` (or /dev/null). `stdout_pipe` (may be null) receives the read
  // end of a pipe on the child's stdout instead.
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const std::string& output = "/dev/null", int* stdout_pipe = nullptr) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      const auto eq = kv.find('=');
      if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env) all[k] = v;
    std::vector<std::string> envs;
    for (const auto& [k, v] : all) envs.push_back(k + "=" + v);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    int fds[2] = {-1, -1};
    if (stdout_pipe && ::pipe(fds) != 0) return;
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(stdout_pipe ? fds[1] : out, 1);
      ::dup2(out, 2);
      ::setpgid(0, 0);
      ::execvpe(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    ::close(out);
    if (stdout_pipe) {
      ::close(fds[1]);
      *stdout_pipe = fds[0];
    }
  }
  ~Child() { End(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  // The exit status once it ended within `timeout`, else nullopt.
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
  }
  void Signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }
  // SIGTERM, and SIGKILL if it lingers; returns the exit status.
  std::optional<int> End() {
    if (pid_ <= 0) return status_;
    Signal(SIGTERM);
    if (auto s = Wait(std::chrono::seconds(5))) return s;
    Signal(SIGKILL);
    return Wait(std::chrono::seconds(5));
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Waits up to `timeout` for `ready`.
template <typename F>
bool WaitFor(F ready, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A PulseAudio server of its own in `runtime` (its XDG_RUNTIME_DIR) with one
// null sink of the given format as the default output. It runs as root in
// CI, which it allows only with --system=false said outright.
inline std::unique_ptr<Child> StartPulse(const std::filesystem::path& runtime, const std::filesystem::path& home,
                                         int rate = 48000, int channels = 2) {
  std::filesystem::create_directories(home);
  const std::string sink = "module-null-sink sink_name=morva_test rate=" + std::to_string(rate) +
                           " channels=" + std::to_string(channels);
  auto child = std::make_unique<Child>(
      std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
                               "--disallow-exit", "--log-target=stderr", "-L", sink, "-L",
                               "module-native-protocol-unix"},
      std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime.string()},
                                         {"HOME", home.string()},
                                         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}},
      (home / "pulseaudio.log").string());
  return child;
}

// Whether the server PULSE_SERVER names takes a stream, waiting a while.
inline bool WaitForPulse() {
  return WaitFor([] {
    pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
    pa_simple* s = pa_simple_new(nullptr, "probe", PA_STREAM_PLAYBACK, nullptr, "probe", &spec, nullptr, nullptr, nullptr);
    if (s) pa_simple_free(s);
    return s != nullptr;
  });
}

inline std::string PulseSocket(const std::filesystem::path& runtime) { return (runtime / "pulse" / "native").string(); }

}  // namespace morva::listen::testing
