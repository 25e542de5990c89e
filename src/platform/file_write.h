// Writing whole files: every byte or a plain failure, and replacement that
// readers never see half done.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace morva::platform {

// Writes all of `data` to `fd`, going on after interruptions and short
// writes; false on an error.
[[nodiscard]] bool WriteAll(int fd, std::span<const uint8_t> data);
[[nodiscard]] bool WriteAll(int fd, std::string_view data);

// For writers of whole files: writes `data` to a temporary file in the same
// folder, syncs it and renames it over `path` (keeping an existing file's
// permissions). False, and `path` untouched, on any failure.
[[nodiscard]] bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data);

}  // namespace morva::platform
