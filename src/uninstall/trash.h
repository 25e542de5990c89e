// The desktop's trash, the one in the user's home, laid out as file
// managers expect it: files moved there can be restored from them.
#pragma once
#include <filesystem>
#include <optional>

namespace morva::uninstall {

// $XDG_DATA_HOME/Trash.
std::filesystem::path HomeTrash();

// Moves `file` into trash/files under a name of its own (its name, or the
// name with " (n)" before the extension when taken) and writes the matching
// trash/info/<name>.trashinfo first. The trashed path, or nullopt (the file
// left where it was) on failure.
std::optional<std::filesystem::path> MoveToTrash(const std::filesystem::path& file,
                                                 const std::filesystem::path& trash = HomeTrash());

}  // namespace morva::uninstall
