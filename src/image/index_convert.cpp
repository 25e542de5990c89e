/*
 * Turns a Dib into an 8-bit index image and smooths such images in place. ConvertToIndexImage
 * chooses by depth: pictures above 8 bits have their channels averaged to grey, the others have
 * their colours matched to the nearest table entry. Both routes need a destination of the same
 * size, which CreateIndexBitmap makes first. The table is switched to palette indices last, once
 * the pixels have been matched against its colours.
 */
#include "image/index_convert.h"

#include <algorithm>
#include <array>
#include <bit>

namespace morva::image {

namespace {

// One channel of a bit-field pixel widened or narrowed to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  // A zero mask gets shift 0 because countr_zero would return 32, and shifting a 32-bit value that
  // far is undefined; such a channel then reads as 0. Counting set bits gives the channel's width
  // when the mask's bits are adjacent.
  explicit Channel(uint32_t m)
      : mask(m), shift(m ? std::countr_zero(m) : 0), bits(std::popcount(m)) {}
  // Narrow channels are shifted up without filling the low bits: mask 0x7C00 gives shift 10 and 5
  // bits, so a full 31 becomes 248, not 255.
  uint32_t Of(uint32_t pixel) const {
    const uint32_t v = (pixel & mask) >> shift;
    // Wider channels keep their top 8 bits rather than overflowing a byte.
    return bits <= 8 ? v << (8 - bits) : v >> (bits - 8);
  }
};

// The squared distance is at most 3 × 255² = 195075, well inside an int. The strict comparison
// keeps the lowest index on ties, which lets the search stop at the first exact match.
uint8_t NearestEntry(const std::array<gfx::Rgb, 256>& table, gfx::Rgb c) {
  int best = 0;
  int best_d = INT32_MAX;
  for (int i = 0; i < 256; ++i) {
    const gfx::Rgb t = table[size_t(i)];
    const int dr = t.r - c.r, dg = t.g - c.g, db = t.b - c.b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < best_d) {
      best_d = d;
      best = i;
      if (d == 0) break;
    }
  }
  return uint8_t(best);
}

}  // namespace

std::optional<gfx::IndexImage> CreateIndexBitmap(bool grey, int32_t width, int32_t height,
                                                 std::span<const gfx::Rgb> selected_table) {
  if (grey) return gfx::IndexImage::CreateGrey(width, height);
  // Value initialisation makes unused entries black, and the copy is capped at 256 entries, so a
  // table of another length is accepted.
  std::array<gfx::Rgb, 256> colours{};
  std::copy_n(selected_table.begin(), std::min<size_t>(selected_table.size(), 256), colours.begin());
  return gfx::IndexImage::CreateWithTable(width, height, colours.data(), 256);
}

bool TrueColourToGrey(const Dib& source, gfx::IndexImage& destination) {
  const int32_t w = source.width, h = source.AbsHeight();
  if (w <= 0 || w != destination.width || h != destination.AbsHeight()) return false;
  if (source.bit_count != 16 && source.bit_count != 24 && source.bit_count != 32) return false;
  const size_t src_stride = source.RowBytes();
  const size_t dst_stride = size_t(destination.Stride());
  // Both buffers are measured before the first write, since the loops below index them without
  // further checks.
  if (source.bits.size() < src_stride * size_t(h) || destination.bits.size() < dst_stride * size_t(h))
    return false;

  // Without masks of their own, 16-bit pixels are read as 5-5-5 and 32-bit pixels as 8-8-8 with
  // the top byte ignored. The 24-bit branch does not use masks.
  std::array<uint32_t, 3> masks = source.masks;
  if (!source.bit_fields)
    masks = source.bit_count == 32 ? std::array<uint32_t, 3>{0xFF0000, 0xFF00, 0xFF}
                                   : std::array<uint32_t, 3>{0x7C00, 0x3E0, 0x1F};
  const Channel red(masks[0]), green(masks[1]), blue(masks[2]);

  for (int32_t row = h - 1; row >= 0; --row) {
    const uint8_t* s = source.bits.data() + size_t(row) * src_stride;
    uint8_t* d = destination.bits.data() + size_t(row) * dst_stride;
    switch (source.bit_count) {
      case 24:
        // The channels have equal weight, so their byte order does not matter; 10, 20 and 33 give
        // 21.
        for (int32_t x = 0; x < w; ++x, s += 3) d[x] = uint8_t((s[0] + s[1] + s[2]) / 3);
        break;
      case 16:
        for (int32_t x = 0; x < w; ++x, s += 2) {
          const uint32_t p = uint32_t(s[0] | (s[1] << 8));
          d[x] = uint8_t((red.Of(p) + green.Of(p) + blue.Of(p)) / 3);
        }
        break;
      default:
        for (int32_t x = 0; x < w; ++x, s += 4) {
          const uint32_t p = uint32_t(s[0]) | (uint32_t(s[1]) << 8) | (uint32_t(s[2]) << 16) |
                             (uint32_t(s[3]) << 24);
          d[x] = uint8_t((red.Of(p) + green.Of(p) + blue.Of(p)) / 3);
        }
        break;
    }
  }
  return true;
}

