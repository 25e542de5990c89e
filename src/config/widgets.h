// Small helpers the pages share: the slider and number-box arithmetic on
// real widgets, and the accessible names every control carries.
#pragma once
#include <QString>

class QAbstractButton;
class QLineEdit;
class QSlider;
class QWidget;

namespace morva::config {

// Range low..high, ticks every (high - low) / 24 + 1, position `value`, and
// when a box is given the value written into it. No change signal is sent.
void SetSlider(QSlider* slider, QLineEdit* box, int low, int high, int value);
// The box as a number limited to low..high; when that differs from
// `current` the slider and box are set to it and `changed` becomes true.
int ReadNumberBox(QLineEdit* box, QSlider* slider, int low, int high, int current, bool* changed);

// The rows' controls the module and palette pages share: a box for a signed
// number as wide as `widest`, and a horizontal slider with ticks below.
QLineEdit* MakeNumberBox(QWidget* parent, const QString& widest);
QSlider* MakeRowSlider(QWidget* parent);

// The name a screen reader reads: a caption without its "&" mnemonic
// marker, or for a slider or box "<group>: <label>".
QString AccessibleText(const QString& caption);
void Name(QWidget* widget, const QString& group, const QString& label = {});

}  // namespace morva::config
