// Every control a user can reach with the keyboard carries a name a screen
// reader can say.
#pragma once
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QWidget>
#include <string>
#include <vector>

namespace morva::config::testing {

// The reachable controls without an accessible name (class names), none
// when all have one. A spin box's or combo box's own editor goes by its box.
inline std::vector<std::string> UnnamedControls(const QWidget& page) {
  std::vector<std::string> out;
  for (const QWidget* w : page.findChildren<QWidget*>()) {
    if (w->focusPolicy() == Qt::NoFocus) continue;
    const QWidget* parent = w->parentWidget();
    if (qobject_cast<const QAbstractSpinBox*>(parent) || qobject_cast<const QComboBox*>(parent)) continue;
    if (w->accessibleName().isEmpty()) out.push_back(w->metaObject()->className());
  }
  return out;
}

}  // namespace morva::config::testing
