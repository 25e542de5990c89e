/*
 * Undoes a per-user setup from a plan of folders and files. DefaultUninstallPlan works the plan
 * out, partly from source folders stored under a settings key that UninstallForUser later deletes,
 * so the plan has to be made before the removal starts. UninstallForUser reads the stored folders
 * first, then clears files, menu entries and the xscreensaver entry, and leaves most of the
 * settings keys and the store's own files to the end. Many failed steps only add a note to the
 * result, and the rest still runs.
 */
#include "uninstall/user_uninstall.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "link/player_link.h"
#include "platform/filematch.h"
#include "platform/store.h"
#include "settings/display_file_type.h"
#include "settings/display_names.h"
#include "settings/paths.h"
#include "settings/registry.h"
#include "setup/tray_lock.h"
#include "setup/user_install.h"
#include "setup/xscreensaver_file.h"
#include "uninstall/trash.h"

namespace morva::uninstall {

namespace fs = std::filesystem;
using platform::Root;

namespace {

// Gives nullopt for a missing file, a folder or a file above the size limit. When the size cannot
// be read, file_size returns the largest value of its type, so that case is turned down by the
// same comparison.
std::optional<std::string> ReadFile(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > settings::kMaxDisplayFileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void RemoveFile(const fs::path& file, UninstallResult& result) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone is still removed,
  // while a name that does not exist passes without a note.
  if (!fs::exists(fs::symlink_status(file, ec))) return;
  if (!fs::remove(file, ec)) result.notes.push_back(file.string() + " could not be removed: " + ec.message() + ".");
}

// Removes the folder only when nothing is left in it.
void RemoveFolderIfEmpty(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(folder, ec)) && fs::is_empty(folder, ec)) fs::remove(folder, ec);
}

// An empty stored value counts as none, so that the caller's value_or puts the default folder in
// its place.
std::optional<fs::path> StoredFolder(std::string_view value) {
  auto text = settings::ReadSettingText(value);
  if (!text || text->empty()) return std::nullopt;
  return fs::path(*text);
}

// Files setup copied from `shipped`, unchanged, are deleted; the user's
// own go to the trash.
void ClearFiles(const fs::path& folder, std::string_view pattern, const fs::path& shipped, const UninstallPlan& plan,
                UninstallResult& result) {
  for (const auto& name : platform::ListMatchingFiles(folder, pattern).value_or(std::vector<std::string>{})) {
    const fs::path file = folder / name;
    // With an empty `shipped` the joined path would be relative to the current folder, so nothing
    // is compared then and each matching file goes to the trash.
    const auto ours = shipped.empty() ? std::nullopt : ReadFile(shipped / name);
    // `ours` has to be tested first: two nullopts compare equal, so a file that could not be read
    // on either side would otherwise be deleted as a shipped one.
    if (ours && ReadFile(file) == ours) {
      RemoveFile(file, result);
    } else if (auto moved = MoveToTrash(file, plan.trash)) {
      result.trashed.push_back(*moved);
    } else {
      result.notes.push_back(file.string() + " could not be moved to the trash, so it stays.");
    }
  }
}

// A key that cannot be opened or queried counts as not empty, which makes the caller stop and keep
// it.
bool KeyIsEmpty(Root root, std::string_view path) {
  auto& store = settings::UserStore();
  platform::Key key;
  if (store.OpenKey(root, path, key) != platform::Status::Ok) return false;
  platform::KeyInfo info;
  return store.QueryKeyInfo(key, info) == platform::Status::Ok && info.subkeys == 0 && info.values == 0;
}

// Deletes the key and then each parent on the way up that is left empty.
void DeleteKeyAndEmptyParents(Root root, std::string path) {
  (void)settings::DeleteKeyTree(root, path);
  // For "A\B\C" the parents tried are "A\B" and then "A". The first one that still holds a subkey
  // or a value ends the climb, and with no backslash left the root itself is not touched.
  for (size_t cut = path.rfind('\\'); cut != std::string::npos; cut = path.rfind('\\')) {
    path.resize(cut);
    if (!KeyIsEmpty(root, path)) return;
    (void)settings::UserStore().DeleteTree(root, path);
  }
}

