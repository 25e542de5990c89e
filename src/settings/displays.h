// Saved displays: which modules take part, their control settings, the
// palette settings and "clear first", kept as one text file per display in
// the display folder. Loading overwrites the running state (module table,
// active flags, the run's palette) in place; saving writes it out.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/module.h"

namespace morva::palette {
struct PaletteRecord;
}

namespace morva::settings {

inline constexpr std::string_view kActiveValue = "Active";
inline constexpr std::string_view kDisplayExtension = ".MRV";
inline constexpr std::string_view kDisplayPattern = "*.MRV";
inline constexpr uint32_t kDisplayMagic = 1107313153;  // 0x42004201

// Names with a fixed role.
inline constexpr std::string_view kTestingDisplayName = "Testing Current Settings";
inline constexpr std::string_view kScratchDisplayName = "Scratch";
inline constexpr std::string_view kSoundSettingsDisplayName = "[R] Saved Sound Settings";
inline constexpr std::string_view kDefaultDisplayPrefix = "[D]";
// Default displays are made for the modules 0..15.
inline constexpr int kDefaultDisplayModules = 16;

// A display name is kept in 128-character buffers: longer names are cut.
inline constexpr std::size_t kMaxDisplayNameChars = 127;
// Larger files are not display files; reading one is refused.
inline constexpr std::uintmax_t kMaxDisplayFileBytes = 16u << 20;

// --- process-wide state beside the module table ---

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

// The palette displays are loaded into and saved from: the one the module
// table points at (record 0), null when none is set.
palette::PaletteRecord* DisplayPalette();

// --- names and files ---

// The name as the display buffers hold it: at most 127 bytes.
std::string CutDisplayName(std::string_view name);
// File name of a display: the (cut) name with every "/", "\" and control
// character turned into "_", then ".MRV". So every name a user types works
// and no name reaches outside the display folder. nullopt for an empty name.
std::optional<std::string> DisplayFileName(std::string_view name);
// The display folder (read each time) joined with DisplayFileName.
std::optional<std::filesystem::path> DisplayFilePath(std::string_view name);
// Whether the display's file exists (a folder does not count).
bool DisplayExists(std::string_view name);
// Names of the "*.MRV" files of the display folder without their last four
// characters, in byte order; empty when the folder cannot be read.
std::vector<std::string> ListDisplays();
int CountDisplays();

// Name of the display last loaded (at most 127 characters).
std::string CurrentDisplayName();

// --- loading and saving ---

// Loads the display from its file. 1 if the file marks at least one module
// used (or is an older binary display), 0 otherwise: no file, no module
// used, a plug-in that cannot be loaded, a file too large to be a display.
[[nodiscard]] int LoadDisplay(std::string_view name);

// The start-up load: the display "Active" names, or else "[R] Saved Sound
// Settings", which then becomes "Active". Returns the second load's result
// when the first failed.
[[nodiscard]] int LoadActiveDisplay();

// A display in the older registry form, as a tree of values: key paths
// relative to the display's key ("" for the key itself, "Modules\Bezier",
// "Palette"), value names, types and bytes; names compare without case.
class LegacyDisplay {
 public:
  struct Value {
    uint32_t type = 0;
    std::vector<uint8_t> data;
  };
  // Creates the key (and its parents) and sets the value.
  void Set(std::string_view keyPath, std::string_view name, uint32_t type,
           std::vector<uint8_t> data);
  // Creates the key alone.
  void AddKey(std::string_view keyPath);
  bool HasKey(std::string_view keyPath) const;
  const Value* Find(std::string_view keyPath, std::string_view name) const;
  // A value of exactly 4 bytes, little-endian.
  std::optional<uint32_t> Number(std::string_view keyPath, std::string_view name) const;
  // Bytes up to the first NUL; nullopt when missing or longer than maxChars.
  std::optional<std::string> Text(std::string_view keyPath, std::string_view name,
                                  std::size_t maxChars) const;
  std::size_t KeyCount() const { return keys_.size(); }

 private:
  static std::string Normalise(std::string_view keyPath);
  std::map<std::string, std::map<std::string, Value>> keys_;  // lower-cased names
};

// Reads "Control Panel\<settings key>\Saved\<name>" of the store; nullopt
// when that key does not exist.
std::optional<LegacyDisplay> ReadLegacyDisplayKey(std::string_view name);
// Loads a display of the older registry form from the store. Same results
// as LoadDisplay.
[[nodiscard]] int LoadLegacyDisplay(std::string_view name);
// The same from a tree already read; `name` becomes the current name.
[[nodiscard]] int LoadLegacyDisplay(std::string_view name, const LegacyDisplay& display);

// Writes the running state as the display's file, replacing any old file
// only once the new one is complete, then names it in "Active". False when
// the name is empty or the file could not be written (the old file, if
// any, is then untouched and "Active" unchanged).
[[nodiscard]] bool SaveDisplay(std::string_view name);
// The file text SaveDisplay would write.
std::string DisplayFileText();

// Deletes the display's file, clearing a read-only mark if needed. A
// missing file is no error.
[[nodiscard]] bool DeleteDisplay(std::string_view name);

// Replaces sound sources by Oscillate where no sound is to be had, and sets
// the shared block's sound-sync flags where sound is used.
void CheckSoundSources();

// One default display: only module `id` active (Random for an id outside
// 0..21) and palette defaults with the effects (b, b+1, b+2) mod 4, saved as
// prefix + " " + module name (prefix alone for Random). The active flags
// are restored afterwards; the palette keeps the defaults just written.
[[nodiscard]] bool CreateDefaultDisplay(int id, std::string_view prefix);
// The whole series: "[D] Bezier" .. "[D] Wander", then "[R] Saved Sound
// Settings", which is left as "Active". False if any could not be written.
[[nodiscard]] bool CreateDefaultDisplays();
// The series, when the display folder holds no display and the settings
// key existed before this process created it. True when it ran.
[[nodiscard]] bool CreateDefaultDisplaysIfNeeded();

// Saves what is running now, every source set to Set and Random left out,
// under the first free "Capture #n"; clears the capture request and the
// live-palette marker. The name used, or nullopt when the save failed.
std::optional<std::string> CaptureDisplay();

// Whether the display's file marks Random, or the Sequencer, as used.
bool IsRandomDisplay(std::string_view name);
bool IsSequencerDisplay(std::string_view name);

}  // namespace morva::settings
