// A running state to load displays into and save them from: a fresh store
// and display folder, a palette, and a few modules with controls defined.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/controls.h"
#include "engine/module.h"
#include "engine/render.h"
#include "block/shared_block.h"
#include "palette/palette.h"
#include "settings/displays.h"
#include "settings/legacy_binary.h"
#include "settings/options.h"
#include "settings/registry.h"
#include "settings/sequencer.h"

namespace morva::settings::testing {

namespace fs = std::filesystem;
using engine::ModuleId;
using engine::ModuleTable;

// Star slot 0 as the display-file example has it.
inline constexpr int kStars = 0;

inline int Id(ModuleId id) { return engine::Index(id); }

// The five settings of one slot, for comparing whole states.
struct SlotState {
  // Same order as the numbers of a control line, so "0 50 0 99 10" is source 0, value 50, range 0
  // to 99, sense 10.
  int32_t source, value, lo, hi, sense;
  friend bool operator==(const SlotState&, const SlotState&) = default;
};

inline SlotState ModuleSlot(const engine::ModuleRecord& r, int s) {
  return {r.Source[s], r.Value[s], r.RangeLo[s], r.RangeHi[s], r.Sense[s]};
}
inline SlotState PaletteSlot(const palette::PaletteRecord& p, int s) {
  return {p.Source[s], p.Value[s], p.RangeLo[s], p.RangeHi[s], p.Sense[s]};
}

// Only Star with "Stars" at 50, the Ramp effect on all channels.
inline constexpr const char* kExample =
    "[Header]\r\n"
    "Magic=1107313153\r\n"
    "ClearFirst=1\r\n"
    "[Star]\r\n"
    "Used=1\r\n"
    "Stars=0 50 0 99 10\r\n"
    "[Palette]\r\n"
    "RedEffect=0\r\n"
    "GreenEffect=0\r\n"
    "BlueEffect=0\r\n";

// Lowest byte first whatever the host order: 50 becomes 32 00 00 00 in hex.
inline std::vector<uint8_t> Word(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

inline LegacyRecord Rec(std::string key, std::string name, uint32_t type, std::vector<uint8_t> data) {
  return LegacyRecord{std::move(key), std::move(name), type, std::move(data)};
}

// Star with Stars 50 and ClearFirst 0, in the older binary form.
inline std::vector<LegacyRecord> StarRecords() {
  // No range is given, so after conversion the defaults fill in and Star reads "0 50 0 99 3".
  // AllEffect 2 stands for the three channels and comes out as RedEffect 2, for one.
  return {
      Rec("Modules\\Star", "Control0", 4, Word(50)),
      Rec("Modules\\Star", "Sense0", 4, Word(3)),
      Rec("Palette", "AllEffect", 4, Word(2)),
      Rec("", "ClearFirst", 4, Word(0)),
  };
}

// Binary mode keeps "\r\n" as it is, which the byte comparisons need. A missing file gives an
// empty string.
inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the whole file but does not create its folder, and a failed write goes unreported; make
// the folder first.
inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Gives each test its own temporary root and puts the process-wide state (module table, active
// flags, shared block, data folder variable) into a known start. Tests change that state freely,
// since SetUp sets it again for the next one.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/morva-displays-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    folder_ = root_ / "displays";
    fs::create_directories(folder_);
    // Remembered before the variable is overwritten. It stays empty when the variable was unset,
    // so TearDown can tell unset from set to nothing.
    if (const char* old = std::getenv("XDG_DATA_HOME")) oldDataHome_ = old;
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    UseStoreFolder(root_ / "config");
    ASSERT_TRUE(CreateControlPanelKey());
    ASSERT_TRUE(WriteSettingText("MorvaSav", folder_.string()));

    block_ = {};
    // The engine now holds a pointer into this fixture object, which TearDown takes back before
    // the object goes away.
    engine::SetSharedBlock(&block_);
    // Comes before NameModules, which is handed this record's address.
    palette_ = palette::CreatePaletteRecord(nullptr, nullptr, 1);
    ASSERT_NE(palette_, nullptr);
    engine::ResetModuleTable(640, 480, nullptr);
    engine::NameModules(palette_.get());
    for (auto& flag : engine::ActiveModules) flag.store(0);
    DefineModules();
    ClearFirst.store(1);
    InSettingsProgram.store(false);
    LivePaletteMarker.store(0);
    engine::CurrentRun.PalettePaused.store(0);
    Sequence = SequenceList{};
    SetPluginLoader(nullptr);
    // Matches the zero effects of kExample, so a save of the unchanged palette gives the same
    // lines.
    for (int c = 0; c < palette::kChannels; ++c) palette_->Effect[c] = 0;
  }

  void TearDown() override {
    SetPluginLoader(nullptr);
    engine::ResetModuleTable(0, 0, nullptr);
    for (auto& flag : engine::ActiveModules) flag.store(0);
    engine::SetSharedBlock(nullptr);
    if (oldDataHome_) {
      ::setenv("XDG_DATA_HOME", oldDataHome_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
    std::error_code ec;
    // A test may have taken rights away from the folder, which would stop the removal. Errors go
    // to ec, so cleanup does not throw.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }

  // Star: the example's "Stars" (0..99, default 20, sense 10) and Strength.
  // Bezier: a control with blanks in its name, one kept out of the registry
  // (index -1) and one whose range may be reversed. PlugIn: one control.
  static void DefineModules() {
    auto& star = engine::Module(ModuleId::Star);
    engine::DefineControl(&star, kStars, 0, "Stars", 0, 99, 0, 99, 20, 0, 10, 1);
    engine::DefineStrengthControl(&star);
    auto& bezier = engine::Module(ModuleId::Bezier);
    engine::DefineControl(&bezier, 0, 0, "Maximum at once", 1, 100, 1, 100, 10, 0, 5, 1);
    engine::DefineControl(&bezier, 1, -1, "Trail Length", 0, 500, 10, 400, 50, 1, 7, 1);
    // Slot 12 leaves a gap after slot 1, so code walking the slots has to test Defined and cannot
    // stop at the first free one.
    engine::DefineControl(&bezier, 12, 12, "Tile Type", 0, 20, 0, 20, 3, 0, 1, 0);
    engine::DefineStrengthControl(&bezier);
    auto& plugin = engine::Module(ModuleId::PlugIn);
    engine::DefineControl(&plugin, 2, 2, "Speed", 0, 10, 0, 10, 5, 0, 5, 1);
  }

  // Appends the extension without replacing characters; a name containing a slash needs
  // DisplayFileName instead.
  fs::path File(const std::string& name) const { return folder_ / (name + ".MRV"); }

  palette::PaletteRecord& Palette() { return *palette_; }
  engine::ModuleRecord& Star() { return engine::Module(ModuleId::Star); }
  engine::ModuleRecord& Bezier() { return engine::Module(ModuleId::Bezier); }

  // The result is in rising module index, not in order of activation, so expected lists must be
  // written that way.
  std::vector<int> ActiveIds() const {
    std::vector<int> ids;
    for (int m = 0; m < engine::kModuleCount; ++m) {
      if (engine::ActiveModules[m].load()) ids.push_back(m);
    }
    return ids;
  }

  fs::path root_;
  fs::path folder_;
  link::SharedBlock block_{};
  std::unique_ptr<palette::PaletteRecord> palette_;
  // Empty when XDG_DATA_HOME was not set before the test.
  std::optional<std::string> oldDataHome_;
};

}  // namespace morva::settings::testing
