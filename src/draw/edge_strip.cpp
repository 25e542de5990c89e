/*
 * Prepares a reusable one-pixel index image and paints ring edges from it. Rows and columns share
 * one buffer, so each run must be painted before the next is set up. PaintFoldedEdges fills the
 * bottom and left edges from samples and copies them to the other two.
 */
#include "draw/edge_strip.h"

namespace morva::draw {

void AllocateEdgeStrip(gfx::IndexImage& line, std::vector<uint8_t>& samples, int32_t w, int32_t h) {
  // Sized for the longer side plus one: 640 x 480 gives 641 entries, so 2580 bytes of bits and 651
  // samples.
  const size_t longest = size_t(std::max(w, h)) + 1;
  line = gfx::IndexImage{};
  line.table = gfx::IndexImage::Table::PaletteIndices;
  line.colours_used = kWaveColours;
  line.bits.assign(longest * kEdgeColumnStride + 16, 0);
  samples.assign(longest + 10, 0);
}

void FreeEdgeStrip(gfx::IndexImage& line, std::vector<uint8_t>& samples) {
  line = gfx::IndexImage{};
  samples = {};
}

// The pointer stays valid only until the strip is allocated again or freed.
uint8_t* EdgeRow(gfx::IndexImage& line, int32_t width) {
  line.width = width;
  line.height = 1;
  return line.bits.data();
}

uint8_t* EdgeColumn(gfx::IndexImage& line, int32_t height) {
  line.width = 1;
  line.height = height;
  return line.bits.data();
}

void PaintEdgeRow(gfx::Dc& dc, const gfx::IndexImage& line, int32_t x, int32_t y, int32_t w) {
  (void)dc.PaintIndexImage(x, y, w, 1, line, 0, 0, w, 1);
}

void PaintEdgeColumn(gfx::Dc& dc, const gfx::IndexImage& line, int32_t x, int32_t y, int32_t h) {
  (void)dc.PaintIndexImage(x, y, 1, h, line, 0, 0, 1, h);
}

uint8_t BackAndForth(const std::vector<uint8_t>& samples, int32_t j, int32_t p) {
  // With p = 4, j = 0 to 8 reads samples 0, 1, 2, 3, 4, 3, 2, 1, 0. So p must not be zero and
  // samples needs p + 1 entries.
  const int32_t m = j % p;
  return samples[size_t((j / p) % 2 == 0 ? m : p - m)];
}

void PaintFoldedEdges(gfx::Dc& dc, gfx::IndexImage& line, const std::vector<uint8_t>& samples,
                      const gfx::Rect& r, int32_t hp, int32_t vp, int32_t areaW, int32_t areaH,
                      const FoldCopies& copies) {
  gfx::Surface* surface = dc.Target();
  const int32_t w = RingSide(r.left, r.right, areaW);
  const int32_t h = RingSide(r.top, r.bottom, areaH);
  uint8_t* buf = EdgeRow(line, areaW);
  for (int32_t j = 0; j < w; ++j) buf[j] = BackAndForth(samples, j, hp);
  // Must be on the surface before the copy below, which reads this row back as the source of the
  // top edge.
  PaintEdgeRow(dc, line, r.left, r.bottom, w);
  if (surface)
    (void)dc.CopyFrom(r.left + copies.topDestDx, r.top, w, 1, *surface,
                      r.left + copies.topSourceDx, r.bottom);

  buf = EdgeColumn(line, areaH);
  for (int32_t k = 0; k < h; ++k)
    buf[ptrdiff_t(k) * kEdgeColumnStride] = BackAndForth(samples, k, vp);
  // Painted before the right edge is copied, because that copy may read from this column.
  PaintEdgeColumn(dc, line, r.left, r.top, h);
  if (surface)
    (void)dc.CopyFrom(r.right, r.top, 1, h, *surface, r.left + copies.rightSourceDx,
                      r.top + copies.rightSourceDy);
}

}  // namespace morva::draw
