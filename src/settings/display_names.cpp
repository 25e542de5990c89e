/*
 * Maps display names to files in the display folder, lists that folder, and keeps the name last
 * loaded. Lookup, existence test and deletion all go through DisplayFileName, so they agree on the
 * file a name stands for. Listing goes the other way, from files back to names. The current name
 * lives behind a mutex and is copied to the shared block when there is one.
 */
#include "settings/display_names.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "block/shared_block.h"
#include "engine/controls.h"
#include "platform/filematch.h"
#include "settings/paths.h"

namespace morva::settings {

namespace fs = std::filesystem;

namespace {

std::mutex name_mutex;
std::string current_name;

}  // namespace

std::string CutDisplayName(std::string_view name) {
  return std::string(name.substr(0, std::min(name.size(), kMaxDisplayNameChars)));
}

std::optional<std::string> DisplayFileName(std::string_view name) {
  std::string file = CutDisplayName(name);
  if (file.empty()) return std::nullopt;
  // Different names can share a file: "A/B" and "A_B" both give "A_B.MRV". With the separators
  // gone, ".." is just the file "...MRV".
  for (char& c : file) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
  }
  return file + std::string(kDisplayExtension);
}

std::optional<fs::path> DisplayFilePath(std::string_view name) {
  auto file = DisplayFileName(name);
  if (!file) return std::nullopt;
  return DisplayFolder() / *file;
}

bool DisplayExists(std::string_view name) {
  const auto path = DisplayFilePath(name);
  std::error_code ec;
  return path && fs::is_regular_file(*path, ec);
}

std::vector<std::string> ListDisplays() { return ListDisplayFolder().names; }

DisplayFolderListing ListDisplayFolder() {
  DisplayFolderListing listing;
  listing.folder = DisplayFolder();
  std::error_code ec;
  const fs::file_status status = fs::status(listing.folder, ec);
  if (status.type() == fs::file_type::not_found) {
    // Not there yet is fine, unless it never can be: a file on the way.
    for (fs::path up = listing.folder.parent_path(); !up.empty(); up = up.parent_path()) {
      const fs::file_status s = fs::status(up, ec);
      if (s.type() == fs::file_type::not_found) {
        // The root is its own parent, so without this the loop would not end.
        if (up == up.parent_path()) break;
        continue;
      }
      if (!fs::is_directory(s)) listing.problem = up.string() + " is not a folder";
      break;
    }
    return listing;
  }
  // Tested after not_found, because status can set an error code for a missing path too.
  if (ec) {
    listing.problem = ec.message();
    return listing;
  }
  if (!fs::is_directory(status)) {
    listing.problem = "it is not a folder";
    return listing;
  }
  const auto files = platform::ListMatchingFiles(listing.folder, kDisplayPattern);
  if (!files) {
    // The failed listing carries no reason, so the folder is opened once more to get the system's
    // message.
    fs::directory_iterator probe(listing.folder, ec);
    listing.problem = ec ? ec.message() : "it could not be read to the end";
    return listing;
  }
  for (const std::string& f : *files) {
    // A file called just ".MRV" would leave an empty name and is skipped; "Waves.MRV" gives
    // "Waves".
    if (f.size() > kDisplayExtension.size()) {
      listing.names.push_back(f.substr(0, f.size() - kDisplayExtension.size()));
    }
  }
  return listing;
}

// Gives 0 for an unreadable folder as for an empty one; ListDisplayFolder tells them apart.
int CountDisplays() {
  const auto files = platform::ListMatchingFiles(DisplayFolder(), kDisplayPattern);
  return files ? static_cast<int>(files->size()) : 0;
}

bool DeleteDisplay(std::string_view name) {
  const auto path = DisplayFilePath(name);
  if (!path) return false;
  std::error_code ec;
  // A folder of that name is no display; never remove it.
  if (fs::is_directory(fs::symlink_status(*path, ec))) return false;
  // remove returns false both for a missing file and for a failure, so the second test separates
  // them. symlink_status looks at the link itself, so a dangling link still counts as there.
  if (fs::remove(*path, ec) || !fs::exists(fs::symlink_status(*path, ec))) return true;
  fs::permissions(*path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
  fs::remove(*path, ec);
  return !fs::exists(fs::symlink_status(*path, ec));
}

std::string CurrentDisplayName() {
  std::lock_guard guard(name_mutex);
  return current_name;
}

void SetCurrentDisplayName(std::string_view name) {
  const std::string cut = CutDisplayName(name);
  {
    // The lock covers only the local string and is released before the shared block is written.
    std::lock_guard guard(name_mutex);
    current_name = cut;
  }
  if (link::SharedBlock* block = engine::CurrentSharedBlock()) {
    (void)link::StoreText(block->DisplayName, cut);
  }
}

}  // namespace morva::settings
