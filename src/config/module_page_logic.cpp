/*
 * Answers what a module's settings page shows and writes its edits straight into that module's
 * entry in the engine's shared table. The free functions do the number, text and path work, and
 * the class methods supply them with the record's limits and texts. A control edit must name a
 * shown slot, is limited, is compared with the stored value, and reaches the host through Changed
 * only if something differs. For a plug-in module, slots count as shown only while its draw and
 * control-defining functions are both bound, so binding comes before editing. Apart from its
 * identity and host, the object keeps only its plug-in load messages.
 */
#include "config/module_page_logic.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "config/sheet_controller.h"
#include "engine/controls.h"
#include "link/plugin_host.h"

namespace morva::config {

namespace fs = std::filesystem;

int32_t Limit(int64_t value, int32_t low, int32_t high) {
  // std::clamp is undefined when its bounds are crossed, hence the max: low 5 with high 3 gives 5
  // for every value. The value stays 64 bits wide until it is limited, so the narrowing cannot
  // wrap.
  return int32_t(std::clamp<int64_t>(value, low, std::max(low, high)));
}

int64_t ParseNumber(std::string_view text, bool* is_number) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  bool negative = false;
  // Only one sign is taken, directly before the digits, so "--5" and "- 5" both fail the digit
  // test below.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // all_of is true for an empty range, so the emptiness test is what keeps "" and a lone "-" from
  // counting as numbers.
  const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  if (is_number) *is_number = digits;
  if (!digits) return 0;
  // Far beyond any 32-bit limit, so saturating here still limits correctly.
  constexpr int64_t kCeiling = int64_t(1) << 40;
  int64_t v = 0;
  // The cap applies at every digit, so the product never exceeds ten times the ceiling and cannot
  // overflow, however long the text is.
  for (char c : text) v = std::min(kCeiling, v * 10 + (c - '0'));
  return negative ? -v : v;
}

std::string FormatNumber(int32_t value) { return std::to_string(value); }

NumberRead ReadEnteredNumber(std::string_view text, int32_t low, int32_t high, int32_t current) {
  NumberRead r;
  r.value = NumberBoxValue(text, low, high);
  r.changed = r.value != current;
  // Compares text, not value: "007" over a stored 7 changes nothing but still asks for the box to
  // be rewritten as "7".
  r.rewrite = text != FormatNumber(r.value);
  return r;
}

// With limits 10..100, "5" leaves the current value alone, "50" is taken as it is, "500" becomes
// 100 and "-3" becomes 10, the last two with a rewrite.
NumberRead ReadTypedNumber(std::string_view text, int32_t low, int32_t high, int32_t current) {
  bool is_number = false;
  const int64_t typed = ParseNumber(text, &is_number);
  NumberRead r;
  r.value = current;
  if (!is_number) return r;
  const int32_t top = std::max(low, high);
  // No rewrite is requested here, so a text such as "050" stays as typed until the edit is
  // finished.
  if (typed >= low && typed <= top) {
    r.value = int32_t(typed);
    r.changed = r.value != current;
    return r;
  }
  // More digits move a number away from zero, in the direction of its sign.
  const bool negative = text.find('-') != std::string_view::npos;
  // The sign decides which limit is out of reach. With limits -100..-10, "-5" lies above the top
  // but may still become "-50", so it waits; a plain "5" can only grow and is limited to -10 at
  // once.
  if ((typed > top && !negative) || (typed < low && negative)) {
    r.value = Limit(typed, low, high);
    r.changed = r.value != current;
    r.rewrite = true;
  }
  return r;
}

std::vector<std::string> SourceChoices(bool dynamic_allowed) {
  // Source numbers below kSourceOscillate are the ones open to every control, so that constant
  // serves as the count. SetSource applies the same bound and must stay in step with this list.
  const int count = dynamic_allowed ? engine::kSourceCount : engine::kSourceOscillate;
  std::vector<std::string> out;
  for (int s = 0; s < count; ++s) out.emplace_back(engine::SourceName(s));
  return out;
}

std::string FileFormatsText(const std::vector<std::string>& extensions) {
  std::string text = "*.rle *.dib";
  for (const std::string& e : extensions) text += ", *." + e;
  return text;
}

std::vector<FileFilter> PictureFilters(const std::vector<std::string>& extensions) {
  std::vector<FileFilter> out;
  if (!extensions.empty()) {
    FileFilter graphics{"Graphics files", {"*.bmp"}};
    for (const std::string& e : extensions) graphics.patterns.push_back("*." + e);
    out.push_back(std::move(graphics));
  }
  out.push_back({"Bitmaps (*.bmp,*.dib,*.rle)", {"*.BMP", "*.DIB", "*.RLE"}});
  out.push_back({"Animations (*.1)", {"*.1"}});
  // "*.*" would leave out files without a dot here.
  out.push_back({"All files (*.*)", {"*"}});
  return out;
}

