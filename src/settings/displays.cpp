/*
 * Turns displays into live engine state and back: the module table, the active flags, the palette
 * record and ClearFirst. LoadDisplay reads the text form, and an older binary file is first turned
 * into a LegacyDisplay tree, loaded from that and saved again as text. Both load paths hold the
 * palette thread off, reset controls before applying stored values, and finish with
 * CheckSoundSources, which depends on the sources and flags just loaded. Saving builds the whole
 * file in memory from the same state, so callers such as CaptureDisplay change the tables for a
 * moment, save, and put them back.
 */
#include "settings/displays.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/controls.h"
#include "engine/rand.h"
#include "engine/render.h"
#include "block/shared_block.h"
#include "palette/palette.h"
#include "platform/filematch.h"
#include "platform/profile.h"
#include "settings/display_import.h"
#include "settings/options.h"
#include "settings/paths.h"
#include "settings/registry.h"
#include "settings/sequencer.h"

namespace morva::settings {

namespace fs = std::filesystem;
using engine::ModuleRecord;
using engine::ModuleTable;
using engine::ActiveModules;
using engine::kModuleCount;
using engine::kControlSlots;

// While set, CheckSoundSources keeps sound-driven sources whatever the shared block says about the
// player.
std::atomic<bool> InSettingsProgram{false};
// Nonzero makes BuildDisplayFile take custom colours from the live palette entries instead of the
// record's CustomColours. CaptureDisplay sets it back to 0 after its save.
std::atomic<int32_t> LivePaletteMarker{0};

namespace {

constexpr int kPlugInId = engine::Index(engine::ModuleId::PlugIn);
constexpr int kSequencerId = engine::Index(engine::ModuleId::Sequencer);
constexpr int kRandomId = engine::Index(engine::ModuleId::Random);

constexpr std::string_view kHeader = "Header";
constexpr std::string_view kPalette = "Palette";
constexpr std::size_t kMaxTextChars = 259;        // Path, PluginPath
// Longer text is cut before scanning. FiveInts stays below this: five numbers of at most 11
// characters and four blanks make 59.
constexpr std::size_t kMaxControlLineChars = 79;  // a control's value text
// Counts the closing NUL that SectionBlock adds.
constexpr std::size_t kMaxPaletteBlock = 8192;
// The colours are split over keys of ten entries, three bytes each: 23 keys of 30 bytes hold 690,
// and the last key holds the remaining 18 of 708.
constexpr int kCustomKeys = 24;
constexpr int kColoursPerKey = 10;
constexpr std::size_t kCustomBytes = palette::kEntries * 3;  // 708

// Guards plugin_loader, and is held just long enough to copy or replace it.
std::mutex plugin_mutex;
PluginLoader plugin_loader;

// Guards current_name, which CurrentDisplayName hands out as a copy.
std::mutex name_mutex;
std::string current_name;

// Cuts the name by the same rule as DisplayFileName, so the name shown and the file used agree on
// length. The lock is released before the shared block is written.
void SetCurrentName(std::string_view name) {
  const std::string cut = CutDisplayName(name);
  {
    std::lock_guard guard(name_mutex);
    current_name = cut;
  }
  if (link::SharedBlock* block = engine::CurrentSharedBlock()) {
    (void)link::StoreText(block->DisplayName, cut);
  }
}

// Calls a copy of the loader with the mutex released, so a slow loader does not block
// SetPluginLoader and a loader that calls it does not deadlock. With no loader set the result is
// false, which ends the load.
bool LoadPlugin(ModuleRecord& record) {
  PluginLoader loader;
  {
    std::lock_guard guard(plugin_mutex);
    loader = plugin_loader;
  }
  return loader && loader(record);
}

// Keeps the palette thread off the palette record while a display is read
// into it. Restores the flag as it found it, so a load inside a load does
// not let the thread in early.
class PalettePause {
 public:
  // The exchange sets the flag and fetches its old value in one step. In a nested load the inner
  // object finds 1 and puts back 1; the outer one then puts back the 0 it found.
  PalettePause() : previous_(engine::CurrentRun.PalettePaused.exchange(1)) { std::this_thread::yield(); }
  ~PalettePause() { engine::CurrentRun.PalettePaused.store(previous_); }
  PalettePause(const PalettePause&) = delete;
  PalettePause& operator=(const PalettePause&) = delete;

 private:
  int32_t previous_;
};

// Palette fields other threads also touch (F3 effects, F8 directions).
template <class T>
void StoreField(T& field, T value) {
  // Relaxed order keeps a single field from being read half written, but gives no order between
  // fields: a reader may see a new Effect next to an old Value.
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}
template <class T>
T LoadField(T& field) {
  return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}

// Cuts at kMaxTextChars and zeroes the rest of the buffer, so no tail of a longer earlier path is
// left behind.
void CopyText(char (&dest)[engine::kPathChars], std::string_view text) {
  const std::size_t n = std::min(text.size(), kMaxTextChars);
  std::memcpy(dest, text.data(), n);
  std::memset(dest + n, 0, sizeof dest - n);
}

// Bounded by the array size, so text that fills the buffer without a NUL is still read within it.
std::string_view RecordText(const char (&text)[engine::kPathChars]) {
  return std::string_view(text, strnlen(text, sizeof text));
}

std::string_view SlotName(const ModuleRecord& record, int slot) {
  return std::string_view(record.ControlName[slot],
                          strnlen(record.ControlName[slot], engine::kControlNameChars));
}

// Up to `count` decimal integers as "%d %d ..." scans them: blanks, an
// optional sign, digits (wrapping modulo 2^32). Stops at the first field
// that is not a number; fields not reached keep their values.
void ScanInts(std::string_view text, std::span<int32_t* const> fields) {
  std::size_t i = 0;
  for (int32_t* field : fields) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' ||
                               text[i] == '\n' || text[i] == '\v' || text[i] == '\f')) {
      ++i;
    }
    bool negative = false;
    // A sign counts just when a digit follows: "-" alone or "- 5" ends the scan here with the
    // field unchanged.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return;
    // Unsigned arithmetic makes an overlong number wrap in a defined way. For "3 -20 x" the first
    // two fields become 3 and 0u - 20, which is -20, and the third keeps its value.
    uint32_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      n = n * 10u + static_cast<uint32_t>(text[i] - '0');
    }
    *field = static_cast<int32_t>(negative ? 0u - n : n);
  }
}

