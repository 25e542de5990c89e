/*
 * Finds the working folders by reading a path from the settings key and falling back on one below
 * the user's data folder. Nothing is cached, so a changed setting takes effect at the next call.
 * The lookups create no folders; SetUpFirstRun does that for the defaults.
 */
#include "settings/paths.h"

#include <string>
#include <system_error>

#include "platform/desktop_files.h"
#include "settings/registry.h"

namespace morva::settings {

namespace {

// A stored path longer than 259 bytes also reads as missing, so callers use their fallback.
std::optional<std::filesystem::path> StoredFolder(std::string_view valueName) {
  auto text = ReadSettingText(valueName);
  if (!text || text->empty()) return std::nullopt;
  return std::filesystem::path(*text);
}

// The result comes from is_directory because create_directories returns false for a folder that
// already exists.
bool MakeFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return std::filesystem::is_directory(folder, ec);
}

}  // namespace

std::filesystem::path UserDataFolder() { return platform::XdgDataHome(); }

std::filesystem::path DefaultInstallFolder() { return UserDataFolder() / "morva"; }
std::filesystem::path DefaultDisplayFolder() { return DefaultInstallFolder() / kDisplayFolderName; }
std::filesystem::path DefaultPluginFolder() { return DefaultInstallFolder() / kPluginFolderName; }

std::filesystem::path DisplayFolder() { return StoredFolder(kDisplayFolderValue).value_or(DefaultDisplayFolder()); }

std::filesystem::path InstallFolder() { return StoredFolder(kInstallFolderValue).value_or(DefaultInstallFolder()); }

std::optional<std::filesystem::path> PluginFolder() { return StoredFolder(kPluginFolderValue); }

std::filesystem::path CaptureFolder() {
  if (auto stored = StoredFolder(kCaptureFolderValue)) return *stored;
  const auto folder = InstallFolder() / kCaptureFolderName;
  // Without a settings key there is nowhere to keep it; the folder still holds.
  (void)WriteSettingText(kCaptureFolderValue, folder.string());
  return folder;
}

bool SetUpFirstRun() {
  // The key must come first, since WriteSettingText does not create it.
  bool ok = ControlPanelKeyExists() || CreateControlPanelKey();
  const struct {
    std::string_view value;
    std::filesystem::path folder;
  } folders[] = {
      {kInstallFolderValue, DefaultInstallFolder()},
      {kDisplayFolderValue, DefaultDisplayFolder()},
      {kPluginFolderValue, DefaultPluginFolder()},
  };
  for (const auto& f : folders) {
    // The call stands left of && so that it runs even after an earlier step failed.
    ok = MakeFolder(f.folder) && ok;
    if (!StoredFolder(f.value)) ok = WriteSettingText(f.value, f.folder.string()) && ok;
  }
  return ok;
}

}  // namespace morva::settings