bool BlockCopyToIndex(const Dib& source, gfx::IndexImage& destination) {
  const int32_t w = source.width, h = source.AbsHeight();
  if (source.bit_count > 8 || w <= 0 || w != destination.width || h != destination.AbsHeight())
    return false;
  if (source.bits.size() < source.RowBytes() * size_t(h)) return false;
  // Values beyond the picture's own table show as black.
  std::array<uint8_t, 256> map{};
  // Matching table values once up front costs at most 256 × 256 comparisons, however large the
  // picture. The map covers the full byte range, so a pixel value past the colour table still has
  // an entry.
  for (size_t v = 0; v < 256; ++v) {
    const gfx::Rgb c = v < source.colours.size() ? source.colours[v] : gfx::Rgb{};
    map[v] = NearestEntry(destination.rgb_table, c);
  }
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* d = destination.TopRow(y);
    if (!d) return false;
    // The destination is walked from the top of the picture, so a bottom-up source is read
    // backwards: with height 4, y = 0 takes memory row 3.
    const int32_t row = source.height > 0 ? h - 1 - y : y;
    for (int32_t x = 0; x < w; ++x) d[x] = map[source.IndexAt(x, row)];
  }
  return true;
}

std::optional<gfx::IndexImage> ConvertToIndexImage(const Dib& picture, bool force_gradient) {
  // A forced gradient on an indexed picture still goes through the nearest-entry match, now
  // against greys: pure red (255, 0, 0) lands on 85, the mean of its channels.
  const bool grey = force_gradient || picture.bit_count > 8;
  // Without a gradient the destination gets the picture's own colours, so values map to themselves
  // unless a colour repeats: if entries 3 and 7 are equal, pixel 7 becomes 3.
  auto index = CreateIndexBitmap(grey, picture.width, picture.AbsHeight(), picture.colours);
  if (!index) return std::nullopt;
  const bool ok = picture.bit_count > 8 ? TrueColourToGrey(picture, *index)
                                        : BlockCopyToIndex(picture, *index);
  if (!ok) return std::nullopt;
  index->table = gfx::IndexImage::Table::PaletteIndices;
  return index;
}

void SmoothIndexImage(std::span<uint8_t> pixels, int32_t width, int32_t height) {
  if (width < 4 || height < 4) return;
  // Width 5 gives 8 bytes a row.
  const size_t stride = (size_t(width) + 3) & ~size_t(3);
  // Dividing the buffer size avoids a stride × height product that could overflow.
  if (pixels.size() / stride < size_t(height)) return;
  uint8_t* p = pixels.data();
  // In place and column by column: the pixels left of and above each one
  // are already smoothed when it is computed.
  for (int32_t x = 1; x <= width - 3; ++x) {
    // The loop order affects the result: with columns outside, the pixel below and to the left is
    // already smoothed while the one above and to the right is not. Swapping the loops would
    // reverse that.
    for (int32_t y = 1; y <= height - 3; ++y) {
      const uint8_t* above = p + size_t(y - 1) * stride + size_t(x - 1);
      const uint8_t* here = above + stride;
      const uint8_t* below = here + stride;
      const int sum = above[0] + above[1] + above[2] + here[0] + here[1] + here[2] + below[0] +
                      below[1] + below[2];
      // Nine pixels sum to at most 2295, so the mean fits in a byte.
      p[size_t(y) * stride + size_t(x)] = uint8_t(sum / 9);
    }
  }
}

}  // namespace morva::image