// The order is source, value, low, high, sense, and must match the field arrays given to ScanInts
// in LoadDisplay and ScanPaletteSlot.
std::string FiveInts(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%d %d %d %d %d", a, b, c, d, e);
  return buf;
}

// A key the whole-section writer can store as one line.
bool StorableKey(std::string_view key) {
  // A leading '[' would read back as a section and ';' as a comment. The explicit length 3 keeps
  // the NUL in the searched set; built from the plain literal, the view would end before it.
  return !key.empty() && key.front() != '[' && key.front() != ';' &&
         key.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Ends each line with '~' rather than NUL so the text can be searched and cut as one string;
// SectionBlock swaps the separators at the end.
void AppendLine(std::string& text, std::string_view key, std::string_view value) {
  text += key;
  text += '=';
  text += value;
  text += '~';
}

// The section text with its "~" separators turned into NULs, cut after the
// last whole line that fits the writer's limit, with the closing NUL.
std::string SectionBlock(std::string text, std::size_t limit) {
  if (text.size() + 1 > limit) {
    // A separator at index limit - 2 at the latest leaves room for the closing NUL. With a limit
    // of 10 the last one may sit at index 8: nine characters plus the NUL make 10. If not even one
    // line fits, the section becomes empty.
    const std::size_t cut = text.rfind('~', limit - 2);
    text.resize(cut == std::string::npos ? 0 : cut + 1);
  }
  std::replace(text.begin(), text.end(), '~', '\0');
  text += '\0';
  return text;
}

// Gives nothing for a missing file, a folder, a file over the size limit or one that fails to
// parse. The size is tested before the file is read into memory.
std::optional<platform::IniFile> LoadDisplayFile(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  const auto size = fs::file_size(path, ec);
  if (ec || size > kMaxDisplayFileBytes) return std::nullopt;
  platform::IniFile file;
  if (file.Load(path) != platform::IniLoad::kOk) return std::nullopt;
  return file;
}

void ResetSlot(ModuleRecord& r, int s) {
  r.Source[s] = r.DefaultSource[s];
  r.Value[s] = r.DefaultValue[s];
  r.RangeLo[s] = r.DefaultRangeLo[s];
  r.RangeHi[s] = r.DefaultRangeHi[s];
  r.Sense[s] = r.DefaultSense[s];
}

// Just Value goes through StoreField, as it is the slot field that other threads also touch.
void ResetPaletteSlot(palette::PaletteRecord& p, int s) {
  p.Source[s] = p.DefaultSource[s];
  StoreField(p.Value[s], p.DefaultValue[s]);
  p.RangeLo[s] = p.DefaultRangeLo[s];
  p.RangeHi[s] = p.DefaultRangeHi[s];
  p.Sense[s] = p.DefaultSense[s];
}

void ScanPaletteSlot(palette::PaletteRecord& p, int s, std::string_view text) {
  // Scans into a local copy because ScanInts writes through plain pointers. Starting from the
  // current value means a line with one number leaves Value as it was.
  int32_t value = LoadField(p.Value[s]);
  int32_t* const fields[] = {&p.Source[s], &value, &p.RangeLo[s], &p.RangeHi[s], &p.Sense[s]};
  ScanInts(text, fields);
  StoreField(p.Value[s], value);
}

// Expects kCustomBytes bytes in rgb; entry i takes bytes 3i to 3i + 2.
void SetCustomColours(palette::PaletteRecord& p, std::span<const uint8_t> rgb) {
  for (int i = 0; i < palette::kEntries; ++i) {
    p.CustomColours[i][0] = rgb[3 * i];
    p.CustomColours[i][1] = rgb[3 * i + 1];
    p.CustomColours[i][2] = rgb[3 * i + 2];
    p.CustomColours[i][3] = 1;
  }
}

std::string CustomKey(int n) { return "Custom" + std::to_string(n); }

// Reader and writer both step through the colour bytes with these sizes, so they must stay in
// agreement. Entry 25, for example, starts at byte 75, which is byte 15 of Custom2.
std::size_t CustomKeyBytes(int n) {
  return n == kCustomKeys - 1 ? kCustomBytes - std::size_t(kCustomKeys - 1) * kColoursPerKey * 3
                              : std::size_t(kColoursPerKey) * 3;
}

void ReadFileCustomColours(const platform::IniFile& file, palette::PaletteRecord& p) {
  std::array<uint8_t, kCustomBytes> rgb{};
  std::size_t at = 0;
  for (int n = 0; n < kCustomKeys; ++n) {
    const std::size_t bytes = CustomKeyBytes(n);
    // All or nothing: one missing or bad key leaves the record's colours as they were, since they
    // are set after the last key has been read.
    if (!file.GetStruct(kPalette, CustomKey(n), std::span(rgb).subspan(at, bytes))) return;
    at += bytes;
  }
  SetCustomColours(p, rgb);
}

// Mirrors ReadSequenceKey for a tree read from a file rather than the store.
int ReadSequenceValues(const LegacyDisplay& d, std::string_view key) {
  const auto n = d.Number(key, "SeqItems");
  if (!n || *n == 0 || *n > kMaxSequenceItems) {
    // Same result as an empty stored list (the beep is the sequencer's).
    return 0;
  }
  SequenceList list;
  // A tree without OrderedPlay keeps the setting of the sequence now in memory.
  list.OrderedPlay = Sequence.OrderedPlay;
  if (const auto ordered = d.Number(key, "OrderedPlay")) list.OrderedPlay = int32_t(*ordered);
  list.Items.assign(*n, SequenceItem{{}, 0, 0});
  for (uint32_t i = 0; i < *n; ++i) {
    SequenceItem& item = list.Items[i];
    const std::string index = std::to_string(i);
    // Item i is spread over three values: its name under "i", its seconds under "Ti" and its clear
    // flag under "Ci". A missing one leaves an empty name or 0, and the item still counts.
    if (const auto* v = d.Find(key, index)) {
      std::string text(v->data.begin(), v->data.end());
      text = text.substr(0, text.find('\0'));
      if (text.size() > kMaxSequenceNameChars) text.resize(kMaxSequenceNameChars);
      item.DisplayName = std::move(text);
    }
    if (const auto t = d.Number(key, "T" + index)) item.Seconds = int32_t(*t);
    if (const auto c = d.Number(key, "C" + index)) item.ClearFirst = int32_t(*c);
  }
  // The list is built aside and moved in whole, so the early return above leaves the old sequence
  // untouched.
  Sequence = std::move(list);
  return 1;
}

// Folds ASCII letters alone, independent of the locale; other bytes pass through unchanged.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

std::string LegacyKeyPath(std::string_view name) {
  return SettingsKeyPath() + "\\Saved\\" + std::string(name);
}

// Copies a key and its subkeys into the tree under paths relative to the display's own key, which
// is "". Enumeration ends at the first status other than Ok, and the index limits bound it in any
// case.
void ReadKeyInto(platform::SettingsStore& store, const platform::Key& key, const std::string& rel,
                 LegacyDisplay& out, int depth) {
  out.AddKey(rel);
  std::string name;
  platform::Value value;
  for (uint32_t i = 0; i < 100000 && store.EnumValue(key, i, name, &value) == platform::Status::Ok; ++i) {
    out.Set(rel, name, static_cast<uint32_t>(value.type), std::move(value.data));
  }
  // Keys at depth 8 still give their values, but their subkeys are not followed, which bounds the
  // recursion.
  if (depth >= 8) return;
  std::vector<std::string> subkeys;
  for (uint32_t i = 0; i < 100000 && store.EnumSubkey(key, i, name) == platform::Status::Ok; ++i) {
    subkeys.push_back(name);
  }
  for (const std::string& sub : subkeys) {
    platform::Key child;
    // A subkey that cannot be opened is skipped; the rest of the tree is still read.
    if (store.OpenKey(key, sub, child) != platform::Status::Ok) continue;
    ReadKeyInto(store, child, rel.empty() ? sub : rel + "\\" + sub, out, depth + 1);
  }
}

}  // namespace

