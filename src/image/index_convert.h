// Turning loaded pictures into 8-bit index images whose pixel values are
// later shown as palette entries, and the 3 × 3 smoothing pass.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "image/dib.h"
#include "platform/gfx/index_image.h"

namespace morva::image {

// A bottom-up width × height index image with 256 colours: a grey table
// (entry i = (i, i, i)), or else `selected_table` padded with black.
std::optional<gfx::IndexImage> CreateIndexBitmap(bool grey, int32_t width, int32_t height,
                                                 std::span<const gfx::Rgb> selected_table = {});

// Fills the destination's pixels with grey levels of a 16-, 24- or 32-bit
// source of the same size, memory row for memory row (so both keep the same
// row order). False, with nothing changed, for other depths or sizes.
[[nodiscard]] bool TrueColourToGrey(const Dib& source, gfx::IndexImage& destination);

// The plain block copy of a picture of 8 bits or fewer into an index image
// of the same size: each source colour becomes the nearest entry of the
// destination's table (lowest index on ties), picture rows kept upright.
[[nodiscard]] bool BlockCopyToIndex(const Dib& source, gfx::IndexImage& destination);

// The slide show's conversion: grey levels for pictures over 8 bits or when
// `force_gradient`, else the picture's own indices; the result's table is
// then made palette indices (pixel value v shows as palette entry v).
std::optional<gfx::IndexImage> ConvertToIndexImage(const Dib& picture, bool force_gradient);

// One in-place smoothing pass on 8-bit pixels whose rows are (width + 3)
// rounded down to a multiple of 4 bytes apart: columns 1 .. width − 3 (outer),
// memory rows 1 .. height − 3 (inner), each the mean of its 3 × 3 block.
// Nothing happens when `pixels` is too small for the size.
void SmoothIndexImage(std::span<uint8_t> pixels, int32_t width, int32_t height);
inline void SmoothIndexImage(gfx::IndexImage& image) {
  SmoothIndexImage(image.bits, image.width, image.AbsHeight());
}

}  // namespace morva::image
