// The toolkit's image readers (JPEG, PNG, GIF and whatever image plug-ins
// are installed) as an import decoder.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "image/dib.h"

namespace morva::image {

// Lower-case extensions the toolkit reads, less those our own readers take.
std::vector<std::string> QtDecoderExtensions();

// The first frame of the file as a packed picture: 8 bits with the file's
// own colours for indexed pictures (GIF and palette PNG among them), else 32
// bits; transparency lies over black.
std::optional<PackedPicture> DecodeWithQt(const std::string& path);

// Lists the toolkit decoder with ImportPicture (once; later calls do nothing).
void RegisterQtDecoder();

}  // namespace morva::image
