// Plug-in modules: a shared object in the plug-in folder bound to module 19
// by its exported names and driven like a built-in module. The plug-in's
// entries are reached through trampolines that contain its faults: a C++
// exception or a fault signal inside the plug-in comes out of the
// trampoline as a PluginFault exception, which the frame loop records.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/module.h"

struct MorvaDrawInterface;

namespace morva::link {

inline constexpr std::string_view kPluginPattern = "*.so";
inline constexpr int32_t kPluginInterfaceVersion = 1;
inline constexpr const char kVersionExport[] = "MorvaPluginInterfaceVersion";

// Exports, in the order LoadPlugin binds them.
inline constexpr const char kDrawFrameExport[] = "DoDrawFrame";
inline constexpr const char kPreInitializeExport[] = "DoPreInitialize";
inline constexpr const char kInitializeExport[] = "DoInitialize";
inline constexpr const char kCloseExport[] = "DoClose";
inline constexpr const char kAboutExport[] = "DoAbout";
inline constexpr const char kRegisterCallbacksExport[] = "RegisterCallbacks";
inline constexpr const char kDefineControlsExport[] = "DoPreInitializeControls";

inline constexpr const char kInvalidPluginCaption[] = "Invalid Plug-In Module";

// The ten callbacks a plug-in receives, in the order it receives them.
struct HostCallbacks {
  int32_t (*IsRunning)();
  int32_t (*DefinePluginControl)(engine::ModuleRecord* record, int32_t slot, const char* name,
                                 int32_t min, int32_t max, int32_t rangeLo, int32_t rangeHi,
                                 int32_t defaultValue, int32_t defaultSource,
                                 int32_t defaultSense, int32_t dynamicAllowed);
  int32_t (*IsControlLive)(engine::ModuleRecord* record, int32_t slot);
  int32_t (*EvaluateControl)(engine::ModuleRecord* record, int32_t slot);
  double (*EvaluateControlReal)(engine::ModuleRecord* record, int32_t slot);
  int32_t (*StartControls)(engine::ModuleRecord* record);
  int32_t (*GetControlValue)(engine::ModuleRecord* record, int32_t slot);
  gfx::Dc* (*GetModuleDC)(engine::ModuleRecord* record);
  int32_t (*GetModuleWidth)(engine::ModuleRecord* record);
  int32_t (*GetModuleHeight)(engine::ModuleRecord* record);
};
const HostCallbacks& Callbacks();

// The drawing interface handed to plug-ins with the callbacks.
const MorvaDrawInterface& DrawInterface();

// Thrown by a plug-in entry's trampoline when the plug-in faulted.
class PluginFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PluginLoadResult {
  int32_t ok = 0;  // 1: bound to the record; 0: refused, nothing may be started
  // For the settings program to show with the error icon; the saver shows
  // nothing. Empty when ok.
  std::string caption;
  std::string message;
};

// Whether `name` may name a plug-in: a plain "*.so" file name, no folder
// part, not "." or "..", shorter than a path buffer.
[[nodiscard]] bool IsPluginFileName(std::string_view name);

// Loads "PlugInDir"/fileName and binds it to `record` (module 19's record in
// the program): the interface version, then DoDrawFrame, DoPreInitialize,
// DoInitialize, DoClose, DoAbout (optional), Host := the first record of the
// module table, RegisterCallbacks, DoPreInitializeControls with every slot
// undefined first, and "Strength" in slot 9 last. On any failure the
// record's six entries are cleared, so a partly bound plug-in never runs.
// A loaded library stays loaded for the life of the process.
[[nodiscard]] PluginLoadResult LoadPlugin(engine::ModuleRecord& record, std::string_view fileName);
// The same with the path of a library anywhere (tests, tools).
[[nodiscard]] PluginLoadResult LoadPluginFile(engine::ModuleRecord& record,
                                              const std::filesystem::path& path);

// Lets display loading bind module 19's plug-in: installs a loader that
// calls LoadPlugin with the record's PluginPath. The saver and the settings
// program call it once at start-up, before the first display is loaded.
void InstallPluginLoader();

// Names of the "*.so" files of "PlugInDir" (any letter case), in byte
// order; empty when the folder is not set or cannot be read.
std::vector<std::string> PluginFiles();

struct PluginList {
  std::vector<std::string> names;
  int selected = -1;  // index into names, -1 for none
};
// What the plug-in drop-down shows: the files, with the record's PluginPath
// selected when it is set; otherwise the first file is selected and copied
// into PluginPath.
PluginList ListPlugins(engine::ModuleRecord& record);

// Calls the plug-in's DoAbout; false when it has none or it faulted.
[[nodiscard]] bool ShowPluginAbout(engine::ModuleRecord& record);

// Runs fn() so that a C++ exception or a fault signal (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL) raised on this thread while it runs is contained. The
// signal handlers are installed only for the duration of the call and the
// ones before are put back. Returns an empty string when fn() finished,
// else what went wrong. A fault abandons fn's frames without unwinding them:
// only for calls into plug-in code, whose state is then not to be trusted.
std::string CallContained(void (*fn)(void*), void* context);

}  // namespace morva::link
