/*
 * Builds 8-bit index pictures and finds their rows in memory. Each factory gets zeroed pixels from
 * one shared step, then sets its colour table fields; a refused size or failed allocation yields
 * an empty optional. Row lookup maps a row counted from the top to its stored place.
 */
#include "platform/gfx/index_image.h"

#include <algorithm>
#include <climits>
#include <new>
#include <utility>

namespace morva::gfx {

namespace {

// The same limit as surfaces: every offset stays well inside 32 bits.
constexpr int32_t kMaxSide = 32768;

std::optional<IndexImage> CreateBlank(int32_t width, int32_t height, IndexImage::Table table) {
  // A negative height is valid and means top-down storage, so both signs are bounded.
  if (width <= 0 || width > kMaxSide || height == 0 || height < -kMaxSide || height > kMaxSide)
    return std::nullopt;
  IndexImage img;
  img.width = width;
  img.height = height;
  img.table = table;
  try {
    img.bits.assign(size_t(img.Stride()) * size_t(img.AbsHeight()), 0);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return img;
}

}  // namespace

uint8_t* IndexImage::TopRow(int32_t y) {
  // Without as_const this would call itself instead of the const overload.
  return const_cast<uint8_t*>(std::as_const(*this).TopRow(y));
}

const uint8_t* IndexImage::TopRow(int32_t y) const {
  // INT32_MIN must be rejected before AbsHeight, where negating it would overflow.
  if (width <= 0 || height == 0 || height == INT32_MIN) return nullptr;
  const int32_t h = AbsHeight();
  if (y < 0 || y >= h || bits.size() < size_t(Stride()) * size_t(h)) return nullptr;
  // With height 3, picture row 0 is stored row 2; with height -3 it is stored row 0.
  const int32_t stored = height > 0 ? h - 1 - y : y;
  return bits.data() + ptrdiff_t(stored) * Stride();
}

std::optional<IndexImage> IndexImage::CreateGrey(int32_t width, int32_t height) {
  auto img = CreateBlank(width, height, Table::RgbColours);
  if (!img) return img;
  for (int v = 0; v < 256; ++v) img->rgb_table[size_t(v)] = {uint8_t(v), uint8_t(v), uint8_t(v)};
  img->colours_used = 256;
  return img;
}

std::optional<IndexImage> IndexImage::CreateWithTable(int32_t width, int32_t height,
                                                      const Rgb* colours, int count) {
  count = std::clamp(count, 0, 256);
  if (count > 0 && !colours) return std::nullopt;
  auto img = CreateBlank(width, height, Table::RgbColours);
  if (!img) return img;
  // Entries past count keep their zero-initialised black.
  std::copy_n(colours, count, img->rgb_table.begin());
  img->colours_used = count;
  return img;
}

std::optional<IndexImage> IndexImage::CreatePaletteIndexed(int32_t width, int32_t height) {
  auto img = CreateBlank(width, height, Table::PaletteIndices);
  if (img) img->colours_used = 256;
  return img;
}

}  // namespace morva::gfx
