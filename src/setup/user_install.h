// The per-user installation: what the setup wizard's Install button and
// `morva-setup --unattended` do, with no widgets, so the tests run it in a
// temporary home folder.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_files.h"

namespace morva::setup {

inline constexpr std::string_view kProductName = "The Glimmerax Screen Saver";
inline constexpr std::string_view kUninstallKeyPath =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Morva";
// Beside the uninstall values: the folders the presets and plug-ins came from.
inline constexpr std::string_view kPresetSourceValue = "PresetSource";
inline constexpr std::string_view kPluginSourceValue = "PlugInSource";
inline constexpr std::string_view kUnableToInstall =
    "Unable to install. Please check to make sure that you have enough disk space (about 1MB).";
inline constexpr std::string_view kInstallComplete = "Installation complete.";

// The names setup gives what it makes.
inline constexpr std::string_view kProgramName = "morva";
inline constexpr std::string_view kSetupLinkName = "morva-setup";
// The sound companion that comes with the program.
inline constexpr std::string_view kListenerName = "morva-listen";
inline constexpr std::string_view kUninstallLinkName = "morva-uninstall";
inline constexpr std::string_view kMenuEntryName = "morva.desktop";
inline constexpr std::string_view kUninstallEntryName = "morva-uninstall.desktop";
inline constexpr std::string_view kConfigureLauncherName = "Morva SS - Configure.desktop";
inline constexpr std::string_view kSavedDisplaysLauncherName = "Morva SS - Saved Displays.desktop";
inline constexpr std::string_view kTrayEntryName = "morva-tray.desktop";

// The wizard's options (all on unless the user turns them off).
struct InstallChoices {
  bool defaultSaver = true;      // "Set as your default screen saver"
  bool taskbarLauncher = true;   // "Add saver launcher to your task bar"
  bool loadPresets = true;       // "Load Preset Displays"
  bool configOnDesktop = true;   // "Add configuration utility to Desktop"
  bool savedOnDesktop = true;    // "Add Saved Settings to Desktop"
  bool mode256 = true;           // "Default to 256 color display mode"
};

// Where everything comes from and goes to.
struct InstallPlan {
  std::filesystem::path installFolder;  // "MorvaDir"
  std::filesystem::path program;        // the running program's file
  // A system-wide install: the launchers name `program` and nothing is copied.
  bool systemProgram = false;
  std::filesystem::path binFolder;      // ~/.local/bin
  std::filesystem::path presetFolder;   // *.MRV loaded by "Load Preset Displays"
  std::filesystem::path pluginSource;   // the example plug-ins (*.so)
  std::filesystem::path sloganFile;     // optional "Slogan.TXT"
  std::filesystem::path desktopFolder;  // the user's desktop
  std::filesystem::path xscreensaverFile;
  std::filesystem::path autostartFolder;  // the tray launcher's entry
  bool startLauncher = true;              // start it now as well
  platform::DesktopPaths desktop;
  // The screen for "Default to 256 color display mode"; none when unknown
  // (an install without the wizard), and the option is then skipped.
  struct Screen {
    uint32_t width = 0, height = 0, depth = 0;
  };
  std::optional<Screen> screen;
  // The modules are registered, so displays of older versions can be
  // converted.
  bool modulesRegistered = false;
};

// The home folder: $HOME, else the password database's.
std::filesystem::path HomeFolder();
// The desktop folder `xdg-user-dir DESKTOP` names, else ~/Desktop.
std::filesystem::path UserDesktopFolder();
// $XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
std::filesystem::path AutostartFolder();
// "MorvaDir" when stored, else ~/.local/share/morva.
std::filesystem::path ProposedInstallFolder();
// Where the shipped files are for a program at `program`: installed under
// a prefix (<prefix>/share/morva/..., plug-ins in <prefix>/lib/morva/plugins)
// or in a build folder.
InstallPlan DefaultPlan(const std::filesystem::path& program, const std::filesystem::path& installFolder);
// Whether `program` lives outside the user's home in a system prefix.
bool IsSystemProgram(const std::filesystem::path& program);

// Creates the folder (and its parents); false when it is not a folder then.
[[nodiscard]] bool MakeInstallFolder(const std::filesystem::path& folder);

// Progress: position 0..100 and the status line.
using Progress = std::function<void(int position, const std::string& status)>;

struct InstallResult {
  bool ok = false;                 // false: kUnableToInstall, nothing stored
  std::vector<std::string> notes;  // what was skipped and why, one line each
};

// Installs for the current user into the store of settings::UserStore().
InstallResult InstallForUser(const InstallPlan& plan, const InstallChoices& choices,
                             const Progress& progress = {});

// The launchers' and the uninstaller's paths for a plan.
std::filesystem::path InstalledProgram(const InstallPlan& plan);
std::filesystem::path InstalledUninstaller(const InstallPlan& plan);

// "file://" and the path with everything but unreserved bytes and "/"
// written as %XX.
std::string FileUrl(const std::filesystem::path& path);

}  // namespace morva::setup
