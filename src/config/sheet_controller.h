// The settings sheet's rules without widgets: the changed flag, OK and its
// "Scratch" display, tests and their end, the live previews, and the display
// operations the Main Settings and Edit Displays pages share. What needs the
// desktop (processes, bell, message boxes, help, timers) goes through
// SheetDesktop, so the rules are tested with a fake.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/page_host.h"

namespace morva::config {

enum class SheetTimer { Preview, RestoreActive };

// How a child ended when it was asked to close.
struct ChildEnd {
  bool ended = false;         // it is gone (and reaped)
  bool ended_before = false;  // it had already ended before it was asked
  int signal = 0;             // the signal that ended it, 0 for a normal exit
};

class SheetDesktop {
 public:
  virtual ~SheetDesktop() = default;
  // Starts this program again with `args`; its process id, or nullopt with an
  // errno-style reason in `error`.
  virtual std::optional<int> StartSelf(const std::vector<std::string>& args, int* error) = 0;
  // Asks the child to close and waits at most `wait_ms` for it.
  virtual ChildEnd CloseChild(int pid, int wait_ms) = 0;
  virtual void KillChild(int pid) = 0;
  // Collects a child that ended on its own (a test run); true when it has.
  virtual bool ReapChild(int pid) { return pid > 0; }
  virtual void Beep() = 0;
  virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;
  // A question with Yes and No; true for Yes.
  virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
  virtual void ShowHelp(HelpTopic topic) = 0;
  // One-shot timers; starting a running one restarts it.
  virtual void StartTimer(SheetTimer timer, int ms) = 0;
  virtual void StopTimer(SheetTimer timer) = 0;
};

// The process half of a real desktop: this program from /proc/self/exe,
// SIGTERM as the close request, SIGKILL when that is not heeded.
class SystemProcesses : public SheetDesktop {
 public:
  std::optional<int> StartSelf(const std::vector<std::string>& args, int* error) override;
  ChildEnd CloseChild(int pid, int wait_ms) override;
  void KillChild(int pid) override;
  bool ReapChild(int pid) override;
};

// A page showing a live preview (Main Settings, Sequencer).
class PreviewPage {
 public:
  virtual ~PreviewPage() = default;
  // 250 ms after the last change: stop the old preview, start a new one.
  virtual void RestartPreview() = 0;
};

// A page showing the list of saved displays.
class DisplayListView {
 public:
  virtual ~DisplayListView() = default;
  virtual void RefillDisplays() = 0;
};

inline constexpr int kPreviewDelayMs = 250;
inline constexpr int kChildCloseWaitMs = 1000;
// How long "Active" names a preview display while its child starts up.
inline constexpr int kPreviewActiveHoldMs = 1300;

inline constexpr std::string_view kReplaceCaption = "Replace Existing Settings?";
inline constexpr std::string_view kReplaceQuestionFormat =
    "Are you sure you want to overwrite the existing settings for %s?";
// Asked before an imported file replaces a display of the same name.
inline constexpr std::string_view kOverwriteCaption = "Settings by this name already exist!";
inline constexpr std::string_view kOverwriteQuestionFormat =
    "This will overwrite your existing settings for \"%s\"\n\nDo you wish to proceed?";
std::string OverwriteQuestion(std::string_view name);
// The caption of this program's own messages about files and children.
inline constexpr std::string_view kProblemCaption = "Morva";

// "Morva v4.0.1086", with " w/CD Tonavel Pro v<major>.<minor>" when the
// player reports a major version other than 0.
std::string SheetCaption(uint16_t player_major, uint16_t player_minor);
// Ticks of a slider over low..high: (high - low) / 24 + 1.
int SliderTickInterval(int low, int high);
// A number box's text as a signed decimal (0 when it holds none), limited to
// low..high.
int NumberBoxValue(std::string_view text, int low, int high);
// The colour-depth note of Main Settings for a depth in bits per pixel.
std::string ColourDepthNote(int bits_per_pixel);
// Bits per pixel of the stored "DisplayMode", nullopt when none is stored.
std::optional<int> StoredModeBits();

class SheetController : public PageHost {
 public:
  explicit SheetController(SheetDesktop& desktop);
  ~SheetController() override;
  SheetController(const SheetController&) = delete;
  SheetController& operator=(const SheetController&) = delete;

