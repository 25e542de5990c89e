// The text of a whole section as the whole-section writer takes it: lines
// of key, "=" and value, built up in memory, then turned into a block of
// NUL-ended lines closed by a second NUL.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace morva::settings {

// Ends every line while a section is built.
inline constexpr char kLineSeparator = '~';

void AppendLine(std::string& text, std::string_view key, std::string_view value);

// A key the whole-section writer can store as one line.
bool StorableKey(std::string_view key);

// The section text with its separators turned into NULs, cut after the last
// whole line that fits `limit` bytes, with the closing NUL.
std::string SectionBlock(std::string text, std::size_t limit);

}  // namespace morva::settings
