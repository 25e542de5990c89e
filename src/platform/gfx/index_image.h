// 8-bit device-independent index images (pictures, captures, ball stamps).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/gfx/types.h"

namespace morva::gfx {

struct IndexImage {
  enum class Table {
    // Pixel value v is entry v of the selected logical palette.
    PaletteIndices,
    // Pixel value v is the colour rgb_table[v], shown as the nearest device entry.
    RgbColours,
  };

  int32_t width = 0;
  // Positive: rows stored bottom-up (first row in memory is the picture's
  // bottom row); negative: top-down.
  int32_t height = 0;
  Table table = Table::PaletteIndices;
  std::array<Rgb, 256> rgb_table{};
  int colours_used = 256;
  std::vector<uint8_t> bits;  // rows padded to 4 bytes

  int32_t AbsHeight() const { return height < 0 ? -height : height; }
  ptrdiff_t Stride() const { return (ptrdiff_t(width) + 3) & ~ptrdiff_t(3); }
  // Row y of the picture counted from its top, whatever the storage order.
  uint8_t* TopRow(int32_t y);
  const uint8_t* TopRow(int32_t y) const;

  // Empty optional when the size is not positive, too large, or memory runs out.
  // A grey table: entry v is (v, v, v).
  static std::optional<IndexImage> CreateGrey(int32_t width, int32_t height);
  // A table copied from `colours` (at most 256 used).
  static std::optional<IndexImage> CreateWithTable(int32_t width, int32_t height,
                                                   const Rgb* colours, int count);
  // A palette-index table: v shows as logical entry v.
  static std::optional<IndexImage> CreatePaletteIndexed(int32_t width, int32_t height);
};

}  // namespace morva::gfx
