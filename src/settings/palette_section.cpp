/*
 * Carries palette settings between a PaletteRecord and the "Palette" section of a display file.
 * Reading works in layers, each over the last: defaults, the common effect, custom colours,
 * control lines, then the effects of single channels. Writing leaves out controls that stand at
 * their defaults, which works because reading resets each slot before it looks for a line. Colours
 * pass through a flat array of 708 bytes, cut into keys by one size rule for both directions.
 * Effect and Value go through LoadField and StoreField because the palette thread shares them.
 */
#include "settings/palette_section.h"

#include <string>

#include "platform/profile.h"
#include "settings/control_line.h"
#include "settings/display_state.h"
#include "settings/section_block.h"
#include "settings/section_index.h"

namespace morva::settings {

namespace {

std::string CustomKey(int n) { return "Custom" + std::to_string(n); }

// The first 23 keys take 30 bytes each, 690 in all, which leaves 18 for the last.
std::size_t CustomKeyBytes(int n) {
  return n == kCustomKeys - 1 ? kCustomColourBytes - std::size_t(kCustomKeys - 1) * kColoursPerKey * 3
                              : std::size_t(kColoursPerKey) * 3;
}

void ResetPaletteSlot(palette::PaletteRecord& p, int s) {
  p.Source[s] = p.DefaultSource[s];
  StoreField(p.Value[s], p.DefaultValue[s]);
  p.RangeLo[s] = p.DefaultRangeLo[s];
  p.RangeHi[s] = p.DefaultRangeHi[s];
  p.Sense[s] = p.DefaultSense[s];
}

// The numbers are scanned into a local because Value must be stored through StoreField. It starts
// from the slot's present value, so a number the scan does not assign goes back unchanged.
void ScanPaletteSlot(palette::PaletteRecord& p, int s, std::string_view text) {
  int32_t value = LoadField(p.Value[s]);
  int32_t* const fields[] = {&p.Source[s], &value, &p.RangeLo[s], &p.RangeHi[s], &p.Sense[s]};
  (void)ScanNumbers(text, fields);
  StoreField(p.Value[s], value);
}

void ReadCustomKeys(const platform::IniFile& file, palette::PaletteRecord& p) {
  ColourBytes rgb{};
  std::size_t at = 0;
  for (int n = 0; n < kCustomKeys; ++n) {
    const std::size_t bytes = CustomKeyBytes(n);
    // The bytes gather in a local array, so one missing or unreadable key leaves the record's
    // custom colours untouched instead of half replaced.
    if (!file.GetStruct(kPaletteSection, CustomKey(n), std::span(rgb).subspan(at, bytes))) return;
    at += bytes;
  }
  SetCustomColours(p, rgb);
}

}  // namespace

ColourBytes CustomColourBytes(const palette::PaletteRecord& p) {
  ColourBytes rgb{};
  for (int i = 0; i < palette::kEntries; ++i) {
    for (int c = 0; c < 3; ++c) rgb[3 * i + c] = p.CustomColours[i][c];
  }
  return rgb;
}

ColourBytes ShownColourBytes(const palette::PaletteRecord& p) {
  ColourBytes rgb{};
  // Without entries the zeroed array is returned, which is all black.
  if (!p.Entries) return rgb;
  for (int i = 0; i < palette::kEntries && i < p.Entries->Count(); ++i) {
    const gfx::Rgb e = p.Entries->Entry(i);
    rgb[3 * i] = e.r;
    rgb[3 * i + 1] = e.g;
    rgb[3 * i + 2] = e.b;
  }
  return rgb;
}

void SetCustomColours(palette::PaletteRecord& p, std::span<const uint8_t, kCustomColourBytes> rgb) {
  for (int i = 0; i < palette::kEntries; ++i) {
    p.CustomColours[i][0] = rgb[3 * i];
    p.CustomColours[i][1] = rgb[3 * i + 1];
    p.CustomColours[i][2] = rgb[3 * i + 2];
    p.CustomColours[i][3] = 1;
  }
}

void ReadPaletteSection(const platform::IniFile& file, palette::PaletteRecord& p) {
  palette::PaletteDefaults(p);
  const auto all = static_cast<int32_t>(
      file.GetUInt(kPaletteSection, "AllEffect", static_cast<uint32_t>(LoadField(p.Effect[0]))));
  p.AllEffect = all;
  for (int c = 0; c < palette::kChannels; ++c) StoreField(p.Effect[c], all);
  ReadCustomKeys(file, p);
  const SectionIndex section(file, kPaletteSection);
  for (int k = 0; k < palette::kPaletteControls; ++k) {
    for (int c = 0; c < palette::kChannels; ++c) {
      const int s = palette::Slot(k, c);
      ResetPaletteSlot(p, s);
      const std::string key = std::string(palette::PaletteControlName(k)) + palette::ChannelName(c);
      if (const std::string* text = section.Find(key)) ScanPaletteSlot(p, s, *text);
    }
  }
  // Each fallback is the value AllEffect just gave: with AllEffect 2 and a single channel key of
  // 5, that channel gets 5 and the other two stay at 2.
  for (int c = 0; c < palette::kChannels; ++c) {
    const std::string key = std::string(palette::ChannelName(c)) + "Effect";
    StoreField(p.Effect[c], static_cast<int32_t>(file.GetUInt(kPaletteSection, key,
                                                              static_cast<uint32_t>(LoadField(p.Effect[c])))));
  }
}

bool WritePaletteSection(platform::IniFile& file, palette::PaletteRecord& r, bool liveColours) {
  std::string text;
  bool custom = false;
  for (int c = 0; c < palette::kChannels; ++c) {
    // Loaded once, so the test for Custom and the written number agree even if the palette thread
    // changes the field in between.
    const int32_t effect = LoadField(r.Effect[c]);
    custom = custom || effect == palette::kEffectCustom;
    // Written unsigned to match GetUInt in the reader, which casts back: -1 goes out as
    // 4294967295.
    AppendLine(text, std::string(palette::ChannelName(c)) + "Effect", std::to_string(static_cast<uint32_t>(effect)));
  }
  for (int k = 0; k < palette::kPaletteControls; ++k) {
    for (int c = 0; c < palette::kChannels; ++c) {
      const int s = palette::Slot(k, c);
      const int32_t value = LoadField(r.Value[s]);
      if (r.Source[s] == r.DefaultSource[s] && value == r.DefaultValue[s] && r.RangeLo[s] == r.DefaultRangeLo[s] &&
          r.RangeHi[s] == r.DefaultRangeHi[s] && r.Sense[s] == r.DefaultSense[s]) {
        continue;
      }
      AppendLine(text, std::string(palette::PaletteControlName(k)) + palette::ChannelName(c),
                 ControlLineText(r.Source[s], value, r.RangeLo[s], r.RangeHi[s], r.Sense[s]));
    }
  }
  // When no block comes back, the function returns before it has touched the file.
  const auto block = SectionBlock(std::move(text), kMaxPaletteBlock);
  if (!block || !file.SetSectionBlock(kPaletteSection, *block)) return false;

  // These keys must follow SetSectionBlock, which replaces the whole section and would drop keys
  // written earlier.
  if (custom) {
    // Without entries ShownColourBytes would give black, so the stored custom colours are written
    // instead.
    const ColourBytes rgb = liveColours && r.Entries ? ShownColourBytes(r) : CustomColourBytes(r);
    std::size_t at = 0;
    for (int n = 0; n < kCustomKeys; ++n) {
      const std::size_t bytes = CustomKeyBytes(n);
      // Stopping early still counts as success. The reader needs all 24 keys, so it then keeps the
      // default custom colours.
      if (!file.SetStruct(kPaletteSection, CustomKey(n), std::span<const uint8_t>(rgb).subspan(at, bytes))) break;
      at += bytes;
    }
  }
  return true;
}

}  // namespace morva::settings