  // --- PageHost ---
  void MarkChanged() override;
  void TestSettings() override;
  void TestModule(int module_id) override;
  void ArmPreviewTimer() override;
  void ShowHelp(HelpTopic topic) override;
  void ShowMessage(const std::string& caption, const std::string& text) override;

  bool SettingsChanged() const { return changed_; }
  void ClearChanged() { changed_ = false; }

  // Called before a test: every created page writes its widgets into the
  // running state.
  void SetStorePages(std::function<void()> store) { store_pages_ = std::move(store); }

  // --- tests ---
  bool TestPending() const { return test_pending_; }
  // The window was activated again: a pending test ends, its display goes
  // and "Active" is what it was before.
  void EndTest();

  // --- previews ---
  // Starts `morva /P <window>`. With a name, "Active" names that display
  // while the child starts (kPreviewActiveHoldMs), then is put back.
  // `pid` receives the child, -1 when none started.
  void StartPreview(int& pid, uint64_t window, const std::optional<std::string>& name);
  // Closes the child (killed after a beep when it does not end within a
  // second); pid := -1.
  void StopPreview(int& pid);
  // The shown page that previews, or null; leaving it stops its timer.
  void SetPreviewPage(PreviewPage* page);
  void OnTimer(SheetTimer timer);
  // Children still running (none once every page stopped its preview).
  const std::set<int>& PreviewChildren() const { return children_; }

  // --- OK and Cancel ---
  // After the pages stored what they edit: the options, then, if something
  // changed since the last display was chosen, the display "Scratch" made
  // active. Every preview stops.
  void Accept();
  void Cancel();

  // --- displays (Main Settings and Edit Displays) ---
  void AddDisplayView(DisplayListView* view);
  void RemoveDisplayView(DisplayListView* view);
  // Refills every display list.
  void DisplaysChanged();
  // The saved displays in list order, and a message the first time the
  // display folder cannot be read.
  std::vector<std::string> Displays();
  // The entry that begins with the "Active" value; -1 for none.
  static int ActiveIndex(const std::vector<std::string>& names);
  // Loads the display, names it in "Active" and clears the changed flag. A
  // display that does not load is named in a message.
  void SelectDisplay(const std::string& name);
  enum class SaveResult { Saved, Declined, Failed };
  // Saves the running state under `name` ("Scratch" when empty), asking
  // before an existing display is replaced. `saved_as` receives the name as
  // the lists show it.
  SaveResult SaveNamedDisplay(const std::string& name, std::string* saved_as = nullptr);
  // Deletes the display of exactly that name and loads the first one left.
  // False when no such display is listed.
  bool DeleteNamedDisplay(const std::string& name);
  // Saves the running state as `name`, then copies its file to `destination`.
  bool ExportNamedDisplay(const std::string& name, const std::string& destination);
  // Imports the files as displays (asking before replacing one) and loads
  // the last one imported; the name of that display, or nullopt.
  std::optional<std::string> ImportDisplays(const std::vector<std::string>& paths);
  // Whether the display being edited follows the sound.
  bool SoundSync() const;
  // Test runs started and not yet collected.
  const std::vector<int>& TestChildren() const { return test_children_; }

 private:
  void ReapTests();
  void RunTest();
  void PutBackActive();
  void Problem(const std::string& text);

  SheetDesktop& desktop_;
  std::function<void()> store_pages_;
  bool changed_ = false;
  bool test_pending_ = false;
  std::optional<std::string> saved_active_;
  PreviewPage* preview_page_ = nullptr;
  std::set<int> children_;
  // "Active" as it was before a preview display was named in it.
  std::optional<std::optional<std::string>> held_active_;
  bool preview_problem_shown_ = false;
  bool folder_problem_shown_ = false;
  std::vector<DisplayListView*> views_;
  std::vector<int> test_children_;
};

}  // namespace morva::config
