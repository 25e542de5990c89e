// Control slots of the module records and how their values are produced:
// fixed, random at each start, oscillating, or following the sound levels the
// companion player publishes in the shared block.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "engine/module.h"

namespace morva::link {
struct SharedBlock;
}

namespace morva::engine {

// Value sources; 3 and up follow the sound.
enum ControlSource : int32_t {
  kSourceSet = 0,
  kSourceRandom = 1,
  kSourceOscillate = 2,
  kSourceVolume = 3,
  kSourceLeft = 4,
  kSourceRight = 5,
  kSourceFirstBand = 6,  // band b is source 6 + b
  kSourceLastBand = 21,
};
inline constexpr int kSourceCount = 22;
inline constexpr int kBandCount = 16;

constexpr bool IsSoundSource(int32_t source) { return source >= kSourceVolume; }

// A slot's Sense; ClampControls brings a stored one into this range.
inline constexpr int32_t kMinSense = 1;
inline constexpr int32_t kMaxSense = 10;

// Name shown in the source list ("Set", "Oscillate", "1.5KHz", ...); null
// outside 0..21.
const char* SourceName(int32_t source);

// 16382 * sin((i + 1) * s), s = 2 pi / 2048 in single precision, rounded.
inline constexpr int kSineTableSize = 2048;
extern const std::array<int32_t, kSineTableSize> SineTable;

// --- definition ---

// Fills one slot from a module's definition. Nothing is checked against
// Min..Max (ClampControls does that before a run); a slot outside 0..29 or a
// null record is ignored and gives 0, otherwise 1.
int32_t DefineControl(ModuleRecord* record, int32_t slot, int32_t registryIndex, const char* name,
                      int32_t min, int32_t max, int32_t rangeLo, int32_t rangeHi,
                      int32_t defaultValue, int32_t defaultSource, int32_t defaultSense,
                      int32_t dynamicAllowed);

// One row of a module's controls table, in DefineControl's argument order.
struct ControlDef {
  int32_t slot, registryIndex;
  const char* name;
  int32_t min, max, rangeLo, rangeHi, defaultValue, defaultSource, defaultSense, dynamic;
};
// DefineControl for every row of a table.
void DefineControls(ModuleRecord* record, std::span<const ControlDef> table);
// A module's DoPreInitializeControls entry that defines the rows of `Table`.
template <const auto& Table>
int32_t DefineControlsEntry(ModuleRecord* record) {
  DefineControls(record, Table);
  return 0;
}

// The plug-in form: refuses slot 9 (Strength belongs to the engine) and slots
// outside 0..29 with 0; otherwise the registry index is the slot number.
int32_t DefinePluginControl(ModuleRecord* record, int32_t slot, const char* name, int32_t min,
                            int32_t max, int32_t rangeLo, int32_t rangeHi, int32_t defaultValue,
                            int32_t defaultSource, int32_t defaultSense, int32_t dynamicAllowed);

// Slot 9 is "Strength" in every module: the engine's per-frame repeat count.
inline constexpr int32_t kStrengthControlSlot = 9;
// Defines it the one way every module does (plug-ins pass dynamicAllowed 1).
int32_t DefineStrengthControl(ModuleRecord* record, int32_t dynamicAllowed = 0);

// Label of the slot that restarts a module after that many seconds.
inline constexpr const char* kDurationLabel = "Duration";

// The fields of one slot, gathered from the record's per-slot arrays.
struct ControlSlot {
  ModuleRecord* record;
  int index;

  bool Defined() const { return record->Defined[index] != 0; }
  const char* Name() const { return record->ControlName[index]; }
  int32_t& Source() const { return record->Source[index]; }
  int32_t& Value() const { return record->Value[index]; }
  int32_t& RangeLo() const { return record->RangeLo[index]; }
  int32_t& RangeHi() const { return record->RangeHi[index]; }
  int32_t& Sense() const { return record->Sense[index]; }
  float& Phase() const { return record->Phase[index]; }
  int32_t Min() const { return record->Min[index]; }
  int32_t Max() const { return record->Max[index]; }
};

// The current value of a slot; 0 for a slot outside 0..29.
int32_t ControlValue(const ModuleRecord* record, int slot);

// --- sound link ---

// The block the sound levels and flags are read from. Null (the default)
// behaves like a freshly created block: no player, no levels, every flag 0.
void SetSharedBlock(link::SharedBlock* block);
link::SharedBlock* CurrentSharedBlock();

// 0 normal; 1 every evaluation gives the upper end of the range, 2 the lower
// end. Set by the saver window while Shift is held.
inline constexpr int32_t kForceHigh = 1;
inline constexpr int32_t kForceLow = 2;
extern std::atomic<int32_t> ForcedExtreme;

// --- evaluation ---

// True for Oscillate, and for a sound source while the block says module
// sound is allowed and the player runs.
bool IsSourceLive(int32_t source);

// Sound level of a source: 0..1 with automatic gain, unbounded with the
// player's fixed scales. Non-sound sources give 0.
double SoundLevel(int32_t source);

// New value for a slot with the given source, advancing `phase` (the slot's
// Phase). Ends may come in either order; lo > hi runs the source inverted.
double EvaluateSource(int32_t source, float& phase, int32_t sense, int32_t lo, int32_t hi);

// Truncation toward zero that saturates at the int32 range (NaN gives 0).
int32_t TruncateToInt(double value);

// EvaluateSource on a slot's own fields; advances its Phase, leaves Value.
// 0 for a slot outside 0..29.
int32_t EvaluateControl(ModuleRecord* record, int slot);
double EvaluateControlReal(ModuleRecord* record, int slot);

// What a module reads per frame for a control it follows: the re-evaluated
// value while the source is live, else the slot's Value.
int32_t LiveControlValue(ModuleRecord* record, int slot);

// For a control a module follows live: `current` while the source is not
// live, else the re-evaluated value kept inside Min..Max (sound at fixed
// scales is unbounded, and tile counts or loop lengths must stay sane).
int32_t LiveValueWithin(ModuleRecord* record, int slot, int32_t current);
// The same without truncation, for sizes and speeds that move smoothly; a
// result that is not a number counts as Min.
double LiveRealWithin(ModuleRecord* record, int slot, double current);
// `value` kept inside the slot's Min..Max (a Max below Min counts as Min).
int32_t WithinLimits(const ModuleRecord* record, int slot, int32_t value);
// The slot's Value kept inside Min..Max: what a module copies at its start,
// so that bad stored values cannot run its loops away.
int32_t StartValue(const ModuleRecord* record, int slot);

// Slots on Random draw a new Value in their working range.
void RandomizeControls(ModuleRecord* record);
// Slots on Oscillate or sound get Value := EvaluateSource, truncated.
void EvaluateControls(ModuleRecord* record);
// Value outside Min..Max becomes DefaultValue; range ends outside become Min
// (low end) and Max (high end).
void ClampControls(ModuleRecord* record);

// Lets the automatic-gain peaks sink toward their floors. Once per frame;
// homingRate is the "HomingRate" option (1000 = never), now the tick count.
void DecayGainPeaks(int32_t homingRate, uint32_t now);

// Adds delta to every "Duration" slot (Value and both range ends) of the
// first `count` active records, keeping them at least Min.
void AdjustDurations(ModuleRecord* table, int32_t delta, int32_t count);

// Automatic-gain state. It lives for the whole process; the reset is for
// tests.
struct GainState {
  float levelPeak;
  float levelFloor;
  float bandPeak;
  float bandFloor;
  uint32_t nextHoming;
};
GainState CurrentGainState();
void ResetGainState();

}  // namespace morva::engine
