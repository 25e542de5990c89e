// Display files outside the display folder: import of files the user picks
// or opens from the desktop (text or older binary form), export of a display
// to a file, and the test display of "/S file".
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/displays.h"
#include "settings/legacy_binary.h"

namespace morva::settings {

// --- import and export ---

// The file name proposed for exporting a display: name + ".MRV" with every
// character other than A-Z, a-z, 0-9 and "$%'-_@ ~`!(){.}^#&+,;=[]"
// turned into "_".
std::string ExportFileName(std::string_view name);
// Copies a display file, replacing `to` only once the copy is complete.
// Refuses sources larger than kMaxDisplayFileBytes.
[[nodiscard]] bool CopyDisplayFile(const std::filesystem::path& from, const std::filesystem::path& to);
// Copies the display's file to `destination`.
[[nodiscard]] bool ExportDisplay(std::string_view name, const std::filesystem::path& destination);

// The display name a file imports as: its name without the extension.
std::string ImportedDisplayName(const std::filesystem::path& path);

// Makes display `name` of the file: a text (or unknown) file is copied into
// the display folder and loaded; a binary file is converted, loaded and
// saved in the text form (which also makes it "Active").
[[nodiscard]] bool ImportFileAsDisplay(const std::filesystem::path& path, std::string_view name);

// Asked before an existing display is replaced; true to go on.
using ConfirmOverwrite = std::function<bool(const std::string& name)>;

enum class ImportResult { kImported, kDeclined, kFailed };
// Imports a file the user picked under its own name (`name` receives it),
// asking before an existing display of that name is replaced.
[[nodiscard]] ImportResult ImportDisplayFile(const std::filesystem::path& path,
                                             const ConfirmOverwrite& confirm, std::string& name);
// The same for several files in order; `name` ends as the last imported.
// Returns how many were imported.
[[nodiscard]] int ImportDisplayFiles(const std::vector<std::filesystem::path>& paths,
                                     const ConfirmOverwrite& confirm, std::string& name);

// Test mode: a display file given on the saver's command line runs as
// "Testing Current Settings". On success "Active" names it and
// `previousActive` holds what "Active" was before (nullopt when missing).
[[nodiscard]] bool ImportTestDisplay(const std::filesystem::path& path,
                                     std::optional<std::string>& previousActive);
// The end of test mode: deletes the test display and restores "Active".
[[nodiscard]] bool EndTestDisplay(const std::optional<std::string>& previousActive);

}  // namespace morva::settings
