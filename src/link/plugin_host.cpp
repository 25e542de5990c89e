/*
 * Loads plug-in modules into module records and keeps their faults from taking down the program.
 * LoadPlugin checks the name and folder, then Bind inspects the file, opens the library, compares
 * versions, hands over the callbacks and lets the plug-in define its controls. A record receives
 * trampolines, not the plug-in's own functions: each looks up the real function in g_bindings and
 * runs it through CallContained. That turns a fault signal or exception into text, which a
 * trampoline rethrows as PluginFault and Bind reports as a refusal.
 */
#include "link/plugin_host.h"

#include <elf.h>
#include <link.h>
#include <morva_plugin.h>
#include <setjmp.h>
#include <signal.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

#include "engine/controls.h"
#include "engine/render.h"
#include "platform/dynlib.h"
#include "platform/faultguard.h"
#include "platform/filematch.h"
#include "settings/displays.h"
#include "settings/paths.h"

namespace morva::link {

using engine::ModuleEntry;
using engine::ModuleRecord;

// ---------------------------------------------------------------------------
// Fault containment. A handler for the fault signals is installed while any
// thread is inside a contained call; a fault on a thread that is inside one
// jumps back to that call's start, any other fault goes to the handler that
// was there before (the fault recorder, a sanitizer, the default action).

namespace {

// One per contained call, living in that call's stack frame. The outer pointer links to the
// enclosing contained call on the same thread, so nested calls unwind one level at a time.
struct Guard {
  sigjmp_buf jump;
  // Written in the signal handler and read after the jump, hence volatile and of the type a
  // handler may write.
  volatile sig_atomic_t signal = 0;
  Guard* outer = nullptr;
  std::string error;
};

// Reached from the signal handler: no lazy TLS set-up allowed.
constinit thread_local Guard* t_guard __attribute__((tls_model("initial-exec"))) = nullptr;

// The position in this array is also the index into g_before, so installing, restoring and
// forwarding must all walk it alike.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// Guards the user count and the installing and removing of handlers. OnFault does not take it,
// since locking a mutex is not allowed in a signal handler.
std::mutex g_handler_mutex;
// Contained calls in progress over all threads, nested ones included; the handlers stay in place
// while it is above 0.
int g_handler_users = 0;
// Written only while our handler is not installed.
struct sigaction g_before[std::size(kFaultSignals)];

void OnFault(int sig, siginfo_t* info, void* context) {
  if (Guard* g = t_guard) {
    // Stored before the jump, because siglongjmp can only bring back its own number, 1.
    g->signal = sig;
    // Control continues at the sigsetjmp in CallContained. The frames in between vanish without
    // their destructors running, so called code cannot rely on clean-up after a fault.
    siglongjmp(g->jump, 1);
  }
  for (size_t i = 0; i < std::size(kFaultSignals); ++i) {
    if (kFaultSignals[i] != sig) continue;
    const struct sigaction& before = g_before[i];
    // The two handler fields may share storage, and this flag tells which one is in use.
    if (before.sa_flags & SA_SIGINFO) {
      if (before.sa_sigaction) before.sa_sigaction(sig, info, context);
      return;
    }
    // SIG_DFL and SIG_IGN are markers, not functions, so they must not be called.
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
      before.sa_handler(sig);
      return;
    }
  }
  // Default action: the fault repeats when the handler returns, a sent
  // signal is raised again.
  struct sigaction dfl{};
  // The signal is blocked while this handler runs, so the one raised below is delivered after it
  // returns and then meets the default action.
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

bool IsOurs(const struct sigaction& sa) {
  return (sa.sa_flags & SA_SIGINFO) && sa.sa_sigaction == OnFault;
}

class HandlerUse {
 public:
  HandlerUse() {
    std::lock_guard lock(g_handler_mutex);
    // Only the first user installs. A second installation would save OnFault itself in g_before,
    // and forwarding a fault would then call OnFault without end.
    if (g_handler_users++ > 0) return;
    struct sigaction sa{};
    sa.sa_sigaction = OnFault;
    // After a stack overflow the normal stack has no room for a handler, so it runs on the
    // alternate one that CallContained prepares.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    // All the fault signals are held back while the handler runs, not just the one being handled.
    for (int s : kFaultSignals) sigaddset(&sa.sa_mask, s);
    for (size_t i = 0; i < std::size(kFaultSignals); ++i)
      ::sigaction(kFaultSignals[i], &sa, &g_before[i]);
  }
  ~HandlerUse() {
    std::lock_guard lock(g_handler_mutex);
    // The last user to leave puts the earlier handlers back. With two calls in progress, the first
    // to end only lowers the count from 2 to 1.
    if (--g_handler_users > 0) return;
    for (size_t i = 0; i < std::size(kFaultSignals); ++i) {
      // Someone who installed a handler meanwhile keeps it.
      struct sigaction now{};
      if (::sigaction(kFaultSignals[i], nullptr, &now) == 0 && IsOurs(now))
        ::sigaction(kFaultSignals[i], &g_before[i], nullptr);
    }
  }
  HandlerUse(const HandlerUse&) = delete;
  HandlerUse& operator=(const HandlerUse&) = delete;
};

std::string SignalText(int sig) {
  switch (sig) {
    case SIGSEGV: return "invalid memory access (SIGSEGV)";
    case SIGBUS: return "bus error (SIGBUS)";
    case SIGFPE: return "arithmetic fault (SIGFPE)";
    case SIGILL: return "illegal instruction (SIGILL)";
    default: return "signal " + std::to_string(sig);
  }
}

// Kept out of CallContained's frame, so the jump never lands inside a try.
[[gnu::noinline]] void RunCatching(Guard& guard, void (*fn)(void*), void* context) noexcept {
  try {
    fn(context);
  } catch (const std::exception& e) {
    guard.error = std::string("exception: ") + e.what();
  } catch (...) {
    guard.error = "exception";
  }
}

}  // namespace

// Returns an empty text when fn ran to its end, otherwise what stopped it. Arguments and results
// travel through context, so after a fault the caller should not rely on a result stored there.
std::string CallContained(void (*fn)(void*), void* context) {
  (void)platform::PrepareFaultStack();  // without it only a stack overflow goes uncaught
  // Made before the guard is published and destroyed after it is withdrawn, so our handler is in
  // place for as long as t_guard points here.
  HandlerUse use;
  Guard guard;
  guard.outer = t_guard;
  // Returns 0 when set and 1 after a fault. The second argument saves the signal mask: the jump
  // leaves the handler without a normal return, and without the saved mask the fault signals would
  // stay blocked on this thread.
  if (sigsetjmp(guard.jump, 1) == 0) {
    t_guard = &guard;
    RunCatching(guard, fn, context);
    // Both branches put the enclosing guard back. Otherwise a later fault would jump into a frame
    // that no longer exists.
    t_guard = guard.outer;
  } else {
    t_guard = guard.outer;
    guard.error = SignalText(guard.signal);
  }
  return guard.error;
}

// ---------------------------------------------------------------------------
// Bindings: the raw exports behind each record's trampolines.

namespace {

// Also the index into Binding::raw and kTrampolines, so the trampoline list must keep this order.
// kEntryCount is the array size, not an entry.
enum EntryIndex { kDefineControls, kDrawFrame, kPreInitialize, kInitialize, kClose, kAbout, kEntryCount };

struct Binding {
  // The plug-in's own functions; null where nothing was exported, which a finished binding allows
  // only for the about entry.
  std::array<ModuleEntry, kEntryCount> raw{};
  bool bound = false;  // all required entries found and registration done
};

std::mutex g_bindings_mutex;
// Keyed by the record's address, so a record must stay where it is after loading. Entries are
// reset but not removed.
std::map<const ModuleRecord*, Binding> g_bindings;

// Libraries stay loaded for the life of the process: a record may point
// into one at any time.
std::mutex g_libraries_mutex;
// Keyed by normalised path, so "a/./b" and "a/b" share one library.
std::map<std::string, std::unique_ptr<platform::DynamicLibrary>> g_libraries;

// Copies the pointer out under the lock and releases it before the plug-in runs, so a long call
// does not hold up others. An unbound record gives null.
ModuleEntry RawEntry(const ModuleRecord* record, EntryIndex e) {
  std::lock_guard lock(g_bindings_mutex);
  auto it = g_bindings.find(record);
  if (it == g_bindings.end() || !it->second.bound) return nullptr;
  return it->second.raw[size_t(e)];
}

// Packs function, argument and result into one object, since CallContained passes a single
// pointer.
struct EntryCall {
  ModuleEntry fn;
  ModuleRecord* record;
  int32_t result;
};

std::string CallEntry(EntryCall& call) {
  return CallContained(
      [](void* p) {
        auto* c = static_cast<EntryCall*>(p);
        c->result = c->fn(c->record);
      },
      &call);
}

template <EntryIndex E>
int32_t Trampoline(ModuleRecord* record) {
  // The binding is looked up at each call. A trampoline kept after its record was cleared
  // therefore returns 0 instead of entering the old plug-in.
  EntryCall call{RawEntry(record, E), record, 0};
  if (!call.fn) return 0;
  const std::string error = CallEntry(call);
  // Thrown only after CallContained has returned, so the exception passes through host frames and
  // not through the plug-in's.
  if (!error.empty()) throw PluginFault("plug-in fault: " + error);
  return call.result;
}

// Indexed by EntryIndex; a swapped pair would send one entry's calls to another function.
constexpr ModuleEntry kTrampolines[kEntryCount] = {
    Trampoline<kDefineControls>, Trampoline<kDrawFrame>, Trampoline<kPreInitialize>,
    Trampoline<kInitialize>,     Trampoline<kClose>,     Trampoline<kAbout>,
};

// Gives a reference, so the same mapping serves both clearing and filling the record's fields.
ModuleEntry& RecordEntry(ModuleRecord& r, EntryIndex e) {
  switch (e) {
    case kDefineControls: return r.DoPreInitializeControls;
    case kDrawFrame: return r.DoDrawFrame;
    case kPreInitialize: return r.DoPreInitialize;
    case kInitialize: return r.DoInitialize;
    case kClose: return r.DoClose;
    case kAbout:
    case kEntryCount: break;
  }
  return r.DoAbout;
}

// ---------------------------------------------------------------------------
// Callbacks.

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < engine::kControlSlots; }

// Relaxed order is enough for the flag alone: no other data is published through it.
int32_t CbIsRunning() { return engine::CurrentRun.RunFlag.load(std::memory_order_relaxed); }

int32_t CbIsControlLive(ModuleRecord* record, int32_t slot) {
  // The slot comes from the plug-in and indexes the Source array, so it is checked before use.
  if (!record || !ValidSlot(slot)) return 0;
  return engine::IsSourceLive(record->Source[slot]) ? 1 : 0;
}

int32_t CbEvaluateControl(ModuleRecord* record, int32_t slot) {
  return engine::EvaluateControl(record, slot);
}

double CbEvaluateControlReal(ModuleRecord* record, int32_t slot) {
  return engine::EvaluateControlReal(record, slot);
}

int32_t CbStartControls(ModuleRecord* record) {
  if (!record) return 0;
  engine::RandomizeControls(record);
  engine::EvaluateControls(record);
  return 1;
}

int32_t CbGetControlValue(ModuleRecord* record, int32_t slot) {
  return engine::ControlValue(record, slot);
}

// This pointer is the handle the plug-in passes back to the drawing functions, which cast it to a
// gfx::Dc again.
gfx::Dc* CbGetModuleDC(ModuleRecord* record) { return record ? record->Dc : nullptr; }
int32_t CbGetModuleWidth(ModuleRecord* record) { return record ? record->Width : 0; }
int32_t CbGetModuleHeight(ModuleRecord* record) { return record ? record->Height : 0; }

// Filled by position, so the order must match the fields of HostCallbacks; Bind then passes the
// same members one by one.
constexpr HostCallbacks kCallbacks = {
    CbIsRunning,      engine::DefinePluginControl, CbIsControlLive,  CbEvaluateControl,
    CbEvaluateControlReal, CbStartControls,        CbGetControlValue, CbGetModuleDC,
    CbGetModuleWidth, CbGetModuleHeight,
};

using RegisterFn = void(decltype(HostCallbacks::IsRunning), decltype(HostCallbacks::DefinePluginControl),
                        decltype(HostCallbacks::IsControlLive), decltype(HostCallbacks::EvaluateControl),
                        decltype(HostCallbacks::EvaluateControlReal),
                        decltype(HostCallbacks::StartControls), decltype(HostCallbacks::GetControlValue),
                        decltype(HostCallbacks::GetModuleDC), decltype(HostCallbacks::GetModuleWidth),
                        decltype(HostCallbacks::GetModuleHeight), const MorvaDrawInterface*);
using VersionFn = int32_t();

// ---------------------------------------------------------------------------
// A look at the file before the loader maps it: the loader trusts the
// program headers, and a truncated file would fault when a segment past its
// end is touched.

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);

