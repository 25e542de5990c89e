#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "platform/gfx/dc.h"
#include "platform/gfx/raster_internal.h"

namespace morva::gfx {

namespace {

// Paints the covered runs of a mask whose top-left pixel lands at (x, y),
// limited to `limit` (already a rectangle of the destination) and to the
// context's clip. Text ignores the mix mode: it always copies its colour.
void PaintMask(const Dc& dc, const TextMask& m, int64_t x, int64_t y, const Rect& limit,
               uint8_t index) {
  Surface* s = dc.Target();
  const int64_t row0 = std::max<int64_t>(y, limit.top);
  const int64_t row1 = std::min<int64_t>(y + m.height, limit.bottom);
  for (int64_t py = row0; py < row1; ++py) {
    const uint8_t* bits = m.bits.data() + size_t(py - y) * size_t(m.width);
    int32_t c = 0;
    while (c < m.width) {
      while (c < m.width && !bits[c]) ++c;
      const int32_t run0 = c;
      while (c < m.width && bits[c]) ++c;
      if (run0 == c) break;
      const int64_t x0 = std::max<int64_t>(x + run0, limit.left);
      const int64_t x1 = std::min<int64_t>(x + c, limit.right);
      if (x0 >= x1) continue;
      internal::ForEachVisibleSpan(dc, py, x0, x1, [&](int32_t a, int32_t b) {
        internal::PaintSpanClipped(*s, int32_t(py), a, b, index, Mix::Copy);
      });
    }
  }
}

constexpr Rect kUnlimited{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};

// Floor of half, so text wider than its box overhangs by the same amount
// on both sides (the extra pixel to the left).
int64_t CentredStart(int64_t lo, int64_t hi, int64_t size) {
  const int64_t slack = hi - lo - size;
  return lo + (slack >= 0 ? slack / 2 : -((-slack + 1) / 2));
}

}  // namespace

Size Dc::TextExtent(std::string_view text) const { return DefaultFontEngine().Extent(text); }

void Dc::TextOut(int32_t x, int32_t y, std::string_view text) {
  if (!target_ || text.empty()) return;
  const TextMask m = DefaultFontEngine().Render(text);
  if (m.width <= 0 || m.height <= 0 || m.bits.size() < size_t(m.width) * size_t(m.height))
    return;
  PaintMask(*this, m, x, y, kUnlimited, ResolveColour(text_colour_));
  target_->MarkChanged();
}

void Dc::DrawTextCentred(const Rect& r, std::string_view text, bool multi_line) {
  if (!target_ || text.empty() || r.IsEmpty()) return;
  std::vector<std::string_view> lines;
  if (multi_line) {
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines.push_back(line);
      start = end + 1;
    }
  } else {
    lines.push_back(text);
  }
  FontEngine& font = DefaultFontEngine();
  const int64_t line_height = font.LineHeight();
  const uint8_t index = ResolveColour(text_colour_);
  int64_t y = CentredStart(r.top, r.bottom, line_height * int64_t(lines.size()));
  for (std::string_view line : lines) {
    if (y >= r.bottom) break;
    if (y + line_height > r.top && !line.empty()) {
      const TextMask m = font.Render(line);
      if (m.width > 0 && m.height > 0 &&
          m.bits.size() >= size_t(m.width) * size_t(m.height))
        PaintMask(*this, m, CentredStart(r.left, r.right, m.width), y, r, index);
    }
    y += line_height;
  }
  target_->MarkChanged();
}

}  // namespace morva::gfx
