// A built-in module on a small memory surface, with a seeded generator and a
// virtual clock, driven entry by entry as the frame loop would.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "engine/controls.h"
#include "engine/module.h"
#include "engine/rand.h"
#include "engine/render.h"
#include "platform/clock.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/palette.h"

namespace morva::testing {

using Pixels = std::vector<uint8_t>;

// One control's definition as the settings program sees it.
struct ControlExpect {
  int slot;
  const char* name;
  int32_t registryIndex, min, max, defaultValue, dynamic;
};

// Reset puts the module into a fresh table, so a test sets its controls after Reset and before
// Start, which runs the initialisers on whatever the record then holds.
template <engine::ModuleId Id>
class ModuleFixture : public ::testing::Test {
 protected:
  static constexpr uint32_t kStartTick = 100000;

  void SetUp() override { Reset(64, 48); }

  void Reset(int32_t w, int32_t h, uint32_t seed = 1234) {
    // A run still open is closed first, while the surface and device context it was started with
    // still exist.
    if (open_) Close();
    surface_ = gfx::Surface::Create(w, h);
    ASSERT_NE(surface_, nullptr);
    dc_ = std::make_unique<gfx::Dc>(surface_.get(), PaletteDevice());
    engine::ResetModuleTable(w, h, dc_.get());
    const engine::ModuleEntries* e = engine::BuiltinModule(Id);
    ASSERT_NE(e, nullptr) << "the module did not announce itself";
    engine::RegisterModule(Id, *e);
    // Seed and clock are set after registration, so each Reset leaves the same random state and
    // tick whatever the steps above did.
    engine::SeedRand(seed);
    clock_.Set(kStartTick);
    engine::CurrentRun.RunFlag.store(1);
  }

  void TearDown() override {
    if (open_) Close();
    engine::CurrentRun.RunFlag.store(0);
  }

  // The palette device the surface's device context draws for; none unless
  // a test needs one.
  virtual gfx::DevicePalette* PaletteDevice() { return nullptr; }

  engine::ModuleRecord& rec() { return engine::Module(Id); }
  void Set(int slot, int32_t value) { rec().Value[slot] = value; }
  // A source that is live without a sound link: Oscillate over lo..hi.
  void SetOscillating(int slot, int32_t lo, int32_t hi, int32_t sense = 10) {
    // With lo equal to hi the range holds a single value, which pins a live control to a known
    // number.
    rec().Source[slot] = engine::kSourceOscillate;
    rec().RangeLo[slot] = lo;
    rec().RangeHi[slot] = hi;
    rec().Sense[slot] = sense;
  }

  // Pre-initialisation has to come before initialisation. Setting open_ makes TearDown or the next
  // Reset close the run if the test does not.
  void Start() {
    rec().DoPreInitialize(&rec());
    rec().DoInitialize(&rec());
    open_ = true;
  }
  int32_t Frame() { return rec().DoDrawFrame(&rec()); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) (void)Frame();
  }
  void Close() {
    rec().DoClose(&rec());
    open_ = false;
  }

  void ClearSurface() {
    for (int32_t y = 0; y < surface_->Height(); ++y)
      std::fill_n(surface_->Row(y), surface_->Width(), uint8_t{0});
  }
  // Rows are joined at the surface's width without row padding, so pixel (x, y) is element y *
  // width + x.
  Pixels Snapshot() const {
    Pixels p;
    for (int32_t y = 0; y < surface_->Height(); ++y)
      p.insert(p.end(), surface_->Row(y), surface_->Row(y) + surface_->Width());
    return p;
  }
  size_t Lit() const {
    size_t n = 0;
    for (uint8_t v : Snapshot()) n += v != 0;
    return n;
  }
  uint8_t At(int32_t x, int32_t y) const { return surface_->Row(y)[x]; }
  // Palette entries (not device indices) present in the picture.
  std::set<int> EntriesShown() const {
    std::set<int> s;
    for (uint8_t v : Snapshot())
      if (v != 0) s.insert(int(v) - gfx::kFirstAnimatedIndex);
    return s;
  }
  // Index 0 is black; other pixels must lie in the kAnimatedCount indices that start at
  // kFirstAnimatedIndex.
  static bool OnlyEntriesOrBlack(const Pixels& p) {
    for (uint8_t v : p)
      if (v != 0 && (v < gfx::kFirstAnimatedIndex ||
                     v >= gfx::kFirstAnimatedIndex + gfx::kAnimatedCount))
        return false;
    return true;
  }

  void ExpectControls(const std::vector<ControlExpect>& expected) {
    // Counting first makes a control that is missing from the expected list fail too. The loop
    // also assumes a full range, a fixed source and a sense of 10, so a control with another
    // default source needs its own check.
    int defined = 0;
    for (int i = 0; i < engine::kControlSlots; ++i) defined += rec().Defined[i];
    EXPECT_EQ(defined, int(expected.size()));
    for (const ControlExpect& c : expected) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(rec().Defined[c.slot], 1);
      EXPECT_STREQ(rec().ControlName[c.slot], c.name);
      EXPECT_EQ(rec().RegistryIndex[c.slot], c.registryIndex);
      EXPECT_EQ(rec().Min[c.slot], c.min);
      EXPECT_EQ(rec().Max[c.slot], c.max);
      EXPECT_EQ(rec().RangeLo[c.slot], c.min);
      EXPECT_EQ(rec().RangeHi[c.slot], c.max);
      EXPECT_EQ(rec().Value[c.slot], c.defaultValue);
      EXPECT_EQ(rec().Source[c.slot], engine::kSourceSet);
      EXPECT_EQ(rec().Sense[c.slot], 10);
      EXPECT_EQ(rec().DynamicAllowed[c.slot], c.dynamic);
    }
  }

  // Members are destroyed in reverse order: the device context goes before the surface it points
  // to, and the scoped clock before the clock it was given.
  platform::VirtualClock clock_{kStartTick};
  platform::ScopedClock useClock_{&clock_};
  std::unique_ptr<gfx::Surface> surface_;
  std::unique_ptr<gfx::Dc> dc_;
  bool open_ = false;
};

// The process generator's documented sequence, for predicting start values.
struct ReferenceRand {
  uint32_t state;
  int32_t Next() {
    // Unsigned arithmetic wraps at 32 bits, and the result is bits 16 to 30, so 0 to 32767. From
    // state 1 the new state is 2745024, and 2745024 >> 16 gives 41.
    state = state * 214013u + 2531011u;
    return int32_t((state >> 16) & 0x7FFF);
  }
};

}  // namespace morva::testing
