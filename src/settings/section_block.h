// The text of a whole section as the whole-section writer takes it: lines
// of key, "=" and value, each ended by a NUL, closed by a second NUL.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morva::settings {

// Ends every line while a section is built: a character no stored value can
// hold, so a value keeps every character it has ("~" in paths included).
inline constexpr char kLineSeparator = '\0';

// A value is cut at a NUL, as the C strings it stands for end there.
void AppendLine(std::string& text, std::string_view key, std::string_view value);

// A key the whole-section writer can store as one line.
bool StorableKey(std::string_view key);

// The section's block with its closing NUL; nullopt when it would take more
// than `limit` bytes (a section is never stored cut short).
std::optional<std::string> SectionBlock(std::string text, std::size_t limit);

}  // namespace morva::settings