// A store with nothing left in it leaves no files behind.
void RemoveStoreFilesIfEmpty() {
  auto& store = settings::UserStore();
  for (Root root : {Root::CurrentUser, Root::LocalMachine, Root::ClassesRoot}) {
    platform::KeyInfo info;
    // The three roots are checked before the first file is deleted, so a single remaining key or
    // value, or a failed query, keeps the files of them all.
    if (store.QueryKeyInfo(platform::SettingsStore::RootKey(root), info) != platform::Status::Ok ||
        info.subkeys != 0 || info.values != 0) {
      return;
    }
  }
  std::error_code ec;
  for (Root root : {Root::CurrentUser, Root::LocalMachine, Root::ClassesRoot}) {
    fs::path file = store.FileOf(root);
    fs::remove(file, ec);
    // += adds to the file name without a separator, so this names the lock file beside the store
    // file, not something inside it.
    file += ".lock";
    fs::remove(file, ec);
  }
  RemoveFolderIfEmpty(store.Folder());
}

// The files update-mime-database makes from the packages.
bool IsMimeIndex(const fs::path& path) {
  static const char* const kNames[] = {"aliases", "generic-icons", "globs",   "globs2",  "icons", "magic",
                                       "mime.cache", "subclasses", "treemagic", "types", "version", "XMLnamespaces"};
  const std::string name = path.filename().string();
  for (const char* n : kNames) {
    if (name == n) return true;
  }
  return false;
}

// With no package left the user's MIME database holds only what was built
// from ours: index files and one folder of type files per media type.
void RemoveEmptyMimeDatabase(const fs::path& mime) {
  std::error_code ec;
  const fs::path packages = mime / "packages";
  // A missing packages folder is treated like an empty one; a single package left in it keeps the
  // whole database.
  if (fs::exists(packages, ec) && !fs::is_empty(packages, ec)) return;
  if (!fs::is_directory(fs::symlink_status(mime, ec))) return;
  // The loop only looks and deletes nothing: the first entry that is neither an index file nor a
  // folder of .xml files returns, so remove_all is reached only after the whole folder has passed.
  for (const auto& entry : fs::directory_iterator(mime, ec)) {
    if (entry.path() == packages) continue;
    if (entry.is_regular_file(ec) && IsMimeIndex(entry.path())) continue;
    // is_directory follows links, so the second test is needed to keep the database when it holds
    // a link to a folder elsewhere.
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
      for (const auto& typeFile : fs::directory_iterator(entry.path(), ec)) {
        if (!typeFile.is_regular_file(ec) || typeFile.path().extension() != ".xml") return;
      }
      continue;
    }
    return;
  }
  fs::remove_all(mime, ec);
}

// update-desktop-database leaves an index with only its header once the
// last entry that named a type is gone.
void RemoveEmptyDesktopIndex(const fs::path& applications) {
  const fs::path cache = applications / "mimeinfo.cache";
  const auto text = ReadFile(cache);
  if (text && (*text == "[MIME Cache]\n" || text->empty())) {
    std::error_code ec;
    fs::remove(cache, ec);
  }
  RemoveFolderIfEmpty(applications);
}

}  // namespace

// Starts from the plan setup itself would make, so that both name the same places. removeLauncher
// is left at its default of true for the caller to change.
UninstallPlan DefaultUninstallPlan(const fs::path& program) {
  const setup::InstallPlan install = setup::DefaultPlan(program, setup::ProposedInstallFolder());
  UninstallPlan plan;
  plan.binFolder = install.binFolder;
  plan.desktopFolder = install.desktopFolder;
  plan.xscreensaverFile = install.xscreensaverFile;
  plan.autostartFolder = install.autostartFolder;
  // The folders setup took them from, when it wrote them down.
  auto source = [](std::string_view value, const fs::path& otherwise) {
    const auto stored = settings::ReadKeyText(Root::LocalMachine, setup::kUninstallKeyPath, value, 4096);
    return stored ? fs::path(*stored) : otherwise;
  };
  plan.presetFolder = source(setup::kPresetSourceValue, install.presetFolder);
  plan.pluginSource = source(setup::kPluginSourceValue, install.pluginSource);
  plan.trash = HomeTrash();
  plan.desktop = install.desktop;
  return plan;
}

