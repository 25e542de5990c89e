// The module table: one record per drawing module, shared by the engine, the
// settings program and plug-ins. ModuleRecord is the plug-in ABI, so it stays
// a plain C-compatible struct with its fields in a fixed order.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace morva::gfx {
class Dc;
}
namespace morva::palette {
struct PaletteRecord;
}

namespace morva::engine {

inline constexpr int kModuleCount = 22;
inline constexpr int kControlSlots = 30;
inline constexpr int kPathChars = 260;
inline constexpr int kControlNameChars = 32;

// Fixed numbering: it indexes ActiveModules, display files and the registry.
enum class ModuleId : int32_t {
  Bezier = 0,
  Cyclic = 1,
  Pattern = 2,
  Plasma = 3,
  Polygon = 4,
  Sphere = 5,
  Stain = 6,
  Star = 7,
  Vortex = 8,
  Ray = 9,
  Whip = 10,
  Flow = 11,
  Line = 12,
  Squiggle = 13,
  Wave = 14,
  Wander = 15,
  Wipe = 16,
  Effect = 17,
  Bitmap = 18,
  PlugIn = 19,
  Sequencer = 20,
  Random = 21,
};

constexpr int Index(ModuleId id) { return static_cast<int>(id); }
constexpr bool IsValidModuleIndex(int index) { return index >= 0 && index < kModuleCount; }

struct ModuleRecord;

// Every entry takes the module's own record. Only DoDrawFrame's result means
// anything: kYieldFrame asks the frame loop to move on to the next module.
using ModuleEntry = int32_t (*)(ModuleRecord* record);
inline constexpr int32_t kYieldFrame = 42;

struct ModuleRecord {
  const char* Name;
  int32_t SettingsPage;
  int32_t Width;
  int32_t Height;
  gfx::Dc* Dc;
  palette::PaletteRecord* Palette;
  ModuleRecord* Host;  // first record of the table, so one module can reach the others
  char Path[kPathChars];
  char PluginPath[kPathChars];

  // Per-slot arrays, array by array.
  int32_t Defined[kControlSlots];
  char ControlName[kControlSlots][kControlNameChars];
  int32_t RegistryIndex[kControlSlots];
  int32_t Source[kControlSlots];
  int32_t DefaultSource[kControlSlots];
  int32_t Value[kControlSlots];
  int32_t DefaultValue[kControlSlots];
  int32_t RangeLo[kControlSlots];
  int32_t RangeHi[kControlSlots];
  int32_t DefaultRangeLo[kControlSlots];
  int32_t DefaultRangeHi[kControlSlots];
  int32_t Min[kControlSlots];
  int32_t Max[kControlSlots];
  int32_t Sense[kControlSlots];
  int32_t DefaultSense[kControlSlots];
  float Phase[kControlSlots];
  int32_t DynamicAllowed[kControlSlots];

  ModuleEntry DoPreInitializeControls;
  ModuleEntry DoDrawFrame;
  ModuleEntry DoPreInitialize;
  ModuleEntry DoInitialize;
  ModuleEntry DoClose;
  ModuleEntry DoAbout;
};

static_assert(std::is_standard_layout_v<ModuleRecord>);
static_assert(std::is_trivial_v<ModuleRecord>);
static_assert(sizeof(float) == 4 && sizeof(int32_t) == 4);
#if UINTPTR_MAX == UINT64_MAX
// Offsets a plug-in built against the C header relies on (LP64).
static_assert(offsetof(ModuleRecord, SettingsPage) == 8);
static_assert(offsetof(ModuleRecord, Dc) == 24);
static_assert(offsetof(ModuleRecord, Host) == 40);
static_assert(offsetof(ModuleRecord, Path) == 48);
static_assert(offsetof(ModuleRecord, PluginPath) == 308);
static_assert(offsetof(ModuleRecord, Defined) == 568);
static_assert(offsetof(ModuleRecord, ControlName) == 688);
static_assert(offsetof(ModuleRecord, RegistryIndex) == 1648);
static_assert(offsetof(ModuleRecord, Phase) == 1648 + 13 * 120);
static_assert(offsetof(ModuleRecord, DynamicAllowed) == 1648 + 14 * 120);
static_assert(offsetof(ModuleRecord, DoPreInitializeControls) == 3448);
static_assert(offsetof(ModuleRecord, DoAbout) == 3448 + 5 * 8);
static_assert(sizeof(ModuleRecord) == 3496);
#endif

// The five entries of a module in record order (DoAbout belongs to plug-ins).
struct ModuleEntries {
  ModuleEntry DoPreInitializeControls;
  ModuleEntry DoDrawFrame;
  ModuleEntry DoPreInitialize;
  ModuleEntry DoInitialize;
  ModuleEntry DoClose;
};

// One instance per process, index = ModuleId. Rebuilt at every run.
extern ModuleRecord ModuleTable[kModuleCount];

// 1 = the module takes part in the current run. Written by the window thread
// (Tab key) and the render thread (Random), hence atomic.
extern std::atomic<int32_t> ActiveModules[kModuleCount];

inline ModuleRecord& Module(ModuleId id) { return ModuleTable[Index(id)]; }
inline bool IsActive(ModuleId id) { return ActiveModules[Index(id)].load(std::memory_order_relaxed) != 0; }
inline void SetActive(ModuleId id, bool on) {
  ActiveModules[Index(id)].store(on ? 1 : 0, std::memory_order_relaxed);
}

// Registry and display-file name ("Bezier", "Bitmap", ...); null for an index
// outside the table.
const char* ModuleName(int index);
// Name the settings program shows ("Slide Show", "Plug-In", ...).
const char* ModuleDisplayName(int index);
// Index whose name matches `name` exactly, or -1.
int FindModuleByName(const char* name);

// The shared entry of modules that have nothing to do at some step.
int32_t EmptyEntry(ModuleRecord* record);

// Zeroes the whole table and gives every record the window's size and the
// render thread's device context.
void ResetModuleTable(int32_t width, int32_t height, gfx::Dc* dc);

// Gives every record its Name and the run's palette.
void NameModules(palette::PaletteRecord* palette);

// Stores the entries in record `id`, clears DoAbout, points Host at the first
// record, then lets the module define its controls.
void RegisterModule(ModuleId id, const ModuleEntries& entries);

// --- built-in module registration ---
// Each built-in module file ends with
//     MORVA_REGISTER_MODULE(Bezier, DefineControls, DrawFrame, PreInitialize, Initialize, Close);
// which records its entries at program start. Because that relies on the
// file's static initialiser running, the modules' objects must be linked
// whole (an OBJECT library, or WHOLE_ARCHIVE), not picked from an archive.
[[nodiscard]] bool AddBuiltinModule(ModuleId id, const ModuleEntries& entries) noexcept;
// Entries announced for `id`, or null.
const ModuleEntries* BuiltinModule(ModuleId id) noexcept;

// RegisterModule for every built-in module that announced itself (never
// PlugIn or Sequencer), in ModuleId order. Returns how many were registered.
int RegisterBuiltinModules();

}  // namespace morva::engine

#define MORVA_REGISTER_MODULE(id, defineControls, drawFrame, preInitialize, initialize, close) \
  [[maybe_unused]] static const bool morva_module_registered_##id =                               \
      ::morva::engine::AddBuiltinModule(::morva::engine::ModuleId::id,                            \
                                        ::morva::engine::ModuleEntries{                           \
                                            defineControls, drawFrame, preInitialize, initialize, close})
