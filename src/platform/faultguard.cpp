#include "platform/faultguard.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>

namespace morva::platform {

namespace {

// Two slots per text: the writer fills the one not in use, then publishes
// its index, so a signal handler on the same thread never sees half a text.
template <size_t N>
struct SafeText {
  char slot[2][N];
  std::atomic<int> current;

  void Set(std::string_view text) {
    const int next = 1 - current.load(std::memory_order_relaxed);
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(slot[next], text.data(), n);
    slot[next][n] = '\0';
    std::atomic_signal_fence(std::memory_order_release);
    current.store(next, std::memory_order_relaxed);
  }
  const char* Get() const { return slot[current.load(std::memory_order_relaxed)]; }
};

struct ThreadTexts {
  SafeText<kFaultLabelSize> label;
  SafeText<kCheckpointSize> checkpoint;
};

// Constant-initialised and initial-exec, so the handler reaches it without
// any lazy set-up (this code is always linked into the program itself).
constinit thread_local ThreadTexts t_texts __attribute__((tls_model("initial-exec"))){};

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kPathMax = 4096;

// Written only while the handlers are not installed.
char g_record_path[kPathMax];
char g_temp_path[kPathMax];
struct sigaction g_previous[std::size(kSignals)];
bool g_installed = false;
std::mutex g_install_mutex;

// 0 idle, 1 a thread is writing the record, 2 written.
std::atomic<int> g_record_state{0};

size_t Length(const char* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

void WriteRecord() {
  const char* label = t_texts.label.Get();
  const char* checkpoint = t_texts.checkpoint.Get();
  if (!label[0] && !checkpoint[0]) return;
  const int fd = ::open(g_temp_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  bool ok = true;
  for (const char* part : {label, checkpoint}) {
    size_t left = Length(part);
    while (ok && left > 0) {
      const ssize_t n = ::write(fd, part, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok = false;
      else {
        part += n;
        left -= size_t(n);
      }
    }
  }
  ::close(fd);
  // Whole or not at all: a half-written record is worse than none.
  if (ok) ::rename(g_temp_path, g_record_path);
  else ::unlink(g_temp_path);
}

void OnFatalSignal(int sig, siginfo_t*, void*) {
  const int saved_errno = errno;
  int expected = 0;
  if (g_record_state.compare_exchange_strong(expected, 1)) {
    WriteRecord();
    g_record_state.store(2);
  } else {
    // Another thread is writing: give it a moment before the process dies.
    for (int i = 0; i < 100 && g_record_state.load() == 1; ++i) {
      const timespec nap{0, 1000 * 1000};
      ::nanosleep(&nap, nullptr);
    }
  }
  errno = saved_errno;
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

// Caller holds g_install_mutex.
void RestorePreviousLocked() {
  if (!g_installed) return;
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  g_installed = false;
}

struct AltStack {
  std::unique_ptr<char[]> memory;
  ~AltStack() {
    if (!memory) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
  }
};

}  // namespace

void SetCheckpoint(std::string_view text) { t_texts.checkpoint.Set(text); }
std::string CurrentCheckpoint() { return t_texts.checkpoint.Get(); }
void SetFaultLabel(std::string_view text) { t_texts.label.Set(text); }

bool PrepareFaultStack() {
  thread_local AltStack stack;
  if (stack.memory) return true;
  // Room for the handler plus whatever the sanitizers add.
  const size_t size = std::max<size_t>(size_t(SIGSTKSZ), 64 * 1024);
  auto memory = std::make_unique<char[]>(size);
  stack_t st{};
  st.ss_sp = memory.get();
  st.ss_size = size;
  if (::sigaltstack(&st, nullptr) != 0) return false;
  stack.memory = std::move(memory);
  return true;
}

bool InstallFaultRecorder(const std::filesystem::path& folder) {
  std::lock_guard lock(g_install_mutex);
  const std::string record = (folder / kFaultRecordFile).string();
  const std::string temp = record + ".tmp";
  if (folder.empty() || temp.size() >= kPathMax) return false;
  // Handlers off while the paths change, so none reads half a path.
  RestorePreviousLocked();
  std::memcpy(g_record_path, record.c_str(), record.size() + 1);
  std::memcpy(g_temp_path, temp.c_str(), temp.size() + 1);
  g_record_state.store(0);
  struct sigaction sa{};
  sa.sa_sigaction = OnFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals) sigaddset(&sa.sa_mask, s);  // one fault at a time per thread
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (::sigaction(kSignals[i], &sa, &g_previous[i]) != 0) {
      for (size_t j = 0; j < i; ++j) ::sigaction(kSignals[j], &g_previous[j], nullptr);
      return false;
    }
  }
  g_installed = true;
  return PrepareFaultStack();
}

void RemoveFaultRecorder() {
  std::lock_guard lock(g_install_mutex);
  RestorePreviousLocked();
}

std::optional<std::string> TakeFaultRecord(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kFaultRecordFile;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[512];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, size_t(n));
    if (text.size() > kFaultLabelSize + kCheckpointSize) break;  // not ours: stop reading
  }
  ::close(fd);
  ::unlink(path.c_str());
  return text;
}

}  // namespace morva::platform