UninstallResult UninstallForUser(const UninstallPlan& plan) {
  UninstallResult result;
  // The install folder is settled first because the other two fall back to subfolders of it,
  // whether it was stored or is the default.
  const fs::path installFolder = StoredFolder(settings::kInstallFolderValue).value_or(settings::DefaultInstallFolder());
  const fs::path displays = StoredFolder(settings::kDisplayFolderValue).value_or(installFolder / settings::kDisplayFolderName);
  const fs::path plugins = StoredFolder(settings::kPluginFolderValue).value_or(installFolder / settings::kPluginFolderName);

  // The program and the names it goes by. A running program can be
  // removed here, so no copy is made to run from.
  for (std::string_view link : {setup::kSetupLinkName, setup::kUninstallLinkName}) {
    std::error_code ec;
    // Only a symbolic link is removed here; a regular file that happens to have one of these names
    // stays.
    if (fs::is_symlink(fs::symlink_status(plan.binFolder / link, ec))) RemoveFile(plan.binFolder / link, result);
  }
  {
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(plan.binFolder / setup::kProgramName, ec)))
      RemoveFile(plan.binFolder / setup::kProgramName, result);
    // The sound companion setup put beside it, and the player command that
    // names it (a player the user chose stays).
    const fs::path listener = plan.binFolder / setup::kListenerName;
    const auto player = settings::ReadKeyText(platform::Root::LocalMachine, link::kPlayerKeyPath, "", 260);
    // The stored command must be exactly the listener's path in double quotes. Other text, even
    // the same path with an argument after it, counts as the user's choice and keeps the key.
    if (player && *player == "\"" + listener.string() + "\"") {
      // Setup made the key for it: nothing of the user's is in it.
      (void)settings::DeleteKeyTree(platform::Root::LocalMachine, link::kPlayerKeyPath);
    }
    if (fs::is_regular_file(fs::symlink_status(listener, ec))) RemoveFile(listener, result);
  }
  RemoveFolderIfEmpty(plan.binFolder);

  if (plan.removeLauncher) {
    // A launcher that does not close is only noted; its autostart entry is removed all the same.
    if (!setup::StopRunningTray()) result.notes.push_back("The saver launcher in the tray did not close.");
    RemoveFile(plan.autostartFolder / setup::kTrayEntryName, result);
    RemoveFolderIfEmpty(plan.autostartFolder);
  }
  RemoveFile(plan.desktopFolder / setup::kConfigureLauncherName, result);
  RemoveFile(plan.desktopFolder / setup::kSavedDisplaysLauncherName, result);

  // The plug-in and display folders are by default inside the install folder, so they are emptied
  // and removed before it; otherwise it would not be empty when its turn comes.
  ClearFiles(plugins, "*.so", plan.pluginSource, plan, result);
  RemoveFolderIfEmpty(plugins);
  ClearFiles(displays, "*.MRV", plan.presetFolder, plan, result);
  RemoveFolderIfEmpty(displays);
  ClearFiles(installFolder, "*.MRV", plan.presetFolder, plan, result);
  RemoveFolderIfEmpty(installFolder);

  for (std::string_view entry : {setup::kMenuEntryName, setup::kUninstallEntryName, settings::kDesktopFileName}) {
    if (!platform::RemoveDesktopEntry(plan.desktop, entry))
      result.notes.push_back("The menu entry " + std::string(entry) + " could not be removed.");
  }
  if (!platform::RemoveMimeType(plan.desktop, settings::kMimePackageName))
    result.notes.push_back("The display-file type could not be removed.");
  // This has to follow the removal of the package and the menu entries, since both clean-ups give
  // up while something of use is still there.
  RemoveEmptyMimeDatabase(plan.desktop.dataHome / "mime");
  RemoveEmptyDesktopIndex(plan.desktop.dataHome / "applications");

  const setup::FileEdit hack = setup::RemoveHackFromFile(plan.xscreensaverFile);
  // A missing or unchanged file is no failure, so only a refusal puts its message in the notes.
  if (hack.result == setup::FileResult::kRefused) result.notes.push_back(hack.message);

  (void)settings::DeleteKeyTree(Root::ClassesRoot, ".MRV");
  (void)settings::DeleteKeyTree(Root::ClassesRoot, "Morva");
  DeleteKeyAndEmptyParents(Root::LocalMachine, std::string(setup::kUninstallKeyPath));
  DeleteKeyAndEmptyParents(Root::CurrentUser, settings::SettingsKeyPath());
  DeleteKeyAndEmptyParents(Root::CurrentUser, std::string(settings::kVersionKeyPath));
  // This comes after the key deletions because the store's files go only when no root holds a key
  // or value any more.
  RemoveStoreFilesIfEmpty();
  return result;
}

}  // namespace morva::uninstall
