// Random over real display files: a fresh store and display folder, saved
// displays written and loaded by the settings side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/controls.h"
#include "engine/module.h"
#include "engine/rand.h"
#include "engine/render.h"
#include "modules/module_fixture.h"
#include "modules/random.h"
#include "palette/palette.h"
#include "platform/clock.h"
#include "settings/displays.h"
#include "settings/options.h"
#include "settings/registry.h"
#include "settings/sequencer.h"

namespace morva::modules {
namespace {

namespace fs = std::filesystem;
using engine::ModuleId;
using engine::ModuleRecord;

int32_t Define(ModuleRecord* r) { return engine::DefineStrengthControl(r); }
int32_t Nothing(ModuleRecord*) { return 0; }
constexpr engine::ModuleEntries kQuiet{Define, Nothing, Nothing, Nothing, Nothing};

class RandomDisplaysTest : public morva::testing::ModuleFixture<ModuleId::Random> {
 protected:
  void SetUp() override {
    clock_.Set(1000);
    Reset(64, 48);
    engine::CurrentRun.RunFlag.store(0);  // Random runs here outside a run
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/morva-random-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "displays");
    // The value is copied before setenv, which may invalidate the pointer from getenv. An empty
    // optional records that the variable was unset, which TearDown restores differently from an
    // empty value.
    if (const char* old = std::getenv("XDG_DATA_HOME")) oldDataHome_ = old;
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    // The store folder is chosen first, so that the key and the display path written next land in
    // the temporary tree.
    settings::UseStoreFolder(root_ / "config");
    ASSERT_TRUE(settings::CreateControlPanelKey());
    ASSERT_TRUE(settings::WriteSettingText("MorvaSav", (root_ / "displays").string()));

    engine::SetSharedBlock(nullptr);
    palette_ = palette::CreatePaletteRecord(nullptr, nullptr, 1);
    ASSERT_NE(palette_, nullptr);
    engine::ResetModuleTable(64, 48, nullptr);
    engine::NameModules(palette_.get());
    for (int id = 0; id <= 18; ++id) engine::RegisterModule(static_cast<ModuleId>(id), kQuiet);
    const engine::ModuleEntries* e = engine::BuiltinModule(ModuleId::Random);
    ASSERT_NE(e, nullptr);
    // This replaces any earlier entry for Random with the real module, the one under test.
    engine::RegisterModule(ModuleId::Random, *e);
    ClearActive();
    SetRandomServices({});
    ResetRandomProcessState();
    settings::Sequence = settings::SequenceList{};
    settings::DurationMod.store(0);

    // Four displays are saved: two ordinary ones, one that includes Random (21) and one that runs
    // the Sequencer (20). Save clears the flags first, so nothing carries over between them.
    Save("Alpha", {0});
    Save("Beta", {1, 3});
    Save("Rnd", {5, 21});
    // The list holds two special entries: Rnd, which runs Random itself, and Gone, for which no
    // display is ever saved.
    settings::Sequence.Items = {{"Alpha", 3, 1}, {"Rnd", 5, 1}, {"Beta", 4, 1}, {"Gone", 2, 1}};
    settings::Sequence.OrderedPlay = 1;
    Save("Seq", {20});
    // The list is emptied after saving, so a test sees its items again only by loading Seq.
    settings::Sequence = settings::SequenceList{};
  }

  void TearDown() override {
    ClearActive();
    ResetRandomProcessState();
    settings::Sequence = settings::SequenceList{};
    engine::ResetModuleTable(0, 0, nullptr);
    if (oldDataHome_)
      ::setenv("XDG_DATA_HOME", oldDataHome_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
    // The error code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
    ModuleFixture::TearDown();
  }

  static void ClearActive() {
    for (auto& a : engine::ActiveModules) a.store(0);
  }

  // Returns void because ASSERT_TRUE needs a function without a return value.
  static void Save(const std::string& name, const std::set<int>& modules) {
    ClearActive();
    for (int m : modules) engine::ActiveModules[m].store(1);
    ASSERT_TRUE(settings::SaveDisplay(name));
  }

  // Stops before 21, so Random, which stays active throughout, does not appear in the expected
  // sets.
  static std::set<int> Running() {
    std::set<int> on;
    for (int m = 0; m < 21; ++m)
      if (engine::ActiveModules[m].load()) on.insert(m);
    return on;
  }

  ModuleRecord& R() { return engine::Module(ModuleId::Random); }

  // As a run starts: the Sequencer display is handed to Random.
  void StartDisplay(const std::string& name) {
    ClearActive();
    ASSERT_EQ(settings::LoadDisplay(name), 1);
    if (engine::IsActive(ModuleId::Sequencer)) {
      // Value and maximum are raised together so that 3 lies within the control's range. Random is
      // then switched on and the Sequencer off before the active modules are initialized.
      R().Value[0] = 3;
      R().Max[0] = 3;
      engine::SetActive(ModuleId::Random, true);
      engine::SetActive(ModuleId::Sequencer, false);
    }
    engine::InitializeActiveModules();
  }

  // The clock jumps far ahead so that this one draw call finds the current display's time over and
  // moves on.
  void Switch() {
    clock_.Advance(100'000);
    (void)R().DoDrawFrame(&R());
  }

  fs::path root_;
  std::optional<std::string> oldDataHome_;
  // Owned by the fixture; the engine receives only the raw pointer, so the record stays alive
  // until after TearDown has reset the module table.
  std::unique_ptr<palette::PaletteRecord> palette_;
};

TEST_F(RandomDisplaysTest, SequencerDisplayPlaysItsListInOrderAroundRandomDisplays) {
  StartDisplay("Seq");
  // The display loaded at the start counts as the first entry, so five switches give six names,
  // two full rounds of three.
  std::vector<std::string> shown{settings::CurrentDisplayName()};
  std::vector<std::set<int>> running{Running()};
  for (int k = 0; k < 5; ++k) {
    Switch();
    shown.push_back(settings::CurrentDisplayName());
    running.push_back(Running());
    EXPECT_TRUE(engine::IsActive(ModuleId::Random));
    EXPECT_FALSE(engine::IsActive(ModuleId::Sequencer));
  }
  // Rnd is passed over between Alpha and Beta. Gone still takes its turn by name, but with nothing
  // to load its set of running modules is empty.
  const std::vector<std::string> order{"Alpha", "Beta", "Gone", "Alpha", "Beta", "Gone"};
  EXPECT_EQ(shown, order);
  const std::vector<std::set<int>> modules{{0}, {1, 3}, {}, {0}, {1, 3}, {}};
  EXPECT_EQ(running, modules);
}

TEST_F(RandomDisplaysTest, SavedDisplayModePicksOnlyDisplaysThatDoNotRunRandomOrTheSequencer) {
  // Set before Save, because the mode travels with the display and comes back when StartDisplay
  // loads it.
  R().Value[0] = 1;  // random saved displays, kept in the display
  Save("Main", {21});
  StartDisplay("Main");
  std::set<std::string> shown;
  // Names are collected only after a switch, so Main, the starting display, would appear only if
  // it were picked. The 25 rounds give both eligible displays room to turn up, and the exact
  // comparison rejects Main, Rnd and Seq.
  for (int k = 0; k < 25; ++k) {
    Switch();
    shown.insert(settings::CurrentDisplayName());
  }
  EXPECT_EQ(shown, (std::set<std::string>{"Alpha", "Beta"}));
}

}  // namespace
}  // namespace morva::modules
