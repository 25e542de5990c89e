// The desktop's own files for a user install (freedesktop.org): MIME type
// packages, .desktop entries, and the database updates that make the
// desktop see them. The settings program, setup and uninstall all go
// through here.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace morva::platform {

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::filesystem::path XdgDataHome();

// Where the files go, and the programs run after a change (looked up in
// PATH; an empty string skips one).
struct DesktopPaths {
  std::filesystem::path dataHome;
  std::string updateMimeDatabase = "update-mime-database";
  std::string updateDesktopDatabase = "update-desktop-database";
};
DesktopPaths DefaultDesktopPaths();

struct MimeTypeInfo {
  std::string type;         // "application/morva"
  std::string comment;      // shown by file managers
  std::string glob;         // "*.mrv"
  std::string packageName;  // file under mime/packages, "morva.xml"
  std::string magic;        // text files of the type begin with; empty for none
};

struct DesktopEntry {
  std::string fileName;  // under applications, "morva-display.desktop"
  std::string name;
  std::string comment;
  std::filesystem::path program;
  std::string arguments;  // after the program on the Exec= line, e.g. "/S %f"
  std::string mimeType;   // empty for none
  bool noDisplay = false;
};

// The Exec= line: the program quoted as the desktop entry format requires,
// then the arguments as given.
std::string DesktopExecLine(const std::filesystem::path& program, std::string_view arguments);

// Write (atomically) or remove the package or entry, then run the matching
// database update. False when a file could not be written or removed, or a
// text holds a line break; a missing or failing update program does not
// count (the desktop rebuilds its caches on its own later). Removing what is
// not there succeeds.
[[nodiscard]] bool InstallMimeType(const DesktopPaths& paths, const MimeTypeInfo& info);
[[nodiscard]] bool RemoveMimeType(const DesktopPaths& paths, std::string_view packageName);
[[nodiscard]] bool InstallDesktopEntry(const DesktopPaths& paths, const DesktopEntry& entry);
[[nodiscard]] bool RemoveDesktopEntry(const DesktopPaths& paths, std::string_view fileName);

}  // namespace morva::platform
