// Picking the next picture file from a folder and pattern (such as "pics/*.BMP") and
// loading it, whatever its format, as a bitmap section.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "image/dib.h"

namespace morva::image {

// The index of the file picked last: one for the whole program, 0 at start.
int32_t PickIndex();
void SetPickIndex(int32_t index);

// Counts the files `spec` ("folder/pattern") matches that a loader reads
// (the bitmap extensions and those of the listed decoders) and picks one: a
// random one, or the one after the last pick, wrapping. False (path
// untouched) when nothing matches.
[[nodiscard]] bool PickImageFile(const std::string& spec, bool random_order, std::string* path);

// The next picked file read as a bitmap: ".bmp", ".dib" and ".rle" (in any
// letter case) by the bitmap loader, anything else through ImportPicture.
// nullopt when no file matches or it cannot be read or decoded.
std::optional<Dib> LoadNextImage(const std::string& spec, bool random_order);

}  // namespace morva::image
