// Morva's entry in xscreensaver's per-user settings file (~/.xscreensaver):
// added to or removed from its "programs:" list, every other line kept byte
// for byte, and made the selected hack only when asked.
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace morva::setup {

// Larger files are not xscreensaver's (its own file is a few kilobytes).
inline constexpr std::size_t kMaxXScreenSaverBytes = 1024 * 1024;
// The label of Morva's line in the list.
inline constexpr std::string_view kHackLabel = "\"Morva\"";

// A word for /bin/sh, which xscreensaver runs a hack's command through:
// kept as it is when it holds only safe characters, else in single quotes.
std::string ShellWord(std::string_view word);
// The hack command for the program: its path as a shell word, then "-root".
// nullopt for a path the list cannot hold (line breaks, control characters,
// backslashes).
std::optional<std::string> HackCommand(const std::filesystem::path& program);

struct ListEdit {
  std::optional<std::string> text;  // the new file text; nullopt when refused
  std::string why;                  // why it was refused
  bool changed = false;
};

// Puts Morva's line first in the "programs:" list (or replaces the line
// already there), shifting "selected:" so the hack chosen before stays
// chosen; with `select`, "mode:" becomes "one" and "selected:" Morva's.
ListEdit AddHack(std::string_view text, std::string_view command, bool select);
// Takes Morva's line out again. When Morva was selected, "mode:" and
// "selected:" become what they are in `before` (the file as it was before
// setup), or are dropped when `before` lacks them.
ListEdit RemoveHack(std::string_view text, std::optional<std::string_view> before);

// The backup setup keeps of the file it changed: beside it.
std::filesystem::path XScreenSaverBackup(const std::filesystem::path& file);

enum class FileResult { kChanged, kUnchanged, kMissing, kRefused };
struct FileEdit {
  FileResult result = FileResult::kUnchanged;
  std::string message;  // names the file and what was done or why not
};

// The same on the file: refused (left as it is) when it is not a regular
// file, is larger than kMaxXScreenSaverBytes, holds NUL bytes or has not
// exactly one "programs:" list. Before the first change the old file is
// copied to XScreenSaverBackup(); the new one replaces it atomically.
FileEdit AddHackToFile(const std::filesystem::path& file, const std::filesystem::path& program,
                       bool select);
// Removing also restores the selection from the backup, and deletes the
// backup when the file is then the same as it, byte for byte.
FileEdit RemoveHackFromFile(const std::filesystem::path& file);

}  // namespace morva::setup
