// The start-up of every run and of the settings program: names, registers
// and loads the modules, the active display and the options.
#pragma once

namespace morva::palette {
struct PaletteRecord;
}

namespace morva::settings {

// `palette` is the run's palette (may be null in tests).
void EngineInit(palette::PaletteRecord* palette);

}  // namespace morva::settings
