/*
 * Converts older displays in two passes, first those under the "Saved" key, then the binary files
 * in the display folder, and drops the key once it has no subkeys. "Active" is read before the
 * first pass and put back after each display, converted or not. A failure is recorded by name and
 * does not stop the run.
 */
#include "setup/older_displays.h"

#include <optional>

#include "platform/filematch.h"
#include "settings/display_import.h"
#include "settings/display_text.h"
#include "settings/legacy_binary.h"
#include "settings/legacy_registry.h"
#include "settings/registry.h"

namespace morva::setup {

namespace fs = std::filesystem;

namespace {

std::string SavedKey() { return settings::SettingsKeyPath() + "\\Saved"; }

void RestoreActive(const std::optional<std::string>& active) {
  // A value that was missing at the start is deleted again, not written as empty text.
  if (active) {
    (void)settings::WriteSettingText("Active", *active);
  } else {
    (void)settings::DeleteSetting("Active");
  }
}

}  // namespace

Conversion ConvertOlderDisplays(const fs::path& displayFolder, const std::function<void(const std::string&)>& status) {
  Conversion result;
  auto say = [&](const std::string& name) {
    if (status) status("Updating: " + name);
  };
  const std::optional<std::string> active = settings::ReadSettingText("Active");
  auto& store = settings::UserStore();

  // All names are gathered before the first conversion, because deleting subkeys while counting
  // through them by index could shift the later ones and skip some.
  std::vector<std::string> names;
  platform::Key saved;
  if (store.OpenKey(platform::Root::CurrentUser, SavedKey(), saved) == platform::Status::Ok) {
    std::string name;
    for (uint32_t i = 0; static_cast<int>(names.size()) < kMaxStoredDisplays &&
                         store.EnumSubkey(saved, i, name) == platform::Status::Ok;
         ++i) {
      names.push_back(name);
    }
  }
  for (const auto& name : names) {
    say(name);
    if (settings::LoadLegacyDisplay(name) == 1 && settings::SaveDisplay(name)) {
      (void)settings::DeleteKeyTree(platform::Root::CurrentUser, SavedKey() + "\\" + name);
      ++result.converted;
    } else {
      result.failed.push_back(name);
    }
    RestoreActive(active);
  }

  for (const auto& file : platform::ListMatchingFiles(displayFolder, "*.MRV").value_or(std::vector<std::string>{})) {
    const fs::path path = displayFolder / file;
    if (settings::IsLegacyFile(path) != 1) continue;
    const std::string name = settings::ImportedDisplayName(path);
    say(name);
    // A file counts as converted only when it no longer reads as binary after the import. A store
    // copy of the same name, left by a failure in the first pass, then goes too.
    if (settings::ImportFileAsDisplay(path, name) && settings::IsLegacyFile(path) != 1) {
      (void)settings::DeleteKeyTree(platform::Root::CurrentUser, SavedKey() + "\\" + name);
      ++result.converted;
    } else {
      result.failed.push_back(name);
    }
    RestoreActive(active);
  }
  // The "Saved" key goes once nothing is left in it.
  platform::KeyInfo info;
  // The key is opened afresh to count what the deletions left; one failed display is enough to
  // keep it.
  if (store.OpenKey(platform::Root::CurrentUser, SavedKey(), saved) == platform::Status::Ok &&
      store.QueryKeyInfo(saved, info) == platform::Status::Ok && info.subkeys == 0) {
    (void)settings::DeleteKeyTree(platform::Root::CurrentUser, SavedKey());
  }
  return result;
}

}  // namespace morva::setup