void SetPluginLoader(PluginLoader loader) {
  std::lock_guard guard(plugin_mutex);
  plugin_loader = std::move(loader);
}

// The palette record hangs off module 0 and may be null, so callers test the pointer before use.
palette::PaletteRecord* DisplayPalette() { return ModuleTable[0].Palette; }

// --- names and files ---

std::string CutDisplayName(std::string_view name) {
  return std::string(name.substr(0, std::min(name.size(), kMaxDisplayNameChars)));
}

std::optional<std::string> DisplayFileName(std::string_view name) {
  std::string file = CutDisplayName(name);
  if (file.empty()) return std::nullopt;
  // Separators and control characters become '_', so the name cannot lead out of the display
  // folder. "Red/Blue" and "Red_Blue" therefore share one file.
  for (char& c : file) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
  }
  return file + std::string(kDisplayExtension);
}

std::optional<fs::path> DisplayFilePath(std::string_view name) {
  auto file = DisplayFileName(name);
  if (!file) return std::nullopt;
  return DisplayFolder() / *file;
}

bool DisplayExists(std::string_view name) {
  const auto path = DisplayFilePath(name);
  std::error_code ec;
  return path && fs::is_regular_file(*path, ec);
}

std::vector<std::string> ListDisplays() {
  std::vector<std::string> names;
  const auto files = platform::ListMatchingFiles(DisplayFolder(), kDisplayPattern);
  if (!files) return names;
  for (const std::string& f : *files) {
    // Names come from the file names, so a character replaced by DisplayFileName shows here as
    // '_'. A file named by the extension alone is left out.
    if (f.size() > kDisplayExtension.size()) names.push_back(f.substr(0, f.size() - kDisplayExtension.size()));
  }
  return names;
}

int CountDisplays() {
  const auto files = platform::ListMatchingFiles(DisplayFolder(), kDisplayPattern);
  return files ? static_cast<int>(files->size()) : 0;
}

std::string CurrentDisplayName() {
  std::lock_guard guard(name_mutex);
  return current_name;
}

// --- loading ---

