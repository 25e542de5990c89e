// Displays of older versions made into display files at install: those
// kept in the store under the settings key's "Saved" key, and binary
// display files in the display folder.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace morva::setup {

// At most this many displays are taken from the store.
inline constexpr int kMaxStoredDisplays = 1000;

struct Conversion {
  int converted = 0;
  std::vector<std::string> failed;  // names kept where they were
};

// Needs the modules registered (their controls defined). Each display is
// loaded and saved in the text form, `status` told "Updating: <name>"
// first; the store copy of a display is deleted only once its file is
// written, so a display that cannot be converted stays where it was.
// "Active" is put back after each one.
Conversion ConvertOlderDisplays(const std::filesystem::path& displayFolder,
                                const std::function<void(const std::string&)>& status = {});

}  // namespace morva::setup
