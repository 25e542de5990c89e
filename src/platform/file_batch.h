// Writing several whole files as one: each is written beside its target,
// all of them are made durable together, then each is renamed over its
// target, so many small files cost about one sync instead of one each.
#pragma once
#include <filesystem>
#include <span>
#include <string>

namespace morva::platform {

struct FileToWrite {
  std::filesystem::path path;
  std::string data;
};

// WriteFileAtomically for each file (a link's target is replaced, an
// existing file keeps its permissions; it is this with one file), but with
// one sync for the lot. False,
// and no target touched, when any file cannot be written or synced. Only a
// rename failing part way (the folder taken away meanwhile) leaves the files
// renamed before it replaced and the rest as they were; never a cut file.
[[nodiscard]] bool WriteFilesAtomically(std::span<const FileToWrite> files);

}  // namespace morva::platform
