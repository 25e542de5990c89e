/*
 * Writes and removes the per-user files that announce a MIME type or an application to the
 * desktop. Each public install or remove first refuses unusable names, then changes one file below
 * dataHome, then runs the matching update program on the folder. The returned result comes from
 * the file change alone. Text is escaped for its destination on the way: XmlText for the MIME
 * package, QuoteExecArgument for the program on the Exec= line.
 */
#include "platform/desktop_files.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/process.h"
#include "platform/profile.h"

namespace morva::platform {

namespace fs = std::filesystem;

namespace {

bool HasControlCharacters(std::string_view s) {
  // The unsigned type matters: as a signed char, a UTF-8 byte such as 0xC3 would be negative and
  // count as below 0x20.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// Quotes one argument of an Exec= line; the result is also escaped for the
// string value the line is.
std::string QuoteExecArgument(std::string_view arg) {
  std::string out = "\"";
  for (char c : arg) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        out += '\\';
        out += c;
        break;
      case '\\':
        // One backslash becomes four: reading the string value halves them to two, and undoing the
        // quoting leaves one.
        out += "\\\\\\\\";  // escaped for the quoting, then for the string value
        break;
      case '%':
        // A single % would start a field code such as %f, so a literal one is doubled.
        out += "%%";
        break;
      default:
        out += c;
    }
  }
  out += '"';
  return out;
}

// Apostrophes pass unchanged, which is enough for element text and for attributes in double
// quotes, the places this is used.
std::string XmlText(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

void RunUpdater(const std::string& program, const fs::path& folder) {
  if (program.empty()) return;
  const auto started = StartProcess(program, {folder.string()});
  // A program that cannot be started is passed over silently, since the update is optional.
  if (!started) return;
  (void)WaitProcess(started.pid, 20000);
}

bool RemoveFile(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  // Success means the path is gone, so a file that was never there counts as removed.
  // symlink_status looks at a link itself; following it would make a dangling link seem absent.
  return !fs::exists(fs::symlink_status(path, ec));
}

// A file name inside its folder, never a path out of it.
bool PlainFileName(std::string_view name) {
  // An empty name, "." or ".." would make the joined path a folder instead of a file in it.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         !HasControlCharacters(name);
}

}  // namespace

fs::path XdgDataHome() {
  // A relative XDG_DATA_HOME is ignored, as the base directory specification asks.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    // Without HOME the user database is asked; if that has no folder either, the result is the
    // relative ./.local/share. The passwd data belongs to the C library, but the path built below
    // copies the string.
    const passwd* pw = ::getpwuid(::getuid());
    home = pw && pw->pw_dir ? pw->pw_dir : nullptr;
  }
  return fs::path(home ? home : ".") / ".local" / "share";
}

DesktopPaths DefaultDesktopPaths() {
  DesktopPaths paths;
  paths.dataHome = XdgDataHome();
  return paths;
}

std::string DesktopExecLine(const fs::path& program, std::string_view arguments) {
  std::string line = "Exec=" + QuoteExecArgument(program.string());
  if (!arguments.empty()) {
    // Arguments are appended unquoted so that field codes keep working: program "/opt/a b/x" with
    // "/S %f" gives Exec="/opt/a b/x" /S %f.
    line += ' ';
    line += arguments;
  }
  return line;
}

bool InstallMimeType(const DesktopPaths& paths, const MimeTypeInfo& info) {
  if (paths.dataHome.empty() || !PlainFileName(info.packageName)) return false;
  // XmlText does not touch control characters, so texts holding them are refused before anything
  // is written.
  if (HasControlCharacters(info.type) || HasControlCharacters(info.comment) || HasControlCharacters(info.glob) ||
      HasControlCharacters(info.magic)) {
    return false;
  }
  const fs::path mime = paths.dataHome / "mime";
  std::error_code ec;
  fs::create_directories(mime / "packages", ec);
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"" + XmlText(info.type) + "\">\n"
      "    <comment>" + XmlText(info.comment) + "</comment>\n"
      "    <glob pattern=\"" + XmlText(info.glob) + "\"/>\n" +
      (info.magic.empty() ? std::string()
                          : "    <magic priority=\"50\">\n"
                            "      <match type=\"string\" offset=\"0\" value=\"" + XmlText(info.magic) + "\"/>\n"
                            "    </magic>\n") +
      "  </mime-type>\n"
      "</mime-info>\n";
  const bool ok = WriteFileAtomically(mime / "packages" / info.packageName, text);
  RunUpdater(paths.updateMimeDatabase, mime);
  return ok;
}

bool RemoveMimeType(const DesktopPaths& paths, std::string_view packageName) {
  if (paths.dataHome.empty() || !PlainFileName(packageName)) return false;
  const fs::path mime = paths.dataHome / "mime";
  const bool ok = RemoveFile(mime / "packages" / packageName);
  RunUpdater(paths.updateMimeDatabase, mime);
  return ok;
}

bool InstallDesktopEntry(const DesktopPaths& paths, const DesktopEntry& entry) {
  if (paths.dataHome.empty() || !PlainFileName(entry.fileName)) return false;
  for (std::string_view s : {std::string_view(entry.name), std::string_view(entry.comment),
                             std::string_view(entry.arguments), std::string_view(entry.mimeType)}) {
    // A line break inside a value would begin a new line of the entry, and with it possibly
    // another key.
    if (HasControlCharacters(s)) return false;
  }
  if (HasControlCharacters(entry.program.string())) return false;
  const fs::path applications = paths.dataHome / "applications";
  std::error_code ec;
  fs::create_directories(applications, ec);
  std::string text = "[Desktop Entry]\nType=Application\nName=" + entry.name + "\n";
  if (!entry.comment.empty()) text += "Comment=" + entry.comment + "\n";
  text += DesktopExecLine(entry.program, entry.arguments) + "\n";
  if (!entry.mimeType.empty()) text += "MimeType=" + entry.mimeType + ";\n";
  if (entry.noDisplay) text += "NoDisplay=true\n";
  text += "Terminal=false\n";
  const bool ok = WriteFileAtomically(applications / entry.fileName, text);
  // Run after the write, so that the update program finds the new entry in the folder.
  RunUpdater(paths.updateDesktopDatabase, applications);
  return ok;
}

bool RemoveDesktopEntry(const DesktopPaths& paths, std::string_view fileName) {
  if (paths.dataHome.empty() || !PlainFileName(fileName)) return false;
  const fs::path applications = paths.dataHome / "applications";
  const bool ok = RemoveFile(applications / fileName);
  RunUpdater(paths.updateDesktopDatabase, applications);
  return ok;
}

}  // namespace morva::platform
