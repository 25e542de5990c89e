// ZSoft PCX pictures: 1-bit planes (2 to 16 colours), 2-, 4- and 8-bit
// indexed pictures and 24-bit pictures in three colour planes, run-length
// coded. Refuses anything else, and files whose data end early.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "image/dib.h"

namespace morva::image {

// A bottom-up 8-bit indexed or 24-bit bitmap.
std::optional<Dib> DecodePcx(std::span<const uint8_t> file);
std::optional<PackedPicture> ReadPcxFile(const std::string& path);

}  // namespace morva::image
