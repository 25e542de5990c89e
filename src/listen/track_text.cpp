/*
 * Makes text valid UTF-8 within a byte limit: FitText walks the input, asking SequenceLength at
 * each position whether a whole character starts there.
 */
#include "listen/track_text.h"

#include <cstdint>

namespace morva::listen {

namespace {
// Length of the valid UTF-8 sequence at text[i], 0 when it is not one
// (overlong forms, surrogates and values above U+10FFFF are refused).
std::size_t SequenceLength(std::string_view text, std::size_t i) {
  const auto b = [&](std::size_t k) { return uint8_t(text[k]); };
  const uint8_t c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  uint32_t cp;
  // C0 and C1 could only start overlong forms, and F5 upwards only values beyond U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b(i + k) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}
}  // namespace

std::string FitText(std::string_view text, std::size_t max_bytes) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = SequenceLength(text, i);
    std::string_view piece = n ? text.substr(i, n) : std::string_view("?");
    if (n == 1 && (uint8_t(text[i]) < 0x20 || text[i] == 0x7F)) piece = " ";
    // Stops at the first piece that does not fit: with a limit of 4, "abcé" gives "abc", since 3 +
    // 2 bytes is too many.
    if (out.size() + piece.size() > max_bytes) break;
    out += piece;
    i += n ? n : 1;
  }
  return out;
}

}  // namespace morva::listen
