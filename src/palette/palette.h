// The run's palette: 236 animated entries whose red, green and blue are each
// generated from a wave, shaped by a colour effect, cycled along the entries
// and, at regular events, cross-faded to a fresh pattern.
#pragma once
#include <cstdint>
#include <memory>

#include "palette/wave_tables.h"
#include "platform/gfx/palette.h"

namespace morva::gfx {
class Dc;
}

namespace morva::palette {

inline constexpr int kEntries = 236;
inline constexpr int kChannels = 3;
inline constexpr int kPaletteControls = 10;
inline constexpr int kPaletteSlots = kPaletteControls * kChannels;

enum Channel : int { kRed = 0, kGreen = 1, kBlue = 2 };

// Palette control numbers; the per-channel slot of control k is 3k + channel.
enum PaletteControl : int {
  kScale = 0,
  kDensity = 1,
  kFadeFactor = 2,
  kRampDecay = 3,
  kSeconds = 4,
  kCycleRate = 5,
  kEvent = 6,
  kDirection = 7,
  kMorphRate = 8,
  kIntensity = 9,
};

constexpr int Slot(int control, int channel) { return kChannels * control + channel; }

enum ColourEffect : int32_t {
  kEffectRamp = 0,
  kEffectFade = 1,
  kEffectSmooth = 2,
  kEffectCoarse = 3,
  kEffectBlackout = 4,
  kEffectRandom = 5,
  kEffectCustom = 6,
};
inline constexpr int kEffectCount = 7;

// "Event" at this value never fires.
inline constexpr int32_t kEventNever = 3000;

// Stored names ("Scale", ...; the key adds "Red", "Green" or "Blue"), page
// labels ("Brightness", ...), channel suffixes and effect names. Null outside
// their ranges.
const char* PaletteControlName(int control);
const char* PaletteControlLabel(int control);
const char* ChannelName(int channel);
const char* EffectName(int effect);

// One control's defaults, the same for every channel.
struct PaletteControlDefaults {
  int32_t min, max, value, source, rangeLo, rangeHi, sense, dynamicAllowed;
};
const PaletteControlDefaults& DefaultsOf(int control);

struct PaletteRecord {
  std::unique_ptr<gfx::LogicalPalette> Entries;
  uint8_t Current[kChannels][kEntries];
  uint8_t Old[kChannels][kEntries];
  uint8_t New[kChannels][kEntries];
  int32_t Counter[kChannels];
  int32_t Stride[kChannels];
  int32_t Offset[kChannels];
  int32_t Min[kPaletteControls];
  int32_t Max[kPaletteControls];
  int32_t DynamicAllowed[kPaletteControls];
  int32_t Source[kPaletteSlots];
  int32_t Value[kPaletteSlots];
  int32_t RangeLo[kPaletteSlots];
  int32_t RangeHi[kPaletteSlots];
  int32_t Sense[kPaletteSlots];
  int32_t DefaultValue[kPaletteSlots];
  int32_t DefaultSource[kPaletteSlots];
  int32_t DefaultRangeLo[kPaletteSlots];
  int32_t DefaultRangeHi[kPaletteSlots];
  int32_t DefaultSense[kPaletteSlots];
  float Phase[kPaletteSlots];
  int32_t Effect[kChannels];
  int32_t AllEffect;
  int32_t Fade[kChannels];
  int32_t Ramp[kChannels];
  int32_t Spikes[kChannels];
  int32_t Blackout[kChannels];
  int32_t MorphPos[kChannels];
  int32_t MorphStep[kChannels];
  int32_t EventCount[kChannels];
  int32_t Custom[kChannels];
  int32_t Morphing[kChannels];
  int32_t EventPeriod[kChannels];
  uint32_t EventTime[kChannels];
  int32_t Animate;
  gfx::Dc* Dc;
  uint8_t CustomColours[kEntries][4];  // red, green, blue, flags

  // Where the entries are shown; null when there is no palette device (then
  // the palette stops being sent some frames after each restart).
  gfx::DevicePalette* Device;
  // The channels' wave tables.
  WaveTable Waves[kChannels];
};

// Seeds the process generator with `ticks`, sets the defaults, selects and
// realises the palette on `dc` and `device` (either may be null) and fills the
// custom colours with a random walk. Null only when memory runs out.
[[nodiscard]] std::unique_ptr<PaletteRecord> CreatePaletteRecord(gfx::Dc* dc,
                                                                 gfx::DevicePalette* device,
                                                                 uint32_t ticks);
// Deselects the palette from the record's Dc and frees it.
void FreePaletteRecord(std::unique_ptr<PaletteRecord> record);

// Controls and per-channel state back to the defaults; Effect is kept.
void PaletteDefaults(PaletteRecord& record);
void RandomizePaletteControls(PaletteRecord& record, int channel);
void EvaluatePaletteControls(PaletteRecord& record, int channel);

void StartChannelEffect(PaletteRecord& record, int channel);
void RestartChannel(PaletteRecord& record, int channel, uint32_t now);
void RestartAllChannels(PaletteRecord& record, uint32_t now);
// Generates entry `index` of the channel from the wave at its Counter and
// advances the Counter.
void ChannelEntry(PaletteRecord& record, int channel, int index);
// Moves the channel's entries by its "Direction" and generates those that
// come in.
void CycleChannel(PaletteRecord& record, int channel);

// One palette frame: restarts due channels, morphs or cycles, and sends the
// entries. Then PaletteEvents.
void PaletteStep(PaletteRecord& record, uint32_t now);
void PaletteEvents(PaletteRecord& record);

// --- writes from other threads: each touches single fields atomically and
// takes effect at the next palette frame ---
void RestartSoon(PaletteRecord& record, uint32_t now);
// Every channel restarts at the next frame.
void RestartNow(PaletteRecord& record, uint32_t now);
void SetAllEffects(PaletteRecord& record, int32_t effect);
void ReverseDirections(PaletteRecord& record);

// Process-wide frame state shared by every record (the morph frame counter
// and the ramp's previous gain per channel); the reset is for tests.
void ResetPaletteFrameState();

}  // namespace morva::palette
