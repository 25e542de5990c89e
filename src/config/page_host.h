// What a settings page may ask of the sheet it sits in. The sheet's
// controller implements it; page logic is tested against a fake.
#pragma once
#include <string>

namespace morva::config {

// The help topics the pages open (one HTML page each).
enum class HelpTopic {
  Sound, MainSettings, Palette, VideoMode, CustomPalette, Auxiliary, EditDisplays, Module, Index,
  Sequencer,
};

class PageHost {
 public:
  virtual ~PageHost() = default;
  // An edit not yet saved under a display name ("SettingsChanged" := 1).
  virtual void MarkChanged() = 0;
  // Stores what every page edits into the running state, then starts the
  // full-screen test run on it.
  virtual void TestSettings() = 0;
  // The same with only one module active (Random: the whole selection).
  virtual void TestModule(int module_id) = 0;
  // A change on a previewing page: the preview restarts 250 ms after the last.
  virtual void ArmPreviewTimer() = 0;
  virtual void ShowHelp(HelpTopic topic) = 0;
  // A message box with the system's own text and caption.
  virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;
};

}  // namespace morva::config
