// Folders of the user's desktop that the program reads from.
#pragma once
#include <cstdint>
#include <filesystem>

namespace morva::platform {

// The user's pictures folder: what `xdg-user-dir PICTURES` names (run
// without a shell, for at most `timeout_ms`), else ~/Pictures. An answer
// that is not an absolute path, or is the home folder itself (the tool's
// word for "not set"), counts as no answer.
std::filesystem::path UserPicturesFolder(int32_t timeout_ms = 2000);

}  // namespace morva::platform