std::optional<Ehdr> ReadHeader(std::ifstream& in) {
  Ehdr h{};
  // A file shorter than the header fails here, so a half-filled header is not used.
  if (!in.read(reinterpret_cast<char*>(&h), sizeof h)) return std::nullopt;
  return h;
}

// The machine this program was built for, as its own file says.
uint16_t OwnMachine() {
  // Read once and kept. If the program's own file cannot be read the value is EM_NONE, and
  // CheckSharedObject then skips the processor test.
  static const uint16_t machine = [] {
    std::ifstream self("/proc/self/exe", std::ios::binary);
    const auto h = ReadHeader(self);
    return h ? uint16_t(h->e_machine) : uint16_t(EM_NONE);
  }();
  return machine;
}

constexpr unsigned char kOwnClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

// Empty when the file looks like a loadable shared object of this machine.
std::string CheckSharedObject(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return "it is not a file";
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return "its size cannot be read";
  std::ifstream in(path, std::ios::binary);
  if (!in) return "it cannot be opened";
  const auto h = ReadHeader(in);
  if (!h || std::memcmp(h->e_ident, ELFMAG, SELFMAG) != 0) return "it is not a shared object";
  // Tested before the later fields, because 32-bit and 64-bit headers place them differently.
  if (h->e_ident[EI_CLASS] != kOwnClass) return "it is built for another word size";
  if (h->e_type != ET_DYN) return "it is not a shared object";
  if (OwnMachine() != EM_NONE && h->e_machine != OwnMachine())
    return "it is built for another processor";
  // The loop below reads entries back to back as Phdr, which works only if the file uses that very
  // entry size.
  if (h->e_phentsize != sizeof(Phdr) || h->e_phnum == 0) return "its program headers are damaged";
  // Widened before the arithmetic so it cannot wrap in 32 bits. Nine 64-bit entries of 56 bytes at
  // offset 64 end at 568, and a shorter file is refused.
  const uintmax_t table_end = uintmax_t(h->e_phoff) + uintmax_t(h->e_phnum) * sizeof(Phdr);
  if (table_end > size) return "the file is truncated";
  in.seekg(std::streamoff(h->e_phoff));
  bool dynamic = false;
  for (unsigned i = 0; i < h->e_phnum; ++i) {
    Phdr p{};
    if (!in.read(reinterpret_cast<char*>(&p), sizeof p)) return "the file is truncated";
    // Only segments the loader maps, and the dynamic one, have their extent checked.
    if (p.p_type != PT_LOAD && p.p_type != PT_DYNAMIC) continue;
    dynamic = dynamic || p.p_type == PT_DYNAMIC;
    // Written as a subtraction so that a huge p_filesz cannot overflow a sum; the first test keeps
    // the subtraction from going below zero. With size 1000, offset 900 and p_filesz 200, 200
    // exceeds the 100 left and the file is refused.
    if (p.p_offset > size || p.p_filesz > size - p.p_offset) return "the file is truncated";
  }
  if (!dynamic) return "it is not a shared object";
  return {};
}

