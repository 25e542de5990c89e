/*
 * Builds and synchronises paired sliders and number boxes, and makes accessible names.
 * ReadNumberBox turns typed text into a limited value and calls SetSlider to bring both controls
 * into line, with their signals blocked so that the update does not look like user input.
 */
#include "config/widgets.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>

#include "config/sheet_controller.h"

namespace morva::config {

QLineEdit* MakeNumberBox(QWidget* parent, const QString& widest) {
  auto* box = new QLineEdit(parent);
  // Empty text and a lone sign match too, so the user can clear the box and type a negative
  // number.
  static const QRegularExpression kSigned(QStringLiteral("[-+]?[0-9]{0,10}"));
  box->setValidator(new QRegularExpressionValidator(kSigned, box));
  const QFontMetrics fm(box->font());
  box->setFixedWidth(fm.horizontalAdvance(widest) + 2 * fm.averageCharWidth());
  box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return box;
}

QSlider* MakeRowSlider(QWidget* parent) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setTickPosition(QSlider::TicksBelow);
  s->setFocusPolicy(Qt::StrongFocus);
  s->setMinimumWidth(QFontMetrics(s->font()).averageCharWidth() * 8);
  return s;
}

void SetSlider(QSlider* slider, QLineEdit* box, int low, int high, int value) {
  {
    // Blocked from setRange on, since narrowing the range can itself move the value and would
    // signal a change before setValue runs.
    const QSignalBlocker quiet(slider);
    slider->setRange(low, high);
    slider->setTickInterval(SliderTickInterval(low, high));
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setPageStep(SliderTickInterval(low, high));
    slider->setValue(value);
  }
  slider->update();
  if (box) {
    const QSignalBlocker quiet(box);
    box->setText(QString::number(value));
  }
}

int ReadNumberBox(QLineEdit* box, QSlider* slider, int low, int high, int current, bool* changed) {
  const int value = NumberBoxValue(box->text().toStdString(), low, high);
  if (value != current) {
    SetSlider(slider, box, low, high, value);
    // Set to true but never to false, so one flag can collect changes over several boxes; the
    // caller must initialise it.
    if (changed) *changed = true;
  }
  return value;
}

QString AccessibleText(const QString& caption) {
  QString text = caption;
  // Doubled ampersands are parked as a control character while single ones are removed: "R&&D
  // &Test" becomes "R&D Test".
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
  return text.simplified();
}

void Name(QWidget* widget, const QString& group, const QString& label) {
  const QString g = AccessibleText(group);
  const QString l = AccessibleText(label);
  // The colon appears only when both parts have text; otherwise the one present stands alone.
  widget->setAccessibleName(l.isEmpty() ? g : g.isEmpty() ? l : g + QStringLiteral(": ") + l);
}

}  // namespace morva::config
