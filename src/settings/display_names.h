// Display names and the display folder: which file holds a display, which
// displays there are, the names with a fixed role, and the name of the
// display last loaded.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morva::settings {

inline constexpr std::string_view kActiveValue = "Active";
inline constexpr std::string_view kDisplayExtension = ".MRV";
inline constexpr std::string_view kDisplayPattern = "*.MRV";

// Names with a fixed role.
inline constexpr std::string_view kTestingDisplayName = "Testing Current Settings";
inline constexpr std::string_view kScratchDisplayName = "Scratch";
inline constexpr std::string_view kSoundSettingsDisplayName = "[R] Saved Sound Settings";
inline constexpr std::string_view kDefaultDisplayPrefix = "[D]";

// A display name is kept in 128-character buffers: longer names are cut.
inline constexpr std::size_t kMaxDisplayNameChars = 127;
// Larger files are not display files; reading one is refused.
inline constexpr std::uintmax_t kMaxDisplayFileBytes = 16u << 20;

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

// The display folder's listing, or why it could not be made: a folder that
// cannot be read is not an empty one. A folder that does not exist yet lists
// as empty (a fresh installation).
struct DisplayFolderListing {
  std::filesystem::path folder;
  std::vector<std::string> names;  // as ListDisplays
  std::string problem;             // empty when the folder could be listed
};
[[nodiscard]] DisplayFolderListing ListDisplayFolder();

// Deletes the display's file, clearing a read-only mark if needed. A
// missing file is no error.
[[nodiscard]] bool DeleteDisplay(std::string_view name);

// Name of the display last loaded (at most 127 characters).
std::string CurrentDisplayName();
// Sets it (cut) and copies it into the shared block's display name.
void SetCurrentDisplayName(std::string_view name);

}  // namespace morva::settings
