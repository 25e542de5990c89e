// The palette settings of a display: the "Palette" section of a display file
// (effects, control lines, the custom colours as 24 struct keys), and the
// custom colours as the 708 red, green, blue bytes that every stored form
// (display files, the older registry form, palette files) carries.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "palette/palette.h"

namespace morva::platform {
class IniFile;
}

namespace morva::settings {

inline constexpr std::string_view kPaletteSection = "Palette";
// Largest "Palette" section block the writer hands over.
inline constexpr std::size_t kMaxPaletteBlock = 8192;
inline constexpr std::size_t kCustomColourBytes = palette::kEntries * 3;  // 708
inline constexpr int kCustomKeys = 24;  // Custom0 .. Custom23
inline constexpr int kColoursPerKey = 10;  // Custom23 holds the last 6

using ColourBytes = std::array<uint8_t, kCustomColourBytes>;

// The record's 236 custom colours.
ColourBytes CustomColourBytes(const palette::PaletteRecord& p);
// The 236 colours now shown (black past the entries there are).
ColourBytes ShownColourBytes(const palette::PaletteRecord& p);
// The custom colours become `rgb`, each colour's flag byte set.
void SetCustomColours(palette::PaletteRecord& p, std::span<const uint8_t, kCustomColourBytes> rgb);

// The record's palette settings from the file's "Palette" section, over
// PaletteDefaults: "AllEffect", the custom colours when all 24 keys read
// back whole, each control's line, then the three channel effects.
void ReadPaletteSection(const platform::IniFile& file, palette::PaletteRecord& p);

// Replaces the file's "Palette" section: the three effects, a line for each
// control off its defaults, and the custom colours when an effect is Custom
// (the colours shown when `liveColours`). False when the section could not be
// written; the custom keys stop at the first that cannot be. The record is
// not changed; it is taken as the palette thread shares it (fields it also
// writes are read atomically).
[[nodiscard]] bool WritePaletteSection(platform::IniFile& file, palette::PaletteRecord& p, bool liveColours);

}  // namespace morva::settings
