// Painting rings one edge at a time through a one-pixel index image, as
// Pattern, Wave, Stain and Ray do: a row is width x 1; a column is 1 x
// height, bottom-up, one value every 4 bytes (bitmap rows are 4-byte
// aligned), so its first value lands on the lowest pixel.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "draw/wave_display_textures.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/index_image.h"
#include "platform/gfx/types.h"

namespace morva::draw {

inline constexpr int32_t kEdgeColumnStride = 4;

// Sizes `line` (palette-index colours 0..235) for one row or column of a
// w x h area, and `samples` for the folded edges; Free gives both back.
void AllocateEdgeStrip(gfx::IndexImage& line, std::vector<uint8_t>& samples, int32_t w, int32_t h);
void FreeEdgeStrip(gfx::IndexImage& line, std::vector<uint8_t>& samples);

// Pixels from lo to hi inclusive, at most `limit`: `line` holds one row or
// column of the area.
inline int32_t RingSide(int32_t lo, int32_t hi, int32_t limit) {
  return std::min(hi - lo + 1, limit);
}

// Sets `line` up as a row `width` wide (or a column `height` high) and
// returns its buffer; value i of a column is at buffer[i * kEdgeColumnStride].
uint8_t* EdgeRow(gfx::IndexImage& line, int32_t width);
uint8_t* EdgeColumn(gfx::IndexImage& line, int32_t height);
// The first w (or h) values at (x, y), unstretched.
void PaintEdgeRow(gfx::Dc& dc, const gfx::IndexImage& line, int32_t x, int32_t y, int32_t w);
void PaintEdgeColumn(gfx::Dc& dc, const gfx::IndexImage& line, int32_t x, int32_t y, int32_t h);

// The ring (inclusive corners) with every pixel sampled: rows are laid out
// bottom-up, so the samples along the top land on the bottom edge and the
// other way round, and columns run from the bottom. Each run is diffused
// before it is painted. `sample(x, y)` gives an index.
template <typename Sample>
void PaintRingPlain(gfx::Dc& dc, gfx::IndexImage& line, const gfx::Rect& r, int32_t areaW,
                    int32_t areaH, int32_t diffuse, Sample&& sample) {
  const int32_t w = RingSide(r.left, r.right, areaW);
  const int32_t h = RingSide(r.top, r.bottom, areaH);
  uint8_t* buf = EdgeRow(line, areaW);
  for (const int32_t from : {r.top, r.bottom}) {
    for (int32_t i = 0; i < w; ++i) buf[i] = sample(r.left + i, from);
    DiffuseRun(buf, w, 1, diffuse);
    PaintEdgeRow(dc, line, r.left, from == r.top ? r.bottom : r.top, w);
  }
  buf = EdgeColumn(line, areaH);
  for (const int32_t x : {r.left, r.right}) {
    for (int32_t i = 0; i < h; ++i) buf[ptrdiff_t(i) * kEdgeColumnStride] = sample(x, r.top + i);
    DiffuseRun(buf, h, kEdgeColumnStride, diffuse);
    PaintEdgeColumn(dc, line, x, r.top, h);
  }
}

// The first p samples forward, then back: 0, 1, .., p - 1, p, p - 1, .., 1, 0, 1, ..
uint8_t BackAndForth(const std::vector<uint8_t>& samples, int32_t j, int32_t p);

// Samples j = 0 .. n along the top edge (x from the left while x < right),
// then down the right edge (y from the top while y < bottom); a ring with
// fewer edge pixels leaves the rest 0. The first n are diffused.
// `sample(j, x, y)` gives an index.
template <typename Sample>
void CollectFoldSamples(std::vector<uint8_t>& samples, const gfx::Rect& r, int32_t n,
                        int32_t diffuse, Sample&& sample) {
  std::fill_n(samples.begin(), n + 1, uint8_t(0));
  int32_t j = 0;
  for (int32_t x = r.left; x < r.right && j < n + 1; ++x, ++j)
    samples[size_t(j)] = sample(j, x, r.top);
  for (int32_t y = r.top; y < r.bottom && j < n + 1; ++y, ++j)
    samples[size_t(j)] = sample(j, r.right, y);
  DiffuseRun(samples.data(), n, 1, diffuse);
}

// Where the top row and the right column of a folded ring are copied from,
// relative to the left and top of the ring; each module has its own.
struct FoldCopies {
  int32_t topDestDx = 0;     // the top row goes to (left + this, top)
  int32_t topSourceDx = 0;   // from (left + this, bottom)
  int32_t rightSourceDx = 0; // the right column comes from (left + this,
  int32_t rightSourceDy = 0; //                               top + this)
};

// The bottom row and left column repeat the samples back and forth with
// periods hp and vp; the top row and right column are copies of them.
void PaintFoldedEdges(gfx::Dc& dc, gfx::IndexImage& line, const std::vector<uint8_t>& samples,
                      const gfx::Rect& r, int32_t hp, int32_t vp, int32_t areaW, int32_t areaH,
                      const FoldCopies& copies);

}  // namespace morva::draw
