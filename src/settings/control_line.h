// The numbers of a setting line of a display file: a control's "Source Value
// RangeLo RangeHi Sense", a play-list item's "seconds clear-first".
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace morva::settings {

// At most this many characters of a control's value text are read.
inline constexpr std::size_t kMaxControlLineChars = 79;

// Up to `fields.size()` decimal integers as "%d %d ..." scans them: blanks,
// an optional sign, digits (wrapping modulo 2^32, so numbers written
// unsigned read back as they were). Stops at the first field that is not a
// number; fields not reached keep their values. Returns the fields set.
std::size_t ScanNumbers(std::string_view text, std::span<int32_t* const> fields);

// "%d %d %d %d %d".
std::string ControlLineText(int32_t source, int32_t value, int32_t rangeLo, int32_t rangeHi, int32_t sense);

}  // namespace morva::settings
