/*
 * Builds a section's text line by line and closes it; the size is checked only at the close, with
 * the final NUL counted in.
 */
#include "settings/section_block.h"

namespace morva::settings {

void AppendLine(std::string& text, std::string_view key, std::string_view value) {
  text += key;
  text += '=';
  text += value.substr(0, value.find('\0'));
  text += kLineSeparator;
}

bool StorableKey(std::string_view key) {
  return !key.empty() && key.front() != '[' && key.front() != ';' &&
         key.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::optional<std::string> SectionBlock(std::string text, std::size_t limit) {
  // With a limit of 10, 9 bytes of lines fit and 10 do not.
  if (text.size() + 1 > limit) return std::nullopt;
  text += '\0';
  return text;
}

}  // namespace morva::settings