int LoadDisplay(std::string_view name) {
  // Returns 1 when at least one module is in use, and 0 for an unusable name, an unreadable file
  // or a failed plug-in. The pause covers the nested load and save of the conversion as well. The
  // current name is set before the file is looked up, so it changes even if the load fails.
  PalettePause pause;
  SetCurrentName(name);
  const auto path = DisplayFilePath(name);
  if (!path) return 0;
  const auto loaded = LoadDisplayFile(*path);
  if (!loaded) return 0;
  const platform::IniFile& file = *loaded;

  if (file.GetUInt(kHeader, "Magic", 0) == 0) {
    // The older binary form: convert it, leaving "Active" as it was.
    const auto active = ReadSettingText(kActiveValue);
    // The old contents go through the live tables: they are loaded under the testing name, then
    // saved as text over the same path. SaveDisplay writes "Active" too, which is why it was read
    // beforehand.
    if (const auto contents = ReadLegacyFile(*path)) {
      (void)LoadLegacyDisplay(kTestingDisplayName, ToLegacyDisplay(*contents));
      (void)SaveDisplay(name);
    }
    // An "Active" that did not exist before is deleted again rather than left behind by the save.
    if (active) {
      (void)WriteSettingText(kActiveValue, *active);
    } else {
      (void)DeleteSetting(kActiveValue);
    }
    return 1;
  }

  int result = 0;
  for (int m = 0; m < kModuleCount; ++m) {
    ModuleRecord& r = ModuleTable[m];
    const std::string_view section = engine::ModuleName(m);
    if (file.GetUInt(section, "Used", 0) == 0) {
      ActiveModules[m].store(0);
    } else {
      result = 1;
      if (m == kSequencerId) {
        (void)ReadSequenceFile(file);
        // The sequencer runs alone: this drops the flags set earlier in the loop before its own is
        // raised.
        for (auto& flag : ActiveModules) flag.store(0);
        ActiveModules[kSequencerId].store(1);
      } else {
        ActiveModules[m].store(1);
        CopyText(r.Path, file.GetString(section, "Path", ""));
        if (m == kPlugInId) {
          CopyText(r.PluginPath, file.GetString(section, "PluginPath", ""));
          // Comes before the slot loop, which relies on Defined, the defaults and the control
          // names in the record just handed to the loader. On failure the load stops here, with
          // later modules, the palette and ClearFirst not yet read.
          if (!LoadPlugin(r)) return 0;
        }
        for (int s = 0; s < kControlSlots; ++s) {
          if (!r.Defined[s]) continue;
          // Saving leaves out controls that equal their defaults, so a missing line has to mean
          // "default" and not "whatever the last display had". A short line such as "2 50" sets
          // source and value and leaves range and sense at their defaults.
          ResetSlot(r, s);
          const std::string_view key = SlotName(r, s);
          if (key.empty()) continue;
          if (auto text = file.Find(section, key)) {
            if (text->size() > kMaxControlLineChars) text->resize(kMaxControlLineChars);
            int32_t* const fields[] = {&r.Source[s], &r.Value[s], &r.RangeLo[s], &r.RangeHi[s], &r.Sense[s]};
            ScanInts(*text, fields);
          }
        }
      }
    }
    // Runs for unused modules too, after any stored numbers have gone in, since ScanInts does no
    // range check.
    engine::ClampControls(&r);
  }

  if (palette::PaletteRecord* p = DisplayPalette()) {
    // Effects are settled in layers: the defaults, then AllEffect for all channels, then each
    // channel's own effect key. BuildDisplayFile writes just the channel keys, so for its files
    // AllEffect falls back to the default effect of channel 0.
    palette::PaletteDefaults(*p);
    const auto all = static_cast<int32_t>(file.GetUInt(kPalette, "AllEffect",
                                                       static_cast<uint32_t>(LoadField(p->Effect[0]))));
    p->AllEffect = all;
    for (int c = 0; c < palette::kChannels; ++c) StoreField(p->Effect[c], all);
    ReadFileCustomColours(file, *p);
    for (int k = 0; k < palette::kPaletteControls; ++k) {
      for (int c = 0; c < palette::kChannels; ++c) {
        const int s = palette::Slot(k, c);
        ResetPaletteSlot(*p, s);
        const std::string key = std::string(palette::PaletteControlName(k)) + palette::ChannelName(c);
        if (const auto text = file.Find(kPalette, key)) ScanPaletteSlot(*p, s, *text);
      }
    }
    for (int c = 0; c < palette::kChannels; ++c) {
      const std::string key = std::string(palette::ChannelName(c)) + "Effect";
      StoreField(p->Effect[c], static_cast<int32_t>(file.GetUInt(
                                   kPalette, key, static_cast<uint32_t>(LoadField(p->Effect[c])))));
    }
  }

  ClearFirst.store(file.GetInt(kHeader, "ClearFirst", 1));
  // Must come last, because it looks at the active flags and sources that were just read and may
  // replace some of them.
  CheckSoundSources();
  return result;
}

int LoadActiveDisplay() {
  const auto active = ReadSettingText(kActiveValue, kMaxDisplayNameChars);
  // A display that loads but uses no module gives 0 as well, and so also falls back to the sound
  // settings display. That name is then stored as "Active" whatever its own load returns.
  if (active && LoadDisplay(*active)) return 1;
  const int result = LoadDisplay(kSoundSettingsDisplayName);
  (void)WriteSettingText(kActiveValue, kSoundSettingsDisplayName);
  return result;
}

// --- the older registry form ---

std::string LegacyDisplay::Normalise(std::string_view keyPath) {
  // Gives one spelling per key, which lookups depend on: parts are lowered and empty parts
  // dropped, so "\Modules\\Clouds\" becomes "modules\clouds".
  std::string out;
  std::size_t i = 0;
  while (i <= keyPath.size()) {
    const std::size_t j = std::min(keyPath.find('\\', i), keyPath.size());
    if (j > i) {
      if (!out.empty()) out += '\\';
      out += Lower(keyPath.substr(i, j - i));
    }
    i = j + 1;
  }
  return out;
}