// ---------------------------------------------------------------------------

PluginLoadResult Refuse(std::string message) {
  return {0, kInvalidPluginCaption, std::move(message)};
}

PluginLoadResult MissingExport(const char* name) {
  return Refuse(std::string("This plug-in module does not export a required entry point.\n\n"
                            "Please inform the developer of this plug-in module that the'") +
                name + "' entry point has not been properly exported.");
}

std::string Quoted(const std::filesystem::path& path) {
  return "\"" + path.filename().string() + "\"";
}

// Clears both sides: the record's fields and the binding behind them. The fresh binding is
// unbound, so copied trampolines do nothing either.
void ClearEntries(ModuleRecord& record) {
  for (int e = 0; e < kEntryCount; ++e) RecordEntry(record, EntryIndex(e)) = nullptr;
  std::lock_guard lock(g_bindings_mutex);
  g_bindings[&record] = Binding{};
}

platform::DynamicLibrary* OpenLibrary(const std::filesystem::path& path, std::string& error) {
  std::lock_guard lock(g_libraries_mutex);
  // Normalised as text only, without asking the file system, so two links to one file count as two
  // libraries.
  const std::string key = path.lexically_normal().string();
  auto it = g_libraries.find(key);
  // A file replaced on disk after its first load is not read again by this process.
  if (it != g_libraries.end()) return it->second.get();
  auto opened = platform::DynamicLibrary::Open(path);
  if (!opened.library) {
    error = opened.error;
    return nullptr;
  }
  // The pointer stays valid because entries are not removed. A failed open leaves no entry, so a
  // later attempt tries the file again.
  return (g_libraries[key] = std::move(opened.library)).get();
}

