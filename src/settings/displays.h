// Saved displays, for the programs and pages that use them: which modules
// take part, their control settings, the palette settings and "clear
// first", kept as one text file per display in the display folder. Loading
// overwrites the running state (module table, active flags, the run's
// palette) in place; saving writes it out. Each part has its own header.
#pragma once
#include "settings/default_displays.h"
#include "settings/display_capture.h"
#include "settings/display_names.h"
#include "settings/display_state.h"
#include "settings/display_text.h"
#include "settings/legacy_registry.h"
