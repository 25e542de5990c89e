/*
 * Lists the entries of a folder whose names fit a wildcard pattern. Names are tested before types,
 * so only matching entries have their status queried, and the result is sorted because directory
 * order is unspecified. A failure to open or advance discards the partial list.
 */
#include "platform/filematch.h"

#include <algorithm>
#include <system_error>

namespace morva::platform {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

bool MatchPattern(std::string_view pattern, std::string_view name) {
  if (pattern.find('/') != std::string_view::npos) return false;
  // "*.*" is the old spelling of "everything", dot or no dot.
  if (pattern.empty() || pattern == "*" || pattern == "*.*") return true;
  // Greedy walk; on a mismatch, let the last "*" swallow one more character.
  size_t p = 0, n = 0;
  // star is the last "*" seen, star_n the name position where the text after it is being tried.
  // For "a*b" against "aXbb", the b at index 2 matches but leaves one over, so star_n moves to 3
  // and the final b completes the match.
  size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern text left over is a failure: "ab?" against "ab" stops with p at 2 of 3.
  return p == pattern.size();
}

std::optional<std::vector<std::string>> ListMatchingFiles(const std::filesystem::path& folder,
                                                          std::string_view pattern,
                                                          FileKinds kinds) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::string name = it->path().filename().string();
    if (!MatchPattern(pattern, name)) continue;
    std::error_code kind_ec;
    const auto status = it->status(kind_ec);  // follows links
    if (kind_ec) continue;                     // a dangling link is no file
    const bool wanted = std::filesystem::is_regular_file(status) ||
                        (kinds == FileKinds::kFilesAndFolders &&
                         std::filesystem::is_directory(status));
    if (wanted) names.push_back(std::move(name));
  }
  // A failed increment turns the iterator into the end iterator, so the loop exits before its own
  // check sees the error.
  if (ec) return std::nullopt;
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::vector<std::string>> ListMatchingFiles(
    const std::filesystem::path& folder_and_pattern, FileKinds kinds) {
  return ListMatchingFiles(folder_and_pattern.parent_path(),
                           folder_and_pattern.filename().string(), kinds);
}

}  // namespace morva::platform