template <typename Fn>
Fn* Export(const platform::DynamicLibrary& library, const char* name) {
  return library.Function<Fn>(name);
}

// The steps run from the least trust to the most: file contents, loading, version, exports,
// callbacks, controls. A refusal may leave the record partly filled, and LoadPluginFile clears it.
PluginLoadResult Bind(ModuleRecord& record, const std::filesystem::path& path) {
  if (std::string why = CheckSharedObject(path); !why.empty())
    return Refuse("The plug-in module " + Quoted(path) + " cannot be used: " + why + ".");
  std::string error;
  platform::DynamicLibrary* library = OpenLibrary(path, error);
  if (!library)
    return Refuse("The plug-in module " + Quoted(path) + " could not be loaded.\n\n" + error);

  // Asked for before the other exports, since their signatures are only known to fit once the
  // version matches.
  auto* version_fn = Export<VersionFn>(*library, kVersionExport);
  if (!version_fn)
    return Refuse("The file " + Quoted(path) +
                  " is not a Morva plug-in module: it does not report its interface version ('" +
                  kVersionExport + "').");
  struct VersionCall {
    VersionFn* fn;
    int32_t version;
  } vc{version_fn, 0};
  // Even this first call runs foreign code, so it is contained like the rest.
  if (std::string fault = CallContained(
          [](void* p) {
            auto* c = static_cast<VersionCall*>(p);
            c->version = c->fn();
          },
          &vc);
      !fault.empty())
    return Refuse("The plug-in module " + Quoted(path) + " failed while reporting its version: " +
                  fault + ".");
  if (vc.version != kPluginInterfaceVersion)
    return Refuse("The plug-in module " + Quoted(path) + " was built for plug-in interface version " +
                  std::to_string(vc.version) + ", but this saver supports version " +
                  std::to_string(kPluginInterfaceVersion) +
                  ".\n\nPlease obtain a version of the plug-in module built for this saver.");

  // Built up locally and published only at the end, so other threads do not see a half-filled
  // binding.
  Binding binding;
  const std::pair<EntryIndex, const char*> required[] = {
      {kDrawFrame, kDrawFrameExport},
      {kPreInitialize, kPreInitializeExport},
      {kInitialize, kInitializeExport},
      {kClose, kCloseExport},
  };
  for (const auto& [entry, name] : required) {
    ModuleEntry fn = Export<int32_t(ModuleRecord*)>(*library, name);
    if (!fn) return MissingExport(name);
    binding.raw[entry] = fn;
    // The trampolines go in now but return 0 until the finished binding is stored, since the one
    // in g_bindings is still unbound.
    RecordEntry(record, entry) = kTrampolines[entry];
  }
  binding.raw[kAbout] = Export<int32_t(ModuleRecord*)>(*library, kAboutExport);
  // The about entry is optional; a null field is what ShowPluginAbout tests for.
  record.DoAbout = binding.raw[kAbout] ? kTrampolines[kAbout] : nullptr;
  record.Host = &engine::ModuleTable[0];

  auto* register_fn = Export<RegisterFn>(*library, kRegisterCallbacksExport);
  if (!register_fn) return MissingExport(kRegisterCallbacksExport);
  // Must happen before the plug-in defines its controls, because it does that by calling back
  // through these functions.
  if (std::string fault = CallContained(
          [](void* p) {
            const HostCallbacks& c = kCallbacks;
            (*static_cast<RegisterFn**>(p))(c.IsRunning, c.DefinePluginControl, c.IsControlLive,
                                            c.EvaluateControl, c.EvaluateControlReal,
                                            c.StartControls, c.GetControlValue, c.GetModuleDC,
                                            c.GetModuleWidth, c.GetModuleHeight, &DrawInterface());
          },
          &register_fn);
      !fault.empty())
    return Refuse("The plug-in module " + Quoted(path) + " failed in '" +
                  kRegisterCallbacksExport + "': " + fault + ".");

  ModuleEntry define_fn = Export<int32_t(ModuleRecord*)>(*library, kDefineControlsExport);
  if (!define_fn) return MissingExport(kDefineControlsExport);
  binding.raw[kDefineControls] = define_fn;
  record.DoPreInitializeControls = kTrampolines[kDefineControls];
  // Drops the marks left by a module loaded into this record earlier, so its slots do not pass for
  // the new one's.
  std::fill(std::begin(record.Defined), std::end(record.Defined), 0);
  // Calls the raw function. The trampoline would find the record still unbound and return 0
  // without running it.
  EntryCall call{define_fn, &record, 0};
  if (std::string fault = CallEntry(call); !fault.empty())
    return Refuse("The plug-in module " + Quoted(path) + " failed in '" + kDefineControlsExport +
                  "': " + fault + ".");
  engine::DefineStrengthControl(&record, 1);

  binding.bound = true;
  std::lock_guard lock(g_bindings_mutex);
  // From here on the record's trampolines reach the plug-in.
  g_bindings[&record] = binding;
  return {1, {}, {}};
}

}  // namespace

