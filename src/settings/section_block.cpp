#include "settings/section_block.h"

#include <algorithm>

namespace morva::settings {

void AppendLine(std::string& text, std::string_view key, std::string_view value) {
  text += key;
  text += '=';
  text += value;
  text += kLineSeparator;
}

bool StorableKey(std::string_view key) {
  return !key.empty() && key.front() != '[' && key.front() != ';' &&
         key.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string SectionBlock(std::string text, std::size_t limit) {
  if (text.size() + 1 > limit) {
    const std::size_t cut = text.rfind(kLineSeparator, limit - 2);
    text.resize(cut == std::string::npos ? 0 : cut + 1);
  }
  std::replace(text.begin(), text.end(), kLineSeparator, '\0');
  text += '\0';
  return text;
}

}  // namespace morva::settings
