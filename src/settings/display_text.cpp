/*
 * Turns display files into running state and running state into display files. Loading parses the
 * file, fills the module table, then reads the palette and ClearFirst, and checks the sound
 * sources last; a file without a magic number goes to the binary converter and is saved again as
 * text. Saving builds the complete file in memory and goes to the disk only when that worked. Both
 * directions share the module table, the active flags, the palette record and the "Active"
 * setting. The Random and Sequencer queries read the file alone and leave the running state as it
 * is.
 */
#include "settings/display_text.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "engine/controls.h"
#include "engine/module.h"
#include "palette/palette.h"
#include "platform/profile.h"
#include "settings/control_line.h"
#include "settings/display_names.h"
#include "settings/display_state.h"
#include "settings/legacy_binary.h"
#include "settings/legacy_registry.h"
#include "settings/options.h"
#include "settings/palette_section.h"
#include "settings/registry.h"
#include "settings/section_block.h"
#include "settings/section_index.h"
#include "settings/sequencer.h"

namespace morva::settings {

namespace fs = std::filesystem;
using engine::ActiveModules;
using engine::kControlSlots;
using engine::kModuleCount;
using engine::ModuleRecord;
using engine::ModuleTable;

namespace {

constexpr int kPlugInId = engine::Index(engine::ModuleId::PlugIn);
constexpr int kSequencerId = engine::Index(engine::ModuleId::Sequencer);
constexpr int kRandomId = engine::Index(engine::ModuleId::Random);

constexpr std::string_view kHeader = "Header";

std::string_view SlotName(const ModuleRecord& record, int slot) {
  // The length is bounded because a name may fill its array with no NUL at the end.
  return std::string_view(record.ControlName[slot], strnlen(record.ControlName[slot], engine::kControlNameChars));
}

std::optional<platform::IniFile> LoadDisplayFile(const fs::path& path) {
  std::error_code ec;
  // A missing file, a folder, a file over the limit and one that does not parse all give nullopt.
  // The size is tested before anything is read.
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  const auto size = fs::file_size(path, ec);
  if (ec || size > kMaxDisplayFileBytes) return std::nullopt;
  platform::IniFile file;
  if (file.Load(path) != platform::IniLoad::kOk) return std::nullopt;
  return file;
}

// The module's section: "Used" read already; the Path, the plug-in, and a
// control line for each defined slot. False when the plug-in does not load.
bool ReadModuleSection(const platform::IniFile& file, int m, ModuleRecord& r) {
  const SectionIndex section(file, engine::ModuleName(m));
  // A missing entry gives empty text, which clears the path left by the display before.
  CopyRecordText(r.Path, section.GetString("Path", "", kMaxRecordTextChars));
  if (m == kPlugInId) {
    CopyRecordText(r.PluginPath, section.GetString("PluginPath", "", kMaxRecordTextChars));
    // PluginPath has to be in the record by now, since the loader takes it from there.
    if (!LoadPlugin(r)) return false;
  }
  for (int s = 0; s < kControlSlots; ++s) {
    if (!r.Defined[s]) continue;
    // ModuleSectionText leaves out slots that stand at their defaults, so a missing line must mean
    // the defaults and not the values of the display loaded before.
    ResetSlot(r, s);
    const std::string_view key = SlotName(r, s);
    if (const std::string* text = section.Find(key)) {
      const std::string_view line = std::string_view(*text).substr(0, kMaxControlLineChars);
      // The order must match the arguments of ControlLineText in ModuleSectionText, or saved
      // values would come back in the wrong fields.
      int32_t* const fields[] = {&r.Source[s], &r.Value[s], &r.RangeLo[s], &r.RangeHi[s], &r.Sense[s]};
      (void)ScanNumbers(line, fields);
    }
  }
  return true;
}

std::string ModuleSectionText(int m, const ModuleRecord& r) {
  std::string text;
  AppendLine(text, "Used", "1");
  // The Sequencer's section holds its play list and has no path or control lines.
  if (m == kSequencerId) {
    WriteSequenceLines(text);
    return text;
  }
  if (const auto path = RecordText(r.Path); !path.empty()) AppendLine(text, "Path", path);
  if (const auto plugin = RecordText(r.PluginPath); !plugin.empty()) AppendLine(text, "PluginPath", plugin);
  for (int s = 0; s < kControlSlots; ++s) {
    if (!r.Defined[s]) continue;
    // A slot is left out only when all five settings equal the defaults. If the default value is
    // 50 and the slot has 40, the line is written with all five numbers.
    if (r.Source[s] == r.DefaultSource[s] && r.Value[s] == r.DefaultValue[s] && r.RangeLo[s] == r.DefaultRangeLo[s] &&
        r.RangeHi[s] == r.DefaultRangeHi[s] && r.Sense[s] == r.DefaultSense[s]) {
      continue;
    }
    const std::string_view key = SlotName(r, s);
    if (!StorableKey(key)) continue;
    AppendLine(text, key, ControlLineText(r.Source[s], r.Value[s], r.RangeLo[s], r.RangeHi[s], r.Sense[s]));
  }
  return text;
}

// The file SaveDisplay writes, or nullopt with the reason in `problem`.
std::optional<platform::IniFile> BuildDisplayFile(std::string& problem) {
  platform::IniFile f;
  // Returns with the reason still empty; SaveDisplay then puts a general one in its place.
  if (!f.SetUInt(kHeader, "Magic", kDisplayMagic)) return std::nullopt;
  for (int m = 0; m < kModuleCount; ++m) {
    // An inactive module gets no section, and LoadDisplay reads a missing "Used" as 0.
    if (!ActiveModules[m].load()) continue;
    const std::string_view section = engine::ModuleName(m);
    std::string text = ModuleSectionText(m, ModuleTable[m]);
    // Taken before the text is moved from, because the message below still needs the size.
    const std::size_t bytes = text.size() + 1;
    const auto block = SectionBlock(std::move(text), platform::kMaxSectionBlock);
    if (!block) {
      // Cut short it would keep a count its lines do not hold.
      problem = "the section \"" + std::string(section) + "\" would take " + std::to_string(bytes) +
                " bytes, and a section of a display file holds at most " +
                std::to_string(platform::kMaxSectionBlock) + " bytes";
      if (m == kSequencerId) problem += " (" + std::to_string(Sequence.Items.size()) + " play-list items)";
      return std::nullopt;
    }
    if (!f.SetSectionBlock(section, *block)) {
      problem = "the section \"" + std::string(section) + "\" holds a line that cannot be stored";
      return std::nullopt;
    }
  }
  if (palette::PaletteRecord* p = DisplayPalette()) {
    if (!WritePaletteSection(f, *p, LivePaletteMarker.load() != 0)) {
      problem = "the section \"Palette\" could not be written";
      return std::nullopt;
    }
  }
  if (!f.SetInt(kHeader, "ClearFirst", ClearFirst.load())) return std::nullopt;
  return f;
}

// Asks the file on disk, so changes not yet saved do not show. A display that cannot be read
// counts as not using the module.
bool UsesModule(std::string_view name, std::string_view section) {
  const auto path = DisplayFilePath(name);
  if (!path) return false;
  const auto file = LoadDisplayFile(*path);
  return file && file->GetUInt(section, "Used", 0) != 0;
}

}  // namespace

int LoadDisplay(std::string_view name) {
  // Held until the function returns by whichever path, so it also covers the conversion of a
  // binary file.
  PalettePause pause;
  // Set before the file is looked for, so the name changes even when the load then returns 0.
  SetCurrentDisplayName(name);
  const auto path = DisplayFilePath(name);
  if (!path) return 0;
  const auto loaded = LoadDisplayFile(*path);
  if (!loaded) return 0;
  const platform::IniFile& file = *loaded;

  // A missing number reads as 0 and sends the file to the converter; a nonzero one is taken as the
  // text form.
  if (file.GetUInt(kHeader, "Magic", 0) == 0) {
    // The older binary form: convert it, leaving "Active" as it was.
    const auto active = ReadSettingText(kActiveValue);
    // SaveDisplay writes the converted state under the display's own name as text, so the next
    // load finds the magic number and skips this branch.
    if (const auto contents = ReadLegacyFile(*path)) {
      (void)LoadLegacyDisplay(kTestingDisplayName, ToLegacyDisplay(*contents));
      (void)SaveDisplay(name);
    }
    // SaveDisplay has just named this display in "Active", so the earlier value is put back, or
    // the setting deleted if there was none.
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
    if (file.GetUInt(engine::ModuleName(m), "Used", 0) == 0) {
      // Only the flag drops; the record keeps its old values.
      ActiveModules[m].store(0);
    } else {
      result = 1;
      if (m == kSequencerId) {
        (void)ReadSequenceFile(file);
        // A play list takes over from the modules read before it, so the flags set so far are
        // dropped.
        for (auto& flag : ActiveModules) flag.store(0);
        ActiveModules[kSequencerId].store(1);
      } else {
        ActiveModules[m].store(1);
        // A plug-in that does not load ends the load here, before the palette, ClearFirst and the
        // sound check. Modules already read keep their new values.
        if (!ReadModuleSection(file, m, r)) return 0;
      }
    }
    // Comes after the reading, because a file can hold numbers outside a control's range.
    engine::ClampControls(&r);
  }

  if (palette::PaletteRecord* p = DisplayPalette()) ReadPaletteSection(file, *p);
  // A file without this entry counts as 1.
  ClearFirst.store(file.GetInt(kHeader, "ClearFirst", 1));
  // Needs the modules and the palette both in place, as it goes through the sources of each.
  CheckSoundSources();
  return result;
}

int LoadActiveDisplay() {
  const auto active = ReadSettingText(kActiveValue, kMaxDisplayNameChars);
  // If "Active" names a deleted display, LoadDisplay gives 0 and the sound settings display is
  // loaded and made "Active", even if it fails to load as well. The next start then goes straight
  // to it.
  if (active && LoadDisplay(*active)) return 1;
  const int result = LoadDisplay(kSoundSettingsDisplayName);
  (void)WriteSettingText(kActiveValue, kSoundSettingsDisplayName);
  return result;
}

std::string DisplayFileText() {
  std::string problem;
  const auto f = BuildDisplayFile(problem);
  // Empty text means the file could not be built; the reason is dropped.
  return f ? f->Text() : std::string();
}

bool SaveDisplay(std::string_view name, std::string* problem) {
  std::string why;
  // Returns false so that a failing step can end with "return said()". It reads the reason by
  // reference, so the reason must be set before the call.
  const auto said = [&] {
    if (problem) {
      *problem = why;
    } else {
      std::fprintf(stderr, "morva: the display \"%s\" was not saved: %s\n", CutDisplayName(name).c_str(),
                   why.c_str());
    }
    return false;
  };
  const auto path = DisplayFilePath(name);
  if (!path) {
    why = "it has no name";
    return said();
  }
  const auto file = BuildDisplayFile(why);
  if (!file) {
    if (why.empty()) why = "its settings could not be put into a display file";
    return said();
  }
  std::error_code ec;
  // The error is not looked at, since a folder that could not be made shows up as a failed Save.
  fs::create_directories(path->parent_path(), ec);
  // Written beside the old file and renamed over it: a failed write leaves
  // the old display whole.
  if (!file->Save(*path)) {
    why = "the file " + path->string() + " could not be written";
    return said();
  }
  (void)WriteSettingText(kActiveValue, CutDisplayName(name));
  // The display's file is in place by now, so failing to write "Active" does not turn the save
  // into a failure.
  return true;
}

bool IsRandomDisplay(std::string_view name) { return UsesModule(name, engine::ModuleName(kRandomId)); }
bool IsSequencerDisplay(std::string_view name) { return UsesModule(name, engine::ModuleName(kSequencerId)); }

}  // namespace morva::settings
