// Basic value types of the 8-bit palette device.
#pragma once
#include <cstdint>

namespace morva::gfx {

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  int32_t cx = 0;
  int32_t cy = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Right and bottom are exclusive, as everywhere on this device.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
  // Widths of rectangles built from ±2^31 coordinates overflow 32 bits.
  int64_t Width() const { return int64_t(right) - left; }
  int64_t Height() const { return int64_t(bottom) - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
};

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A colour as drawing calls take it, in the 32-bit form the stored files and
// the plug-in ABI use: 0x00BBGGRR for a plain RGB colour (nearest device
// entry), high byte 1 for "entry n of the selected logical palette", high byte
// 2 for "nearest entry of the selected logical palette".
using Colour = uint32_t;

constexpr Colour RgbColour(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}
constexpr Colour PaletteIndexColour(uint32_t n) { return 0x01000000u | (n & 0xFFFFu); }
constexpr Colour PaletteRgbColour(uint8_t r, uint8_t g, uint8_t b) {
  return 0x02000000u | RgbColour(r, g, b);
}
constexpr Colour kBlackColour = 0x000000;
constexpr Colour kWhiteColour = 0xFFFFFF;
// What a pixel query answers outside the surface or the clip region.
constexpr Colour kInvalidColour = 0xFFFFFFFFu;

constexpr uint8_t ColourRed(Colour c) { return uint8_t(c); }
constexpr uint8_t ColourGreen(Colour c) { return uint8_t(c >> 8); }
constexpr uint8_t ColourBlue(Colour c) { return uint8_t(c >> 16); }

// Device index layout: 0..9 and 246..255 static, 10..245 animated.
constexpr int kFirstAnimatedIndex = 10;
constexpr int kAnimatedCount = 236;
constexpr uint8_t kBlackIndex = 0;
constexpr uint8_t kLightGreyIndex = 7;
constexpr uint8_t kGreyIndex = 248;
constexpr uint8_t kWhiteIndex = 255;
constexpr uint8_t DeviceIndexOfEntry(int n) { return uint8_t(kFirstAnimatedIndex + n); }

enum class FillMode { Alternate, Winding };

}  // namespace morva::gfx
