/*
 * Keeps one process-wide list of picture decoders behind a mutex and chooses among them by file
 * extension. ImportPicture takes a copy of the matching decoder from FindDecoder and runs it after
 * the lock is released, so a slow decoder does not hold up registration or lookups. PackDib serves
 * decoders that build a Dib first: it flattens the bitmap into the header, table and rows that
 * ImportPicture returns.
 */
#include "image/import.h"

#include <algorithm>
#include <mutex>

#include "image/pcx.h"
#include "platform/bytes.h"

namespace morva::image {

namespace {

struct DecoderList {
  std::mutex mutex;
  std::vector<Decoder> decoders;
  DecoderList() { decoders.push_back({"PCX", {"pcx"}, ReadPcxFile}); }
};

// Built on first use, so registration also works from a static initialiser in another source file;
// C++ guarantees that concurrent first calls construct the list once.
DecoderList& Decoders() {
  static DecoderList list;
  return list;
}

// Folds ASCII letters without consulting the locale; other bytes, such as UTF-8 sequences, must
// match exactly.
bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

void RegisterDecoder(Decoder decoder) {
  if (decoder.name.empty() || !decoder.decode) return;
  DecoderList& list = Decoders();
  std::lock_guard lock(list.mutex);
  list.decoders.push_back(std::move(decoder));
}

void UnregisterDecoder(std::string_view name) {
  if (name == "PCX") return;
  DecoderList& list = Decoders();
  std::lock_guard lock(list.mutex);
  std::erase_if(list.decoders, [&](const Decoder& d) { return d.name == name; });
}

std::vector<std::string> DecoderNames() {
  DecoderList& list = Decoders();
  std::lock_guard lock(list.mutex);
  std::vector<std::string> names;
  for (const Decoder& d : list.decoders) names.push_back(d.name);
  return names;
}

std::vector<std::string> DecoderExtensions() {
  DecoderList& list = Decoders();
  std::lock_guard lock(list.mutex);
  std::vector<std::string> out;
  for (const Decoder& d : list.decoders)
    for (const std::string& e : d.extensions)
      if (std::none_of(out.begin(), out.end(), [&](const std::string& o) { return SameLetters(o, e); }))
        out.push_back(e);
  return out;
}

std::string FindExtension(std::string_view path) {
  // UTF-8 continuation bytes are never a dot, blank or slash, so a byte walk
  // is safe for any name.
  size_t dot = std::string_view::npos;
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    // A separator cancels an earlier dot: "a.b/c.bmp" gives ".bmp", while "a.b/c" and "photo.jpg
    // copy" give an empty result.
    if (c == ' ' || c == '/' || c == '\\') dot = std::string_view::npos;
    else if (c == '.') dot = i;
  }
  return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

std::optional<Decoder> FindDecoder(std::string_view path) {
  const std::string ext = FindExtension(path);
  // A name ending in a dot yields just ".", which counts as no extension.
  if (ext.size() < 2) return std::nullopt;
  const std::string_view bare = std::string_view(ext).substr(1);
  DecoderList& list = Decoders();
  std::lock_guard lock(list.mutex);
  // The decoder is returned by value, so it stays usable if another thread unregisters it before
  // the call is made.
  for (const Decoder& d : list.decoders)
    for (const std::string& e : d.extensions)
      if (SameLetters(e, bare)) return d;
  return std::nullopt;
}

std::optional<PackedPicture> ImportPicture(const std::string& path) {
  const auto decoder = FindDecoder(path);
  if (!decoder) return std::nullopt;
  try {
    return decoder->decode(path);
  } catch (...) {
    return std::nullopt;  // a decoder's fault is a failed import, not the caller's
  }
}

PackedPicture PackDib(const Dib& dib) {
  PackedPicture p;
  // Pictures of 8 bits or fewer carry a full table (padded with black).
  const size_t colours = dib.bit_count <= 8 ? size_t(1) << dib.bit_count : 0;
  // The three masks sit between the 40-byte header and the colour table, so the rows begin at 40 +
  // masks + colours × 4. A 4-bit picture has 16 entries, which puts its rows at byte 104.
  const size_t masks = dib.bit_fields ? 12 : 0;
  p.bytes.reserve(40 + masks + colours * 4 + dib.bits.size());
  platform::AppendLe32(p.bytes, 40);
  platform::AppendLe32(p.bytes, uint32_t(dib.width));
  // The sign survives the cast as two's complement, so a top-down bitmap stays top-down and its
  // rows need no reordering.
  platform::AppendLe32(p.bytes, uint32_t(dib.height));
  platform::AppendLe16(p.bytes, 1);
  platform::AppendLe16(p.bytes, uint32_t(dib.bit_count));
  platform::AppendLe32(p.bytes, dib.bit_fields ? kBiBitFields : kBiRgb);
  platform::AppendLe32(p.bytes, uint32_t(dib.bits.size()));
  platform::AppendLe32(p.bytes, 0);
  platform::AppendLe32(p.bytes, 0);
  platform::AppendLe32(p.bytes, 0);  // colours used: 0 means the full 2^bits
  platform::AppendLe32(p.bytes, 0);
  if (dib.bit_fields)
    for (uint32_t m : dib.masks) platform::AppendLe32(p.bytes, m);
  for (size_t i = 0; i < colours; ++i) {
    const gfx::Rgb c = i < dib.colours.size() ? dib.colours[i] : gfx::Rgb{};
    // Table entries are stored blue first with a zero fourth byte, unlike the red-first order of
    // the triples in a PCX palette.
    p.bytes.push_back(c.b);
    p.bytes.push_back(c.g);
    p.bytes.push_back(c.r);
    p.bytes.push_back(0);
  }
  p.bytes.insert(p.bytes.end(), dib.bits.begin(), dib.bits.end());
  return p;
}

}  // namespace morva::image
