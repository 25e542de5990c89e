// The per-user removal: what `morva-uninstall` does once the user said Yes,
// with no widgets. Everything is best effort; a folder that still holds
// other files stays, and the user's own displays go to the trash.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_files.h"

namespace morva::uninstall {

inline constexpr std::string_view kQuestion =
    "Are you sure you want to remove the Glimmerax Screen Saver from your system?";
inline constexpr std::string_view kQuestionCaption = "UnInstall";
inline constexpr std::string_view kRemoved = "The Glimmerax Screen Saver has been removed.";
inline constexpr std::string_view kRemovedCaption = "UnInstall Complete";
inline constexpr std::string_view kLauncherQuestion = "Do you wish to uninstall the taskbar screen saver launcher?";
inline constexpr std::string_view kLauncherCaption = "UnInstall Trayvo";

struct UninstallPlan {
  std::filesystem::path binFolder;         // ~/.local/bin
  std::filesystem::path desktopFolder;     // the user's desktop
  std::filesystem::path xscreensaverFile;  // ~/.xscreensaver
  std::filesystem::path autostartFolder;   // the tray launcher's entry
  // Displays of the same name and bytes as a preset here were put there by
  // setup and are deleted; every other display goes to the trash.
  std::filesystem::path presetFolder;
  // The same for plug-ins: those shipped here are deleted, others trashed.
  std::filesystem::path pluginSource;
  std::filesystem::path trash;
  platform::DesktopPaths desktop;
  bool removeLauncher = true;  // the answer to kLauncherQuestion
};
// The places setup uses for a program at `program`.
UninstallPlan DefaultUninstallPlan(const std::filesystem::path& program);

struct UninstallResult {
  std::vector<std::filesystem::path> trashed;  // where the user's files went
  std::vector<std::string> notes;              // what could not be removed
};

// Removes what setup made from the home folder and the settings store of
// settings::UserStore(). Running it again finds nothing and does nothing.
UninstallResult UninstallForUser(const UninstallPlan& plan);

}  // namespace morva::uninstall
