/*
 * Brings outside files into the display folder and copies displays out of it. Both ways of
 * importing end in ImportFileAsDisplay, which copies a text file or converts a binary one by way
 * of the running state. ImportTestDisplay and EndTestDisplay form a pair: the "Active" value the
 * first hands out must be given to the second.
 */
#include "settings/display_import.h"

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/profile.h"
#include "platform/store.h"

namespace morva::settings {

namespace fs = std::filesystem;

// --- import and export ---

std::string ExportFileName(std::string_view name) {
  // Works byte by byte, so a two-byte UTF-8 letter becomes "__"; "A/B" gives "A_B.MRV".
  static constexpr std::string_view kAllowed = "$%'-_@ ~`!(){.}^#&+,;=[]";
  std::string file = std::string(name) + std::string(kDisplayExtension);
  for (char& c : file) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!plain && kAllowed.find(c) == std::string_view::npos) c = '_';
  }
  return file;
}

bool CopyDisplayFile(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::is_regular_file(from, ec)) return false;
  const auto size = fs::file_size(from, ec);
  if (ec || size > kMaxDisplayFileBytes) return false;
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Checked again because the file may have grown since file_size was asked.
  if (in.bad() || data.size() > kMaxDisplayFileBytes) return false;
  return platform::WriteFileAtomically(to, data);
}

bool ExportDisplay(std::string_view name, const fs::path& destination) {
  const auto path = DisplayFilePath(name);
  return path && CopyDisplayFile(*path, destination);
}

std::string ImportedDisplayName(const fs::path& path) { return CutDisplayName(path.stem().string()); }

bool ImportFileAsDisplay(const fs::path& path, std::string_view name) {
  const auto target = DisplayFilePath(name);
  if (!target) return false;
  if (IsLegacyFile(path) == 0) {
    std::error_code ec;
    // An error here is left to CopyDisplayFile, which then fails to write.
    fs::create_directories(target->parent_path(), ec);
    if (!CopyDisplayFile(path, *target)) return false;
    (void)LoadDisplay(name);
    // The load result does not count: a file with no module used is still imported.
    return true;
  }
  const auto contents = ReadLegacyFile(path);
  if (!contents) return false;
  (void)LoadLegacyDisplay(name, ToLegacyDisplay(*contents));
  // SaveDisplay writes the running state, so the converted display has to be loaded first.
  return SaveDisplay(name);
}

ImportResult ImportDisplayFile(const fs::path& path, const ConfirmOverwrite& confirm, std::string& name) {
  const std::string imported = ImportedDisplayName(path);
  if (!DisplayFileName(imported)) return ImportResult::kFailed;
  // With an empty confirm function an existing display is replaced without a question.
  if (DisplayExists(imported) && confirm && !confirm(imported)) return ImportResult::kDeclined;
  if (!ImportFileAsDisplay(path, imported)) return ImportResult::kFailed;
  name = imported;
  return ImportResult::kImported;
}

int ImportDisplayFiles(const std::vector<fs::path>& paths, const ConfirmOverwrite& confirm, std::string& name) {
  int count = 0;
  for (const fs::path& p : paths) {
    // A declined or failed file does not stop the rest: of three files with the second declined,
    // the count is 2 and the name is the third's.
    if (ImportDisplayFile(p, confirm, name) == ImportResult::kImported) ++count;
  }
  return count;
}

bool ImportTestDisplay(const fs::path& path, std::optional<std::string>& previousActive) {
  std::error_code ec;
  if (path.empty() || !fs::exists(path, ec)) return false;
  // Must be read before the import, because converting a binary file ends in SaveDisplay, which
  // overwrites "Active".
  previousActive = ReadSettingText(kActiveValue);
  if (!ImportFileAsDisplay(path, kTestingDisplayName)) return false;
  return WriteSettingText(kActiveValue, kTestingDisplayName);
}

bool EndTestDisplay(const std::optional<std::string>& previousActive) {
  const bool deleted = DeleteDisplay(kTestingDisplayName);
  // Runs even when the delete failed. A value that was missing before is removed again, not
  // written as empty text.
  const bool restored = previousActive ? WriteSettingText(kActiveValue, *previousActive)
                                       : DeleteSetting(kActiveValue);
  return deleted && restored;
}

}  // namespace morva::settings
