/*
 * Defines module controls and turns their sources into values. DefineControl fills a slot of a
 * ModuleRecord; EvaluateControls later passes the moving slots to EvaluateSource, which advances
 * the slot's phase and maps it onto the slot's range. Sound sources get their level from
 * SoundLevel, which reads the block set by SetSharedBlock. With automatic gain on, levels are
 * measured against running peaks and floors shared by all records, and DecayGainPeaks lowers those
 * peaks over time.
 */
#include "engine/controls.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/rand.h"
#include "block/shared_block.h"
#include "platform/clock.h"

namespace morva::engine {
namespace {

constexpr double kPi = 3.14159265358979323846264338327950288;
constexpr double kTwoPi = 2.0 * kPi;

// std::sin is not constexpr; a folded Taylor series is accurate to well below
// the rounding margin of every table entry.
constexpr double ConstSin(double x) {
  while (x > kPi) x -= kTwoPi;
  while (x < -kPi) x += kTwoPi;
  // Folds the angle into -pi/2..pi/2 through sin(pi - x) = sin(x), where the series converges
  // quickly.
  if (x > kPi / 2) {
    x = kPi - x;
  } else if (x < -kPi / 2) {
    x = -kPi - x;
  }
  const double x2 = x * x;
  double term = x;
  double sum = x;
  for (int n = 1; n < 16; ++n) {
    // Each term is made from the one before: n = 1 turns x into -x^3/6, and n = 2 turns that into
    // x^5/120.
    term *= -x2 / static_cast<double>((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

// Halves round away from zero, so positive and negative table entries mirror each other.
constexpr int32_t RoundToNearest(double v) {
  return v >= 0 ? static_cast<int32_t>(v + 0.5) : -static_cast<int32_t>(-v + 0.5);
}

constexpr std::array<int32_t, kSineTableSize> BuildSineTable() {
  // The step is rounded to single precision first; that is why the last
  // entry comes out as 0 rather than a tiny negative number.
  constexpr double step = static_cast<float>(kTwoPi / kSineTableSize);
  std::array<int32_t, kSineTableSize> t{};
  // Entry i holds the sine of i + 1 steps, so the peak 16382 is at entry 511 and the trough at
  // 1535.
  for (int i = 0; i < kSineTableSize; ++i) t[i] = RoundToNearest(16382.0 * ConstSin((i + 1) * step));
  return t;
}

// A name's position is its source number, because SourceName uses the source as the index; the
// order must follow the source constants.
constexpr const char* kSourceNames[kSourceCount] = {
    "Set",    "Random", "Oscillate", "Volume", "Left",    "Right",  "150Hz", "400Hz",
    "600Hz",  "800Hz",  "1KHz",      "1.5KHz", "2KHz",    "2.5KHz", "3.25KHz", "4KHz",
    "5KHz",   "6.25KHz", "8KHz",     "10KHz",  "12.5KHz", "18KHz"};

// The starting peak is tiny and the starting floor huge, so that an ordinary first level replaces
// both. A first level of 0 leaves the peak at 1e-11, which keeps the span above zero and gives a
// gain of 0.
constexpr float kInitialPeak = 1e-11f;
constexpr float kInitialFloor = 1e11f;

std::atomic<link::SharedBlock*> g_block{nullptr};

// Shared by the render and palette threads without a lock; each is one word.
std::atomic<float> g_levelPeak{kInitialPeak};
std::atomic<float> g_levelFloor{kInitialFloor};
std::atomic<float> g_bandPeak{kInitialPeak};
std::atomic<float> g_bandFloor{kInitialFloor};
std::atomic<uint32_t> g_nextHoming{0};
// A pair homes only after its first sample set both its ends.
std::atomic<bool> g_levelSampled{false};
std::atomic<bool> g_bandSampled{false};
std::atomic<bool> g_homingScheduled{false};

bool ValidSlot(int slot) { return slot >= 0 && slot < kControlSlots; }

bool Flag(const link::SharedBlock* b, const link::Cell<int32_t> link::SharedBlock::*field) {
  return b != nullptr && link::IsSet(b->*field);
}

// The player is another program: a level that is not a number counts as
// silence rather than poisoning the running peaks.
double Sample(const link::Cell<float>& cell) {
  const float v = link::Load(cell);
  return std::isfinite(v) ? v : 0.0;
}

// A zero, infinite or NaN divisor gives 0, so an unset scale reads as silence.
double Divide(double num, double den) { return den != 0.0 && std::isfinite(den) ? num / den : 0.0; }

// Widens the peak and floor to take in the level, then returns the level as a share of their
// distance. The floor is not subtracted from the level: a floor of 0.1, a peak of 0.9 and a level
// of 0.4 give 0.4 / 0.8 = 0.5.
double TrackGain(std::atomic<float>& peakCell, std::atomic<float>& floorCell,
                 std::atomic<bool>& sampled, double levelIn) {
  const float level = static_cast<float>(levelIn);
  sampled.store(true, std::memory_order_relaxed);
  const float peak = std::max(peakCell.load(std::memory_order_relaxed), level);
  const float floor = std::min(floorCell.load(std::memory_order_relaxed), level);
  peakCell.store(peak, std::memory_order_relaxed);
  floorCell.store(floor, std::memory_order_relaxed);
  const float span = peak - floor;
  // There is no span while the levels seen so far are equal, as after an ordinary first sample; a
  // positive level then counts as full.
  if (!(span > 0.0f)) return level > 0.0f ? 1.0 : 0.0;
  // A player writing negative levels would otherwise push the result below 0.
  return std::clamp(static_cast<double>(level) / span, 0.0, 1.0);
}

// (phase * 2048) AND 2047, with the integer conversion kept defined for any
// phase a slot may have drifted to.
int32_t SineIndex(float phase) {
  // One unit of phase is one turn: 0.25 gives index 512. The mask also wraps negative phases, so
  // -0.25 becomes -512 and then 1536.
  const double x = static_cast<double>(phase) * kSineTableSize;
  if (!(x > -2147483648.0 && x < 2147483648.0)) return 0;
  return static_cast<int32_t>(x) & (kSineTableSize - 1);
}

// A phase kept within what a float holds: a sense far outside 1..10 (a
// palette control from a hostile file) would otherwise grow it past that.
float PhaseOf(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  return std::isnan(v) ? 0.0f : static_cast<float>(std::clamp(v, -kMax, kMax));
}

int32_t SaturateToInt(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

bool IsDuration(const char (&name)[kControlNameChars]) {
  // The length is bounded by the array, so a label that fills it without a terminator is not read
  // past its end.
  return std::string_view(name, strnlen(name, kControlNameChars)) == kDurationLabel;
}

}  // namespace

// Filled at compile time, so code that runs during static initialisation elsewhere can already
// read it.
constinit const std::array<int32_t, kSineTableSize> SineTable = BuildSineTable();

std::atomic<int32_t> ForcedExtreme{0};

const char* SourceName(int32_t source) {
  return source >= 0 && source < kSourceCount ? kSourceNames[source] : nullptr;
}

// Writes the live settings and their defaults together, so a new control starts at its defaults.
// The numbers are stored unchecked; ClampControls later falls back on the default value, so that
// should lie within min..max. Returns 0 and changes nothing for a null record or a slot out of
// range.
int32_t DefineControl(ModuleRecord* record, int32_t slot, int32_t registryIndex, const char* name,
                      int32_t min, int32_t max, int32_t rangeLo, int32_t rangeHi,
                      int32_t defaultValue, int32_t defaultSource, int32_t defaultSense,
                      int32_t dynamicAllowed) {
  if (record == nullptr || !ValidSlot(slot)) return 0;
  char* label = record->ControlName[slot];
  // Clearing the whole label removes the rest of a longer earlier name. The copy below stops one
  // character short, so a terminator remains.
  std::memset(label, 0, kControlNameChars);
  if (name != nullptr) std::memcpy(label, name, strnlen(name, kControlNameChars - 1));
  record->Path[0] = '\0';  // a later display load fills it again
  record->Defined[slot] = 1;
  record->RegistryIndex[slot] = registryIndex;
  record->Value[slot] = record->DefaultValue[slot] = defaultValue;
  record->Source[slot] = record->DefaultSource[slot] = defaultSource;
  record->RangeLo[slot] = record->DefaultRangeLo[slot] = rangeLo;
  record->RangeHi[slot] = record->DefaultRangeHi[slot] = rangeHi;
  record->Min[slot] = min;
  record->Max[slot] = max;
  record->Sense[slot] = record->DefaultSense[slot] = defaultSense;
  // The middle of the range, which is where smoothing and oscillation start from.
  record->Phase[slot] = 0.5f;
  record->DynamicAllowed[slot] = dynamicAllowed;
  return 1;
}

// Entries with an invalid slot are skipped silently, and a later entry for the same slot replaces
// an earlier one.
void DefineControls(ModuleRecord* record, std::span<const ControlDef> table) {
  for (const ControlDef& d : table)
    (void)DefineControl(record, d.slot, d.registryIndex, d.name, d.min, d.max, d.rangeLo,
                        d.rangeHi, d.defaultValue, d.defaultSource, d.defaultSense, d.dynamic);
}

int32_t DefinePluginControl(ModuleRecord* record, int32_t slot, const char* name, int32_t min,
                            int32_t max, int32_t rangeLo, int32_t rangeHi, int32_t defaultValue,
                            int32_t defaultSource, int32_t defaultSense, int32_t dynamicAllowed) {
  // The strength slot is refused because DefineStrengthControl fills it; a plugin's slot number
  // also serves as its registry index.
  if (slot == kStrengthControlSlot || !ValidSlot(slot)) return 0;
  return DefineControl(record, slot, slot, name, min, max, rangeLo, rangeHi, defaultValue,
                       defaultSource, defaultSense, dynamicAllowed);
}

int32_t DefineStrengthControl(ModuleRecord* record, int32_t dynamicAllowed) {
  return DefineControl(record, kStrengthControlSlot, kStrengthControlSlot, "Strength", -10, 10,
                       -10, 10, 1, kSourceSet, 10, dynamicAllowed);
}

int32_t ControlValue(const ModuleRecord* record, int slot) {
  return record != nullptr && ValidSlot(slot) ? record->Value[slot] : 0;
}

// The release store pairs with the acquire load in CurrentSharedBlock, so a reader that sees the
// pointer also sees what was written to the block before. Only the pointer is kept, so the block
// must outlive its readers. Null detaches it, and levels then read as 0.
void SetSharedBlock(link::SharedBlock* block) { g_block.store(block, std::memory_order_release); }

link::SharedBlock* CurrentSharedBlock() { return g_block.load(std::memory_order_acquire); }

// Oscillation runs without a player. Sound sources need both flags in the block, and a missing
// block counts as both being off.
bool IsSourceLive(int32_t source) {
  if (source == kSourceOscillate) return true;
  if (!IsSoundSource(source)) return false;
  const link::SharedBlock* b = CurrentSharedBlock();
  return Flag(b, &link::SharedBlock::ModuleSoundAllowed) && Flag(b, &link::SharedBlock::PlayerRunning);
}

double SoundLevel(int32_t source) {
  if (!IsSoundSource(source) || source > kSourceLastBand) return 0.0;
  const link::SharedBlock* b = CurrentSharedBlock();
  if (b == nullptr) return 0.0;  // as a fresh block: no levels
  const bool autoGain = link::IsSet(b->AutoGain);

  if (source <= kSourceRight) {
    const double left = Sample(b->LeftLevel);
    const double right = Sample(b->RightLevel);
    const double sum = source == kSourceVolume ? left + right : source == kSourceLeft ? left : right;
    // Volume is the mean of both channels, hence two parts: 0.6 and 0.2 with a LevelScale of 2
    // give 0.8 / 4 = 0.2.
    const double parts = source == kSourceVolume ? 2.0 : 1.0;
    if (autoGain) {
      const double level = Divide(sum, parts * link::Load(b->GainDivisor));
      return TrackGain(g_levelPeak, g_levelFloor, g_levelSampled, level);
    }
    return Divide(sum, parts * Sample(b->LevelScale));
  }

  const int band = source - kSourceFirstBand;
  const double sum = Sample(b->ChannelBands[0][band]) + Sample(b->ChannelBands[1][band]);
  // The bands share one peak and floor, so a weak band stays weak beside a strong one instead of
  // being raised to full on its own.
  if (autoGain) return TrackGain(g_bandPeak, g_bandFloor, g_bandSampled, sum / 2.0);
  return Divide(sum, 2.0 * Sample(b->BandScale));
}

// Returns a point between lo and hi. The phase is both input and output, so each call for a moving
// source is one step, and extra calls make it move faster. If lo is above hi, the movement is
// reversed instead of the range being rejected.
double EvaluateSource(int32_t source, float& phase, int32_t sense, int32_t lo, int32_t hi) {
  const double low = std::min(lo, hi);
  const double high = std::max(lo, hi);
  // A forced extreme returns before the phase is touched, so movement resumes from the same place
  // afterwards.
  const int32_t forced = ForcedExtreme.load(std::memory_order_relaxed);
  if (forced == kForceHigh) return high;
  if (forced == kForceLow) return low;

  if (source == kSourceOscillate) {
    // The step is sense / 400 of a turn: sense 10 needs 40 calls for a full swing.
    phase = PhaseOf(phase + sense * 0.0025);
    // The table peaks at 16382, so dividing by 16383 keeps h strictly between 0 and 1.
    double h = 0.5 + 0.5 * SineTable[SineIndex(phase)] / 16383.0;
    if (lo > hi) h = 1.0 - h;
    return low + (high - low) * h;
  }
  if (IsSoundSource(source)) {
    const link::SharedBlock* b = CurrentSharedBlock();
    // On a slow machine the single channels and bands all follow the overall volume.
    if (source > kSourceVolume && Flag(b, &link::SharedBlock::SlowCPU)) source = kSourceVolume;
    double l = SoundLevel(source);
    if (lo >= hi) l = 1.0 - l;
    // Moves sense/10 of the way toward the new level; in reals, so that no
    // stored sense overflows.
    const double s = sense;
    // With phase 0.5, level 1 and sense 2 this gives (2 + 4) * 0.1 = 0.6. Sense 10 takes over the
    // level at once, and sense 0 would leave the phase where it is.
    phase = PhaseOf((l * s + (10.0 - s) * static_cast<double>(phase)) * 0.1);
    return low + (high - low) * phase;
  }
  // Set and Random do not move; the phase still names a point of the range.
  return low + (high - low) * phase;
}

// Cuts toward zero and saturates at both ends of int32, the lowest value included, so unlike
// draw::TruncSaturate the result may have no positive counterpart.
int32_t TruncateToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Not a plain read: for moving sources it stores a new phase in the record.
double EvaluateControlReal(ModuleRecord* record, int slot) {
  if (record == nullptr || !ValidSlot(slot)) return 0.0;
  return EvaluateSource(record->Source[slot], record->Phase[slot], record->Sense[slot],
                        record->RangeLo[slot], record->RangeHi[slot]);
}

int32_t EvaluateControl(ModuleRecord* record, int slot) {
  return TruncateToInt(EvaluateControlReal(record, slot));
}

// Steps the phase only while the source is live; otherwise the stored value is returned and the
// record is left untouched.
int32_t LiveControlValue(ModuleRecord* record, int slot) {
  if (record == nullptr || !ValidSlot(slot)) return 0;
  return IsSourceLive(record->Source[slot]) ? EvaluateControl(record, slot) : record->Value[slot];
}

int32_t WithinLimits(const ModuleRecord* record, int slot, int32_t value) {
  if (!record || !ValidSlot(slot)) return value;
  // Raising the upper limit to at least Min keeps std::clamp defined when a record has Max below
  // Min; the result is then Min.
  return std::clamp(value, record->Min[slot], std::max(record->Min[slot], record->Max[slot]));
}

int32_t StartValue(const ModuleRecord* record, int slot) {
  if (!record || !ValidSlot(slot)) return 0;
  return WithinLimits(record, slot, record->Value[slot]);
}

// When the source is not live, the caller's current value comes back as it is, without being
// limited.
int32_t LiveValueWithin(ModuleRecord* record, int slot, int32_t current) {
  if (!record || !ValidSlot(slot) || !IsSourceLive(record->Source[slot])) return current;
  return WithinLimits(record, slot, EvaluateControl(record, slot));
}

double LiveRealWithin(ModuleRecord* record, int slot, double current) {
  if (!record || !ValidSlot(slot) || !IsSourceLive(record->Source[slot])) return current;
  const double v = EvaluateControlReal(record, slot);
  const double lo = record->Min[slot];
  const double hi = std::max(lo, static_cast<double>(record->Max[slot]));
  // std::clamp would let NaN through, so it is replaced by the lower limit.
  return std::isnan(v) ? lo : std::clamp(v, lo, hi);
}

void RandomizeControls(ModuleRecord* record) {
  if (record == nullptr) return;
  for (int i = 0; i < kControlSlots; ++i) {
    if (record->Source[i] != kSourceRandom) continue;
    const int64_t lo = record->RangeLo[i];
    const int64_t hi = record->RangeHi[i];
    // Worked out in 64 bits because the distance between two int32 values may not fit in 32. The +
    // 1 below includes the upper end: both 3..7 and 7..3 give 3 + Rand() % 5.
    const int64_t width = hi > lo ? hi - lo : lo - hi;
    record->Value[i] = static_cast<int32_t>(std::min(lo, hi) + Rand() % (width + 1));
  }
}

void EvaluateControls(ModuleRecord* record) {
  if (record == nullptr) return;
  for (int i = 0; i < kControlSlots; ++i) {
    // Sources above Random are evaluated whether or not they are live, so without a block a sound
    // control settles toward the level 0 end of its range.
    if (record->Source[i] > kSourceRandom) record->Value[i] = EvaluateControl(record, i);
  }
}

// A value outside the limits returns to its default instead of the nearest limit, and each range
// end returns to its own side. With limits 0..10, a RangeHi of 25 becomes 10, but a RangeLo of 25
// becomes 0.
void ClampControls(ModuleRecord* record) {
  if (record == nullptr) return;
  for (int i = 0; i < kControlSlots; ++i) {
    const int32_t lo = record->Min[i];
    const int32_t hi = record->Max[i];
    auto outside = [&](int32_t v) { return v < lo || v > hi; };
    if (outside(record->Value[i])) record->Value[i] = record->DefaultValue[i];
    if (outside(record->RangeLo[i])) record->RangeLo[i] = lo;
    if (outside(record->RangeHi[i])) record->RangeHi[i] = hi;
    record->Sense[i] = std::clamp(record->Sense[i], kMinSense, kMaxSense);
  }
}

// Lets the gain recover after a loud passage by pulling each sampled peak toward its floor. The
// floors are not raised here. A homingRate of 1000 turns this off.
void DecayGainPeaks(int32_t homingRate, uint32_t now) {
  constexpr int32_t kNoHoming = 1000;
  if (homingRate == kNoHoming) return;
  // Before a pair's first sample its peak would only be pulled toward the
  // starting floor of 1e11.
  const bool level = g_levelSampled.load(std::memory_order_relaxed);
  const bool band = g_bandSampled.load(std::memory_order_relaxed);
  if (!level && !band) return;
  // The first call after a sample homes at once, since no time has been scheduled yet; later calls
  // wait for it.
  if (g_homingScheduled.load(std::memory_order_relaxed) &&
      !platform::TickReached(now, g_nextHoming.load(std::memory_order_relaxed)))
    return;
  auto home = [](std::atomic<float>& peak, const std::atomic<float>& floor, bool sampled) {
    if (!sampled) return;
    const float p = peak.load(std::memory_order_relaxed);
    const float f = floor.load(std::memory_order_relaxed);
    // Moves the peak one fiftieth of the way: peak 1.0 with floor 0 becomes 0.98.
    peak.store(static_cast<float>((49.0f * p + f) * 0.02), std::memory_order_relaxed);
  };
  home(g_levelPeak, g_levelFloor, level);
  home(g_bandPeak, g_bandFloor, band);
  // Rate 100 puts the next homing 450 ticks ahead. The sum is unsigned, so it wraps without
  // undefined behaviour when the tick counter is near its end.
  g_nextHoming.store(now + 4u * static_cast<uint32_t>(homingRate) + 50u, std::memory_order_relaxed);
  g_homingScheduled.store(true, std::memory_order_relaxed);
}

// Shifts the value and both range ends of the controls labelled as durations, in active modules
// only. Sums are formed in 64 bits and saturated, then held at or above Min; Max is not applied.
// The table must hold at least as many records as the clamped count.
void AdjustDurations(ModuleRecord* table, int32_t delta, int32_t count) {
  if (table == nullptr) return;
  count = std::clamp(count, 0, kModuleCount);
  for (int m = 0; m < count; ++m) {
    if (ActiveModules[m].load(std::memory_order_relaxed) == 0) continue;
    ModuleRecord& r = table[m];
    for (int i = 0; i < kControlSlots; ++i) {
      if (!IsDuration(r.ControlName[i])) continue;
      for (int32_t* field : {&r.Value[i], &r.RangeLo[i], &r.RangeHi[i]}) {
        *field = std::max(SaturateToInt(static_cast<int64_t>(*field) + delta), r.Min[i]);
      }
    }
  }
}

// Reads five separate atomics, so while other threads are sampling the fields may come from
// slightly different moments.
GainState CurrentGainState() {
  return {g_levelPeak.load(std::memory_order_relaxed), g_levelFloor.load(std::memory_order_relaxed),
          g_bandPeak.load(std::memory_order_relaxed), g_bandFloor.load(std::memory_order_relaxed),
          g_nextHoming.load(std::memory_order_relaxed)};
}

void ResetGainState() {
  g_levelPeak.store(kInitialPeak, std::memory_order_relaxed);
  g_levelFloor.store(kInitialFloor, std::memory_order_relaxed);
  g_bandPeak.store(kInitialPeak, std::memory_order_relaxed);
  g_bandFloor.store(kInitialFloor, std::memory_order_relaxed);
  g_nextHoming.store(0, std::memory_order_relaxed);
  // Clearing the flags together with the values makes DecayGainPeaks wait for fresh samples;
  // otherwise it would pull the starting peak toward the huge starting floor.
  g_levelSampled.store(false, std::memory_order_relaxed);
  g_bandSampled.store(false, std::memory_order_relaxed);
  g_homingScheduled.store(false, std::memory_order_relaxed);
}

}  // namespace morva::engine
