/*
 * Takes the first line of what xdg-user-dir prints and compares it with the home folder in tidied
 * form; home also serves as the base of the fallback.
 */
#include "platform/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/process.h"

namespace morva::platform {

namespace fs = std::filesystem;

namespace {

fs::path HomeFolder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* pw = ::getpwuid(::getuid());
    home = pw && pw->pw_dir ? pw->pw_dir : nullptr;
  }
  return fs::path(home ? home : ".");
}

// Without a trailing "/" or ".", so two spellings of a folder compare equal.
fs::path Tidy(const fs::path& p) {
  fs::path t = p.lexically_normal();
  // Normalizing "/home/u/." leaves "/home/u/", which has an empty filename, so its parent
  // "/home/u" is taken. The root "/" has no relative part and stays as it is.
  if (t.has_relative_path() && !t.has_filename()) t = t.parent_path();
  return t;
}

}  // namespace

fs::path UserPicturesFolder(int32_t timeout_ms) {
  const fs::path home = HomeFolder();
  if (const std::optional<std::string> out = CaptureOutput("xdg-user-dir", {"PICTURES"}, timeout_ms)) {
    std::string line = out->substr(0, out->find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const fs::path named(line);
    if (named.is_absolute() && Tidy(named) != Tidy(home)) return Tidy(named);
  }
  return home / "Pictures";
}

}  // namespace morva::platform
