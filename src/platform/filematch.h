// File-name patterns as the original platform's file search reads them,
// without regard to letter case: "*" matches any run of characters (also
// none), "?" exactly one; "", "*" and "*.*" match every name.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morva::platform {

// ASCII letters compare without case; other bytes must be equal. A pattern
// holding "/" matches nothing.
[[nodiscard]] bool MatchPattern(std::string_view pattern, std::string_view name);

enum class FileKinds { kFiles, kFilesAndFolders };

// Names (not paths) in `folder` that match `pattern`, sorted by byte value
// so results are repeatable. "." and ".." are never listed; a link counts as
// what it points to. nullopt when the folder cannot be read.
[[nodiscard]] std::optional<std::vector<std::string>> ListMatchingFiles(
    const std::filesystem::path& folder, std::string_view pattern,
    FileKinds kinds = FileKinds::kFiles);

// The same for a folder and pattern in one path, e.g. "dir/MRV-*.BMP".
[[nodiscard]] std::optional<std::vector<std::string>> ListMatchingFiles(
    const std::filesystem::path& folder_and_pattern, FileKinds kinds = FileKinds::kFiles);

}  // namespace morva::platform