namespace {

bool IsFolder(const fs::path& p) {
  std::error_code ec;
  // The error_code overload reports failure by returning false instead of throwing, so an
  // unreadable or malformed path simply counts as no folder.
  return !p.empty() && fs::is_directory(p, ec);
}

bool HasWildcard(std::string_view name) { return name.find_first_of("*?[") != std::string_view::npos; }

bool SameLetters(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  // The sizes are compared first because this form of std::equal assumes b is at least as long as
  // a. Only A to Z are folded, whatever the locale.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

DialogStart PictureDialogStart(std::string_view path, std::string_view remembered) {
  const fs::path p{std::string(path)};
  // Tested before the parent, since an existing folder usually has an existing parent too and
  // would otherwise be offered as a file name.
  if (IsFolder(p)) return {p.string(), {}};
  if (!path.empty() && IsFolder(p.parent_path())) {
    const std::string name = p.filename().string();
    return {p.parent_path().string(), HasWildcard(name) ? std::string() : name};
  }
  return {std::string(remembered), {}};
}

std::string PathForPickedFiles(const std::vector<std::string>& files) {
  if (files.empty()) return {};
  if (files.size() == 1) return files.front();
  const fs::path first{files.front()};
  const std::string ext = first.extension().string();
  // "a.jpg" and "b.JPG" share an extension and give "*.jpg", spelled as in the first file; "a.jpg"
  // and "b.png" give "*". The folder also comes from the first file alone.
  const bool shared = !ext.empty() && std::all_of(files.begin(), files.end(), [&](const std::string& f) {
    return SameLetters(fs::path(f).extension().string(), ext);
  });
  return (first.parent_path() / ("*" + (shared ? ext : std::string()))).string();
}

std::string TruncateUtf8(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // text[cut] is the first byte dropped. While it is a continuation byte, the cut moves back to
  // the start of that character: a three-byte "aé" limited to 2 bytes becomes "a".
  size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
}

ModulePageKind KindOfModule(int module_id) {
  if (module_id == engine::Index(engine::ModuleId::Bitmap)) return ModulePageKind::SlideShow;
  if (module_id == engine::Index(engine::ModuleId::PlugIn)) return ModulePageKind::PlugIn;
  return ModulePageKind::Module;
}

const char kNoPluginsNotice[] =
    "There are no Plug-In Modules installed.\n\nYou can find out more about Plug-In Modules "
    "(including\nwhere to download them and how to develop your own)\nin the help file.";

// ---------------------------------------------------------------------------

ModulePageLogic::ModulePageLogic(int module_id, PageHost& host)
    : id_(engine::IsValidModuleIndex(module_id) ? module_id : 0),
      kind_(KindOfModule(id_)),
      host_(host) {}

// Returns a reference into the shared table, not a copy, so even const callers can write through
// it and each call sees the engine's current state.
engine::ModuleRecord& ModulePageLogic::Record() const { return engine::ModuleTable[id_]; }

std::string ModulePageLogic::ModuleName() const {
  // The record's own name wins over the engine's; the null check matters because a std::string
  // cannot be built from a null pointer.
  const char* name = Record().Name ? Record().Name : engine::ModuleName(id_);
  return name ? name : "";
}

std::string ModulePageLogic::GroupTitle() const {
  return " Current settings for the " + ModuleName() + " module: ";
}
std::string ModulePageLogic::TestModuleCaption() const { return "Test " + ModuleName() + " Settings"; }
std::string ModulePageLogic::ResetCaption() const { return "Reset " + ModuleName() + " Controls"; }

bool ModulePageLogic::Shows(int slot) const {
  // The range test must come first, as it protects the index into Defined.
  if (slot < 0 || slot >= engine::kControlSlots || !Record().Defined[slot]) return false;
  if (kind_ == ModulePageKind::PlugIn && !PluginBound()) return false;
  // The Slide Show page has no pager: one page of controls.
  if (kind_ == ModulePageKind::SlideShow && slot >= kSlotsPerPage) return false;
  return true;
}

// Edits are accepted only for slots the page shows, so a slot that is defined but hidden cannot be
// changed through this class.
bool ModulePageLogic::Valid(int slot) const { return Shows(slot); }

std::vector<int> ModulePageLogic::Slots() const {
  std::vector<int> out;
  for (int i = 0; i < engine::kControlSlots; ++i)
    if (Shows(i)) out.push_back(i);
  return out;
}

int ModulePageLogic::HighestSlot() const {
  const std::vector<int> s = Slots();
  // Giving 0 for no slots keeps PageCount at 1 or more, which CurrentPage relies on for its clamp.
  return s.empty() ? 0 : s.back();
}

bool ModulePageLogic::PagerShown() const {
  return kind_ != ModulePageKind::SlideShow && HighestSlot() >= kSlotsPerPage;
}

int ModulePageLogic::CurrentPage() const {
  // Reading does not correct the record: a stored page 2 with highest slot 14 shows as page 1 and
  // stays 2 until StepPage writes.
  return std::clamp(int(Record().SettingsPage), 0, PageCount() - 1);
}

std::string ModulePageLogic::PagerText() const {
  return "Page " + std::to_string(CurrentPage() + 1) + " of " + std::to_string(PageCount());
}

bool ModulePageLogic::StepPage(int step) {
  // Starts from the clamped page, so a step moves from what is on screen and not from an outdated
  // stored number.
  const int64_t p = int64_t(CurrentPage()) + step;
  if (p < 0 || p >= PageCount()) return false;
  Record().SettingsPage = int32_t(p);
  return true;
}

bool ModulePageLogic::OnCurrentPage(int slot) const { return slot / kSlotsPerPage == CurrentPage(); }

int ModulePageLogic::GridRow(int slot) const {
  // Slot 9 gives 7 + 9 - 9 = 7. On the other pages the remainder is the row, so slot 12 sits in
  // row 2 of the second page.
  if (kind_ == ModulePageKind::SlideShow && slot >= engine::kStrengthControlSlot) return 7 + slot - 9;
  return slot % kSlotsPerPage;
}

bool ModulePageLogic::Ranged(int slot) const {
  return Valid(slot) && Record().Source[slot] != engine::kSourceSet;
}

int32_t ModulePageLogic::FieldValue(int slot, Field field) const {
  // Checks only the array bounds, so unlike the setters it also reads slots that are not shown.
  if (slot < 0 || slot >= engine::kControlSlots) return 0;
  const engine::ModuleRecord& r = Record();
  switch (field) {
    case Field::Value: return r.Value[slot];
    case Field::RangeLo: return r.RangeLo[slot];
    case Field::RangeHi: return r.RangeHi[slot];
  }
  return 0;
}

void ModulePageLogic::Changed() { host_.MarkChanged(); }

bool ModulePageLogic::SetSource(int slot, int source) {
  if (!Valid(slot)) return false;
  engine::ModuleRecord& r = Record();
  const int offered = r.DynamicAllowed[slot] ? engine::kSourceCount : engine::kSourceOscillate;
  // Choosing the source already set returns false and leaves the host unmarked. A real change
  // touches Source alone; the value, range and sense are kept.
  if (source < 0 || source >= offered || r.Source[slot] == source) return false;
  r.Source[slot] = source;
  Changed();
  return true;
}

bool ModulePageLogic::SetField(int slot, Field field, int32_t value) {
  if (!Valid(slot)) return false;
  engine::ModuleRecord& r = Record();
  const int32_t v = engine::WithinLimits(&r, slot, value);
  int32_t& target = field == Field::Value ? r.Value[slot] : field == Field::RangeLo ? r.RangeLo[slot] : r.RangeHi[slot];
  // Compared after limiting, so a request that ends up at the value already held is not reported
  // as an edit.
  if (target == v) return false;
  target = v;
  Changed();
  return true;
}

bool ModulePageLogic::SetSense(int slot, int32_t sense) {
  if (!Valid(slot)) return false;
  const int32_t v = std::clamp(sense, kSenseLow, kSenseHigh);
  if (Record().Sense[slot] == v) return false;
  Record().Sense[slot] = v;
  Changed();
  return true;
}

bool ModulePageLogic::StepSense(int slot, int step) {
  if (!Valid(slot)) return false;
  // Widened before adding so that a large step cannot overflow. At sense 10 a step of +1 is
  // limited to 10 again and returns false.
  const int64_t want = int64_t(Record().Sense[slot]) + step;
  return SetSense(slot, int32_t(std::clamp<int64_t>(want, kSenseLow, kSenseHigh)));
}

NumberRead ModulePageLogic::EnterNumber(int slot, Field field, std::string_view text, bool finished) {
  // The default result asks for neither a change nor a rewrite, so the caller leaves the box
  // alone.
  if (!Valid(slot)) return {};
  const engine::ModuleRecord& r = Record();
  const int32_t current = FieldValue(slot, field);
  NumberRead read = finished ? ReadEnteredNumber(text, r.Min[slot], r.Max[slot], current)
                             : ReadTypedNumber(text, r.Min[slot], r.Max[slot], current);
  if (read.changed) SetField(slot, field, read.value);
  return read;
}

void ModulePageLogic::Reset() {
  engine::ModuleRecord& r = Record();
  if (!r.DoPreInitializeControls) return;
  if (kind_ == ModulePageKind::PlugIn) {
    if (!PluginBound()) return;
    // A fault in the plug-in becomes a message, and the steps after it still run, since a callback
    // that stopped halfway may already have altered the record.
    try {
      (void)r.DoPreInitializeControls(&r);
    } catch (const link::PluginFault& fault) {
      host_.ShowMessage(link::kInvalidPluginCaption, "The plug-in module \"" + PluginFile() +
                                                         "\" failed while defining its controls: " +
                                                         fault.what());
    }
    // The plug-in may not define slot 9; the engine's repeat count is ours.
    engine::DefineStrengthControl(&r, 1);
  } else {
    (void)r.DoPreInitializeControls(&r);
  }
  Changed();
}

// Relaxed order is enough for a lone flag; it does not order any other record data between
// threads.
bool ModulePageLogic::InUse() const { return engine::ActiveModules[id_].load(std::memory_order_relaxed) != 0; }

bool ModulePageLogic::CanUse() const { return kind_ != ModulePageKind::PlugIn || PluginBound(); }

bool ModulePageLogic::SetInUse(bool on) {
  // Only switching on needs a bound plug-in; a flag left on can still be switched off without one.
  if (on && !CanUse()) return false;
  if (InUse() == on) return false;
  engine::ActiveModules[id_].store(on ? 1 : 0, std::memory_order_relaxed);
  Changed();
  return true;
}

std::string ModulePageLogic::Path() const {
  const engine::ModuleRecord& r = Record();
  // strnlen keeps the read inside the array even when no terminator is found.
  return std::string(r.Path, strnlen(r.Path, sizeof r.Path));
}

bool ModulePageLogic::SetPath(std::string_view text) {
  const std::string t = TruncateUtf8(text, kPathTextBytes);
  // Compared after truncation, so text that differs from the stored path only beyond the limit is
  // no change.
  if (t == Path()) return false;
  engine::ModuleRecord& r = Record();
  // The whole array is cleared before copying: this removes the tail of a longer old path and
  // supplies the terminator, which memcpy does not add.
  std::memset(r.Path, 0, sizeof r.Path);
  std::memcpy(r.Path, t.data(), t.size());
  Changed();
  return true;
}

bool ModulePageLogic::PluginFilesPresent() const { return !link::PluginFiles().empty(); }

bool ModulePageLogic::PluginBound() const {
  return kind_ == ModulePageKind::PlugIn && Record().DoDrawFrame != nullptr && Record().DoPreInitializeControls != nullptr;
}

std::string ModulePageLogic::PluginFile() const {
  const engine::ModuleRecord& r = Record();
  return std::string(r.PluginPath, strnlen(r.PluginPath, sizeof r.PluginPath));
}

bool ModulePageLogic::ActivatePlugin() {
  if (kind_ != ModulePageKind::PlugIn) return false;
  // A plug-in that is already bound is not loaded again; only an earlier problem text is dropped.
  if (PluginBound()) {
    plugin_problem_.clear();
    return true;
  }
  const std::string file = PluginFile();
  // Having nothing to load is not a problem, so the text is cleared, yet true is returned so that
  // the caller refreshes its rows.
  if (file.empty() || !PluginFilesPresent()) {
    plugin_problem_.clear();
    return true;
  }
  const link::PluginLoadResult result = link::LoadPlugin(Record(), file);
  if (result.ok) {
    plugin_problem_.clear();
    return true;
  }
  // Some of the loader's texts (a missing entry point) do not say which file.
  plugin_problem_ = result.message.find(file) == std::string::npos
                        ? "The plug-in module \"" + file + "\" cannot be used.\n\n" + result.message
                        : result.message;
  // Only the last reported name is kept: a second failure of the same file updates the page's text
  // without a message, while failures of A, B and then A give three messages.
  if (plugin_reported_ != file) {
    plugin_reported_ = file;
    host_.ShowMessage(result.caption.empty() ? link::kInvalidPluginCaption : result.caption, plugin_problem_);
  }
  return true;
}

bool ModulePageLogic::CanShowAbout() const { return PluginBound() && Record().DoAbout != nullptr; }

void ModulePageLogic::ShowAbout() {
  if (!CanShowAbout()) return;
  // A false result from the about call is shown to the user as a message; the record is not
  // unbound here.
  if (!link::ShowPluginAbout(Record()))
    host_.ShowMessage(link::kInvalidPluginCaption,
                      "The plug-in module \"" + PluginFile() + "\" failed while showing its about box.");
}

bool ModulePageLogic::CanResetAndTest() const { return kind_ != ModulePageKind::PlugIn || PluginBound(); }

void ModulePageLogic::TestModule() {
  if (CanResetAndTest()) host_.TestModule(id_);
}
// Not tied to this module, so it works even while no plug-in is bound, unlike TestModule.
void ModulePageLogic::TestAll() { host_.TestSettings(); }
void ModulePageLogic::Help() { host_.ShowHelp(HelpTopic::Module); }

}  // namespace morva::config
