// Display files outside the display folder: the older binary form that
// earlier versions wrote (read and converted), import of files the user
// picks or opens from the desktop, and export of a display to a file.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/displays.h"
#include "settings/registry.h"

namespace morva::settings {

// The first four bytes of a binary display file, read little-endian.
inline constexpr uint32_t kLegacySignature = 0x42004200;
// What one record of a binary file can hold.
inline constexpr uint32_t kLegacyMaxKeyBytes = 260;
inline constexpr uint32_t kLegacyMaxNameBytes = 260;
inline constexpr uint32_t kLegacyMaxDataBytes = 1024;
// A real display has a few thousand values at most; reading stops here.
inline constexpr std::size_t kLegacyMaxRecords = 65536;

inline constexpr std::string_view kOverwriteCaption = "Settings by this name already exist!";
// "%s" is the display name.
inline constexpr std::string_view kOverwriteQuestionFormat =
    "This will overwrite your existing settings for \"%s\"\n\nDo you wish to proceed?";
std::string OverwriteQuestion(std::string_view name);

struct LegacyRecord {
  std::string keyPath;  // below the display's key, "" for the key itself
  std::string name;     // value name
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

struct LegacyFileContents {
  std::vector<LegacyRecord> records;
  // Records whose key path, name or data was larger than a record holds;
  // they are skipped.
  std::size_t oversized = 0;
  // The file ended inside a record, which was dropped.
  bool cutShort = false;
  // Reading stopped at kLegacyMaxRecords.
  bool tooManyRecords = false;
};

// 1 when the file opens and starts with the signature.
[[nodiscard]] int IsLegacyFile(const std::filesystem::path& path, uint32_t signature = kLegacySignature);
// The records of a binary display file; nullopt when it cannot be opened or
// does not start with the signature.
[[nodiscard]] std::optional<LegacyFileContents> ReadLegacyFile(const std::filesystem::path& path,
                                                               uint32_t signature = kLegacySignature);
// The records as the registry form they describe.
LegacyDisplay ToLegacyDisplay(const LegacyFileContents& contents);
// The bytes of a binary display file holding `records` (for tools and tests).
std::string EncodeLegacyFile(const std::vector<LegacyRecord>& records, uint32_t signature = kLegacySignature);

// Recreates the older registry form of display `name` from a binary file in
// the store, under "Control Panel\<keyName>\Saved\<name>" (removed first).
// 0 when the file cannot be read or lacks the signature, or a key could not
// be created (the other records are still written); 1 otherwise.
[[nodiscard]] int ImportLegacyFile(std::string_view name, const std::filesystem::path& path,
                                   std::string_view keyName = kSettingsKeyName,
                                   uint32_t signature = kLegacySignature);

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
