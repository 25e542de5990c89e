/*
 * Drives the module registered as ModuleId::Random through its record's entry points, with fake
 * modules in the engine's table and fake displays, options and clock around it. StartRun sets the
 * mode and the active flags, adjusts durations and initialises; Frame, Switched and Switch then
 * move the clock and draw once. The fake modules append to one global event log, and Load records
 * display names and rewrites the active flags, so a test can compare the order of work as well as
 * its result. The log and the module's process state outlive a test, so SetUp clears both before
 * seeding the generator.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/checkpoint.h"
#include "engine/controls.h"
#include "engine/module.h"
#include "engine/rand.h"
#include "engine/render.h"
#include "block/shared_block.h"
#include "modules/module_fixture.h"
#include "modules/random.h"
#include "palette/palette.h"
#include "platform/clock.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/surface.h"
#include "settings/options.h"
#include "settings/sequencer.h"

namespace morva::modules {
namespace {

using engine::ModuleId;
using engine::ModuleRecord;

// These ids index engine::ModuleTable and ActiveModules. Random's own id is one above the last
// module it may start, so a draw modulo 21 covers 0 to 20.
constexpr int kRandom = 21;
constexpr int kWipe = 16;
constexpr int kPlugIn = 19;
constexpr int kSequencer = 20;

// Slots index the record's arrays and differ from registry positions: Duration is slot 8 but has
// registry index 2.
enum Slot { kMode = 0, kMaximum = 1, kRandomControls = 3, kClearScreen = 4, kDuration = 8 };

// The documented generator, stepped independently of the engine's.
struct Lcg {
  uint32_t state;
  int32_t Next() {
    // Unsigned arithmetic wraps modulo 2^32, which the generator depends on. From state 1 the new
    // state is 2745024, and its upper half gives 41 as the first number.
    state = state * 214013u + 2531011u;
    return int32_t((state >> 16) & 0x7FFF);
  }
};

// ------------------------------------------------------------ fake modules

struct Event {
  char kind;  // p pre-initialise, i initialise, d draw, c close, r wipe reset
  int id;
  friend bool operator==(const Event&, const Event&) = default;
};
// Global because the fake entries are plain functions that receive only the record and cannot
// reach the fixture.
std::vector<Event> g_events;
// -1 means that no initialise of Wipe has been seen, so it cannot be mistaken for the 0 that a
// test expects.
int32_t g_wipeDurationAtInit = -1;
int32_t g_wipeSourceAtInit = -1;
std::string g_checkpointAtInit;

// The pointer difference is the id only for a record that lives inside ModuleTable; a copy of a
// record would give a meaningless result.
int IdOf(const ModuleRecord* r) { return int(r - engine::ModuleTable); }

// Gives every fake a Duration in slot 8, the slot that FakeInit samples for Wipe.
int32_t FakeDefine(ModuleRecord* r) {
  (void)engine::DefineControl(r, 0, 0, "Amount", 0, 100, 0, 100, 50, engine::kSourceSet, 10, 1);
  (void)engine::DefineControl(r, 8, 5, "Duration", 0, 1000, 0, 1000, 20, engine::kSourceSet, 10, 0);
  (void)engine::DefineStrengthControl(r);
  return 0;
}
int32_t FakePre(ModuleRecord* r) {
  g_events.push_back({'p', IdOf(r)});
  return 0;
}
// Wipe's Duration is sampled here, during the call, because the value may be different again once
// the switch is over. The checkpoint is overwritten by each initialise, so it tells about the last
// module started.
int32_t FakeInit(ModuleRecord* r) {
  if (IdOf(r) == kWipe) {
    g_wipeDurationAtInit = r->Value[8];
    g_wipeSourceAtInit = r->Source[8];
  }
  g_events.push_back({'i', IdOf(r)});
  g_checkpointAtInit = engine::CurrentCheckpoint();
  return 0;
}
int32_t FakeDraw(ModuleRecord* r) {
  g_events.push_back({'d', IdOf(r)});
  return 0;
}
int32_t FakeClose(ModuleRecord* r) {
  g_events.push_back({'c', IdOf(r)});
  return 0;
}
void FakeWipeReset() { g_events.push_back({'r', kWipe}); }

// The order is define, draw, pre-initialise, initialise, close. All five functions have the same
// signature, so two swapped entries would still compile and merely log the wrong kinds.
constexpr engine::ModuleEntries kFake{FakeDefine, FakeDraw, FakePre, FakeInit, FakeClose};

// --------------------------------------------------------- fake displays

struct FakeDisplay {
  // Ids that loading turns on. Listing kRandom or kSequencer also makes the services report the
  // display as one of that kind.
  std::set<int> modules;
  // Has an effect only while a shared block is attached and its player is running.
  bool usesSound = false;
  int32_t showName = 0;
  int32_t clearFirst = 1;
};

// Fixture that registers the real Random entries beside the fakes and answers the module's service
// calls from its own members.
class RandomTest : public morva::testing::ModuleFixture<ModuleId::Random> {
 protected:
  void SetUp() override {
    clock_.Set(5000);
    Reset(8, 6, 777);
    engine::CurrentRun.RunFlag.store(0);  // Random runs here outside a run
    engine::ResetModuleTable(8, 6, dc_.get());
    engine::NameModules(nullptr);
    // Ids 19 and 20 get no fake here; the fallback test installs or removes the plug-in's entries
    // itself.
    for (int id = 0; id <= 18; ++id) engine::RegisterModule(static_cast<ModuleId>(id), kFake);
    const engine::ModuleEntries* e = engine::BuiltinModule(ModuleId::Random);
    // A failed assertion returns from SetUp, so the null pointer is not dereferenced below.
    ASSERT_NE(e, nullptr) << "the module did not announce itself";
    engine::RegisterModule(ModuleId::Random, *e);
    ClearActive();
    g_events.clear();
    g_wipeDurationAtInit = g_wipeSourceAtInit = -1;
    ResetRandomProcessState();
    SetWipeProgressReset(nullptr);
    engine::SetSharedBlock(nullptr);
    SetRandomServices(Services());
    // Seeding comes last, so draws made during the set-up cannot shift the sequence a test sees.
    engine::SeedRand(777);
  }

  void TearDown() override {
    // The service callbacks hold this fixture's address, so they must be gone before the fixture
    // is destroyed.
    SetRandomServices({});
    SetWipeProgressReset(nullptr);
    engine::SetSharedBlock(nullptr);
    ClearActive();
    ResetRandomProcessState();
    ModuleFixture::TearDown();
  }

  // The callbacks read the members when called, so a test may change displays_, list_ or
  // durationMod_ after SetUp and the module sees the new values.
  RandomServices Services() {
    RandomServices s;
    s.LoadDisplay = [this](const std::string& name) { return Load(name); };
    // Testing contains first matters: operator[] on an unknown name would insert an empty display,
    // and Load would then succeed for it.
    s.IsRandomDisplay = [this](const std::string& name) { return displays_.contains(name) && displays_[name].modules.contains(kRandom); };
    s.IsSequencerDisplay = [this](const std::string& name) { return displays_.contains(name) && displays_[name].modules.contains(kSequencer); };
    s.SavedDisplayNames = [this] { return saved_; };
    // The explicit return type hands out a reference to list_; a deduced one would return a copy.
    s.PlayList = [this]() -> const settings::SequenceList& { return list_; };
    s.ReadOptions = [this] { return options_; };
    s.WriteOptions = [this](const RandomOptions& o) { options_ = o; };
    s.DurationMod = [this] { return durationMod_; };
    return s;
  }

  // What loading a saved display does to the running state, in small.
  int32_t Load(const std::string& name) {
    // Recorded before the lookup, so attempts that fail show up in loads_ too.
    loads_.push_back(name);
    auto it = displays_.find(name);
    // An unknown name reports 0 and leaves active flags and options as they were.
    if (it == displays_.end()) return 0;
    // Turns off whatever the display does not list, Wipe included, so a module that is still on
    // afterwards was set again by the switch code.
    for (int m = 0; m < engine::kModuleCount; ++m) engine::ActiveModules[m].store(it->second.modules.contains(m));
    options_.ShowName = it->second.showName;
    options_.ClearFirst = it->second.clearFirst;
    if (block_) {
      // Both parts are needed: a display that uses sound still reports no sync while the player is
      // stopped.
      const bool sync = it->second.usesSound && link::IsSet(block_->PlayerRunning);
      link::Store(block_->DisplaySoundSync, sync ? 1 : 0);
    }
    return 1;
  }

  static void ClearActive() {
    for (auto& a : engine::ActiveModules) a.store(0);
  }

  ModuleRecord& R() { return engine::Module(ModuleId::Random); }

  // The run start: the Random display is loaded, durations adjusted, then
  // every active module is initialised in order.
  void StartRun(int32_t mode, const std::set<int>& checked = {}) {
    // Flags and mode must be in place before initialisation, because the display modes load their
    // first display there. Durations are adjusted before it as well, so the first deadline already
    // includes durationMod_.
    ClearActive();
    for (int m : checked) engine::ActiveModules[m].store(1);
    engine::SetActive(ModuleId::Random, true);
    R().Value[kMode] = mode;
    engine::AdjustDurations(engine::ModuleTable, durationMod_, engine::kModuleCount);
    engine::InitializeActiveModules();
  }

  // Time passes and the frame loop calls Random once.
  void Frame(uint32_t ms) {
    clock_.Advance(ms);
    (void)R().DoDrawFrame(&R());
  }

  // A switch clears the screen (with "Clear Screen" on), which shows when it came.
  bool Switched(uint32_t ms) {
    Paint(200);
    Frame(ms);
    return Pixel() == 0;
  }

  void Switch() {
    // 2000 seconds is beyond the largest Duration of 1000 plus any adjustment used here, so one
    // frame is enough to pass the deadline.
    clock_.Advance(2'000'000);
    (void)R().DoDrawFrame(&R());
  }

  // Random's own id is left out, which is why tests check IsActive(ModuleId::Random) separately.
  static std::set<int> Running() {
    std::set<int> on;
    for (int m = 0; m < kRandom; ++m)
      if (engine::ActiveModules[m].load()) on.insert(m);
    return on;
  }

  uint8_t Pixel() const { return surface_->Row(2)[3]; }
  void Paint(uint8_t v) {
    for (int y = 0; y < surface_->Height(); ++y) std::fill_n(surface_->Row(y), surface_->Width(), v);
  }

  std::map<std::string, FakeDisplay> displays_;
  std::vector<std::string> saved_;
  settings::SequenceList list_;
  RandomOptions options_;
  // In seconds. It reaches the module twice, through AdjustDurations in StartRun and through the
  // DurationMod service.
  int32_t durationMod_ = 0;
  std::vector<std::string> loads_;
  // Stays null unless the music fixture sets it, and Load then leaves sound sync alone.
  link::SharedBlock* block_ = nullptr;
};

// ---------------------------------------------------------------- controls

TEST_F(RandomTest, DefinesItsSixControls) {
  struct Row {
    int slot, registryIndex;
    const char* name;
    int32_t min, max, value;
  };
  const Row rows[] = {
      {0, 0, "Actv/Svd/Snd", 0, 3, 2},     {1, 1, "Maximum at once", 1, 21, 1},
      {3, 3, "Random Controls", 0, 1, 0},  {4, 4, "Clear Screen", 0, 1, 1},
      {8, 2, "Duration", 1, 1000, 16},     {9, 9, "Strength", -10, 10, 1},
  };
  std::set<int> defined;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    defined.insert(row.slot);
    EXPECT_STREQ(R().ControlName[row.slot], row.name);
    EXPECT_EQ(R().RegistryIndex[row.slot], row.registryIndex);
    EXPECT_EQ(R().Min[row.slot], row.min);
    EXPECT_EQ(R().Max[row.slot], row.max);
    EXPECT_EQ(R().DefaultRangeLo[row.slot], row.min);
    EXPECT_EQ(R().DefaultRangeHi[row.slot], row.max);
    EXPECT_EQ(R().DefaultValue[row.slot], row.value);
    EXPECT_EQ(R().DefaultSource[row.slot], engine::kSourceSet);
    EXPECT_EQ(R().DynamicAllowed[row.slot], 0);
  }
  // Checks the other direction too: a slot that has no row must be undefined, so an extra control
  // fails the test.
  for (int slot = 0; slot < engine::kControlSlots; ++slot)
    EXPECT_EQ(R().Defined[slot] != 0, defined.contains(slot)) << "slot " << slot;
}

// ------------------------------------------------------ mode 0: modules

TEST_F(RandomTest, ModulesModeStartsOnlyCheckedModulesAndClosesThePrevious) {
  R().Value[kMaximum] = 3;
  StartRun(0, {0, 7});
  std::set<std::set<int>> seen;
  for (int k = 0; k < 40; ++k) {
    // Taken before the switch, since these are the modules whose close events are expected.
    const std::set<int> before = Running();
    g_events.clear();
    Switch();
    const std::set<int> now = Running();
    ASSERT_FALSE(now.empty());
    for (int m : now) ASSERT_TRUE(m == 0 || m == 7) << m;
    seen.insert(now);
    // The old modules are closed first, then each new one is prepared and started, in id order.
    std::vector<Event> expected;
    for (int m : before) expected.push_back({'c', m});
    for (int m : now) {
      expected.push_back({'p', m});
      expected.push_back({'i', m});
    }
    EXPECT_EQ(g_events, expected);
    EXPECT_TRUE(engine::IsActive(ModuleId::Random));
  }
  // With two modules and three counted picks, a switch can start both or hit the same one three
  // times. Forty switches from a fixed seed are enough to see both outcomes.
  EXPECT_TRUE(seen.contains({0, 7}));
  EXPECT_TRUE(seen.contains({0}) || seen.contains({7}));
}

TEST_F(RandomTest, ModulesModeDrawsUntilTheMaximumIsReachedCountingRepeats) {
  struct Case {
    std::set<int> checked;
    int32_t maximum;
  };
  // The second case shows that repeats count: module 3 must be hit twice to reach the maximum, yet
  // the running set is still just 3.
  const Case cases[] = {{{3}, 1}, {{3}, 2}, {{0, 7}, 3}, {{2, 5, 11, 18}, 4}};
  for (const Case& c : cases) {
    for (uint32_t seed : {1u, 99u, 4242u}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " maximum " << c.maximum);
      R().Value[kMaximum] = c.maximum;
      StartRun(0, c.checked);
      // Seeded after StartRun, so only the draws of the switch itself are compared with the
      // reference.
      engine::SeedRand(seed);
      Switch();
      // The reference: draw m = rand mod 21 until the checked draws reach the maximum.
      Lcg lcg{seed};
      std::set<int> expected;
      // The limit of 202 draws applies even when the maximum has not been reached.
      for (int hits = 0, draws = 0; hits < c.maximum && draws < 202; ++draws) {
        // Seed 1 draws 41 first, and 41 mod 21 is 20. No case has 20 checked, so that draw uses up
        // a try without counting as a hit.
        const int m = lcg.Next() % 21;
        if (c.checked.contains(m)) {
          expected.insert(m);
          ++hits;
        }
      }
      EXPECT_EQ(Running(), expected);
      // Equal states prove the same number of draws, which an equal set of modules alone would
      // not.
      EXPECT_EQ(engine::RandState(), lcg.state) << "draws beyond the picks";
      ResetRandomProcessState();
    }
  }
}

// The 203rd draw of a seed, mod 21.
int FallbackDraw(uint32_t seed) {
  Lcg lcg{seed};
  // Discards the draws that find no checked module; the next one picks the fallback.
  for (int i = 0; i < 202; ++i) (void)lcg.Next();
  return lcg.Next() % 21;
}

// Searches by trial for a seed whose fallback is the wanted id. Seeds start at 1, so 0 can only
// mean that none was found, and the caller asserts on it.
uint32_t SeedWithFallback(int target) {
  for (uint32_t seed = 1; seed < 100000; ++seed)
    if (FallbackDraw(seed) == target) return seed;
  return 0;
}

TEST_F(RandomTest, ModulesModeWithNothingCheckedStartsOneModuleAfter202Draws) {
  struct Case {
    int drawn;
    bool plugInLoaded;
    int started;
  };
  // PlugIn without a plug-in and the Sequencer cannot run: the next module up does.
  const Case cases[] = {{5, false, 5}, {0, false, 0}, {19, false, 0}, {20, false, 0}, {19, true, 19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "drawn " << c.drawn);
    // The plug-in counts as loaded or not by these entries, so each case sets them again.
    engine::ModuleTable[kPlugIn].DoDrawFrame = c.plugInLoaded ? FakeDraw : nullptr;
    engine::ModuleTable[kPlugIn].DoInitialize = c.plugInLoaded ? FakeInit : nullptr;
    const uint32_t seed = SeedWithFallback(c.drawn);
    ASSERT_NE(seed, 0u);
    R().Value[kMaximum] = 21;
    StartRun(0);
    engine::SeedRand(seed);
    Switch();
    EXPECT_EQ(Running(), std::set<int>{c.started});
    Lcg lcg{seed};
    for (int i = 0; i < 203; ++i) (void)lcg.Next();
    // The step up from a module that cannot run must not draw again, or the state would be further
    // on than 203 steps.
    EXPECT_EQ(engine::RandState(), lcg.state) << "exactly 203 draws";
    EXPECT_FALSE(engine::IsActive(ModuleId::Sequencer));
    ResetRandomProcessState();
  }
}

TEST_F(RandomTest, RandomControlsPutsEverySourceOfTheStartedModulesOnRandom) {
  R().Value[kRandomControls] = 1;
  StartRun(0, {4});
  Switch();
  ASSERT_EQ(Running(), std::set<int>{4});
  // Covers all slots, including those the fake never defined.
  for (int slot = 0; slot < engine::kControlSlots; ++slot)
    EXPECT_EQ(engine::ModuleTable[4].Source[slot], engine::kSourceRandom) << slot;

  R().Value[kRandomControls] = 0;
  // Put back by hand, because the first half left it on random; with the control off, the next
  // switch has to leave it as it is.
  engine::ModuleTable[4].Source[0] = engine::kSourceSet;
  Switch();
  EXPECT_EQ(engine::ModuleTable[4].Source[0], engine::kSourceSet);
}

TEST_F(RandomTest, ModulesItStartsRunUnderTheirOwnCheckpoint) {
  StartRun(0, {6});
  // Set after StartRun, so the name that must be back after the switch is known.
  engine::SetCheckpoint("Random");
  Switch();
  EXPECT_EQ(g_checkpointAtInit, "Stain");
  EXPECT_EQ(engine::CurrentCheckpoint(), "Random");
}

TEST_F(RandomTest, ModulesModeSwitchesAfterDurationPlusTheRunStartsAdjustment) {
  // The default Duration of 16 plus 5 gives the 21 seconds tested below; this mode adds the
  // adjustment once.
  durationMod_ = 5;
  StartRun(0, {2});
  // Strictly later than the deadline, so the switch comes 1 ms after 21 s.
  for (int k = 0; k < 2; ++k) {
    EXPECT_FALSE(Switched(21000));
    EXPECT_TRUE(Switched(1));
  }
}

// ------------------------------------------------------------------ wipe

class RandomWipeTest : public RandomTest {
 protected:
  void SetUp() override {
    RandomTest::SetUp();
    // The display lists only module 0, so loading it turns Wipe off.
    displays_["A"] = {{0}};
    saved_ = {"A"};
  }
  // Events from the start of the switch up to the first close.
  static std::vector<Event> BeforeFirstClose() {
    std::vector<Event> head;
    for (const Event& e : g_events) {
      if (e.kind == 'c') break;
      head.push_back(e);
    }
    return head;
  }
};

TEST_F(RandomWipeTest, AWipeIsDrawnAtEverySwitchAndWipeStaysActive) {
  SetWipeProgressReset(FakeWipeReset);
  StartRun(1, {kWipe});
  for (int k = 0; k < 3; ++k) {
    g_events.clear();
    Switch();
    // The wipe comes before the first close, while the outgoing modules are still open.
    const std::vector<Event> head{{'r', kWipe}, {'d', kWipe}};
    EXPECT_EQ(BeforeFirstClose(), head);
    EXPECT_EQ(std::count(g_events.begin(), g_events.end(), Event{'d', kWipe}), 1);
    // The loaded display has no Wipe, yet it stays on for the next switch.
    EXPECT_EQ(Running(), (std::set<int>{0, kWipe}));
  }
}

TEST_F(RandomWipeTest, WithoutAResetHookWipeIsRestartedWithItsDurationAtZero) {
  StartRun(1, {kWipe});
  ModuleRecord& wipe = engine::ModuleTable[kWipe];
  // Value and source differ from the 0 and kSourceSet seen during initialise, so the checks at the
  // end can tell that both were put back.
  wipe.Value[8] = 20;
  wipe.Source[8] = engine::kSourceRandom;
  g_events.clear();
  Switch();
  const std::vector<Event> head{{'i', kWipe}, {'d', kWipe}};
  EXPECT_EQ(BeforeFirstClose(), head);
  EXPECT_EQ(g_wipeDurationAtInit, 0);
  EXPECT_EQ(g_wipeSourceAtInit, engine::kSourceSet);
  EXPECT_EQ(wipe.Value[8], 20);
  EXPECT_EQ(wipe.Source[8], engine::kSourceRandom);
}

TEST_F(RandomWipeTest, NoWipeWhenUncheckedOrWhenWipeIsNotBuilt) {
  StartRun(1);
  g_events.clear();
  Switch();
  EXPECT_EQ(std::count_if(g_events.begin(), g_events.end(), [](const Event& e) { return e.id == kWipe; }), 0);

  ResetRandomProcessState();
  ModuleRecord& wipe = engine::ModuleTable[kWipe];
  // The active flag is set below although the record has no entries, which is the case of a Wipe
  // that is not built. SetUp registers the fakes again for the next test.
  wipe.DoDrawFrame = wipe.DoPreInitialize = wipe.DoInitialize = wipe.DoClose = nullptr;
  StartRun(1, {kWipe});
  // The run start has already loaded A once; clearing leaves only the load made by the switch.
  loads_.clear();
  Switch();
  EXPECT_EQ(loads_, std::vector<std::string>{"A"});
  EXPECT_EQ(std::count_if(g_events.begin(), g_events.end(), [](const Event& e) { return e.id == kWipe; }), 0);
}

// ----------------------------------------------- modes 1 and 2: displays

TEST_F(RandomTest, SavedDisplayModeNeverLoadsRandomOrSequencerDisplays) {
  displays_ = {{"A", {{0}}}, {"B", {{1, 5}}}, {"R", {{3, kRandom}}}, {"S", {{kSequencer}}}};
  saved_ = {"R", "A", "S", "B"};
  StartRun(1);
  std::set<std::string> shown;
  for (int k = 0; k < 30; ++k) {
    Switch();
    ASSERT_FALSE(loads_.empty());
    const std::string& last = loads_.back();
    shown.insert(last);
    // Neither A nor B lists Random, so the active check that follows shows that it stays on across
    // a load.
    EXPECT_EQ(Running(), displays_[last].modules);
    EXPECT_TRUE(engine::IsActive(ModuleId::Random));
  }
  EXPECT_EQ(shown, (std::set<std::string>{"A", "B"}));
  for (const std::string& name : loads_) EXPECT_TRUE(name == "A" || name == "B") << name;
}

TEST_F(RandomTest, SwitchPutsTheRandomDisplaysOptionsBack) {
  // Loading A writes ShowName 9 and ClearFirst 0 into the options, both different from the values
  // set below.
  displays_ = {{"A", {{0}, false, 9, 0}}};
  saved_ = {"A"};
  options_ = {64, 1, 1, 3};
  StartRun(1);
  EXPECT_EQ(loads_, std::vector<std::string>{"A"});
  EXPECT_EQ(options_.ShowName, 3);
  EXPECT_EQ(options_.ClearFirst, 1);
  EXPECT_EQ(options_.Priority, 64);
  EXPECT_EQ(options_.ShowInfo, 1);
  options_.ShowInfo = 0;  // the options of the first start are the ones kept
  Switch();
  // The 0 written above is replaced by the 1 that was read at the first start.
  EXPECT_EQ(options_.ShowInfo, 1);
}

TEST_F(RandomTest, DisplayModesRestartThePaletteSoon) {
  std::unique_ptr<palette::PaletteRecord> pal = palette::CreatePaletteRecord(nullptr, nullptr, 1);
  ASSERT_NE(pal, nullptr);
  // The record holds a raw pointer while pal owns the palette, so the pointer is cleared at the
  // end, before pal frees it.
  R().Palette = pal.get();
  displays_ = {{"A", {{0}}}};
  saved_ = {"A"};
  StartRun(1);
  const uint32_t now = clock_.Now();
  for (uint32_t t : pal->EventTime) EXPECT_EQ(t, now + 500);

  ResetRandomProcessState();
  // 7 is a marker: module mode must leave the times alone, so any other value means the palette
  // was touched.
  for (uint32_t& t : pal->EventTime) t = 7;
  StartRun(0, {1});
  for (uint32_t t : pal->EventTime) EXPECT_EQ(t, 7u);
  R().Palette = nullptr;
}

TEST_F(RandomTest, DisplayModeShowTimeAddsTheDurationModOnceMore) {
  displays_ = {{"A", {{0}}}};
  saved_ = {"A"};
  // 16 seconds of Duration, plus 5 from the run start, plus 5 from the service make the 26 seconds
  // below.
  durationMod_ = 5;
  StartRun(1);
  for (int k = 0; k < 2; ++k) {
    EXPECT_FALSE(Switched(26000));
    EXPECT_TRUE(Switched(1));
  }
}

TEST_F(RandomTest, NoCandidatesLeavesOnlyRandomRunning) {
  for (int32_t clear : {1, 0}) {
    SCOPED_TRACE(clear);
    R().Value[kClearScreen] = clear;
    for (int32_t mode : {1, 2, 3}) {
      ResetRandomProcessState();
      // Module 2 is checked at the start to show that finding no candidate turns it off rather
      // than leaving it running.
      StartRun(mode, {2});
      Paint(200);
      Switch();
      EXPECT_TRUE(loads_.empty());
      EXPECT_TRUE(Running().empty());
      EXPECT_TRUE(engine::IsActive(ModuleId::Random));
      EXPECT_EQ(Pixel(), clear ? 0 : 200);
    }
  }
}

class RandomMusicTest : public RandomTest {
 protected:
  void SetUp() override {
    RandomTest::SetUp();
    // Zeroing makes PlayerRunning read as unset, so a test that needs the player has to store 1
    // first.
    std::memset(static_cast<void*>(&block_storage_), 0, sizeof(block_storage_));
    block_ = &block_storage_;
    engine::SetSharedBlock(block_);
  }
  // Lives in the fixture so that the engine's pointer to it stays valid until TearDown detaches
  // it.
  link::SharedBlock block_storage_;
};

TEST_F(RandomMusicTest, WhileThePlayerRunsOnlyDisplaysThatFollowTheMusicAreKept) {
  link::Store(block_->PlayerRunning, 1);
  displays_ = {{"A", {{0}}}, {"B", {{1}, true}}, {"C", {{2}}}};
  saved_ = {"A", "B", "C"};
  StartRun(2);
  for (int k = 0; k < 20; ++k) {
    Switch();
    EXPECT_EQ(loads_.back(), "B");
    EXPECT_EQ(Running(), std::set<int>{1});
  }
  // A display that does not follow is loaded once, to find that out.
  EXPECT_LE(std::count(loads_.begin(), loads_.end(), "A"), 1);
  EXPECT_LE(std::count(loads_.begin(), loads_.end(), "C"), 1);
}

TEST_F(RandomMusicTest, WithoutThePlayerEveryDisplayFollowsTheMusic) {
  // With the player stopped, Load stores a sync of 0 even for B, so that flag cannot rule out
  // either display.
  displays_ = {{"A", {{0}}}, {"B", {{1}, true}}};
  saved_ = {"A", "B"};
  StartRun(2);
  std::set<std::string> shown;
  for (int k = 0; k < 20; ++k) {
    Switch();
    shown.insert(loads_.back());
  }
  EXPECT_EQ(shown, (std::set<std::string>{"A", "B"}));
}

TEST_F(RandomMusicTest, WhenNoDisplayFollowsTheLastOneTriedStaysLoaded) {
  link::Store(block_->PlayerRunning, 1);
  displays_ = {{"A", {{0}}}, {"C", {{2}}}};
  saved_ = {"A", "C"};
  StartRun(2);
  // The start tries both displays in turn, since neither reports sync, and the second one remains
  // loaded.
  ASSERT_EQ(loads_.size(), 2u);
  EXPECT_EQ(Running(), displays_[loads_.back()].modules);
  Switch();
  EXPECT_EQ(loads_.size(), 2u) << "displays known not to follow are not loaded again";
  EXPECT_TRUE(Running().empty());
}

// ------------------------------------------------------ mode 3: play list

class RandomPlayListTest : public RandomTest {
 protected:
  void SetUp() override {
    RandomTest::SetUp();
    displays_ = {{"A", {{0}}}, {"C", {{1}}}, {"R", {{4, kRandom}}}, {"S", {{kSequencer}}}};
    // Each item is a name, its seconds and whether it clears the screen. R and S sit between the
    // playable items, so skipping them is tested in mid-list.
    list_.Items = {{"A", 10, 1}, {"R", 5, 1}, {"C", 20, 1}, {"S", 7, 1}};
    list_.OrderedPlay = 1;
  }
  // The run start hands a Sequencer display to Random.
  void StartSequence() {
    R().Value[kMode] = 3;
    R().Max[kMode] = 3;
    StartRun(3);
  }
};

TEST_F(RandomPlayListTest, OrderedPlayRepeatsTheListSkippingRandomAndSequencerDisplays) {
  StartSequence();
  // The start shows the first A and five switches follow, which gives six loads in all.
  for (int k = 0; k < 5; ++k) Switch();
  EXPECT_EQ(loads_, (std::vector<std::string>{"A", "C", "A", "C", "A", "C"}));
}

TEST_F(RandomPlayListTest, EachItemIsShownForItsSecondsPlusTheDurationMod) {
  struct Case {
    int32_t durationMod;
    uint32_t a, c;
  };
  // The adjustment is added once per item, with a floor of one second: 10 - 15 would be -5 and
  // becomes 1, while 20 - 15 gives 5.
  for (const Case& k : {Case{0, 10000, 20000}, Case{-15, 1000, 5000}, Case{3, 13000, 23000}}) {
    SCOPED_TRACE(k.durationMod);
    ResetRandomProcessState();
    durationMod_ = k.durationMod;
    loads_.clear();
    StartSequence();
    for (int round = 0; round < 2; ++round) {
      EXPECT_FALSE(Switched(k.a));
      EXPECT_TRUE(Switched(1));
      EXPECT_EQ(loads_.back(), "C");
      EXPECT_FALSE(Switched(k.c));
      EXPECT_TRUE(Switched(1));
      EXPECT_EQ(loads_.back(), "A");
    }
  }
}

TEST_F(RandomPlayListTest, ItemsClearTheScreenOnlyWhenTheySaySo) {
  list_.Items = {{"A", 10, 0}, {"C", 20, 1}};
  // The control is on throughout, yet A does not clear, so in this mode the item's own flag
  // decides.
  R().Value[kClearScreen] = 1;
  StartSequence();
  Paint(200);
  Switch();  // C
  EXPECT_EQ(Pixel(), 0);
  Paint(200);
  Switch();  // A
  EXPECT_EQ(Pixel(), 200);
}

TEST_F(RandomPlayListTest, UnorderedPlayPicksAmongThePlayableItems) {
  list_.OrderedPlay = 0;
  StartSequence();
  for (int k = 0; k < 30; ++k) Switch();
  // Includes the load made at the start as well as those of the thirty switches.
  const std::set<std::string> shown(loads_.begin(), loads_.end());
  EXPECT_EQ(shown, (std::set<std::string>{"A", "C"}));
}

TEST_F(RandomPlayListTest, ThePickCountCarriesOverARestart) {
  StartSequence();
  // The next-display request closes and restarts every active module.
  (void)R().DoClose(&R());
  (void)R().DoPreInitialize(&R());
  (void)R().DoInitialize(&R());
  // C follows A although the module was closed and initialised again. ResetRandomProcessState is
  // not called here, as it would begin the list anew.
  EXPECT_EQ(loads_, (std::vector<std::string>{"A", "C"}));
}

TEST_F(RandomPlayListTest, AnItemThatCannotBeLoadedStillTakesItsTurn) {
  list_.Items = {{"A", 10, 1}, {"Gone", 30, 1}, {"C", 20, 1}};
  StartSequence();
  Switch();
  // Gone is not in displays_, so Load returns 0, but the item still holds its 30 seconds with
  // nothing running.
  EXPECT_EQ(loads_.back(), "Gone");
  EXPECT_TRUE(Running().empty());
  EXPECT_FALSE(Switched(30000));
  EXPECT_TRUE(Switched(1));
  EXPECT_EQ(loads_.back(), "C");
}

TEST_F(RandomPlayListTest, AListOfOnlyRandomAndSequencerDisplaysShowsNothing) {
  list_.Items = {{"R", 10, 1}, {"S", 10, 1}};
  StartSequence();
  Switch();
  EXPECT_TRUE(loads_.empty());
  EXPECT_TRUE(Running().empty());
}

// ------------------------------------------- the process's own settings

TEST_F(RandomPlayListTest, UnboundListAndOptionsAreTheProcesssOwn) {
  // Only the four services cleared below are unbound; loading and the display checks still go
  // through the fixture.
  RandomServices own = Services();
  own.PlayList = nullptr;
  own.ReadOptions = nullptr;
  own.WriteOptions = nullptr;
  own.DurationMod = nullptr;
  SetRandomServices(own);
  // These settings are global, so they are saved here and restored at the end. The checks between
  // are EXPECTs, which do not return early, so a failed one does not skip the restore.
  const settings::SequenceList savedList = settings::Sequence;
  const int32_t savedMod = settings::DurationMod.load(), savedShowName = settings::ShowName.load();
  settings::Sequence.Items = {{"C", 20, 1}, {"R", 5, 1}, {"A", 10, 1}};
  settings::Sequence.OrderedPlay = 1;
  settings::DurationMod.store(-12);
  settings::ShowName.store(4);
  displays_["C"].showName = 9;

  StartSequence();
  EXPECT_EQ(settings::ShowName.load(), 4);
  EXPECT_FALSE(Switched(8000));  // 20 - 12 seconds
  EXPECT_TRUE(Switched(1));
  // The process's list starts with C and skips R, so A comes second.
  EXPECT_EQ(loads_, (std::vector<std::string>{"C", "A"}));

  settings::Sequence = savedList;
  settings::DurationMod.store(savedMod);
  settings::ShowName.store(savedShowName);
}

}  // namespace
}  // namespace morva::modules