const HostCallbacks& Callbacks() { return kCallbacks; }

bool IsPluginFileName(std::string_view name) {
  // A name as long as the path array is refused, which leaves room for the closing null.
  if (name.empty() || name.size() >= size_t(engine::kPathChars)) return false;
  if (name == "." || name == "..") return false;
  // A slash could lead out of the plug-in folder, and an embedded null would cut the name short
  // where it is read as a C string.
  if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
    return false;
  return platform::MatchPattern(kPluginPattern, name);
}

PluginLoadResult LoadPluginFile(ModuleRecord& record, const std::filesystem::path& path) {
  // Cleared first so that nothing of an earlier plug-in survives, and again after a failure
  // because Bind may have filled some entries by then.
  ClearEntries(record);
  PluginLoadResult result = Bind(record, path);
  if (!result.ok) ClearEntries(record);
  return result;
}

PluginLoadResult LoadPlugin(ModuleRecord& record, std::string_view fileName) {
  if (!IsPluginFileName(fileName)) {
    ClearEntries(record);
    // The name may be of any length here, so the message quotes only its beginning.
    return Refuse("\"" + std::string(fileName.substr(0, engine::kPathChars)) +
                  "\" is not the name of a plug-in module file (\"" + std::string(kPluginPattern) +
                  "\") in the plug-in folder.");
  }
  const std::optional<std::filesystem::path> folder = settings::PluginFolder();
  if (!folder) {
    ClearEntries(record);
    return Refuse("No plug-in folder is set, so the plug-in module \"" + std::string(fileName) +
                  "\" cannot be loaded.");
  }
  return LoadPluginFile(record, *folder / std::string(fileName));
}

