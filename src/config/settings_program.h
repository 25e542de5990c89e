// `morva`, `morva /C` and `morva /C:ID`: the settings program.
#pragma once

namespace morva::config {

// Opens the shared start-up and the running state, shows the settings
// window and returns when it closed. Ends without a window when the shared
// block cannot be mapped.
int RunSettingsProgram(int argc, char** argv);

// The switches `morva --help` prints.
const char* UsageText();

}  // namespace morva::config
