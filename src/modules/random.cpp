// Random: draws nothing itself. Every "Duration" seconds it closes what runs
// and starts something else: a random choice of the modules checked beside
// it, a saved display picked at random (optionally only one that follows the
// music), or the next display of the play list.
#include "modules/random.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/checkpoint.h"
#include "engine/controls.h"
#include "engine/module.h"
#include "engine/rand.h"
#include "block/shared_block.h"
#include "palette/palette.h"
#include "platform/clock.h"
#include "platform/gfx/dc.h"
#include "settings/displays.h"
#include "settings/options.h"
#include "settings/sequencer.h"

namespace morva::modules {
namespace {

using engine::ModuleId;
using engine::ModuleRecord;

// ---------------------------------------------------------------- controls

enum Slot : int {
  kMode = 0,
  kMaximum = 1,
  kRandomControls = 3,
  kClearScreen = 4,
  kDuration = 8,
  kStrength = 9,
};

// One row of arguments for DefineControl. The slot indexes the record's arrays while registryIndex
// is a separate number: "Duration" sits in slot 8 but has registry index 2.
struct ControlDef {
  int32_t slot, registryIndex;
  const char* name;
  int32_t min, max, rangeLo, rangeHi, defaultValue, defaultSource, defaultSense, dynamic;
};

constexpr ControlDef kControls[] = {
    {kMode, 0, "Actv/Svd/Snd", 0, 3, 0, 3, 2, 0, 10, 0},
    {kMaximum, 1, "Maximum at once", 1, 21, 1, 21, 1, 0, 10, 0},
    {kRandomControls, 3, "Random Controls", 0, 1, 0, 1, 0, 0, 10, 0},
    {kClearScreen, 4, "Clear Screen", 0, 1, 0, 1, 1, 0, 10, 0},
    {kDuration, 2, "Duration", 1, 1000, 1, 1000, 16, 0, 10, 0},
    {kStrength, 9, "Strength", -10, 10, -10, 10, 1, 0, 10, 0},
};

// The values cover the 0..3 range of the "Actv/Svd/Snd" control. ModeOf checks against the first
// and last of them, so a new mode has to stay inside the run and widen the control's range.
enum Mode : int32_t {
  kRandomModules = 0,
  kRandomDisplay = 1,
  kMusicDisplay = 2,
  kPlayList = 3,
};

// ------------------------------------------------------------------- state

constexpr int kPickable = 21;  // ModuleIds 0..20: all but Random itself
// Bounds the loop in PickModules, which would otherwise spin forever when no module is checked.
constexpr int32_t kFallbackDraws = 202;
constexpr int kPickTries = 50;
constexpr int kWipe = engine::Index(ModuleId::Wipe);
constexpr int kWipeDurationSlot = 8;
constexpr std::size_t kCandidateNameChars = engine::kPathChars - 1;
// A negative DurationMod can push the show time to zero or below; this is the floor applied after
// adding it.
constexpr int64_t kMinShowMs = 1000;
// Deadlines must stay less than 2^31 ms ahead to compare across a wrap.
constexpr int64_t kMaxShowMs = 0x7FFFFFFF;

// tried, followsMusic and playable are filled in by the first visit in PickDisplay. While tried is
// false, the other two mean "not known yet", not "no".
struct RandomCandidate {
  std::string displayName;
  int32_t seconds = 16;
  bool tried = false;
  bool followsMusic = false;
  bool playable = false;
  int32_t clearFirst = 1;
};

// Taken once, at the first switch of the process. Later switches overwrite the active flags and
// may load displays with other options, so this is where the user's own choice survives.
struct RandomSnapshot {
  std::array<int32_t, engine::kModuleCount> active{};  // as the Random display set them
  RandomOptions options;
};

// PreInitializeRandom fills the candidates and each InitializeRandom picks from them. CloseRandom
// frees only that list; the counter, the started flag and the snapshot outlive a run until
// ResetRandomProcessState.
struct RandomState {
  // Bindings, set before a run.
  RandomServices services;
  WipeProgressReset wipeReset = nullptr;

