// The rules of the module settings page, without widgets: which control rows
// show, the pager, the source choice, value or range and sense of each row,
// the slider and number-box arithmetic, and the module's own texts. Every
// edit goes straight into the module record, so a test run sees it at once.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/page_host.h"
#include "engine/module.h"

namespace morva::config {

inline constexpr int kSlotsPerPage = 10;
inline constexpr int32_t kSenseLow = 1;
inline constexpr int32_t kSenseHigh = 10;
// The record's Path holds a NUL-terminated text of at most this many bytes.
inline constexpr size_t kPathTextBytes = engine::kPathChars - 1;

// --- slider and number box ---

// low..high with a high below low counting as low.
int32_t Limit(int64_t value, int32_t low, int32_t high);

// A signed decimal as a number box holds it: blanks around it, an optional
// sign, digits. nullopt-like: `*is_number` false (and 0) for anything else.
// Too many digits saturate instead of wrapping.
int64_t ParseNumber(std::string_view text, bool* is_number = nullptr);

struct NumberRead {
  int32_t value = 0;     // what the field holds now
  bool changed = false;  // differs from the value before
  bool rewrite = false;  // the box must be rewritten with `value`
};

// The box read once the user is done with it (Enter, leaving the box): the
// sheet's number-box rule (no number counts as 0, limited to low..high).
NumberRead ReadEnteredNumber(std::string_view text, int32_t low, int32_t high, int32_t current);

// The box read while the user types: a number inside low..high takes effect
// at once; one that more digits can only move further out is limited at
// once; one that more digits may still bring inside (typing 50 into 10..100
// passes 5) and an empty box wait for ReadEnteredNumber.
NumberRead ReadTypedNumber(std::string_view text, int32_t low, int32_t high, int32_t current);

std::string FormatNumber(int32_t value);

// --- sources ---

// "Set", "Random", and with dynamic sources allowed the 20 others; the index
// is the Source value.
std::vector<std::string> SourceChoices(bool dynamic_allowed);

// --- Slide Show texts and the picture dialog ---

// "*.rle *.dib" followed by ", *.ext" for every decoder extension.
std::string FileFormatsText(const std::vector<std::string>& extensions);

struct FileFilter {
  std::string label;                  // the text the dialog shows
  std::vector<std::string> patterns;  // matched without regard to letter case
};
// "Graphics files" (only with decoders), "Bitmaps (*.bmp,*.dib,*.rle)",
// "Animations (*.1)", "All files (*.*)", in that order.
std::vector<FileFilter> PictureFilters(const std::vector<std::string>& extensions);

struct DialogStart {
  std::string folder;  // empty: the user's home folder
  std::string file;
};
// Where the picture dialog opens for the current Path: a Path naming a
// folder opens that folder with no file; a Path whose folder exists opens
// there with its file name (a pattern is not a file name); otherwise the
// folder of the last picture dialog.
DialogStart PictureDialogStart(std::string_view path, std::string_view remembered);

// The Path for the files picked: one file is itself; several become a
// pattern over their folder, with their extension when they share one.
std::string PathForPickedFiles(const std::vector<std::string>& files);

// At most max_bytes of UTF-8 text, never cutting a character in two.
std::string TruncateUtf8(std::string_view text, size_t max_bytes);

// --- the page ---

enum class ModulePageKind { Module, SlideShow, PlugIn };
ModulePageKind KindOfModule(int module_id);

// The Plug-In page's notice when the plug-in folder holds no plug-in file.
extern const char kNoPluginsNotice[];

enum class Field { Value, RangeLo, RangeHi };

class ModulePageLogic {
 public:
  // `module_id` is a drawing module, Random or Plug-In (not Sequencer).
  ModulePageLogic(int module_id, PageHost& host);

  int ModuleId() const { return id_; }
  ModulePageKind Kind() const { return kind_; }
  engine::ModuleRecord& Record() const;
  // The record's Name ("Bitmap", "PlugIn", ...).
  std::string ModuleName() const;

  std::string GroupTitle() const;         // " Current settings for the %s module: "
  std::string TestModuleCaption() const;  // "Test %s Settings"
  std::string ResetCaption() const;       // "Reset %s Controls"

  // Defined slots in increasing order; for Plug-In only while a plug-in is
  // bound (a failed load can leave stale definitions behind).
  std::vector<int> Slots() const;
  bool Shows(int slot) const;
  // Highest shown slot, 0 when none.
  int HighestSlot() const;
  int PageCount() const { return HighestSlot() / kSlotsPerPage + 1; }
  bool PagerShown() const;
  // The record's SettingsPage, brought back inside the pages there are (a
  // plug-in with fewer controls than the last one must not leave the page
  // on a page of nothing).
  int CurrentPage() const;
  std::string PagerText() const;  // "Page %lu of %lu"
  // +1 the next page of controls, -1 the previous; false at either end.
  bool StepPage(int step);
  bool OnCurrentPage(int slot) const;
  // Row of the slot in its page's grid: the slot's place among ten; on the
  // Slide Show page "Strength" sits below the six picture rows, in row 7.
  int GridRow(int slot) const;

  // Source Set shows one value; any other source a range and a sense.
  bool Ranged(int slot) const;
  int32_t FieldValue(int slot, Field field) const;

  // Edits; each returns whether the record changed (and then marks it).
  bool SetSource(int slot, int source);
  bool SetField(int slot, Field field, int32_t value);
  bool SetSense(int slot, int32_t sense);
  bool StepSense(int slot, int step);
  // A number box edit: typing (finished false) or done (finished true).
  NumberRead EnterNumber(int slot, Field field, std::string_view text, bool finished);
  // Defines every control afresh with its defaults (and empties Path).
  void Reset();

  // The module's flag in the current display.
  bool InUse() const;
  bool CanUse() const;  // Plug-In only while a plug-in is bound
  bool SetInUse(bool on);

  // Slide Show: the picture file or mask.
  std::string Path() const;
  // Stores at most kPathTextBytes; returns whether Path changed.
  bool SetPath(std::string_view text);

  // Plug-In.
  bool PluginFilesPresent() const;
  bool PluginBound() const;
  std::string PluginFile() const;  // PluginPath
  // The last load problem of this page, shown on the page; empty when none.
  const std::string& PluginProblem() const { return plugin_problem_; }
  // On activation: binds the plug-in PluginPath names when none is bound;
  // a refusal is reported once per file name, naming the file and the
  // loader's reason. Returns whether the shown slots may have changed.
  bool ActivatePlugin();
  bool CanShowAbout() const;
  void ShowAbout();
  // Reset and the module test make sense (Plug-In: only with plug-in files).
  bool CanResetAndTest() const;

  void TestModule();
  void TestAll();
  void Help();

 private:
  bool Valid(int slot) const;
  void Changed();

  int id_;
  ModulePageKind kind_;
  PageHost& host_;
  std::string plugin_problem_;
  std::string plugin_reported_;
};

}  // namespace morva::config
