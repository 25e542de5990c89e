/*
 * Keeps the module table and fills it in two stages. Static initialisers first hand the built-in
 * modules' entries to AddBuiltinModule, which parks them in a private array that ResetModuleTable
 * does not touch. RegisterBuiltinModules then copies them into the records and lets the modules
 * define their controls. The reset has to come before registration and NameModules, because it
 * wipes whatever they wrote.
 */
#include "engine/module.h"

#include <cstring>

namespace morva::engine {
namespace {

// Indexed by ModuleId, so the order must follow the enum; FindModuleByName matches these spellings
// case-sensitively.
constexpr const char* kNames[kModuleCount] = {
    "Bezier", "Cyclic", "Pattern", "Plasma",   "Polygon", "Sphere", "Stain",  "Star",
    "Vortex", "Ray",    "Whip",    "Flow",     "Line",    "Squiggle", "Wave", "Wander",
    "Wipe",   "Effect", "Bitmap",  "PlugIn",   "Sequencer", "Random"};

// Same order as kNames; only entries 18 and 19 read differently.
constexpr const char* kDisplayNames[kModuleCount] = {
    "Bezier", "Cyclic", "Pattern", "Plasma",     "Polygon",  "Sphere",    "Stain",  "Star",
    "Vortex", "Ray",    "Whip",    "Flow",       "Line",     "Squiggle",  "Wave",   "Wander",
    "Wipe",   "Effect", "Slide Show", "Plug-In", "Sequencer", "Random"};

struct BuiltinSlot {
  bool present;
  ModuleEntries entries;
};

// Filled by static initialisers of the module files, so it must exist before
// any of them runs: a function-local static does.
BuiltinSlot* Builtins() {
  static BuiltinSlot slots[kModuleCount] = {};
  return slots;
}

// AddBuiltinModule refuses these two ids, so their slots are never present and
// RegisterBuiltinModules passes over them.
bool IsBindable(ModuleId id) { return id != ModuleId::PlugIn && id != ModuleId::Sequencer; }

}  // namespace

ModuleRecord ModuleTable[kModuleCount];
std::atomic<int32_t> ActiveModules[kModuleCount];

const char* ModuleName(int index) { return IsValidModuleIndex(index) ? kNames[index] : nullptr; }

const char* ModuleDisplayName(int index) {
  return IsValidModuleIndex(index) ? kDisplayNames[index] : nullptr;
}

int FindModuleByName(const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < kModuleCount; ++i) {
    if (std::strcmp(kNames[i], name) == 0) return i;
  }
  return -1;
}

int32_t EmptyEntry(ModuleRecord*) { return 0; }

void ResetModuleTable(int32_t width, int32_t height, gfx::Dc* dc) {
  // Clears the entry pointers and control slots too, which ModuleRecord allows by being trivial;
  // ActiveModules is separate and keeps its flags.
  std::memset(static_cast<void*>(ModuleTable), 0, sizeof(ModuleTable));
  for (ModuleRecord& r : ModuleTable) {
    r.Width = width;
    r.Height = height;
    r.Dc = dc;
  }
}

void NameModules(palette::PaletteRecord* palette) {
  for (int i = 0; i < kModuleCount; ++i) {
    ModuleTable[i].Name = kNames[i];
    ModuleTable[i].Palette = palette;
  }
}

void RegisterModule(ModuleId id, const ModuleEntries& entries) {
  if (!IsValidModuleIndex(Index(id))) return;
  ModuleRecord& r = ModuleTable[Index(id)];
  r.DoPreInitializeControls = entries.DoPreInitializeControls;
  r.DoDrawFrame = entries.DoDrawFrame;
  r.DoPreInitialize = entries.DoPreInitialize;
  r.DoInitialize = entries.DoInitialize;
  r.DoClose = entries.DoClose;
  r.DoAbout = nullptr;
  r.Host = &ModuleTable[0];
  // Comes last so that the module's own code finds the entries and Host already set in its record.
  if (r.DoPreInitializeControls != nullptr) r.DoPreInitializeControls(&r);
}

bool AddBuiltinModule(ModuleId id, const ModuleEntries& entries) noexcept {
  if (!IsValidModuleIndex(Index(id)) || !IsBindable(id)) return false;
  BuiltinSlot& slot = Builtins()[Index(id)];
  if (slot.present) return false;  // two files claiming one id is a build mistake
  slot = {true, entries};
  return true;
}

const ModuleEntries* BuiltinModule(ModuleId id) noexcept {
  if (!IsValidModuleIndex(Index(id))) return nullptr;
  const BuiltinSlot& slot = Builtins()[Index(id)];
  // The pointer stays good for later runs, since a filled slot is never cleared.
  return slot.present ? &slot.entries : nullptr;
}

int RegisterBuiltinModules() {
  int n = 0;
  for (int i = 0; i < kModuleCount; ++i) {
    const ModuleEntries* e = BuiltinModule(static_cast<ModuleId>(i));
    if (e == nullptr) continue;
    RegisterModule(static_cast<ModuleId>(i), *e);
    ++n;
  }
  return n;
}

}  // namespace morva::engine