void LegacyDisplay::AddKey(std::string_view keyPath) {
  const std::string key = Normalise(keyPath);
  keys_[key];
  // Creating a key creates its parents.
  for (std::size_t at = key.rfind('\\'); at != std::string::npos; at = key.rfind('\\', at - 1)) {
    keys_[key.substr(0, at)];
    // At 0, at - 1 would wrap to npos and the search would find the same separator again without
    // end.
    if (at == 0) break;
  }
  keys_[""];
}

void LegacyDisplay::Set(std::string_view keyPath, std::string_view name, uint32_t type,
                        std::vector<uint8_t> data) {
  AddKey(keyPath);
  // Names ignore case, and a later value of the same name replaces the earlier one.
  keys_[Normalise(keyPath)][Lower(name)] = Value{type, std::move(data)};
}

bool LegacyDisplay::HasKey(std::string_view keyPath) const { return keys_.count(Normalise(keyPath)) != 0; }

// The pointer leads into the tree itself, so it must not outlive the tree or a change to that
// value.
const LegacyDisplay::Value* LegacyDisplay::Find(std::string_view keyPath, std::string_view name) const {
  const auto key = keys_.find(Normalise(keyPath));
  if (key == keys_.end()) return nullptr;
  const auto value = key->second.find(Lower(name));
  return value == key->second.end() ? nullptr : &value->second;
}

std::optional<uint32_t> LegacyDisplay::Number(std::string_view keyPath, std::string_view name) const {
  const Value* v = Find(keyPath, name);
  // Decided by size and not by the stored type: exactly four bytes, lowest first. The bytes 2C 01
  // 00 00 give 300.
  if (!v || v->data.size() != 4) return std::nullopt;
  return uint32_t(v->data[0]) | uint32_t(v->data[1]) << 8 | uint32_t(v->data[2]) << 16 |
         uint32_t(v->data[3]) << 24;
}

std::optional<std::string> LegacyDisplay::Text(std::string_view keyPath, std::string_view name,
                                               std::size_t maxChars) const {
  const Value* v = Find(keyPath, name);
  if (!v) return std::nullopt;
  std::string text(v->data.begin(), v->data.end());
  text = text.substr(0, text.find('\0'));
  // Text that is too long counts as absent instead of being cut, so LoadLegacyDisplay ends up with
  // an empty path.
  if (text.size() > maxChars) return std::nullopt;
  return text;
}

std::optional<LegacyDisplay> ReadLegacyDisplayKey(std::string_view name) {
  // The name becomes the last part of a key path. An empty one would open the parent of all saved
  // displays, and a backslash would reach into a subkey.
  if (name.empty() || name.find('\\') != std::string_view::npos) return std::nullopt;
  auto& store = UserStore();
  platform::Key key;
  if (store.OpenKey(platform::Root::CurrentUser, LegacyKeyPath(name), key) != platform::Status::Ok) {
    return std::nullopt;
  }
  LegacyDisplay display;
  ReadKeyInto(store, key, "", display, 0);
  return display;
}

int LoadLegacyDisplay(std::string_view name) {
  // A key that cannot be read becomes an empty tree: the load then switches all modules off, puts
  // the palette at its defaults, leaves ClearFirst alone and returns 0.
  return LoadLegacyDisplay(name, ReadLegacyDisplayKey(name).value_or(LegacyDisplay{}));
}