void InstallPluginLoader() {
  settings::SetPluginLoader([](ModuleRecord& record) {
    // A name that fills the whole array has no closing null, so the length is bounded by the
    // array.
    const std::string name(record.PluginPath, strnlen(record.PluginPath, sizeof record.PluginPath));
    return LoadPlugin(record, name).ok == 1;
  });
}

// A folder that is unset or cannot be listed gives an empty list, not an error. Names go through
// the same test as in LoadPlugin, so a listed one is not refused there for its form.
std::vector<std::string> PluginFiles() {
  std::vector<std::string> names;
  const std::optional<std::filesystem::path> folder = settings::PluginFolder();
  if (!folder) return names;
  auto found = platform::ListMatchingFiles(*folder, kPluginPattern);
  if (!found) return names;
  for (auto& n : *found)
    if (IsPluginFileName(n)) names.push_back(std::move(n));
  return names;
}

PluginList ListPlugins(ModuleRecord& record) {
  PluginList list;
  list.names = PluginFiles();
  const size_t current = strnlen(record.PluginPath, sizeof record.PluginPath);
  if (current > 0) {
    const std::string_view want(record.PluginPath, current);
    // A stored name that is not in the folder leaves both the record and the list's initial
    // selection unchanged.
    for (size_t i = 0; i < list.names.size(); ++i)
      if (list.names[i] == want) list.selected = int(i);
  } else if (!list.names.empty()) {
    // A record without a name is given the first file's name, so this call can change the record.
    // It does not load the plug-in.
    list.selected = 0;
    const std::string& first = list.names[0];
    const size_t n = std::min(first.size(), sizeof record.PluginPath - 1);
    // Zeroing the whole array and copying at most one byte less than its size guarantees a closing
    // null.
    std::memset(record.PluginPath, 0, sizeof record.PluginPath);
    std::memcpy(record.PluginPath, first.data(), n);
  }
  return list;
}

// True means the about function ran without a fault, whatever it returned; false means there is
// none or it failed.
bool ShowPluginAbout(ModuleRecord& record) {
  if (!record.DoAbout) return false;
  try {
    (void)record.DoAbout(&record);
    return true;
  } catch (const PluginFault&) {
    return false;
  }
}

}  // namespace morva::link
