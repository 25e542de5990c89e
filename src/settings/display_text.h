// The text form of display files: loading a display's file into the running
// state (converting an older binary file on the way) and saving the running
// state as one.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace morva::settings {

inline constexpr uint32_t kDisplayMagic = 1107313153;  // 0x42004201

// Loads the display from its file. 1 if the file marks at least one module
// used (or is an older binary display), 0 otherwise: no file, no module
// used, a plug-in that cannot be loaded, a file too large to be a display.
[[nodiscard]] int LoadDisplay(std::string_view name);

// The start-up load: the display "Active" names, or else "[R] Saved Sound
// Settings", which then becomes "Active". Returns the second load's result
// when the first failed.
[[nodiscard]] int LoadActiveDisplay();

// Writes the running state as the display's file, replacing any old file
// only once the new one is complete, then names it in "Active". False when
// the name is empty, a section would not fit its limit (a long play list:
// it is never stored cut short) or the file could not be written; the old
// file, if any, is then untouched and "Active" unchanged, and the reason
// (a phrase to put after "could not be saved:") goes to `problem`, or to
// stderr when there is none to take it.
[[nodiscard]] bool SaveDisplay(std::string_view name, std::string* problem = nullptr);
// The file text SaveDisplay would write.
std::string DisplayFileText();

// Whether the display's file marks Random, or the Sequencer, as used.
bool IsRandomDisplay(std::string_view name);
bool IsSequencerDisplay(std::string_view name);

}  // namespace morva::settings