int LoadLegacyDisplay(std::string_view name, const LegacyDisplay& d) {
  PalettePause pause;
  SetCurrentName(name);

  int result = 0;
  for (int m = 0; m < kModuleCount; ++m) {
    ModuleRecord& r = ModuleTable[m];
    const std::string key = std::string("Modules\\") + engine::ModuleName(m);
    // Here the mere presence of a module's key marks it as used; there is no "Used" value as in
    // the text form.
    if (!d.HasKey(key)) {
      ActiveModules[m].store(0);
    } else {
      result = 1;
      if (m == kSequencerId) {
        (void)ReadSequenceValues(d, key);
        for (auto& flag : ActiveModules) flag.store(0);
        ActiveModules[kSequencerId].store(1);
      } else {
        ActiveModules[m].store(1);
        CopyText(r.Path, d.Text(key, "Path", kMaxTextChars).value_or(""));
        CopyText(r.PluginPath, d.Text(key, "PluginPath", kMaxTextChars).value_or(""));
        if (m == kPlugInId && !LoadPlugin(r)) return 0;
        for (int s = 0; s < kControlSlots; ++s) {
          if (!r.Defined[s]) continue;
          r.Value[s] = r.DefaultValue[s];
          // Unlike the text form, ranges start from the control's full Min to Max and not from the
          // default range, so a missing RangeLo or RangeHi opens the range wide.
          r.RangeLo[s] = r.Min[s];
          r.RangeHi[s] = r.Max[s];
          r.Source[s] = r.DefaultSource[s];
          r.Sense[s] = r.DefaultSense[s];
          // Values are numbered by RegistryIndex, for example "Control3" and "RangeLo3" for index
          // 3. A control with -1 has no stored form and keeps the values set just above.
          if (r.RegistryIndex[s] == -1) continue;
          const std::string n = std::to_string(static_cast<uint32_t>(r.RegistryIndex[s]));
          auto read = [&](const char* prefix, int32_t& field) {
            if (const auto v = d.Number(key, prefix + n)) field = static_cast<int32_t>(*v);
          };
          read("Control", r.Value[s]);
          read("RangeLo", r.RangeLo[s]);
          read("RangeHi", r.RangeHi[s]);
          read("Check", r.Source[s]);
          read("Sense", r.Sense[s]);
        }
      }
    }
    engine::ClampControls(&r);
  }

  if (palette::PaletteRecord* p = DisplayPalette()) {
    palette::PaletteDefaults(*p);
    if (d.HasKey(kPalette)) {
      auto number = [&](const std::string& value) { return d.Number(kPalette, value); };
      if (const auto all = number("AllEffect")) p->AllEffect = static_cast<int32_t>(*all);
      for (int c = 0; c < palette::kChannels; ++c) StoreField(p->Effect[c], p->AllEffect);
      // Shorter data is accepted, and the entries it does not reach become black; data over 708
      // bytes is ignored.
      if (const auto* custom = d.Find(kPalette, "Custom"); custom && custom->data.size() <= kCustomBytes) {
        std::array<uint8_t, kCustomBytes> rgb{};
        std::copy(custom->data.begin(), custom->data.end(), rgb.begin());
        SetCustomColours(*p, rgb);
      }
      for (int c = 0; c < palette::kChannels; ++c) {
        const std::string channel = palette::ChannelName(c);
        for (int k = 0; k < palette::kPaletteControls; ++k) {
          const int s = palette::Slot(k, c);
          // Here the channel comes before the control name, the reverse of the text form. The
          // cycle rate has no channel part, so all channels read the same value.
          const std::string base = (k == palette::kCycleRate ? std::string() : channel) +
                                   palette::PaletteControlName(k);
          if (const auto v = number(base)) StoreField(p->Value[s], static_cast<int32_t>(*v));
          if (const auto v = number(base + "RangeLo")) p->RangeLo[s] = static_cast<int32_t>(*v);
          if (const auto v = number(base + "RangeHi")) p->RangeHi[s] = static_cast<int32_t>(*v);
          if (const auto v = number(base + "Sense")) p->Sense[s] = static_cast<int32_t>(*v);
          if (const auto v = number(base + "Source")) p->Source[s] = static_cast<int32_t>(*v);
        }
        if (const auto v = number(channel + "Effect")) StoreField(p->Effect[c], static_cast<int32_t>(*v));
      }
      // The presence of "Shifted", whatever its number, starts this conversion. It must follow the
      // loop above, since it rewrites sources, ranges and effects which that loop has read.
      if (const auto shifted = number("Shifted")) {
        for (int c = 0; c < palette::kChannels; ++c) {
          const std::string channel = palette::ChannelName(c);
          if (*shifted != 0) {
            // Gives a direction that is never 0. Draws of 4 and 5, for example, give sign -1 and
            // step 3, so the low end becomes -3.
            const int32_t sign = engine::Rand() % 2 ? 1 : -1;
            const int32_t step = engine::Rand() % 3 + 1;
            p->RangeLo[palette::Slot(palette::kDirection, c)] = sign * step;
          }
          const int density = palette::Slot(palette::kDensity, c);
          const int32_t source = p->Source[density];
          // The stored density source is really a density level: it becomes the low end of a
          // random range four wide, so 3 turns into 3 to 7. The sum is unsigned so that an extreme
          // stored number wraps in a defined way.
          p->RangeLo[density] = source;
          p->RangeHi[density] = static_cast<int32_t>(static_cast<uint32_t>(source) + 4u);
          p->Source[density] = engine::kSourceRandom;
          // A channel source above 1 is carried over to the scale control, together with its own
          // value, range and sense. Lower ones leave the scale as read above.
          if (const auto src = number(channel + "Source"); src && static_cast<int32_t>(*src) > 1) {
            const int scale = palette::Slot(palette::kScale, c);
            p->Source[scale] = static_cast<int32_t>(*src);
            if (const auto v = number(channel + "Scale")) StoreField(p->Value[scale], static_cast<int32_t>(*v));
            if (const auto v = number(channel + "ScaleLo")) p->RangeLo[scale] = static_cast<int32_t>(*v);
            if (const auto v = number(channel + "ScaleHi")) p->RangeHi[scale] = static_cast<int32_t>(*v);
            if (const auto v = number(channel + "Sense")) p->Sense[scale] = static_cast<int32_t>(*v);
          }
          int32_t& decay = p->RangeLo[palette::Slot(palette::kRampDecay, c)];
          decay = static_cast<int32_t>(static_cast<uint32_t>(decay) * 3u);
          // Overrides the channel's own effect read earlier, so that all channels end up with the
          // shared one.
          if (const auto together = number("Together"); together && *together != 0) {
            StoreField(p->Effect[c], static_cast<int32_t>(number("AllEffect").value_or(
                                         static_cast<uint32_t>(p->AllEffect))));
          }
        }
      }
    }
  }

  if (d.HasKey("")) {
    if (const auto clear = d.Number("", "ClearFirst")) ClearFirst.store(static_cast<int32_t>(*clear));
  }
  CheckSoundSources();
  return result;
}

// --- saving ---

