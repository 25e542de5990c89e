/*
 * Keeps the settings dialog's state in step with the store, the display files and the child
 * processes that show previews and tests. Children read their settings from the store, so state is
 * written there before one starts. "Active" may be lent out meanwhile: held_active_ keeps its old
 * value during a preview start and saved_active_ during a test. Operations that go on to change
 * displays or "Active" therefore call PutBackActive first, or a late restore would undo their
 * work. The changed_ flag links edits to Accept, which writes "Scratch" only when it is set.
 */
#include "config/sheet_controller.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/controls.h"
#include "engine/module.h"
#include "block/shared_block.h"
#include "link/player_link.h"
#include "platform/filematch.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "settings/display_import.h"
#include "settings/displays.h"
#include "settings/options.h"
#include "settings/paths.h"
#include "settings/registry.h"
#include "video/display_mode.h"

namespace morva::config {

namespace fs = std::filesystem;

namespace {

// Replaces the first "%s" only, and the inserted value is not scanned again, so a display name
// that contains "%s" comes out as typed. A format without "%s" is returned unchanged.
std::string Format(std::string_view format, std::string_view value) {
  std::string out(format);
  if (const auto at = out.find("%s"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

// Used in messages, so it falls back to the bare name when no path can be formed.
std::string FileOf(std::string_view name) {
  const auto path = settings::DisplayFilePath(name);
  return path ? path->string() : std::string(name);
}

// The name a display of `name` is listed under (its file name without ".MRV").
std::string ListedName(std::string_view name) {
  // For "Blue.MRV", 8 - 4 leaves the first 4 characters, "Blue". An empty result means that no
  // file name could be formed, which ExportNamedDisplay turns into "Scratch".
  const auto file = settings::DisplayFileName(name);
  return file ? file->substr(0, file->size() - 4) : std::string();
}

// Why the display's file is not one a display can load from, if it is not.
std::optional<std::string> FileProblem(std::string_view name) {
  // The texts are sentence ends: SelectDisplay puts "The display file <path> " before them.
  // nullopt means that no problem was found.
  const auto path = settings::DisplayFilePath(name);
  if (!path) return "has no file name";
  platform::IniFile file;
  switch (file.Load(*path)) {
    case platform::IniLoad::kMissing: return "does not exist";
    case platform::IniLoad::kFailed: return "cannot be read";
    case platform::IniLoad::kOk: break;
  }
  // Without the header's magic number it can only be the older binary form.
  if (file.GetUInt("Header", "Magic", 0) == 0 && settings::IsLegacyFile(*path) == 0)
    return "is not a display file (it is damaged or of another kind)";
  return std::nullopt;
}

}  // namespace

std::string OverwriteQuestion(std::string_view name) { return Format(kOverwriteQuestionFormat, name); }

std::string SheetCaption(uint16_t player_major, uint16_t player_minor) {
  char caption[160];
  std::snprintf(caption, sizeof caption, "Morva v%d.%d.%d", link::kSaverMajorVersion,
                link::kSaverMinorVersion, link::kSaverBuild);
  if (player_major == 0) return caption;
  char full[200];
  // Our own sound companion is named as itself, not as the original player.
  const char* format = player_major == link::kListenerMajorVersion ? "%s w/morva-listen v%d.%d"
                                                                   : "%s w/CD Tonavel Pro v%d.%d";
  // 200 bytes are enough: at most 159 characters of caption and 30 of the longest suffix, " w/CD
  // Tonavel Pro v65535.65535", make 189.
  std::snprintf(full, sizeof full, format, caption, player_major, player_minor);
  return full;
}

// The + 1 keeps the interval at 1 or more for short ranges: 0..10 gives 10 / 24 + 1 = 1, and
// 0..100 gives 4 + 1 = 5.
int SliderTickInterval(int low, int high) { return (high - low) / 24 + 1; }

// std::clamp needs low <= high, so a range whose high lies below low shrinks to the single value
// low. With 0..100, "250" becomes 100.
int NumberBoxValue(std::string_view text, int low, int high) {
  const int32_t v = settings::LeadingNumber(text);
  return std::clamp<int32_t>(v, low, std::max(low, high));
}

std::string ColourDepthNote(int bits) {
  if (bits == 8) return "Morva is configured to take advantage of all video mode related features.";
  // 16 bits give 1 << 16 = 65536. From 32 bits up a fixed 2^32 - 1 is used, because shifting a
  // 32-bit unsigned long by 32 is undefined; zero or negative depths count as one colour.
  const unsigned long colours = bits >= 32 ? 4294967295ul : (bits <= 0 ? 1ul : 1ul << bits);
  char text[400];
  std::snprintf(text, sizeof text,
                "Morva is set to run in a %lu color video mode.  Many animation features are only "
                "available in 256 color video modes.  To change the video mode that the screen saver "
                "uses, see the 'Video Mode' panel.  For more information about video modes, please "
                "consult the documentation.",
                colours);
  return text;
}

std::optional<int> StoredModeBits() {
  const auto mode = video::StoredMode();
  if (!mode) return std::nullopt;
  return int(mode->bitsPerPixel);
}

// --- real processes ---

std::optional<int> SystemProcesses::StartSelf(const std::vector<std::string>& args, int* error) {
  // `error` may be null and is written only on failure. ENOENT stands in when the program's own
  // path cannot be found, so the caller's strerror text still has a reason to show.
  const auto self = platform::OwnExecutablePath();
  if (!self) {
    if (error) *error = ENOENT;
    return std::nullopt;
  }
  const platform::StartResult r = platform::StartProcess(*self, args);
  if (!r) {
    if (error) *error = r.error;
    return std::nullopt;
  }
  return int(r.pid);
}

// The first wait has a zero timeout and comes before SIGTERM, so a child that had already died is
// told apart from one that ends on request. When the second wait also finds nothing, `ended` stays
// false and the child is still to be collected; StopPreview then calls KillChild.
ChildEnd SystemProcesses::CloseChild(int pid, int wait_ms) {
  ChildEnd end;
  if (auto st = platform::WaitProcess(pid, 0)) {
    end.ended = end.ended_before = true;
    end.signal = st->exited ? 0 : st->signal;
    return end;
  }
  (void)platform::KillProcess(pid, SIGTERM);
  if (auto st = platform::WaitProcess(pid, wait_ms)) {
    end.ended = true;
    end.signal = st->exited ? 0 : st->signal;
  }
  return end;
}

bool SystemProcesses::ReapChild(int pid) { return platform::WaitProcess(pid, 0).has_value(); }

// SIGKILL cannot be caught or ignored, and the wait after it collects the child, which would
// otherwise stay as a zombie.
void SystemProcesses::KillChild(int pid) {
  (void)platform::KillProcess(pid, SIGKILL);
  (void)platform::WaitProcess(pid, -1);
}

// --- the controller ---

SheetController::SheetController(SheetDesktop& desktop) : desktop_(desktop) {}

// The desktop must outlive the controller, since children are closed and timers stopped through it
// here.
SheetController::~SheetController() {
  // No preview outlives the sheet.
  for (int pid : std::vector<int>(children_.begin(), children_.end())) {
    // StopPreview erases the id from children_ and sets its argument to -1, so the loop runs over
    // a copy of the set and passes a local variable.
    int p = pid;
    StopPreview(p);
  }
  PutBackActive();
  // Test runs go on by themselves; those already over are collected.
  ReapTests();
}

// Ids of runs that are still going stay in the list and are tried again at the next test, in
// EndTest or in the destructor.
void SheetController::ReapTests() {
  std::erase_if(test_children_, [this](int pid) { return desktop_.ReapChild(pid); });
}

void SheetController::MarkChanged() { changed_ = true; }

void SheetController::Problem(const std::string& text) { desktop_.ShowMessage(std::string(kProblemCaption), text); }

void SheetController::TestSettings() {
  if (store_pages_) store_pages_();
  RunTest();
}

void SheetController::TestModule(int module_id) {
  if (module_id == engine::Index(engine::ModuleId::Random) || !engine::IsValidModuleIndex(module_id)) {
    TestSettings();
    return;
  }
  // Pages are stored before the flags are copied, so `kept` already holds the user's latest edits
  // and the restore below does not lose them. For module_id 5, slot 5 becomes 1 and the other
  // slots 0.
  if (store_pages_) store_pages_();
  int32_t kept[engine::kModuleCount];
  for (int m = 0; m < engine::kModuleCount; ++m) {
    kept[m] = engine::ActiveModules[m].load();
    engine::ActiveModules[m].store(m == module_id ? 1 : 0);
  }
  // The narrowed flags have to last only until RunTest has written the testing display. The child
  // is a separate process, so restoring them here does not affect it.
  RunTest();
  for (int m = 0; m < engine::kModuleCount; ++m) engine::ActiveModules[m].store(kept[m]);
}

void SheetController::RunTest() {
  PutBackActive();
  // A second test started while one is pending keeps the value saved first, so EndTest goes back
  // to the state before the first test. PutBackActive ran just above so that a preview's display
  // is not saved as the user's choice.
  if (!test_pending_) saved_active_ = settings::ReadSettingText(settings::kActiveValue);
  // Set before the write, because EndTest returns early without it and would not clean up after a
  // failed write.
  test_pending_ = true;
  if (std::string why; !settings::SaveDisplay(settings::kTestingDisplayName, &why)) {
    Problem("The test display could not be written to " + FileOf(settings::kTestingDisplayName) + " (" + why +
            "), so the test was not started.");
    EndTest();
    return;
  }
  ReapTests();
  int error = 0;
  // A failed start only beeps. The test stays pending, and the next EndTest removes the display
  // and restores "Active".
  if (const auto child = desktop_.StartSelf({"/S"}, &error)) {
    test_children_.push_back(*child);
  } else {
    desktop_.Beep();
  }
}

// May be called with no test pending; it then only collects finished runs.
void SheetController::EndTest() {
  ReapTests();
  if (!test_pending_) return;
  test_pending_ = false;
  (void)settings::DeleteDisplay(settings::kTestingDisplayName);
  // No saved value means that "Active" was absent before the test, so it is deleted rather than
  // written as empty text.
  if (saved_active_) {
    (void)settings::WriteSettingText(settings::kActiveValue, *saved_active_);
  } else {
    (void)settings::DeleteSetting(settings::kActiveValue);
  }
  saved_active_.reset();
  DisplaysChanged();
}

// Each change restarts the wait, so changes at 0, 100 and 200 ms lead to one restart at 450 ms.
// Nothing is armed without a previewing page or while the Preview option is off.
void SheetController::ArmPreviewTimer() {
  if (!preview_page_ || settings::Preview.load() == 0) return;
  desktop_.StopTimer(SheetTimer::Preview);
  desktop_.StartTimer(SheetTimer::Preview, kPreviewDelayMs);
}

// Setting the same page again leaves its running timer alone. The page is not owned, so it must be
// unset before it is destroyed, or OnTimer would call a dead object.
void SheetController::SetPreviewPage(PreviewPage* page) {
  if (page == preview_page_) return;
  desktop_.StopTimer(SheetTimer::Preview);
  preview_page_ = page;
}

void SheetController::OnTimer(SheetTimer timer) {
  // Stopped before the work, so a timer that RestartPreview arms anew is not cancelled.
  desktop_.StopTimer(timer);
  if (timer == SheetTimer::RestoreActive) {
    PutBackActive();
  } else if (preview_page_) {
    preview_page_->RestartPreview();
  }
}

// The outer optional tells whether "Active" is lent out, the inner one whether it had a value at
// all. Clearing the outer one makes repeated calls harmless, and the timer is stopped because its
// work is done here.
void SheetController::PutBackActive() {
  if (!held_active_) return;
  desktop_.StopTimer(SheetTimer::RestoreActive);
  if (*held_active_) {
    (void)settings::WriteSettingText(settings::kActiveValue, **held_active_);
  } else {
    (void)settings::DeleteSetting(settings::kActiveValue);
  }
  held_active_.reset();
}

// Callers stop their old preview first, since `pid` is overwritten at once. "Active" is put back
// before it is read again: a second preview within 1300 ms would otherwise hold the first
// preview's display as the user's own.
void SheetController::StartPreview(int& pid, uint64_t window, const std::optional<std::string>& name) {
  pid = -1;
  PutBackActive();
  // A failed write leaves the child on the options stored before.
  (void)settings::SaveOptions();
  if (name) {
    held_active_ = settings::ReadSettingText(settings::kActiveValue);
    (void)settings::WriteSettingText(settings::kActiveValue, *name);
  }
  int error = 0;
  const auto child = desktop_.StartSelf({"/P", std::to_string(window)}, &error);
  if (!child) {
    // No child will read the lent value, so it goes back now instead of by timer. The message flag
    // is shared with StopPreview, so a controller reports at most one preview problem.
    PutBackActive();
    if (!preview_problem_shown_) {
      preview_problem_shown_ = true;
      const auto self = platform::OwnExecutablePath();
      Problem("The preview could not be started (" + (self ? self->string() : std::string("morva")) +
              " /P): " + std::strerror(error) + ".");
    }
    return;
  }
  pid = *child;
  children_.insert(pid);
  // The child reads "Active" while it starts; the Sequencer's display is put
  // back later without holding up the window.
  if (held_active_) desktop_.StartTimer(SheetTimer::RestoreActive, kPreviewActiveHoldMs);
}

void SheetController::StopPreview(int& pid) {
  // POSIX kill takes 0 and -1 for groups of processes, so ids that are not positive stop here.
  if (pid <= 0) return;
  const ChildEnd end = desktop_.CloseChild(pid, kChildCloseWaitMs);
  // A child still running after 1000 ms is killed with a beep. One that had already died from a
  // signal, such as 11, is reported once; a normal exit or an end by our own SIGTERM stays silent.
  if (!end.ended) {
    desktop_.Beep();
    desktop_.KillChild(pid);
  } else if (end.ended_before && end.signal != 0 && !preview_problem_shown_) {
    preview_problem_shown_ = true;
    Problem("The preview stopped unexpectedly (signal " + std::to_string(end.signal) + ": " +
            strsignal(end.signal) + ").");
  }
  children_.erase(pid);
  pid = -1;
}

void SheetController::ShowHelp(HelpTopic topic) { desktop_.ShowHelp(topic); }

void SheetController::ShowMessage(const std::string& caption, const std::string& text) {
  desktop_.ShowMessage(caption, text);
}

// Options are saved whether or not anything changed. Previews end and "Active" is put back first,
// so no pending restore can later overwrite "Scratch" in it.
void SheetController::Accept() {
  for (int pid : std::vector<int>(children_.begin(), children_.end())) {
    int p = pid;
    StopPreview(p);
  }
  PutBackActive();
  if (!settings::SaveOptions()) Problem("The options could not be written to the settings store.");
  if (changed_) {
    if (std::string why; !settings::SaveDisplay(settings::kScratchDisplayName, &why)) {
      Problem("The display \"Scratch\" could not be written to " + FileOf(settings::kScratchDisplayName) + ": " +
              why + ".");
    } else {
      (void)settings::WriteSettingText(settings::kActiveValue, settings::kScratchDisplayName);
      // Cleared only after a successful write, so after a failure the next Accept tries again.
      changed_ = false;
    }
  }
}

// Undoes only the previews and the lent "Active"; the running state and saved displays stay as
// they are.
void SheetController::Cancel() {
  for (int pid : std::vector<int>(children_.begin(), children_.end())) {
    int p = pid;
    StopPreview(p);
  }
  PutBackActive();
}

// Adding a view twice registers it once. Views are not owned and must be removed before they are
// destroyed.
void SheetController::AddDisplayView(DisplayListView* view) {
  if (std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

void SheetController::RemoveDisplayView(DisplayListView* view) { std::erase(views_, view); }

void SheetController::DisplaysChanged() {
  // Runs over a copy, so a view may add or remove views while it refills.
  for (DisplayListView* v : std::vector<DisplayListView*>(views_)) v->RefillDisplays();
}

std::vector<std::string> SheetController::Displays() {
  const fs::path folder = settings::DisplayFolder();
  // This listing only tells an unreadable folder from an empty one; the names returned come from
  // ListDisplays.
  const auto files = platform::ListMatchingFiles(folder, settings::kDisplayPattern);
  if (!files) {
    if (!folder_problem_shown_) {
      folder_problem_shown_ = true;
      std::error_code ec;
      const bool exists = fs::exists(folder, ec);
      Problem("The display folder " + folder.string() +
              (exists ? " cannot be read." : " does not exist.") + " No saved displays can be listed.");
    }
    return {};
  }
  return settings::ListDisplays();
}

int SheetController::ActiveIndex(const std::vector<std::string>& names) {
  const auto active = settings::ReadSettingText(settings::kActiveValue, settings::kMaxDisplayNameChars);
  if (!active) return -1;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // SelectDisplay stores a cut name, so the value is matched as a prefix and the first entry
    // that fits wins. "Blue Mo" finds "Blue Moon".
    if (names[i].starts_with(*active)) return int(i);
  }
  return -1;
}

void SheetController::SelectDisplay(const std::string& name) {
  PutBackActive();
  // The file is checked before loading so that the message can give the exact reason. A load that
  // returns 0 after this check is put down to modules or plug-ins.
  const auto problem = FileProblem(name);
  if (problem) {
    Problem("The display file " + FileOf(name) + " " + *problem + ".");
  } else if (settings::LoadDisplay(name) == 0) {
    Problem("The display file " + FileOf(name) +
            " could not be loaded: it uses no module, or needs a plug-in that cannot be loaded.");
  }
  (void)settings::WriteSettingText(settings::kActiveValue, settings::CutDisplayName(name));
  changed_ = false;
}

SheetController::SaveResult SheetController::SaveNamedDisplay(const std::string& typed, std::string* saved_as) {
  PutBackActive();
  std::string name = settings::CutDisplayName(typed);
  if (name.empty()) name = std::string(settings::kScratchDisplayName);
  const std::string listed = ListedName(name);
  if (settings::DisplayExists(name) &&
      !desktop_.AskYesNo(std::string(kReplaceCaption), Format(kReplaceQuestionFormat, listed))) {
    // Declining or failing leaves changed_ and `saved_as` untouched, so the edits still count as
    // unsaved.
    return SaveResult::Declined;
  }
  // The file's name is what the lists show and "Active" must find.
  if (std::string why; !settings::SaveDisplay(listed, &why)) {
    Problem("The display \"" + listed + "\" could not be written to " + FileOf(listed) + ": " + why + ".");
    return SaveResult::Failed;
  }
  changed_ = false;
  if (saved_as) *saved_as = listed;
  DisplaysChanged();
  return SaveResult::Saved;
}

bool SheetController::DeleteNamedDisplay(const std::string& name) {
  PutBackActive();
  const auto names = settings::ListDisplays();
  if (std::find(names.begin(), names.end(), name) == names.end()) return false;
  if (!settings::DeleteDisplay(name)) {
    Problem("The display file " + FileOf(name) + " could not be deleted.");
    return false;
  }
  const auto left = settings::ListDisplays();
  // Loading the first display left replaces the running state. When none is left, the running
  // state and "Active" stay as they were.
  if (!left.empty()) SelectDisplay(left.front());
  changed_ = false;
  DisplaysChanged();
  return true;
}

bool SheetController::ExportNamedDisplay(const std::string& typed, const std::string& destination) {
  PutBackActive();
  std::string name = ListedName(settings::CutDisplayName(typed));
  if (name.empty()) name = std::string(settings::kScratchDisplayName);
  if (std::string why; !settings::SaveDisplay(name, &why)) {
    Problem("The display \"" + name + "\" could not be written to " + FileOf(name) + ": " + why + ".");
    return false;
  }
  // The lists are refilled before the copy, because the display is already saved even if the
  // export then fails.
  DisplaysChanged();
  if (!settings::ExportDisplay(name, destination)) {
    Problem("The display \"" + name + "\" could not be written to " + destination + ".");
    return false;
  }
  return true;
}

std::optional<std::string> SheetController::ImportDisplays(const std::vector<std::string>& paths) {
  PutBackActive();
  std::optional<std::string> last;
  std::string failed;
  const settings::ConfirmOverwrite confirm = [this](const std::string& name) {
    return desktop_.AskYesNo(std::string(kOverwriteCaption), OverwriteQuestion(name));
  };
  for (const auto& path : paths) {
    std::string name;
    // With A imported, B failed and C declined, `last` is A and one message after the loop names
    // B.
    switch (settings::ImportDisplayFile(path, confirm, name)) {
      case settings::ImportResult::kImported: last = name; break;
      case settings::ImportResult::kDeclined: break;
      case settings::ImportResult::kFailed: failed += "\n" + path; break;
    }
  }
  if (!failed.empty()) Problem("These files could not be imported as displays (unreadable or too large):" + failed);
  if (!last) return std::nullopt;
  const auto names = settings::ListDisplays();
  const std::string listed = ListedName(*last);
  // The list entry is searched by prefix. If none fits, nothing is loaded and the imported name is
  // returned as it is.
  const auto it = std::find_if(names.begin(), names.end(),
                               [&](const std::string& n) { return n.starts_with(listed); });
  if (it != names.end()) {
    SelectDisplay(*it);
    last = *it;
  }
  changed_ = false;
  DisplaysChanged();
  return last;
}

bool SheetController::SoundSync() const {
  settings::CheckSoundSources();
  const link::SharedBlock* block = engine::CurrentSharedBlock();
  // Without a shared block, only the Random module's setting can make the answer true.
  if (block && (link::IsSet(block->PaletteSoundSync) || link::IsSet(block->DisplaySoundSync))) return true;
  return engine::IsActive(engine::ModuleId::Random) &&
         engine::Module(engine::ModuleId::Random).Value[0] == 2;
}

}  // namespace morva::config
