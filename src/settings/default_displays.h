// The default displays written on a fresh installation: one per module
// 0..15 and "[R] Saved Sound Settings".
#pragma once
#include <string_view>

namespace morva::settings {

// Default displays are made for the modules 0..15.
inline constexpr int kDefaultDisplayModules = 16;

// One default display: only module `id` active (Random for an id outside
// 0..21) and palette defaults with the effects (b, b+1, b+2) mod 4, saved as
// prefix + " " + module name (prefix alone for Random). The active flags
// are restored afterwards; the palette keeps the defaults just written.
[[nodiscard]] bool CreateDefaultDisplay(int id, std::string_view prefix);
// The whole series: "[D] Bezier" .. "[D] Wander", then "[R] Saved Sound
// Settings", which is left as "Active". The files are those CreateDefaultDisplay
// writes, written together with one sync for the lot; when that fails they
// are written one at a time, each failure said. False if any could not be
// written.
[[nodiscard]] bool CreateDefaultDisplays();
enum class DefaultDisplays {
  kCreated,           // the series was written (or tried: see CreateDefaultDisplays)
  kNotNeeded,         // displays there already, or a key this process made
  kFolderUnreadable,  // the folder cannot be listed: nothing written, said on stderr
};
// The series, when the display folder holds no display and the settings
// key existed before this process created it. A folder that cannot be
// listed is not taken as empty: nothing is written over it, and a line on
// stderr names the folder and the reason.
[[nodiscard]] DefaultDisplays CreateDefaultDisplaysIfNeeded();

}  // namespace morva::settings
