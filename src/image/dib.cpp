#include "image/dib.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <new>

#include "platform/bytes.h"

namespace morva::image {

namespace {

uint16_t Get16(std::span<const uint8_t> d, size_t at) { return platform::LoadLe16(&d[at]); }
uint32_t Get32(std::span<const uint8_t> d, size_t at) { return platform::LoadLe32(&d[at]); }

bool SupportedBitCount(int32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The fields of an information header that matter here, whatever its form.
struct InfoHeader {
  uint32_t size = 0;
  bool core = false;      // 12-byte form: 16-bit sizes, 3-byte colours
  bool os2_long = false;  // 16..64-byte OS/2 form (40 bytes reads as Windows)
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 0;
  uint16_t bit_count = 0;
  uint32_t compression = kBiRgb;
  uint32_t colours_used = 0;
  bool masks_in_header = false;
  std::array<uint32_t, 3> masks{};
};

bool KnownHeaderSize(uint32_t size) {
  return size == 12 || (size >= 16 && size <= 64) || size == 108 || size == 124;
}

// Reads the header at the start of `d`; BadHeader when it is cut short or of
// no known size.
std::optional<InfoHeader> ParseInfoHeader(std::span<const uint8_t> d) {
  if (d.size() < 4) return std::nullopt;
  InfoHeader h;
  h.size = Get32(d, 0);
  if (!KnownHeaderSize(h.size) || d.size() < h.size) return std::nullopt;
  if (h.size == 12) {
    h.core = true;
    h.width = Get16(d, 4);
    h.height = Get16(d, 6);
    h.planes = Get16(d, 8);
    h.bit_count = Get16(d, 10);
    return h;
  }
  h.os2_long = h.size != 40 && h.size != 52 && h.size != 56 && h.size <= 64;
  h.width = int32_t(Get32(d, 4));
  h.height = int32_t(Get32(d, 8));
  h.planes = Get16(d, 12);
  h.bit_count = Get16(d, 14);
  // OS/2 headers may stop after any field; what is missing counts as 0.
  if (h.size >= 20) h.compression = Get32(d, 16);
  if (h.size >= 36) h.colours_used = Get32(d, 32);
  if (!h.os2_long && h.size >= 52) {
    h.masks_in_header = true;
    h.masks = {Get32(d, 40), Get32(d, 44), Get32(d, 48)};
  }
  return h;
}

// Checks what a bitmap section can be made of.
BitmapError CheckShape(const InfoHeader& h) {
  if (h.planes != 1) return BitmapError::BadHeader;
  if (!SupportedBitCount(h.bit_count)) return BitmapError::Unsupported;
  switch (h.compression) {
    case kBiRgb:
      break;
    case kBiRle8:
      if (h.bit_count != 8) return BitmapError::BadCompression;
      break;
    case kBiRle4:
      if (h.bit_count != 4) return BitmapError::BadCompression;
      break;
    case kBiBitFields:
      // Compression 3 in an OS/2 header is its fax coding, which we do not read.
      if (h.os2_long) return BitmapError::Unsupported;
      if (h.bit_count != 16 && h.bit_count != 32) return BitmapError::BadCompression;
      break;
    default:
      return BitmapError::Unsupported;  // embedded JPEG/PNG, OS/2 RLE24, ...
  }
  if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return BitmapError::TooLarge;
  const int64_t ah = h.height < 0 ? -int64_t(h.height) : h.height;
  if (h.width > kMaxPictureSide || ah > kMaxPictureSide || int64_t(h.width) * ah > kMaxPicturePixels)
    return BitmapError::TooLarge;
  if (h.height < 0 && (h.compression == kBiRle8 || h.compression == kBiRle4))
    return BitmapError::BadCompression;  // compressed bitmaps are always bottom-up
  return BitmapError::None;
}

// Bytes of the plain rows of a picture that passed CheckShape.
uint64_t PixelBytes(const InfoHeader& h) {
  const uint64_t ah = h.height < 0 ? uint64_t(-int64_t(h.height)) : uint64_t(h.height);
  return (uint64_t(h.width) * h.bit_count + 31) / 32 * 4 * ah;
}

// Run-length data may skip whole rows with a few bytes, so it can describe
// far more pixels than it has bytes; but not without bound. Pictures up to
// kRleFreeBytes always pass; a larger one needs one byte of data for every
// kRleMaxExpansion bytes of rows (a full run gives 127 for 2 bytes; only
// skipped, blank rows go beyond).
constexpr uint64_t kRleFreeBytes = uint64_t(4) << 20;
constexpr uint64_t kRleMaxExpansion = 2048;

void SetIndex(Dib& dib, int64_t x, int64_t row, uint8_t v) {
  if (x < 0 || x >= dib.width || row < 0 || row >= dib.AbsHeight()) return;
  uint8_t* r = dib.MemoryRow(int32_t(row));
  if (dib.bit_count == 8) {
    r[x] = v;
  } else {
    uint8_t& b = r[x / 2];
    b = (x & 1) ? uint8_t((b & 0xF0) | (v & 0x0F)) : uint8_t((b & 0x0F) | (v << 4));
  }
}

// RLE8/RLE4 into plain rows. Pixels the codes skip stay 0; pixels past a
// row's end are dropped; data running out ends the picture where it is.
void DecodeRle(std::span<const uint8_t> data, Dib& dib) {
  const bool four = dib.bit_count == 4;
  const int64_t h = dib.AbsHeight();
  int64_t x = 0, row = 0;
  size_t p = 0;
  while (p + 1 < data.size() && row < h) {
    const uint8_t count = data[p], value = data[p + 1];
    p += 2;
    if (count > 0) {
      for (int i = 0; i < count && x < dib.width; ++i, ++x)
        SetIndex(dib, x, row, four ? uint8_t((i & 1) ? value & 0x0F : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++row;
    } else if (value == 1) {  // end of bitmap
      return;
    } else if (value == 2) {  // delta
      if (p + 1 >= data.size()) return;
      x += data[p];
      row += data[p + 1];
      p += 2;
    } else {  // `value` literal pixels, padded to a 16-bit boundary
      const size_t bytes = four ? (size_t(value) + 1) / 2 : value;
      const size_t padded = (bytes + 1) & ~size_t(1);
      for (int i = 0; i < value; ++i, ++x) {
        const size_t at = p + (four ? size_t(i) / 2 : size_t(i));
        if (at >= data.size()) return;
        const uint8_t b = data[at];
        SetIndex(dib, x, row, four ? uint8_t((i & 1) ? b & 0x0F : b >> 4) : b);
      }
      p += padded;
    }
  }
}

}  // namespace

uint8_t Dib::IndexAt(int32_t x, int32_t row) const {
  const uint8_t* r = MemoryRow(row);
  switch (bit_count) {
    case 1:
      return (r[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
      return (x & 1) ? r[x >> 1] & 0x0F : r[x >> 1] >> 4;
    default:
      return r[x];
  }
}

std::optional<Dib> CreateDib(int32_t width, int32_t height, int32_t bit_count) {
  if (!SupportedBitCount(bit_count) || width <= 0 || height == 0 || height == INT32_MIN)
    return std::nullopt;
  const int64_t ah = height < 0 ? -int64_t(height) : height;
  if (width > kMaxPictureSide || ah > kMaxPictureSide || int64_t(width) * ah > kMaxPicturePixels)
    return std::nullopt;
  Dib dib;
  dib.width = width;
  dib.height = height;
  dib.bit_count = bit_count;
  try {
    dib.bits.assign(dib.RowBytes() * size_t(ah), 0);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return dib;
}

std::optional<uint32_t> ColourTableSize(std::span<const uint8_t> header) {
  const auto h = ParseInfoHeader(header);
  if (!h) return std::nullopt;
  uint16_t colours = uint16_t(h->colours_used);
  if (colours == 0 && h->bit_count >= 1 && h->bit_count <= 8) colours = uint16_t(1u << h->bit_count);
  if (h->core) return uint32_t(colours) * 3;
  if (h->compression == kBiBitFields) return uint32_t(colours) * 4 + 12;
  return uint32_t(colours) * 4;
}

std::optional<Dib> DibFromPackedPicture(std::span<const uint8_t> packed) {
  const auto h = ParseInfoHeader(packed);
  const auto table = ColourTableSize(packed);
  if (!h || !table) return std::nullopt;
  if (CheckShape(*h) != BitmapError::None) return std::nullopt;
  if (h->compression != kBiRgb && h->compression != kBiBitFields) return std::nullopt;
  const size_t rows_at = size_t(h->size) + *table;
  if (rows_at > packed.size() || packed.size() - rows_at < PixelBytes(*h)) return std::nullopt;
  auto dib = CreateDib(h->width, h->height, h->bit_count);
  if (!dib) return std::nullopt;
  const size_t row_bytes = dib->bits.size();
  std::copy_n(packed.begin() + ptrdiff_t(rows_at), row_bytes, dib->bits.begin());
  if (h->bit_count <= 8) {
    const size_t entry = h->core ? 3 : 4;
    const size_t n = std::min<size_t>(*table / entry, size_t(1) << h->bit_count);
    for (size_t i = 0; i < n; ++i) {
      const size_t at = h->size + i * entry;
      dib->colours.push_back({packed[at + 2], packed[at + 1], packed[at]});
    }
  } else if (h->compression == kBiBitFields) {
    const size_t at = h->size;
    if (packed.size() < at + 12) return std::nullopt;
    dib->bit_fields = true;
    dib->masks = {Get32(packed, at), Get32(packed, at + 4), Get32(packed, at + 8)};
  }
  return dib;
}

BitmapResult DecodeBitmapFile(std::span<const uint8_t> file) {
  constexpr size_t kFileHeader = 14;
  if (file.size() < kFileHeader + 4 || file[0] != 'B' || file[1] != 'M')
    return {std::nullopt, BitmapError::NotABitmap};
  const uint32_t off_bits = Get32(file, 10);
  const auto h = ParseInfoHeader(file.subspan(kFileHeader));
  if (!h) return {std::nullopt, BitmapError::BadHeader};
  if (const BitmapError e = CheckShape(*h); e != BitmapError::None) return {std::nullopt, e};

  size_t table_at = kFileHeader + h->size;
  Dib dib;
  dib.width = h->width;
  dib.height = h->height;
  dib.bit_count = h->bit_count;
  if (h->compression == kBiBitFields) {
    dib.bit_fields = true;
    if (h->masks_in_header) {
      dib.masks = h->masks;
    } else {
      if (file.size() < table_at + 12) return {std::nullopt, BitmapError::Truncated};
      dib.masks = {Get32(file, table_at), Get32(file, table_at + 4), Get32(file, table_at + 8)};
      table_at += 12;
    }
  }

  // Where the rows are: the file header says so, unless it points into the
  // headers or past the end, then they follow the colour table.
  const bool off_usable = off_bits >= table_at && off_bits < file.size();
  if (h->bit_count <= 8) {
    const size_t entry = h->core ? 3 : 4;
    size_t n = size_t(1) << h->bit_count;
    if (h->colours_used != 0) n = std::min<size_t>(n, h->colours_used);
    // A short table ends where the rows begin.
    const size_t table_end = off_usable ? off_bits : file.size();
    n = std::min(n, table_end > table_at ? (table_end - table_at) / entry : 0);
    for (size_t i = 0; i < n; ++i) {
      const size_t at = table_at + i * entry;
      dib.colours.push_back({file[at + 2], file[at + 1], file[at]});
    }
    if (!off_usable) table_at += n * entry;
  }
  const size_t rows_at = off_usable ? off_bits : table_at;
  if (rows_at > file.size()) return {std::nullopt, BitmapError::Truncated};

  // The rows the header claims must be in the file before anything is
  // allocated for them, so a few bytes cannot ask for hundreds of megabytes.
  const std::span<const uint8_t> data = file.subspan(rows_at);
  const uint64_t claimed = PixelBytes(*h);
  const bool rle = h->compression == kBiRle8 || h->compression == kBiRle4;
  if (!rle && data.size() < claimed) return {std::nullopt, BitmapError::Truncated};
  if (rle && claimed > kRleFreeBytes && claimed / kRleMaxExpansion > data.size())
    return {std::nullopt, BitmapError::Truncated};
  auto blank = CreateDib(dib.width, dib.height, dib.bit_count);
  if (!blank) return {std::nullopt, BitmapError::TooLarge};
  dib.bits = std::move(blank->bits);
  if (h->compression == kBiRle8 || h->compression == kBiRle4) {
    DecodeRle(data, dib);
  } else {
    if (data.size() < dib.bits.size()) return {std::nullopt, BitmapError::Truncated};
    std::copy_n(data.begin(), dib.bits.size(), dib.bits.begin());
  }
  return {std::move(dib), BitmapError::None};
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path, size_t limit) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > limit) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(size_t(size));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  if (size_t(in.gcount()) != bytes.size()) return std::nullopt;
  return bytes;
}

BitmapResult ReadBitmapFile(const std::string& path) {
  const auto bytes = ReadWholeFile(path);
  if (!bytes) return {std::nullopt, BitmapError::Unreadable};
  return DecodeBitmapFile(*bytes);
}

}  // namespace morva::image
