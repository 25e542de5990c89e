// Text rasterising behind an interface: the engine stays free of Qt, the
// saver installs the Qt font engine, tests use the built-in block font.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/gfx/types.h"

namespace morva::gfx {

// A one-bit mask of a rendered line of text; `bits` holds width × height
// bytes, nonzero where the text covers the pixel.
struct TextMask {
  int32_t width = 0;
  int32_t height = 0;
  int32_t ascent = 0;
  std::vector<uint8_t> bits;
};

class FontEngine {
 public:
  virtual ~FontEngine() = default;
  // Height of one line of the default font, in pixels.
  virtual int32_t LineHeight() const = 0;
  // Width and height of one line of UTF-8 text (no line breaks).
  virtual Size Extent(std::string_view line) const = 0;
  virtual TextMask Render(std::string_view line) const = 0;
};

// A deterministic variable-width font with no dependencies, for headless use.
std::unique_ptr<FontEngine> MakeBlockFont();

// The engine every device context uses unless given another; starts as the
// block font. Not thread-safe to change while drawing.
FontEngine& DefaultFontEngine();
void SetDefaultFontEngine(std::unique_ptr<FontEngine> engine);

}  // namespace morva::gfx
