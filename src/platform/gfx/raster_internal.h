// Shared by the drawing files of this folder only.
#pragma once
#include <algorithm>
#include <cstdint>

#include "platform/gfx/dc.h"

namespace morva::gfx::internal {

// Index of the band holding row y, or -1.
int FindBand(const Region& region, int32_t y);

// Calls f(x0, x1) for each part of row y's [x0, x1) that lies inside the
// surface and the clip region; nothing when y is outside.
template <typename F>
void ForEachVisibleSpan(const Dc& dc, int64_t y, int64_t x0, int64_t x1, F&& f) {
  const Surface* s = dc.Target();
  if (!s || y < 0 || y >= s->Height()) return;
  x0 = std::max<int64_t>(x0, 0);
  x1 = std::min<int64_t>(x1, s->Width());
  if (x0 >= x1) return;
  const auto& clip = dc.Clip();
  if (!clip) {
    f(int32_t(x0), int32_t(x1));
    return;
  }
  const int b = FindBand(*clip, int32_t(y));
  if (b < 0) return;
  for (const Region::Span& sp : clip->Bands()[size_t(b)].spans) {
    if (sp.x1 <= x0) continue;
    if (sp.x0 >= x1) break;
    f(int32_t(std::max<int64_t>(sp.x0, x0)), int32_t(std::min<int64_t>(sp.x1, x1)));
  }
}

// Writes [x0, x1) of row y, already clipped, with the mix mode.
inline void PaintSpanClipped(Surface& s, int32_t y, int32_t x0, int32_t x1, uint8_t index,
                             Mix mix) {
  uint8_t* row = s.Row(y);
  switch (mix) {
    case Mix::Copy:
      std::fill(row + x0, row + x1, index);
      break;
    case Mix::Not:
      for (int32_t x = x0; x < x1; ++x) row[x] = uint8_t(~row[x]);
      break;
    case Mix::Xor:
      for (int32_t x = x0; x < x1; ++x) row[x] = uint8_t(row[x] ^ index);
      break;
  }
}

// Clips row y's [x0, x1) to the surface and clip region and paints it.
inline void PaintSpan(const Dc& dc, int64_t y, int64_t x0, int64_t x1, uint8_t index,
                      Mix mix) {
  Surface* s = dc.Target();
  ForEachVisibleSpan(dc, y, x0, x1, [&](int32_t a, int32_t b) {
    PaintSpanClipped(*s, int32_t(y), a, b, index, mix);
  });
}

inline bool PixelVisible(const Dc& dc, int64_t x, int64_t y) {
  bool seen = false;
  ForEachVisibleSpan(dc, y, x, x + 1, [&](int32_t, int32_t) { seen = true; });
  return seen;
}

}  // namespace morva::gfx::internal
