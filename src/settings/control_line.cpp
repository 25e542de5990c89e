/*
 * Converts between the text of a setting line and its integers, scanning without exceptions or
 * allocation and formatting with single blanks.
 */
#include "settings/control_line.h"

#include <cstdio>

namespace morva::settings {

std::size_t ScanNumbers(std::string_view text, std::span<int32_t* const> fields) {
  std::size_t i = 0;
  std::size_t set = 0;
  for (int32_t* field : fields) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' ||
                               text[i] == '\n' || text[i] == '\v' || text[i] == '\f')) {
      ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // A sign without a digit after it ends the scan as well: "5 -" sets one field.
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return set;
    uint32_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      // Unsigned arithmetic makes overflow wrap instead of being undefined: "4294967295" is stored
      // as -1.
      n = n * 10u + static_cast<uint32_t>(text[i] - '0');
    }
    *field = static_cast<int32_t>(negative ? 0u - n : n);
    ++set;
  }
  return set;
}

std::string ControlLineText(int32_t source, int32_t value, int32_t rangeLo, int32_t rangeHi, int32_t sense) {
  // Five numbers of at most 11 characters, four blanks and the NUL need 60 bytes, so nothing is
  // cut.
  char buf[96];
  std::snprintf(buf, sizeof buf, "%d %d %d %d %d", source, value, rangeLo, rangeHi, sense);
  return buf;
}

}  // namespace morva::settings
