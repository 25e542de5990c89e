// What the Random module reaches outside the module table: the saved
// displays, the play list and the options it keeps steady across switches.
// Each member left empty (the default) uses the process's own: the display
// folder through settings/displays.h, the play list settings::Sequence and
// the option variables of settings/options.h. Tests put their own in.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "settings/sequencer.h"

namespace morva::modules {

// The options a switch puts back to the Random display's values.
struct RandomOptions {
  int32_t Priority = 32;
  int32_t ClearFirst = 0;
  int32_t ShowInfo = 0;
  int32_t ShowName = 0;
};

struct RandomServices {
  // Loads a saved display into the running state; 1 when it marked a module used.
  std::function<int32_t(const std::string& name)> LoadDisplay;
  std::function<bool(const std::string& name)> IsRandomDisplay;
  std::function<bool(const std::string& name)> IsSequencerDisplay;
  // Names of the saved displays in the order the folder lists their files.
  std::function<std::vector<std::string>()> SavedDisplayNames;
  std::function<const settings::SequenceList&()> PlayList;
  std::function<RandomOptions()> ReadOptions;
  std::function<void(const RandomOptions&)> WriteOptions;
  // Seconds added to every "Duration" (-100..100).
  std::function<int32_t()> DurationMod;
};

// Not to be called while a run is drawing.
void SetRandomServices(RandomServices services);

// Lets the Wipe module say how its next wipe is brought forward to now. Without
// it a wipe is forced by restarting Wipe with its "Duration" at 0.
using WipeProgressReset = void (*)();
void SetWipeProgressReset(WipeProgressReset reset);

// A saver process makes one run, so the display snapshot and the pick counter
// of ordered play live for the process; this starts them afresh (tests, and
// processes that make several runs).
void ResetRandomProcessState();

}  // namespace morva::modules
