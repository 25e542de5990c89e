/*
 * One stateless switch turns a Qt key into the engine's key press. A key without a case here
 * leaves the KeyPress as constructed, and the digit and Shift details are set only for their own
 * keys.
 */
#include "app/key_map.h"

#include <Qt>

namespace morva::app {

namespace {
// X11 (evdev) key code of the left Shift key.
constexpr uint32_t kLeftShiftScanCode = 50;
}  // namespace

engine::KeyPress MapKey(int key, uint32_t scan, bool keypad) {
  using engine::Key;
  engine::KeyPress k;
  switch (key) {
    case Qt::Key_Tab: k.key = Key::Tab; break;
    case Qt::Key_Shift:
      k.key = Key::Shift;
      // Qt::Key_Shift covers both Shift keys, so any scan code other than 50 counts as not left.
      k.left_shift = scan == kLeftShiftScanCode;
      break;
    case Qt::Key_Left: k.key = Key::Left; break;
    case Qt::Key_Right: k.key = Key::Right; break;
    case Qt::Key_Up: k.key = Key::Up; break;
    case Qt::Key_Down: k.key = Key::Down; break;
    case Qt::Key_Delete: k.key = Key::Delete; break;
    case Qt::Key_S: k.key = Key::S; break;
    // The plus on the main keys has the same Qt code, so without the keypad flag it becomes
    // Key::Other.
    case Qt::Key_Plus: k.key = keypad ? Key::PadPlus : Key::Other; break;
    case Qt::Key_Minus: k.key = keypad ? Key::PadMinus : Key::Other; break;
    case Qt::Key_F1: k.key = Key::F1; break;
    case Qt::Key_F2: k.key = Key::F2; break;
    case Qt::Key_F3: k.key = Key::F3; break;
    case Qt::Key_F4: k.key = Key::F4; break;
    case Qt::Key_F5: k.key = Key::F5; break;
    case Qt::Key_F6: k.key = Key::F6; break;
    case Qt::Key_F7: k.key = Key::F7; break;
    case Qt::Key_F8: k.key = Key::F8; break;
    case Qt::Key_F9: k.key = Key::F9; break;
    case Qt::Key_F10: k.key = Key::F10; break;
    case Qt::Key_F11: k.key = Key::F11; break;
    case Qt::Key_F12: k.key = Key::F12; break;
    default:
      if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        k.key = Key::Digit;
        // Qt numbers the digits consecutively, so Qt::Key_7 gives 7, from the keypad too.
        k.digit = key - Qt::Key_0;
      }
      break;
  }
  return k;
}

}  // namespace morva::app