  // One run.
  std::vector<RandomCandidate> candidates;
  int32_t mode = kRandomModules;
  int32_t maximum = 1;
  int32_t randomControls = 0;
  int32_t clear = 1;
  int64_t showMs = 0;
  uint32_t nextSwitch = 0;
  bool orderedPlay = false;

  // The process.
  uint32_t pickCounter = 0;
  bool started = false;
  RandomSnapshot snapshot;
};

RandomState g_random;

// ----------------------------------------------------------------- helpers

int32_t LoadDisplay(const std::string& name) {
  const auto& f = g_random.services.LoadDisplay;
  return f ? f(name) : settings::LoadDisplay(name);
}

// Serves as the filter for play list items and again as a check in PickDisplay, because the list
// of saved displays arrives unfiltered.
bool IsRandomOrSequencerDisplay(const std::string& name) {
  const RandomServices& sv = g_random.services;
  const bool random = sv.IsRandomDisplay ? sv.IsRandomDisplay(name) : settings::IsRandomDisplay(name);
  if (random) return true;
  return sv.IsSequencerDisplay ? sv.IsSequencerDisplay(name) : settings::IsSequencerDisplay(name);
}

// An active flag alone is not enough: a display can mark a module that has no draw entry, and that
// would leave the screen empty.
bool AnyOtherModuleDraws() {
  for (int i = 0; i < engine::kModuleCount; ++i)
    if (i != engine::Index(ModuleId::Random) && engine::ActiveModules[i].load() &&
        engine::ModuleTable[i].DoDrawFrame)
      return true;
  return false;
}

std::vector<std::string> SavedDisplayNames() {
  const auto& f = g_random.services.SavedDisplayNames;
  return f ? f() : settings::ListDisplays();
}

const settings::SequenceList& PlayList() {
  const auto& f = g_random.services.PlayList;
  return f ? f() : settings::Sequence;
}

RandomOptions ReadOptions() {
  const auto& f = g_random.services.ReadOptions;
  if (f) return f();
  return {settings::Priority.load(), settings::ClearFirst.load(), settings::ShowInfo.load(),
          settings::ShowName.load()};
}

void WriteOptions(const RandomOptions& o) {
  const auto& f = g_random.services.WriteOptions;
  if (f) return f(o);
  settings::Priority.store(o.Priority);
  settings::ClearFirst.store(o.ClearFirst);
  settings::ShowInfo.store(o.ShowInfo);
  settings::ShowName.store(o.ShowName);
}

int32_t DurationMod() {
  const auto& f = g_random.services.DurationMod;
  return f ? f() : settings::DurationMod.load();
}

std::string CandidateName(const std::string& name) { return name.substr(0, kCandidateNameChars); }

// Anything outside 0..3 falls back to picking modules, so a stored 7 acts like 0.
int32_t ModeOf(int32_t value) {
  return value >= kRandomModules && value <= kPlayList ? value : kRandomModules;
}

ModuleRecord* Table(ModuleRecord* record) {
  return record->Host != nullptr ? record->Host : engine::ModuleTable;
}

bool IsActiveIndex(int m) { return engine::ActiveModules[m].load(std::memory_order_relaxed) != 0; }
void SetActiveIndex(int m, bool on) {
  engine::ActiveModules[m].store(on ? 1 : 0, std::memory_order_relaxed);
}

// PlugIn without a plug-in and the Sequencer have no entries and must never
// be started.
bool HasEntries(const ModuleRecord& r) { return r.DoDrawFrame != nullptr; }

// A fault inside another module's entry is recorded under that module's name.
void Call(ModuleRecord& r, engine::ModuleEntry entry, const ModuleRecord& caller) {
  // Entries are optional. Returning here also leaves the checkpoint name as it was.
  if (entry == nullptr) return;
  engine::SetCheckpoint(r.Name != nullptr ? r.Name : "");
  (void)entry(&r);
  engine::SetCheckpoint(caller.Name != nullptr ? caller.Name : "");
}

// The last-resort draw may land on a module that cannot run; the next one up
// that can (wrapping past the Sequencer to Bezier) takes its place, so the
// documented draw sequence stays untouched.
int RunnableFrom(const ModuleRecord* table, int m) {
  for (int k = 0; k < kPickable; ++k) {
    const int id = (m + k) % kPickable;
    if (HasEntries(table[id])) return id;
  }
  // Reached only when none of the 21 modules has a draw entry. The caller then marks nothing.
  return -1;
}

// False only when a player is running and neither the palette nor the display is synced to sound.
// Without a player every display counts as following the music, so the music mode still finds
// something to show.
bool FollowsMusic() {
  const link::SharedBlock* block = engine::CurrentSharedBlock();
  if (block == nullptr) return true;  // no block, so no player
  return link::IsSet(block->PaletteSoundSync) || link::IsSet(block->DisplaySoundSync) ||
         !link::IsSet(block->PlayerRunning);
}

// Only play list items carry their own times. The other modes keep the "Duration" and "Clear
// Screen" values InitializeRandom has just read.
void TakeItemTimes(RandomState& s, const RandomCandidate& c) {
  if (s.mode != kPlayList) return;
  s.showMs = int64_t(c.seconds) * 1000;
  s.clear = c.clearFirst;
}

// Tries up to 50 candidates. The first visit loads the display to find out whether it suits, later
// visits rely on the stored answer. If no try succeeds, whatever was loaded last stays; with no
// candidates nothing is loaded, and the next switch tries again.
void PickDisplay(RandomState& s) {
  const auto count = static_cast<uint32_t>(s.candidates.size());
  if (count == 0) return;
  const bool ordered = s.mode == kPlayList && s.orderedPlay;
  const bool needsMusic = s.mode == kMusicDisplay;
  for (int attempt = 0; attempt < kPickTries; ++attempt) {
    uint32_t i;
    if (ordered) {
      // With three candidates this gives 0, 1, 2, 0 and so on. The counter also moves past items
      // that turn out unplayable, and it is not reset between runs, so ordered play carries on
      // where it stopped.
      i = s.pickCounter % count;
      ++s.pickCounter;
    } else {
      i = static_cast<uint32_t>(engine::Rand()) % count;
    }
    RandomCandidate& c = s.candidates[i];
    if (!c.tried) {
      c.tried = true;
      // Checked before loading, so such a display never replaces the running state.
      if (IsRandomOrSequencerDisplay(c.displayName)) {
        c.playable = false;
        continue;
      }
      (void)LoadDisplay(c.displayName);
      // A random pick of a display whose modules this build lacks would show
      // nothing at all; a play list keeps what the user put in it.
      if (s.mode != kPlayList && !AnyOtherModuleDraws()) {
        c.playable = false;
        continue;
      }
      c.playable = true;
      c.followsMusic = FollowsMusic();
      TakeItemTimes(s, c);
      if (!needsMusic || c.followsMusic) return;
      continue;  // what was just loaded stays until another display is
    }
    // A candidate already known to be unsuitable is not loaded again, but it still uses up one of
    // the tries.
    if (c.playable && (!needsMusic || c.followsMusic)) {
      (void)LoadDisplay(c.displayName);
      TakeItemTimes(s, c);
      return;
    }
  }
}

// Draws module numbers 0..20 and marks those the user checked until "Maximum at once" hits are
// counted. With a maximum of 2, drawing the same checked module twice ends the loop with one
// module running.
void PickModules(RandomState& s, const ModuleRecord* table) {
  int32_t count = 0;
  for (int32_t draws = 1;; ++draws) {
    const int m = engine::Rand() % kPickable;
    if (s.snapshot.active[size_t(m)] != 0) {
      SetActiveIndex(m, true);
      ++count;  // a module drawn twice counts twice
    }
    // Draw 202 ends the search and adds one runnable module, checked or not, whatever was marked
    // before.
    if (draws == kFallbackDraws) {
      const int fallback = RunnableFrom(table, engine::Rand() % kPickable);
      if (fallback >= 0) SetActiveIndex(fallback, true);
      return;
    }
    if (count >= s.maximum) return;
  }
}

// Brings the Wipe module's next wipe forward to now and lets it wipe once.
void WipeAcross(ModuleRecord& wipe, const ModuleRecord& caller) {
  if (!HasEntries(wipe)) return;
  if (g_random.wipeReset != nullptr) {
    g_random.wipeReset();
  } else if (wipe.DoInitialize != nullptr) {
    // Its set-up schedules the next wipe "Duration" seconds ahead.
    const int32_t source = wipe.Source[kWipeDurationSlot];
    const int32_t value = wipe.Value[kWipeDurationSlot];
    wipe.Source[kWipeDurationSlot] = engine::kSourceSet;
    wipe.Value[kWipeDurationSlot] = 0;
    Call(wipe, wipe.DoInitialize, caller);
    // Put back before the draw; otherwise the forced 0 would stay in the record as Wipe's
    // "Duration".
    wipe.Source[kWipeDurationSlot] = source;
    wipe.Value[kWipeDurationSlot] = value;
  }
  Call(wipe, wipe.DoDrawFrame, caller);
}

// ----------------------------------------------------------------- entries

int32_t DefineRandomControls(ModuleRecord* record) {
  for (const ControlDef& c : kControls) {
    (void)engine::DefineControl(record, c.slot, c.registryIndex, c.name, c.min, c.max, c.rangeLo,
                                c.rangeHi, c.defaultValue, c.defaultSource, c.defaultSense,
                                c.dynamic);
  }
  return 0;
}

int32_t PreInitializeRandom(ModuleRecord* record) {
  RandomState& s = g_random;
  s.candidates.clear();
  switch (ModeOf(record->Value[kMode])) {
    case kRandomDisplay:
    case kMusicDisplay:
      // Only names are gathered here. Whether a display can play is found out when it is first
      // picked, which spares loading the whole folder at the start.
      for (const std::string& name : SavedDisplayNames()) {
        RandomCandidate c;
        c.displayName = CandidateName(name);
        s.candidates.push_back(std::move(c));
      }
      break;
    case kPlayList:
      for (const settings::SequenceItem& item :
           settings::SequenceCandidates(PlayList(), IsRandomOrSequencerDisplay)) {
        RandomCandidate c;
        c.displayName = CandidateName(item.DisplayName);
        c.seconds = item.Seconds;
        c.clearFirst = item.ClearFirst;
        s.candidates.push_back(std::move(c));
      }
      break;
    default:
      break;
  }
  return 0;
}

// One switch.
int32_t InitializeRandom(ModuleRecord* record) {
  // Used for the first start and, through DrawRandomFrame, for every later switch. The order is
  // fixed: snapshot, close the old modules, pick, clear, start the new ones, then restore what the
  // pick may have changed.
  RandomState& s = g_random;
  ModuleRecord* table = Table(record);

  engine::RandomizeControls(record);
  engine::EvaluateControls(record);
  s.mode = ModeOf(record->Value[kMode]);
  s.maximum = record->Value[kMaximum];
  s.randomControls = record->Value[kRandomControls];
  // Read afresh on every switch, since TakeItemTimes may have replaced the clear flag and the show
  // time with those of the last play list item.
  s.clear = record->Value[kClearScreen];
  s.showMs = int64_t(record->Value[kDuration]) * 1000;

  // Has to come before the closing loop clears the flags and before a loaded display changes the
  // options.
  if (!s.started) {
    for (int m = 0; m < engine::kModuleCount; ++m) s.snapshot.active[size_t(m)] = IsActiveIndex(m);
    s.snapshot.options = ReadOptions();
  }

  // Closes while the flags still tell what is running; the pick below sets them anew. The loop
  // ends before Random, so it never closes itself.
  for (int m = 0; m < kPickable; ++m) {
    if (!IsActiveIndex(m)) continue;
    Call(table[m], table[m].DoClose, *record);
    SetActiveIndex(m, false);
  }

  if (s.mode == kPlayList) s.orderedPlay = PlayList().OrderedPlay != 0;

  if (s.mode == kRandomModules) {
    PickModules(s, table);
  } else {
    PickDisplay(s);
    const int32_t mod = DurationMod();
    engine::AdjustDurations(table, mod, kPickable);
    // With a "Duration" of 16 and a DurationMod of -20 the sum is -4000 ms, which becomes 1000.
    s.showMs = std::max(s.showMs + int64_t(mod) * 1000, kMinShowMs);
  }

  // Cleared after the old modules have closed and before the new ones start, so anything drawn
  // during their set-up is kept.
  if (s.clear != 0 && record->Dc != nullptr)
    record->Dc->PatternBlt(0, 0, record->Width, record->Height, gfx::PatternOp::Blackness);

  for (int m = 0; m < kPickable; ++m) {
    ModuleRecord& r = table[m];
    if (!IsActiveIndex(m) || !HasEntries(r)) continue;
    // Set before the entries run, so a module that randomizes its controls during set-up sees the
    // new sources.
    if (s.randomControls == 1) std::fill(std::begin(r.Source), std::end(r.Source), engine::kSourceRandom);
    engine::ClampControls(&r);
    Call(r, r.DoPreInitialize, *record);
    Call(r, r.DoInitialize, *record);
  }

  // Read after loading and set-up, so a slow start does not shorten the show time.
  const uint32_t now = platform::TickCount();
  if (s.mode != kRandomModules && record->Palette != nullptr)
    palette::RestartSoon(*record->Palette, now);

  // Wipe follows the Random display's own setting, whatever the pick did to its flag.
  SetActiveIndex(kWipe, s.snapshot.active[kWipe] != 0);
  WriteOptions(s.snapshot.options);
  engine::SetActive(ModuleId::Random, true);
  s.started = true;

  // A play list item of 3,000,000 seconds would be 3,000,000,000 ms, more than the comparison can
  // take, and is cut to the limit. The unsigned sum may wrap; TickLater is there to compare across
  // that.
  s.nextSwitch = now + static_cast<uint32_t>(std::clamp<int64_t>(s.showMs, 0, kMaxShowMs));
  return 0;
}

int32_t DrawRandomFrame(ModuleRecord* record) {
  RandomState& s = g_random;
  if (!platform::TickLater(platform::TickCount(), s.nextSwitch)) return 0;
  // Wipes over the old picture while its modules are still open; InitializeRandom closes them
  // next.
  if (s.snapshot.active[kWipe] != 0) WipeAcross(Table(record)[kWipe], *record);
  (void)InitializeRandom(record);
  return 0;
}

int32_t CloseRandom(ModuleRecord*) {
  // Swapping with an empty vector releases the memory, which clear() would keep.
  std::vector<RandomCandidate>().swap(g_random.candidates);
  return 0;
}

}  // namespace

void SetRandomServices(RandomServices services) { g_random.services = std::move(services); }

void SetWipeProgressReset(WipeProgressReset reset) { g_random.wipeReset = reset; }

// Clearing the started flag makes the next switch take a new snapshot. The bound services and the
// wipe reset stay in place.
void ResetRandomProcessState() {
  RandomState& s = g_random;
  std::vector<RandomCandidate>().swap(s.candidates);
  s.pickCounter = 0;
  s.started = false;
  s.snapshot = {};
  s.nextSwitch = 0;
}

MORVA_REGISTER_MODULE(Random, DefineRandomControls, DrawRandomFrame, PreInitializeRandom,
                      InitializeRandom, CloseRandom);

}  // namespace morva::modules
