/*
 * Generates and animates a palette whose three channels run independently, each with its own wave,
 * effect, controls and restart time. PaletteStep drives a frame: a due channel is rebuilt by
 * RestartChannel and cross-faded from its old entries, other channels are cycled by their
 * direction, and the brightness-scaled result goes to the device or the logical palette.
 * ChannelEntry produces single entries from a running Counter, so the pattern carries on from one
 * call to the next. PaletteEvents is a separate call that now and then reverses a channel or moves
 * its Counter. Other threads only write fields such as EventTime, Effect and the directions, which
 * the palette thread picks up later.
 */
#include "palette/palette.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "engine/controls.h"
#include "engine/rand.h"
#include "platform/clock.h"
#include "platform/gfx/dc.h"

namespace morva::palette {

using engine::Rand;

namespace {

constexpr const char* kControlNames[kPaletteControls] = {
    "Scale", "Density", "FadeFactor", "RampDecay", "Seconds",
    "CycleRate", "Event", "Direction", "MorphRate", "Intensity"};
constexpr const char* kControlLabels[kPaletteControls] = {
    "Brightness", "Color Frequency", "Fade Frequency", "Ramp Frequency", "Duration",
    "Cycle Rate", "Event Rate", "Direction", "Morph Rate", "Intensity"};
constexpr const char* kChannelNames[kChannels] = {"Red", "Green", "Blue"};
constexpr const char* kEffectNames[kEffectCount] = {"Ramp", "Fade", "Smooth", "Coarse",
                                                   "Blackout", "Random", "Custom"};

// Row k holds control number k, so the rows must stay in the order of the PaletteControl enum, as
// must the two name tables above.
constexpr PaletteControlDefaults kDefaults[kPaletteControls] = {
    // min, max, value, source, rangeLo, rangeHi, sense, dynamic
    {0, 100, 100, engine::kSourceSet, 0, 100, 7, 1},
    {1, 80, 6, engine::kSourceRandom, 1, 12, 7, 1},
    {1, 300, 14, engine::kSourceSet, 1, 200, 7, 1},
    {1, 300, 14, engine::kSourceSet, 1, 200, 7, 1},
    {0, 300, 16, engine::kSourceSet, 10, 30, 7, 0},
    {10, 200, 30, engine::kSourceSet, 10, 60, 7, 0},
    {0, 3000, 1000, engine::kSourceSet, 10, 600, 7, 0},
    {-50, 50, 1, engine::kSourceSet, -3, 3, 7, 1},
    {1, 64, 9, engine::kSourceRandom, 6, 16, 7, 1},
    {0, 200, 100, engine::kSourceSet, 0, 100, 7, 1},
};

// Frame state the palette keeps for the whole process rather than per record.
int32_t g_morph_frames = 0;
// The last signed sine gain per channel, which ChannelEntry compares with the next one to tell a
// falling sine from a rising one.
int32_t g_previous_gain[kChannels] = {};

bool ValidChannel(int c) { return c >= 0 && c < kChannels; }

// Fields that other threads write while the palette thread runs (EventTime,
// Effect, the "Direction" values) go through these, and so, for simplicity,
// does every control value.
template <class T>
T Load(T& field) {
  // Relaxed order makes each field whole on its own but promises nothing about the order in which
  // writes to different fields are seen.
  return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}
template <class T>
void Store(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

int32_t Saturate(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max()));
}

// Non-negative remainder, so a negative product never indexes outside.
size_t Wrap(int64_t v, int64_t n) {
  // The remainder takes the sign of v in C++: -1 % 236 is -1, which becomes 235. n must be
  // positive.
  const int64_t m = v % n;
  return size_t(m < 0 ? m + n : m);
}

// A compare-exchange, because the window thread may reverse the same value.
void NegateDirection(PaletteRecord& r, int c) {
  std::atomic_ref<int32_t> d(r.Value[Slot(kDirection, c)]);
  int32_t old = d.load(std::memory_order_relaxed);
  // A failed exchange reloads old, so the retry negates the newest value and neither of two
  // simultaneous reversals is lost. Saturate covers the lowest int32, whose negation does not fit.
  while (!d.compare_exchange_weak(old, Saturate(-int64_t(old)), std::memory_order_relaxed)) {
  }
}

int32_t EvaluateSlot(PaletteRecord& r, int slot) {
  return engine::TruncateToInt(engine::EvaluateSource(r.Source[slot], r.Phase[slot], r.Sense[slot],
                                                      r.RangeLo[slot], r.RangeHi[slot]));
}

// A control's value for this use: re-evaluated when its source moves; stored
// back only when `keep` says so.
int32_t Follow(PaletteRecord& r, int control, int c, bool keep) {
  const int slot = Slot(control, c);
  // Sources below kSourceOscillate do not move by themselves, so the stored value stands,
  // including one drawn at random at the last restart.
  if (r.Source[slot] < engine::kSourceOscillate) return Load(r.Value[slot]);
  const int32_t v = EvaluateSlot(r, slot);
  if (keep) Store(r.Value[slot], v);
  return v;
}

}  // namespace

