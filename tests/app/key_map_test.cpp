// The keys the window delivers, as the saver's hot keys.
#include "app/key_map.h"

#include <gtest/gtest.h>

#include <Qt>

namespace morva::app {
namespace {

using engine::Key;

// One row: the three arguments given to MapKey, then the three fields expected in the KeyPress it
// returns.
struct Case {
  int qt_key;
  // Only the scan code separates the two Shift rows, 50 from 62, since Qt reports the same key for
  // both.
  uint32_t scan;
  // Decides plus and minus, but not digits: 9 is expected as a digit with this flag set.
  bool keypad;
  Key key;
  // Zero is also expected in rows that are not digits, so it means the digit 0 only together with
  // Key::Digit.
  int digit;
  bool left_shift;
};

TEST(KeyMapTest, EachHotKeyAndWhatIsNotOne) {
  const Case cases[] = {
      {Qt::Key_Tab, 23, false, Key::Tab, 0, false},
      {Qt::Key_Shift, 50, false, Key::Shift, 0, true},   // left Shift
      {Qt::Key_Shift, 62, false, Key::Shift, 0, false},  // right Shift
      {Qt::Key_Left, 0, false, Key::Left, 0, false},
      {Qt::Key_Right, 0, false, Key::Right, 0, false},
      {Qt::Key_Up, 0, false, Key::Up, 0, false},
      {Qt::Key_Down, 0, false, Key::Down, 0, false},
      {Qt::Key_Delete, 0, false, Key::Delete, 0, false},
      {Qt::Key_S, 0, false, Key::S, 0, false},
      {Qt::Key_Plus, 0, true, Key::PadPlus, 0, false},
      {Qt::Key_Minus, 0, true, Key::PadMinus, 0, false},
      // Only the keypad's plus and minus change the speed.
      {Qt::Key_Plus, 0, false, Key::Other, 0, false},
      {Qt::Key_Minus, 0, false, Key::Other, 0, false},
      {Qt::Key_F1, 0, false, Key::F1, 0, false},
      {Qt::Key_F5, 0, false, Key::F5, 0, false},
      {Qt::Key_F8, 0, false, Key::F8, 0, false},
      {Qt::Key_F12, 0, false, Key::F12, 0, false},
      {Qt::Key_0, 0, false, Key::Digit, 0, false},
      {Qt::Key_7, 0, false, Key::Digit, 7, false},
      {Qt::Key_9, 0, true, Key::Digit, 9, false},
      {Qt::Key_A, 0, false, Key::Other, 0, false},
      {Qt::Key_Escape, 0, false, Key::Other, 0, false},
      {Qt::Key_Space, 0, false, Key::Other, 0, false},
  };
  for (const Case& c : cases) {
    const engine::KeyPress k = MapKey(c.qt_key, c.scan, c.keypad);
    // Names the row in any failure below. The expectations do not stop the loop, so one run
    // reports every wrong row.
    SCOPED_TRACE(testing::Message() << "Qt key 0x" << std::hex << c.qt_key);
    EXPECT_EQ(k.key, c.key);
    EXPECT_EQ(k.digit, c.digit);
    EXPECT_EQ(k.left_shift, c.left_shift);
  }
}

}  // namespace
}  // namespace morva::app
