// Device-independent bitmaps in memory: the pictures the slide show loads,
// read from Windows bitmap files or handed over by an import decoder as one
// packed block (information header, colour table, pixel rows).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/gfx/types.h"

namespace morva::image {

// Compression codes of the information header.
inline constexpr uint32_t kBiRgb = 0;
inline constexpr uint32_t kBiRle8 = 1;
inline constexpr uint32_t kBiRle4 = 2;
inline constexpr uint32_t kBiBitFields = 3;

// Larger pictures are refused before anything is allocated for them.
inline constexpr int32_t kMaxPictureSide = 32768;
inline constexpr int64_t kMaxPicturePixels = int64_t(1) << 26;

// An uncompressed bitmap as a loaded bitmap section holds it.
struct Dib {
  int32_t width = 0;
  // Positive: the first row in memory is the picture's bottom row.
  int32_t height = 0;
  int32_t bit_count = 0;  // 1, 4, 8, 16, 24 or 32
  // Set when 16- and 32-bit pixels come with their own red, green, blue masks.
  bool bit_fields = false;
  std::array<uint32_t, 3> masks{};
  // The colour table (only pictures of 8 bits or fewer keep one).
  std::vector<gfx::Rgb> colours;
  std::vector<uint8_t> bits;

  int32_t AbsHeight() const { return height < 0 ? -height : height; }
  // Rows are padded to 32 bits.
  size_t RowBytes() const { return ((size_t(width) * size_t(bit_count) + 31) / 32) * 4; }
  const uint8_t* MemoryRow(int32_t row) const { return bits.data() + size_t(row) * RowBytes(); }
  uint8_t* MemoryRow(int32_t row) { return bits.data() + size_t(row) * RowBytes(); }
  // Pixel value (x, memory row) of a picture of 8 bits or fewer.
  uint8_t IndexAt(int32_t x, int32_t row) const;
};

// Zeroed pixels for a picture of that shape; nullopt for unsupported depths,
// sizes outside the limits, or when memory runs out.
std::optional<Dib> CreateDib(int32_t width, int32_t height, int32_t bit_count);

// A picture in the packed form: the information header (12-byte or 40-byte
// and longer), its colour table, then its pixel rows.
struct PackedPicture {
  std::vector<uint8_t> bytes;
};

// Colour table size in bytes of a packed header: colours × 3 for the 12-byte
// form, colours × 4 + 12 with bit-field masks, colours × 4 otherwise; colours
// is the colours-used field if set, else 2^bits up to 8 bits, else 0 (in 16
// bits, as the header's consumers counted). nullopt for a header too short.
std::optional<uint32_t> ColourTableSize(std::span<const uint8_t> header);

// A bitmap section from a packed picture: rows start at header size + colour
// table size. nullopt when the header is not understood or the rows do not
// fit in the block.
std::optional<Dib> DibFromPackedPicture(std::span<const uint8_t> packed);

// Why a bitmap file was refused.
enum class BitmapError {
  None,
  Unreadable,      // missing, not a regular file, cannot be read
  NotABitmap,      // no "BM" file header
  BadHeader,       // unknown header size, truncated header, planes not 1
  Unsupported,     // a bit count or compression no bitmap section takes
  TooLarge,        // width or height not positive, or beyond the limits
  Truncated,       // colour table or pixel rows end before the file does
  BadCompression,  // compressed rows where they are not allowed
};

struct BitmapResult {
  std::optional<Dib> dib;
  BitmapError error = BitmapError::None;
};

// The Windows bitmap file loader (".bmp", ".dib", ".rle"): 12-byte OS/2,
// 40-byte and later headers, 1/4/8/16/24/32 bits, RLE4/RLE8 decoded to
// plain rows, bit-field masks kept. Never reads or writes outside the data.
BitmapResult DecodeBitmapFile(std::span<const uint8_t> file);
BitmapResult ReadBitmapFile(const std::string& path);

// The whole of a file, within a size limit; nullopt if it cannot be read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path,
                                                  size_t limit = size_t(512) << 20);

}  // namespace morva::image