const char* PaletteControlName(int control) {
  return control >= 0 && control < kPaletteControls ? kControlNames[control] : nullptr;
}
const char* PaletteControlLabel(int control) {
  return control >= 0 && control < kPaletteControls ? kControlLabels[control] : nullptr;
}
const char* ChannelName(int channel) { return ValidChannel(channel) ? kChannelNames[channel] : nullptr; }
const char* EffectName(int effect) {
  return effect >= 0 && effect < kEffectCount ? kEffectNames[effect] : nullptr;
}
const PaletteControlDefaults& DefaultsOf(int control) {
  // Clamps a bad control number to the nearest row, unlike the name lookups, because a reference
  // cannot be null.
  return kDefaults[std::clamp(control, 0, kPaletteControls - 1)];
}

std::unique_ptr<PaletteRecord> CreatePaletteRecord(gfx::Dc* dc, gfx::DevicePalette* device,
                                                   uint32_t ticks) {
  engine::SeedRand(ticks);
  // The braces zero the plain fields. Effect relies on this, since PaletteDefaults does not set
  // it; zero is kEffectRamp.
  std::unique_ptr<PaletteRecord> r(new (std::nothrow) PaletteRecord{});
  if (!r) return nullptr;
  const std::array<gfx::Rgb, kEntries> black{};
  try {
    r->Entries = std::make_unique<gfx::LogicalPalette>(black);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  r->Animate = 1;
  r->Dc = dc;
  r->Device = device;
  PaletteDefaults(*r);
  if (dc) dc->SelectPalette(r->Entries.get());
  if (device) r->Entries->Realise(*device);

  int32_t component[3];
  int32_t step[3];
  for (int32_t& v : component) v = Rand() & 255;
  for (int32_t& v : step) v = Rand() % 10;
  for (auto& entry : r->CustomColours) {
    for (int k = 0; k < 3; ++k) {
      // A step that would leave 0 to 255 is not taken; the level repeats once and the walk turns
      // back.
      const int32_t next = component[k] + step[k];
      if (next >= 0 && next <= 255) {
        component[k] = next;
      } else {
        step[k] = -step[k];
      }
      entry[k] = uint8_t(component[k]);
    }
    entry[3] = 1;
  }
  return r;
}

void FreePaletteRecord(std::unique_ptr<PaletteRecord> record) {
  if (!record) return;
  // The palette must leave the Dc before the record, and Entries with it, is destroyed on return.
  // Another palette selected there is left alone. The Dc has to outlive the record.
  if (record->Dc && record->Dc->SelectedPalette() == record->Entries.get()) {
    record->Dc->SelectPalette(nullptr);
  }
}

// Leaves Effect, CustomColours, the wave tables and the current entries as they are, so the
// picture does not change until entries are generated again.
void PaletteDefaults(PaletteRecord& r) {
  for (int c = 0; c < kChannels; ++c) {
    r.EventPeriod[c] = 15000;
    Store(r.EventTime[c], 0u);
    r.Fade[c] = r.Ramp[c] = r.Spikes[c] = r.Blackout[c] = 0;
    r.Custom[c] = r.EventCount[c] = r.Morphing[c] = 0;
  }
  for (int k = 0; k < kPaletteControls; ++k) {
    const PaletteControlDefaults& d = kDefaults[k];
    r.Min[k] = d.min;
    r.Max[k] = d.max;
    r.DynamicAllowed[k] = d.dynamicAllowed;
    for (int c = 0; c < kChannels; ++c) {
      const int s = Slot(k, c);
      Store(r.Value[s], d.value);
      r.Source[s] = d.source;
      r.RangeLo[s] = d.rangeLo;
      r.RangeHi[s] = d.rangeHi;
      r.Sense[s] = d.sense;
      r.DefaultValue[s] = d.value;
      r.DefaultSource[s] = d.source;
      r.DefaultRangeLo[s] = d.rangeLo;
      r.DefaultRangeHi[s] = d.rangeHi;
      r.DefaultSense[s] = d.sense;
      r.Phase[s] = 0.5f;
    }
  }
}

void RandomizePaletteControls(PaletteRecord& r, int c) {
  if (!ValidChannel(c)) return;
  for (int k = 0; k < kPaletteControls; ++k) {
    const int s = Slot(k, c);
    if (r.Source[s] != engine::kSourceRandom) continue;
    const int64_t lo = std::min(r.RangeLo[s], r.RangeHi[s]);
    // The range may be stored in either order, and both ends can be drawn: 1 to 12 gives width 11
    // and a remainder of 0 to 11. The 64-bit arithmetic keeps extreme ranges from overflowing.
    const int64_t width = std::abs(int64_t(r.RangeHi[s]) - r.RangeLo[s]);
    Store(r.Value[s], Saturate(lo + Rand() % (width + 1)));
  }
}

void EvaluatePaletteControls(PaletteRecord& r, int c) {
  if (!ValidChannel(c)) return;
  for (int k = 0; k < kPaletteControls; ++k) {
    const int s = Slot(k, c);
    if (r.Source[s] > engine::kSourceRandom) Store(r.Value[s], EvaluateSlot(r, s));
  }
}

void StartChannelEffect(PaletteRecord& r, int c) {
  if (!ValidChannel(c)) return;
  // Both control passes come before the period and effect are set, because the duration may itself
  // be random or moving.
  RandomizePaletteControls(r, c);
  EvaluatePaletteControls(r, c);
  // A duration of 16 becomes 16000 ticks.
  r.EventPeriod[c] = Saturate(int64_t(Load(r.Value[Slot(kSeconds, c)])) * 1000);
  r.Ramp[c] = r.Fade[c] = r.Blackout[c] = 0;
  // A coin toss decides on spikes; only the smooth and coarse effects override it below.
  r.Spikes[c] = Rand() % 2;
  switch (Load(r.Effect[c])) {
    case kEffectRamp: r.Ramp[c] = 1; break;
    case kEffectFade: r.Fade[c] = 1; break;
    case kEffectSmooth: r.Spikes[c] = 0; break;
    case kEffectCoarse: r.Spikes[c] = 1; break;
    case kEffectBlackout: r.Blackout[c] = 1; break;
    case kEffectRandom:
      // Ramp has one chance in six, and fade one in six of what remains. About 25 times in 36
      // neither is set and the plain wave shows.
      r.Ramp[c] = Rand() % 6 == 1;
      if (!r.Ramp[c]) r.Fade[c] = Rand() % 6 == 1;
      break;
    case kEffectCustom: r.Custom[c] = 1; break;
    default: break;
  }
}

void RestartChannel(PaletteRecord& r, int c, uint32_t now) {
  if (!ValidChannel(c)) return;
  // Must come first: it sets the period, spikes and density used below.
  StartChannelEffect(r, c);
  // Unsigned addition, so the due time wraps round with the tick counter instead of overflowing.
  Store(r.EventTime[c], now + uint32_t(r.EventPeriod[c]));
  if (Rand() & 1) {
    CopySine(r.Waves[c]);
  } else {
    StandardTriangle(r.Waves[c]);
  }
  if (r.Spikes[c]) SpikeWave(r.Waves[c]);
  r.Stride[c] = Load(r.Value[Slot(kDensity, c)]);
  r.Offset[c] = Rand() % kEntries;
  r.Counter[c] = 0;
  // Overwrites the whole row in Current, which is why PaletteStep saves the old row before calling
  // this.
  for (int i = 0; i < kEntries; ++i) ChannelEntry(r, c, i);
}

void RestartAllChannels(PaletteRecord& r, uint32_t now) {
  for (int c = 0; c < kChannels; ++c) RestartChannel(r, c, now);
}

void ChannelEntry(PaletteRecord& r, int c, int i) {
  if (!ValidChannel(c) || i < 0 || i >= kEntries) return;
  // Returns without advancing Counter, so a blacked-out channel does not move along its wave.
  if (r.Blackout[c]) {
    r.Current[c][i] = 0;
    return;
  }
  const int32_t counter = r.Counter[c];
  int64_t base;
  if (r.Custom[c]) {
    base = r.CustomColours[Wrap(counter, kEntries)][c];
  } else {
    const int64_t pos = int64_t(r.Stride[c]) * counter + r.Offset[c];
    // The magnitude is used, so both halves of the wave are lit: a sample of -6400 gives 6400 >> 6
    // = 100. The cap keeps the result within a byte.
    base = std::min(std::abs(r.Waves[c][Wrap(pos, kWaveSize)]) >> 6, 255);
  }
  // Intensity is a percentage that may exceed 100: a base of 100 at 150 gives 150, while 200 at
  // 150 would give 300 and is held at 255.
  int64_t entry = std::min<int64_t>(base * Follow(r, kIntensity, c, true) / 100, 255);
  // Stored after the position was computed, so a moving density first affects the next entry.
  r.Stride[c] = Follow(r, kDensity, c, true);
  if (r.Fade[c]) {
    const int64_t v = Follow(r, kFadeFactor, c, true);
    const int32_t g = std::abs(engine::SineTable[Wrap(v * counter, kWaveSize)]);
    entry = g == 0 ? 0 : entry * g / kWavePeak;
  } else if (r.Ramp[c]) {
    const int64_t v = Follow(r, kRampDecay, c, true);
    const int32_t g = engine::SineTable[Wrap(v * counter, kWaveSize)];
    // Lit only while the sine falls through its positive half.
    entry = g_previous_gain[c] > g && g > 0 ? entry * g / kWavePeak : 0;
    // Updated for dark entries too; otherwise the next comparison would use an outdated gain.
    g_previous_gain[c] = g;
  }
  r.Current[c][i] = uint8_t(entry);
  // Incremented as unsigned because signed overflow is undefined. A Counter that has turned
  // negative still gives valid indices through Wrap.
  r.Counter[c] = int32_t(uint32_t(counter) + 1u);
}

void CycleChannel(PaletteRecord& r, int c) {
  if (!ValidChannel(c)) return;
  const int64_t d = Load(r.Value[Slot(kDirection, c)]);
  uint8_t* row = r.Current[c];
  if (d > 0) {
    // A direction of 3 moves entry 3 to entry 0 and generates 233, 234 and 235. The cap at 236
    // regenerates the whole row for larger values. The regions overlap, hence memmove.
    const int n = int(std::min<int64_t>(d, kEntries));
    std::memmove(row, row + n, size_t(kEntries - n));
    for (int i = kEntries - n; i < kEntries; ++i) ChannelEntry(r, c, i);
  } else if (d < 0) {
    const int n = int(std::min<int64_t>(-d, kEntries));
    std::memmove(row + n, row, size_t(kEntries - n));
    // Runs downwards so that the newest entry lands at the edge: a direction of -3 generates 2,
    // then 1, then 0.
    for (int i = n - 1; i >= 0; --i) ChannelEntry(r, c, i);
  }
}

void PaletteStep(PaletteRecord& r, uint32_t now) {
  for (int c = 0; c < kChannels; ++c) {
    // A channel still cross-fading is passed over even when due; it restarts once the fade is
    // done.
    if (!platform::TickReached(now, Load(r.EventTime[c])) || r.Morphing[c]) continue;
    // Old has to be copied before the restart and New after it, because RestartChannel builds the
    // new pattern in Current. The blend below then overwrites Current from these two copies.
    std::memcpy(r.Old[c], r.Current[c], kEntries);
    RestartChannel(r, c, now);
    std::memcpy(r.New[c], r.Current[c], kEntries);
    r.Morphing[c] = 1;
    r.MorphPos[c] = 0;
    // Read after the restart, which may have drawn a new morph rate.
    r.MorphStep[c] = Follow(r, kMorphRate, c, false);
    g_morph_frames = 0;
    r.Animate = 1;
  }
  if (!r.Animate) return;
  // Clearing Animate does not skip the current frame, which is still sent. Later frames return
  // above until a restart sets Animate again.
  if (g_morph_frames > kEntries) {
    // Without a palette device the entries are sent only while a cross-fade
    // may still show.
    r.Animate = r.Device != nullptr;
  } else {
    ++g_morph_frames;
  }

  for (int c = 0; c < kChannels; ++c) {
    if (r.Morphing[c]) {
      // Never above 255 here, since passing that ends the fade, so neither weight goes negative.
      const int64_t pos = r.MorphPos[c];
      for (int i = 0; i < kEntries; ++i) {
        // Old 200 and new 40 at position 128 give (200 * 127 + 40 * 128) / 256 = 119.
        r.Current[c][i] = uint8_t((r.Old[c][i] * (255 - pos) + r.New[c][i] * pos) / 256);
      }
      r.MorphPos[c] = Saturate(pos + r.MorphStep[c]);
      // A step of 9 shows positions 0 to 252, 29 frames in all. Cycling then continues from the
      // last blend.
      if (r.MorphPos[c] > 255) r.Morphing[c] = 0;
    } else {
      // The value has to be kept, because CycleChannel reads the stored direction again.
      if (Follow(r, kDirection, c, true) != 0) CycleChannel(r, c);
    }
  }

  int64_t scale[kChannels];
  for (int c = 0; c < kChannels; ++c) scale[c] = Follow(r, kScale, c, false);
  // Brightness is applied to a copy, so Current stays unscaled and repeated frames do not darken
  // it further.
  std::array<gfx::Rgb, kEntries> colours;
  for (int i = 0; i < kEntries; ++i) {
    colours[size_t(i)] = {uint8_t(r.Current[0][i] * scale[0] / 100),
                          uint8_t(r.Current[1][i] * scale[1] / 100),
                          uint8_t(r.Current[2][i] * scale[2] / 100)};
  }
  if (!r.Entries) return;
  if (r.Device) {
    r.Entries->Animate(*r.Device, 0, colours);
  } else {
    r.Entries->SetEntries(0, colours);
  }
}

void PaletteEvents(PaletteRecord& r) {
  for (int c = 0; c < kChannels; ++c) {
    const int32_t event = Load(r.Value[Slot(kEvent, c)]);
    if (event == kEventNever) continue;
    const int32_t before = r.EventCount[c];
    r.EventCount[c] = int32_t(uint32_t(before) + 1u);
    // The count from before the increment is tested, so an event value of 10 fires on every
    // twelfth call.
    if (before <= event) continue;
    r.EventCount[c] = 0;
    if (Rand() & 1) {
      NegateDirection(r, c);
    } else {
      // Moves only where later entries are taken from; those already in Current stay until they
      // are cycled out or replaced.
      r.Counter[c] = Rand() % kWaveSize;
    }
  }
}

void RestartSoon(PaletteRecord& r, uint32_t now) {
  // Only the due time is written; the rebuild itself happens in PaletteStep on the palette thread.
  for (uint32_t& t : r.EventTime) Store(t, now + 500u);
}

void RestartNow(PaletteRecord& r, uint32_t now) {
  for (uint32_t& t : r.EventTime) Store(t, now);
}

void SetAllEffects(PaletteRecord& r, int32_t effect) {
  // Effect is read when a channel restarts, so the running pattern stays until then unless a
  // restart is also requested.
  for (int32_t& e : r.Effect) Store(e, effect);
}

void ReverseDirections(PaletteRecord& r) {
  for (int c = 0; c < kChannels; ++c) NegateDirection(r, c);
}

void ResetPaletteFrameState() {
  g_morph_frames = 0;
  // With a previous gain of 0 the next ramp entry is dark, since no positive gain lies below it.
  std::fill(std::begin(g_previous_gain), std::end(g_previous_gain), 0);
}

}  // namespace morva::palette
