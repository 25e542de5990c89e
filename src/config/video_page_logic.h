// The Video Mode page's rules without widgets: the modes offered, the stored
// mode, Set, Clear, and a test run in the selected mode that leaves the
// stored mode as it was once the user is back.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/page_host.h"
#include "video/display_mode.h"

namespace morva::config {

inline constexpr std::string_view kVideoDefaultText = "Default";
inline constexpr std::string_view kVideoNotice =
    "PLEASE NOTE: On the fly resolution changing is not supported on this system. To get support "
    "for this feature you must have Microsofts DirectX extensions installed. You can download the "
    "DirectX extensions (for free) from: ";
// Where the notice sends a Linux user: what gives the mode list here.
inline constexpr std::string_view kVideoNoticeAddress = "https://www.x.org/wiki/Projects/XRandR/";
inline constexpr std::string_view kVideoHint =
    "Use the \"Test Video Mode\" button to test the currently selected video mode.  When you find "
    "a mode you like, use the \"Set\" button to tell the screen saver to run in that mode.  If you "
    "prefer the screen saver to run in the default mode, press \"Clear.\"";

// The monitors' modes, or nothing when they cannot be asked (no XRandR).
using ModeLister = std::function<std::optional<std::vector<video::MonitorModes>>()>;

class VideoPageLogic {
 public:
  VideoPageLogic(PageHost& host, ModeLister lister);

  // Asks for the modes and reads the stored one.
  void Open();
  bool Available() const { return available_; }
  const std::vector<video::DisplayMode>& Modes() const { return modes_; }
  // The box "Run screen saver in:": the stored mode's text or "Default".
  const std::string& StoredText() const { return stored_text_; }

  // Stores the mode at `index` of Modes(); false when it cannot.
  bool Set(int index);
  // Deletes the stored mode; the text stays as it was when that fails.
  bool Clear();
  // A test run in the mode at `index`: the stored mode is kept aside and the
  // sheet's test starts.
  void Test(int index);
  // The window is active again: a pending test's mode is undone.
  void OnActivated();
  bool TestPending() const { return test_pending_; }

 private:
  void ReadStored();

  PageHost& host_;
  ModeLister lister_;
  bool available_ = false;
  std::vector<video::DisplayMode> modes_;
  std::string stored_text_;
  std::optional<video::DisplayMode> saved_;  // the stored mode before a test
  bool test_pending_ = false;
};

}  // namespace morva::config