namespace {

// Collects the live state without changing it. A failed header or section write gives nothing at
// all, so callers do not store a half-built display.
std::optional<platform::IniFile> BuildDisplayFile() {
  platform::IniFile f;
  if (!f.SetUInt(kHeader, "Magic", kDisplayMagic)) return std::nullopt;

  for (int m = 0; m < kModuleCount; ++m) {
    // Unused modules get no section, which LoadDisplay reads as "Used" being 0.
    if (!ActiveModules[m].load()) continue;
    const ModuleRecord& r = ModuleTable[m];
    std::string text;
    AppendLine(text, "Used", "1");
    if (m == kSequencerId) {
      WriteSequenceLines(text);
    } else {
      if (const auto path = RecordText(r.Path); !path.empty()) AppendLine(text, "Path", path);
      if (const auto plugin = RecordText(r.PluginPath); !plugin.empty()) AppendLine(text, "PluginPath", plugin);
      for (int s = 0; s < kControlSlots; ++s) {
        if (!r.Defined[s]) continue;
        // Safe to leave out because LoadDisplay resets each defined slot to these same defaults
        // first. Both sides must go on using the same default fields.
        if (r.Source[s] == r.DefaultSource[s] && r.Value[s] == r.DefaultValue[s] &&
            r.RangeLo[s] == r.DefaultRangeLo[s] && r.RangeHi[s] == r.DefaultRangeHi[s] &&
            r.Sense[s] == r.DefaultSense[s]) {
          continue;
        }
        const std::string_view key = SlotName(r, s);
        if (!StorableKey(key)) continue;
        AppendLine(text, key, FiveInts(r.Source[s], r.Value[s], r.RangeLo[s], r.RangeHi[s], r.Sense[s]));
      }
    }
    if (!f.SetSectionBlock(engine::ModuleName(m), SectionBlock(std::move(text), platform::kMaxSectionBlock))) {
      return std::nullopt;
    }
  }

  if (palette::PaletteRecord* p = DisplayPalette()) {
    std::string text;
    bool custom = false;
    for (int c = 0; c < palette::kChannels; ++c) {
      const int32_t effect = LoadField(p->Effect[c]);
      // One channel with the custom effect is enough to have the whole colour set written.
      custom = custom || effect == palette::kEffectCustom;
      AppendLine(text, std::string(palette::ChannelName(c)) + "Effect",
                 std::to_string(static_cast<uint32_t>(effect)));
    }
    for (int k = 0; k < palette::kPaletteControls; ++k) {
      for (int c = 0; c < palette::kChannels; ++c) {
        const int s = palette::Slot(k, c);
        const int32_t value = LoadField(p->Value[s]);
        if (p->Source[s] == p->DefaultSource[s] && value == p->DefaultValue[s] &&
            p->RangeLo[s] == p->DefaultRangeLo[s] && p->RangeHi[s] == p->DefaultRangeHi[s] &&
            p->Sense[s] == p->DefaultSense[s]) {
          continue;
        }
        AppendLine(text, std::string(palette::PaletteControlName(k)) + palette::ChannelName(c),
                   FiveInts(p->Source[s], value, p->RangeLo[s], p->RangeHi[s], p->Sense[s]));
      }
    }
    if (!f.SetSectionBlock(kPalette, SectionBlock(std::move(text), kMaxPaletteBlock))) return std::nullopt;

    if (custom) {
      std::array<uint8_t, kCustomBytes> rgb{};
      // The marker alone is not enough: without palette entries the colours stored in the record
      // are used. Live entries beyond the palette's count are written as a default Rgb.
      const bool live = LivePaletteMarker.load() != 0 && p->Entries;
      for (int i = 0; i < palette::kEntries; ++i) {
        if (live) {
          const gfx::Rgb e = i < p->Entries->Count() ? p->Entries->Entry(i) : gfx::Rgb{};
          rgb[3 * i] = e.r;
          rgb[3 * i + 1] = e.g;
          rgb[3 * i + 2] = e.b;
        } else {
          rgb[3 * i] = p->CustomColours[i][0];
          rgb[3 * i + 1] = p->CustomColours[i][1];
          rgb[3 * i + 2] = p->CustomColours[i][2];
        }
      }
      std::size_t at = 0;
      for (int n = 0; n < kCustomKeys; ++n) {
        const std::size_t bytes = CustomKeyBytes(n);
        // Stopping early leaves an incomplete set of keys, which ReadFileCustomColours refuses as
        // a whole, so the loaded display keeps its default colours.
        if (!f.SetStruct(kPalette, CustomKey(n), std::span<const uint8_t>(rgb).subspan(at, bytes))) break;
        at += bytes;
      }
    }
  }

  if (!f.SetInt(kHeader, "ClearFirst", ClearFirst.load())) return std::nullopt;
  return f;
}

}  // namespace

std::string DisplayFileText() {
  const auto f = BuildDisplayFile();
  // An empty string means the display could not be built.
  return f ? f->Text() : std::string();
}

bool SaveDisplay(std::string_view name) {
  const auto path = DisplayFilePath(name);
  if (!path) return false;
  const auto file = BuildDisplayFile();
  if (!file) return false;
  std::error_code ec;
  // The error is not tested here, since a missing folder makes the Save below fail. "Active"
  // changes after a good save, so a failed one leaves it as it was.
  fs::create_directories(path->parent_path(), ec);
  // Written beside the old file and renamed over it: a failed write leaves
  // the old display whole.
  if (!file->Save(*path)) return false;
  (void)WriteSettingText(kActiveValue, CutDisplayName(name));
  return true;
}

