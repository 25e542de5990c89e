// Picture import for files that are not Windows bitmaps: decoders listed
// with the extensions they read. Our PCX reader is always listed first; the
// program adds the toolkit's decoders (JPEG, PNG, GIF, ...) at start, so
// this code and its tests need no GUI library.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/dib.h"

namespace morva::image {

using DecodeFunction = std::function<std::optional<PackedPicture>(const std::string& path)>;

struct Decoder {
  std::string name;
  // Without the dot; compared without regard to letter case.
  std::vector<std::string> extensions;
  DecodeFunction decode;
};

// Adds a decoder after those already listed; an extension goes to the first
// decoder that lists it. A decoder without a name or function is ignored.
// Safe to call from any thread.
void RegisterDecoder(Decoder decoder);
// Removes the decoders of that name (the built-in PCX reader stays).
void UnregisterDecoder(std::string_view name);
// Names of the listed decoders, in lookup order.
std::vector<std::string> DecoderNames();
// Every extension the listed decoders read, in lookup order, each once (the
// first spelling wins when two decoders list it).
std::vector<std::string> DecoderExtensions();

// The extension of a path, with its dot: from the last dot that no blank or
// "/" follows; empty when there is none.
std::string FindExtension(std::string_view path);

// The decoder for a path's extension, or nullopt.
std::optional<Decoder> FindDecoder(std::string_view path);

// The picture in a packed form, or nullopt when no decoder takes the
// extension or the decoder fails.
std::optional<PackedPicture> ImportPicture(const std::string& path);

// A packed picture with a 40-byte header holding `dib` as it is.
PackedPicture PackDib(const Dib& dib);

}  // namespace morva::image
