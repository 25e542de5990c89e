// The running state a display is loaded into and saved from, beside the
// module table: the palette, the plug-in loader, the flags other threads and
// processes see, and the checks done after every load.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/module.h"

namespace morva::palette {
struct PaletteRecord;
}

namespace morva::settings {

// Set in the settings program: it keeps sound sources whether or not the
// player runs, so loading and saving there never loses one.
extern std::atomic<bool> InSettingsProgram;
// Set by F3: the next save stores the colours being shown as the custom
// palette. Cleared by CaptureDisplay.
extern std::atomic<int32_t> LivePaletteMarker;

// Loads the plug-in named by the record's PluginPath into module 19 and
// reports whether that worked. Installed by the plug-in host; without one a
// display using the plug-in module cannot be loaded.
using PluginLoader = std::function<bool(engine::ModuleRecord& record)>;
void SetPluginLoader(PluginLoader loader);

// Waits for a palette frame already under way, so a display is never read
// into the palette record while the palette thread writes it. The run that
// owns the palette thread sets it; none (the settings program) is fine.
void SetPaletteSettle(std::function<void()> settle);
// Runs the installed loader; false without one.
bool LoadPlugin(engine::ModuleRecord& record);

// The palette displays are loaded into and saved from: the one the module
// table points at (record 0), null when none is set.
palette::PaletteRecord* DisplayPalette();

// Replaces sound sources by Oscillate where no sound is to be had, and sets
// the shared block's sound-sync flags where sound is used.
void CheckSoundSources();

// Keeps the palette thread off the palette record while a display is read
// into it. Restores the flag as it found it, so a load inside a load does
// not let the thread in early.
class PalettePause {
 public:
  PalettePause();
  ~PalettePause();
  PalettePause(const PalettePause&) = delete;
  PalettePause& operator=(const PalettePause&) = delete;

 private:
  int32_t previous_;
};

// Palette fields other threads also touch (F3 effects, F8 directions).
template <class T>
void StoreField(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}
template <class T>
T LoadField(T& field) {
  return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}

// A record's Path or PluginPath: at most 259 characters, NUL-padded.
inline constexpr std::size_t kMaxRecordTextChars = 259;
void CopyRecordText(char (&dest)[engine::kPathChars], std::string_view text);
std::string_view RecordText(const char (&text)[engine::kPathChars]);

// The slot's five settings back to the module's defaults.
void ResetSlot(engine::ModuleRecord& record, int slot);

}  // namespace morva::settings
