// Display captures: what a running saver shows, saved under the next free
// "Capture #n" (F1, F3).
#pragma once
#include <optional>
#include <string>

namespace morva::settings {

// Saves what is running now, every source set to Set and Random left out,
// under the first free "Capture #n"; clears the capture request and the
// live-palette marker. The name used, or nullopt when the save failed.
std::optional<std::string> CaptureDisplay();

}  // namespace morva::settings