// True means that nothing of that name is left, which includes a display that was never there.
// "Active" is not changed.
bool DeleteDisplay(std::string_view name) {
  const auto path = DisplayFilePath(name);
  if (!path) return false;
  std::error_code ec;
  // A folder of that name is no display; never remove it.
  if (fs::is_directory(fs::symlink_status(*path, ec))) return false;
  if (fs::remove(*path, ec) || !fs::exists(fs::symlink_status(*path, ec))) return true;
  // Reached when the entry is still there after the first try. Some systems, Windows among them,
  // refuse to delete a read-only file, so write permission is added before the second try.
  fs::permissions(*path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
  fs::remove(*path, ec);
  return !fs::exists(fs::symlink_status(*path, ec));
}

// --- checks ---

void CheckSoundSources() {
  // Both sync flags start at 0 and are raised again below just when a sound source is kept, so
  // nothing is left over from the previous display.
  link::SharedBlock* block = engine::CurrentSharedBlock();
  if (block) {
    link::Store(block->PaletteSoundSync, 0);
    link::Store(block->DisplaySoundSync, 0);
  }
  const bool settings = InSettingsProgram.load();
  // Without a shared block, and outside the settings program, both permissions come out false and
  // all sound sources are replaced.
  const bool player = block && link::IsSet(block->PlayerRunning);
  const bool modules = settings || (player && link::IsSet(block->ModuleSoundAllowed));
  const bool palette = settings || (player && link::IsSet(block->PaletteSoundAllowed));

  for (int m = 0; m < kModuleCount; ++m) {
    if (!ActiveModules[m].load()) continue;
    ModuleRecord& r = ModuleTable[m];
    for (int s = 0; s < kControlSlots; ++s) {
      // Sources above kSourceOscillate are the sound-driven ones. Replacing one changes the record
      // itself, so a later save writes the replacement.
      if (!r.Defined[s] || r.Source[s] <= engine::kSourceOscillate) continue;
      if (modules) {
        if (block) link::Store(block->DisplaySoundSync, 1);
      } else {
        r.Source[s] = engine::kSourceOscillate;
      }
    }
  }
  if (palette::PaletteRecord* p = DisplayPalette()) {
    for (int s = 0; s < palette::kPaletteSlots; ++s) {
      if (p->Source[s] <= engine::kSourceOscillate) continue;
      if (palette) {
        if (block) {
          link::Store(block->PaletteSoundSync, 1);
          // A palette that follows sound raises the display flag as well, even if no module does.
          link::Store(block->DisplaySoundSync, 1);
        }
      } else {
        p->Source[s] = engine::kSourceOscillate;
      }
    }
  }
}

// --- default displays and captures ---

bool CreateDefaultDisplay(int id, std::string_view prefix) {
  // Saves a display with a single active module by swapping the flags out and back. A valid id
  // gives "prefix ModuleName"; another id gives the prefix alone with the random module.
  std::array<int32_t, kModuleCount> saved{};
  for (int m = 0; m < kModuleCount; ++m) saved[m] = ActiveModules[m].exchange(0);

  std::string name(prefix);
  int b = kRandomId;
  if (engine::IsValidModuleIndex(id)) {
    ActiveModules[id].store(1);
    name += ' ';
    name += engine::ModuleName(id);
    b = id;
  } else {
    ActiveModules[kRandomId].store(1);
  }
  if (palette::PaletteRecord* p = DisplayPalette()) {
    palette::PaletteDefaults(*p);
    // Spreads the effects so that neighbouring modules differ: id 5 gives channel 0 effect 1 and
    // channel 1 effect 2, wrapping after 3.
    for (int c = 0; c < palette::kChannels; ++c) StoreField(p->Effect[c], static_cast<int32_t>((b + c) % 4));
  }
  const bool ok = SaveDisplay(name);

  for (int m = 0; m < kModuleCount; ++m) ActiveModules[m].store(saved[m]);
  return ok;
}

bool CreateDefaultDisplays() {
  bool ok = true;
  // The call stands before "&& ok" so that one failure does not keep the remaining displays from
  // being written.
  for (int id = 0; id < kDefaultDisplayModules; ++id) ok = CreateDefaultDisplay(id, kDefaultDisplayPrefix) && ok;
  // Goes last because each good save moves "Active", which thus ends on the sound settings
  // display.
  return CreateDefaultDisplay(-1, kSoundSettingsDisplayName) && ok;
}

bool CreateDefaultDisplaysIfNeeded() {
  // Acts when there are no display files and the settings key already existed. True says that
  // creation was tried, not that each file was written.
  if (CountDisplays() != 0 || !SettingsKeyExisted.load()) return false;
  (void)CreateDefaultDisplays();
  return true;
}

std::optional<std::string> CaptureDisplay() {
  // Switched off for the save so that the capture names the modules now active and not another
  // random choice.
  const int32_t random = ActiveModules[kRandomId].exchange(0);
  std::array<std::array<int32_t, kControlSlots>, kModuleCount> sources{};
  for (int m = 0; m < kModuleCount; ++m) {
    std::copy(std::begin(ModuleTable[m].Source), std::end(ModuleTable[m].Source), sources[m].begin());
    // With sources fixed to kSourceSet, a reload shows the values of this moment instead of
    // letting them move on. The real sources are put back below.
    std::fill(std::begin(ModuleTable[m].Source), std::end(ModuleTable[m].Source), engine::kSourceSet);
  }

  std::optional<std::string> name;
  // Takes the lowest free number: with #0 and #1 present, the capture becomes #2.
  for (int n = 0; n < std::numeric_limits<int>::max(); ++n) {
    std::string candidate = "Capture #" + std::to_string(n);
    if (!DisplayExists(candidate)) {
      name = std::move(candidate);
      break;
    }
  }
  if (name && !SaveDisplay(*name)) name.reset();

  if (link::SharedBlock* block = engine::CurrentSharedBlock()) link::Store(block->CaptureDisplayRequest, 0);
  // Must wait until after SaveDisplay, which uses the marker to pick the live colours. This and
  // the restoring below run on a failed save too.
  LivePaletteMarker.store(0);
  ActiveModules[kRandomId].store(random);
  for (int m = 0; m < kModuleCount; ++m) {
    std::copy(sources[m].begin(), sources[m].end(), std::begin(ModuleTable[m].Source));
  }
  return name;
}

namespace {

// Looks at the file alone and leaves the live tables as they are, so a display can be tested
// without loading it. An unreadable file counts as not using the module.
bool UsesModule(std::string_view name, std::string_view section) {
  const auto path = DisplayFilePath(name);
  if (!path) return false;
  const auto file = LoadDisplayFile(*path);
  return file && file->GetUInt(section, "Used", 0) != 0;
}

}  // namespace

bool IsRandomDisplay(std::string_view name) { return UsesModule(name, engine::ModuleName(kRandomId)); }
bool IsSequencerDisplay(std::string_view name) { return UsesModule(name, engine::ModuleName(kSequencerId)); }

}  // namespace morva::settings
