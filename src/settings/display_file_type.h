// The display-file type: "*.MRV" files open with the saver on them, as the
// classes-root keys say and as the desktop knows it.
#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/desktop_files.h"

namespace morva::settings {

inline constexpr std::string_view kDisplayMimeType = "application/morva";
inline constexpr std::string_view kMimePackageName = "morva.xml";
inline constexpr std::string_view kDesktopFileName = "morva-display.desktop";

// Writes the classes-root keys ".MRV" and "Morva\..." into the store, then
// makes "*.MRV" files of type application/morva open with "<program> /S
// <file>": a shared-mime-info package and a .desktop file under the data
// folder, followed by the desktop's database updates. `program` defaults to
// this program's own file. False when a key or a file could not be written;
// a missing or failing update program does not count.
[[nodiscard]] bool RegisterDisplayFileType(
    const std::optional<std::filesystem::path>& program = std::nullopt,
    const platform::DesktopPaths& paths = platform::DefaultDesktopPaths());

}  // namespace morva::settings
