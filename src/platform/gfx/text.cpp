#include "platform/gfx/text.h"

#include <cstdint>
#include <utility>

namespace morva::gfx {

namespace {

// Block font metrics: a 9-pixel line, ink on rows 1..7, one blank column
// after every glyph so neighbours never touch.
constexpr int32_t kLineHeight = 9;
constexpr int32_t kAscent = 8;
constexpr int32_t kInkTop = 1;
constexpr int32_t kInkBottom = 8;  // exclusive
constexpr int32_t kGap = 1;

// Decodes one code point leniently: a malformed byte stands for itself, so
// any byte string has a well-defined width.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto b0 = uint8_t(s[i++]);
  if (b0 < 0x80) return b0;
  int extra = 0;
  uint32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1Fu;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0Fu;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07u;
  } else {
    return b0;
  }
  if (i + size_t(extra) > s.size()) return b0;
  for (int k = 0; k < extra; ++k)
    if ((uint8_t(s[i + size_t(k)]) & 0xC0) != 0x80) return b0;
  for (int k = 0; k < extra; ++k) cp = (cp << 6) | (uint8_t(s[i++]) & 0x3Fu);
  return cp;
}

// Ink columns of a glyph: 0 for controls, 3 blank columns for a space,
// 2..5 for everything else, chosen by the code point.
int32_t InkWidth(uint32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return 0;
  if (cp == ' ') return 3;
  return 2 + int32_t(cp % 4);
}

bool HasInk(uint32_t cp) { return cp > ' ' && cp != 0x7F; }

int32_t Advance(uint32_t cp) {
  const int32_t w = InkWidth(cp);
  return w == 0 ? 0 : w + kGap;
}

class BlockFont final : public FontEngine {
 public:
  int32_t LineHeight() const override { return kLineHeight; }

  Size Extent(std::string_view line) const override {
    int64_t width = 0;
    for (size_t i = 0; i < line.size();) width += Advance(NextCodePoint(line, i));
    // No real line comes near this; it keeps the result in range.
    if (width > INT32_MAX) width = INT32_MAX;
    return {int32_t(width), kLineHeight};
  }

  // Each glyph is a solid block, with its middle row left blank for odd
  // code points so that neighbouring glyphs of the same width differ.
  TextMask Render(std::string_view line) const override {
    TextMask m;
    const Size ext = Extent(line);
    m.width = ext.cx;
    m.height = ext.cy;
    m.ascent = kAscent;
    m.bits.assign(size_t(m.width) * size_t(m.height), 0);
    int32_t x = 0;
    for (size_t i = 0; i < line.size();) {
      const uint32_t cp = NextCodePoint(line, i);
      const int32_t w = InkWidth(cp);
      if (HasInk(cp)) {
        for (int32_t y = kInkTop; y < kInkBottom; ++y) {
          if ((cp & 1u) && y == (kInkTop + kInkBottom) / 2) continue;
          uint8_t* row = m.bits.data() + size_t(y) * size_t(m.width);
          for (int32_t c = 0; c < w; ++c) row[x + c] = 1;
        }
      }
      x += Advance(cp);
    }
    return m;
  }
};

std::unique_ptr<FontEngine>& EngineSlot() {
  static std::unique_ptr<FontEngine> engine = MakeBlockFont();
  return engine;
}

}  // namespace

std::unique_ptr<FontEngine> MakeBlockFont() { return std::make_unique<BlockFont>(); }

FontEngine& DefaultFontEngine() { return *EngineSlot(); }

void SetDefaultFontEngine(std::unique_ptr<FontEngine> engine) {
  // Null puts the block font back, so there is always an engine.
  EngineSlot() = engine ? std::move(engine) : MakeBlockFont();
}

}  // namespace morva::gfx
