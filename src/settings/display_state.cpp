/*
 * Holds the running state that sits beside the module table and the helpers used around a load.
 * The plug-in loader and the settle function are installed from outside, each behind its own
 * mutex. PalettePause brackets a load, and CheckSoundSources follows it to fit the sources to the
 * sound that is allowed.
 */
#include "settings/display_state.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "block/shared_block.h"
#include "engine/controls.h"
#include "engine/render.h"
#include "palette/palette.h"

namespace morva::settings {

using engine::ActiveModules;
using engine::kControlSlots;
using engine::kModuleCount;
using engine::ModuleRecord;
using engine::ModuleTable;

std::atomic<bool> InSettingsProgram{false};
std::atomic<int32_t> LivePaletteMarker{0};

namespace {

std::mutex plugin_mutex;
PluginLoader plugin_loader;
std::mutex settle_mutex;
std::function<void()> palette_settle;

}  // namespace

void SetPluginLoader(PluginLoader loader) {
  std::lock_guard guard(plugin_mutex);
  plugin_loader = std::move(loader);
}

bool LoadPlugin(ModuleRecord& record) {
  // The loader is copied out and called without the lock, so a slow loader does not block
  // SetPluginLoader, nor does one that calls it deadlock.
  PluginLoader loader;
  {
    std::lock_guard guard(plugin_mutex);
    loader = plugin_loader;
  }
  return loader && loader(record);
}

palette::PaletteRecord* DisplayPalette() { return ModuleTable[0].Palette; }

void SetPaletteSettle(std::function<void()> settle) {
  std::lock_guard guard(settle_mutex);
  palette_settle = std::move(settle);
}

// The flag goes up before the wait; the other way round a new frame could start in between. With
// nested pauses the outer one keeps 0 and the inner one 1, so the inner end leaves the pause on.
PalettePause::PalettePause() : previous_(engine::CurrentRun.PalettePaused.exchange(1)) {
  std::function<void()> settle;
  {
    std::lock_guard guard(settle_mutex);
    settle = palette_settle;
  }
  // The pause keeps new frames out; a frame already started may still be
  // writing the record.
  if (settle)
    settle();
  else
    std::this_thread::yield();
}

PalettePause::~PalettePause() { engine::CurrentRun.PalettePaused.store(previous_); }

void CopyRecordText(char (&dest)[engine::kPathChars], std::string_view text) {
  const std::size_t n = std::min(text.size(), kMaxRecordTextChars);
  std::memcpy(dest, text.data(), n);
  // Zeroes the whole tail, so nothing of a longer earlier text remains.
  std::memset(dest + n, 0, sizeof dest - n);
}

// The view points into the record, so it holds only while that text stays unchanged.
std::string_view RecordText(const char (&text)[engine::kPathChars]) {
  return std::string_view(text, strnlen(text, sizeof text));
}

void ResetSlot(ModuleRecord& r, int s) {
  r.Source[s] = r.DefaultSource[s];
  r.Value[s] = r.DefaultValue[s];
  r.RangeLo[s] = r.DefaultRangeLo[s];
  r.RangeHi[s] = r.DefaultRangeHi[s];
  r.Sense[s] = r.DefaultSense[s];
}

void CheckSoundSources() {
  link::SharedBlock* block = engine::CurrentSharedBlock();
  // Both flags start at 0 and are raised again by the loops below if a sound source is kept.
  if (block) {
    link::Store(block->PaletteSoundSync, 0);
    link::Store(block->DisplaySoundSync, 0);
  }
  const bool settings = InSettingsProgram.load();
  const bool player = block && link::IsSet(block->PlayerRunning);
  // Without a shared block, and outside the settings program, both permissions are false and the
  // sound sources found become Oscillate.
  const bool modules = settings || (player && link::IsSet(block->ModuleSoundAllowed));
  const bool palette = settings || (player && link::IsSet(block->PaletteSoundAllowed));

  for (int m = 0; m < kModuleCount; ++m) {
    if (!ActiveModules[m].load()) continue;
    ModuleRecord& r = ModuleTable[m];
    for (int s = 0; s < kControlSlots; ++s) {
      // Sources numbered above Oscillate are treated as sound sources.
      if (!r.Defined[s] || r.Source[s] <= engine::kSourceOscillate) continue;
      if (modules) {
        if (block) link::Store(block->DisplaySoundSync, 1);
      } else {
        // This changes the running record, so a later save stores Oscillate too.
        r.Source[s] = engine::kSourceOscillate;
      }
    }
  }
  if (palette::PaletteRecord* p = DisplayPalette()) {
    for (int s = 0; s < palette::kPaletteSlots; ++s) {
      if (p->Source[s] <= engine::kSourceOscillate) continue;
      if (palette) {
        if (block) {
          // A palette source raises both flags, a module source only DisplaySoundSync.
          link::Store(block->PaletteSoundSync, 1);
          link::Store(block->DisplaySoundSync, 1);
        }
      } else {
        p->Source[s] = engine::kSourceOscillate;
      }
    }
  }
}

}  // namespace morva::settings
