// The folders the system works in, as the settings key names them, with the
// per-user data folder standing in where nothing is stored.
#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace morva::settings {

inline constexpr std::string_view kDisplayFolderValue = "MorvaSav";
inline constexpr std::string_view kInstallFolderValue = "MorvaDir";
inline constexpr std::string_view kPluginFolderValue = "PlugInDir";
inline constexpr std::string_view kCaptureFolderValue = "Capture";

inline constexpr std::string_view kDisplayFolderName = "Settings";
inline constexpr std::string_view kPluginFolderName = "PlugIns";
inline constexpr std::string_view kCaptureFolderName = "Screen Shots";

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::filesystem::path UserDataFolder();
// UserDataFolder()/morva and the folders below it a first run sets up.
std::filesystem::path DefaultInstallFolder();
std::filesystem::path DefaultDisplayFolder();
std::filesystem::path DefaultPluginFolder();

// "MorvaSav", or DefaultDisplayFolder() when it is missing or empty.
std::filesystem::path DisplayFolder();
// "MorvaDir", or DefaultInstallFolder() when it is missing or empty.
std::filesystem::path InstallFolder();
// "PlugInDir"; nullopt when missing or empty (no plug-ins are offered).
std::optional<std::filesystem::path> PluginFolder();
// "Capture"; when missing or empty it becomes InstallFolder()/"Screen Shots"
// and is written back (if the settings key exists).
std::filesystem::path CaptureFolder();

// What a first run sets up for a user that never ran setup: the settings key,
// "MorvaSav", "MorvaDir" and "PlugInDir" (only those still missing) naming the
// default folders, and the folders themselves. False if any step failed.
[[nodiscard]] bool SetUpFirstRun();

}  // namespace morva::settings
