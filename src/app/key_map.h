// The saver's hot keys as the window delivers them: a Qt key code, the
// X11 key code (to tell the two Shift keys apart) and the keypad flag.
#pragma once
#include <cstdint>

#include "engine/saver_window.h"

namespace morva::app {

engine::KeyPress MapKey(int qt_key, uint32_t native_scan_code, bool keypad);

}  // namespace morva::app
