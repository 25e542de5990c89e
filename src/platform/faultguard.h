// Fault guards. Each thread names the step it is in (its checkpoint); a
// guard that catches a C++ exception reports that step, and a fatal signal
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) has it written to a record file
// before the process dies, so the next start can report it.
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace morva::platform {

inline constexpr size_t kCheckpointSize = 128;  // bytes including the NUL
inline constexpr size_t kFaultLabelSize = 256;
inline constexpr const char kFaultRecordFile[] = "fault-record.txt";

// The calling thread's step in progress, cut to kCheckpointSize-1 bytes.
// Safe against a signal arriving while it is being set.
void SetCheckpoint(std::string_view text);
std::string CurrentCheckpoint();
// Text recorded in front of the calling thread's checkpoint (e.g. a display
// name and a full stop); empty by default.
void SetFaultLabel(std::string_view text);

// Installs the fatal-signal handlers; a fault is recorded as the faulting
// thread's label and checkpoint in `folder`/kFaultRecordFile, and the signal
// then takes its default action (a thread with neither leaves no record).
// Calling it again moves the record to another folder. Also prepares the
// calling thread as PrepareFaultStack does.
[[nodiscard]] bool InstallFaultRecorder(const std::filesystem::path& folder);
// Puts back the handlers that were there before.
void RemoveFaultRecorder();
// Gives the calling thread a separate signal stack, so a stack overflow is
// recorded too. Each thread that runs guarded work should call it once.
[[nodiscard]] bool PrepareFaultStack();

// The text a previous run recorded, removing the record; nullopt when none.
[[nodiscard]] std::optional<std::string> TakeFaultRecord(const std::filesystem::path& folder);

// Sets the checkpoint and runs `fn`; false when `fn` threw. The checkpoint
// then still names the step `fn` was in.
template <typename Fn>
[[nodiscard]] bool RunGuarded(std::string_view checkpoint, Fn&& fn) {
  SetCheckpoint(checkpoint);
  try {
    std::forward<Fn>(fn)();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace morva::platform
