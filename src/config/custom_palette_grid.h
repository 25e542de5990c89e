// The Custom page's grid of 236 colours (select by dragging, or with the
// arrow keys, Shift extending) and the strip of colours as they will cycle.
// Both only draw; the editor state is the page logic's.
#pragma once
#include <QWidget>
#include <functional>

#include "config/custom_palette_logic.h"

namespace morva::config {

class CustomPaletteGrid : public QWidget {
 public:
  CustomPaletteGrid(CustomPaletteLogic& logic, QWidget* parent = nullptr);
  // Called after the selection or the colours changed through the grid.
  void SetOnChange(std::function<void()> on_change) { on_change_ = std::move(on_change); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int Hit(const QPoint& p) const;
  void Changed();

  CustomPaletteLogic& logic_;
  std::function<void()> on_change_;
  int cursor_ = 0;  // the moving end of a keyboard selection
};

class PaletteStrip : public QWidget {
 public:
  explicit PaletteStrip(QWidget* parent = nullptr);
  void SetColours(const palette::Colours& colours);
  const palette::Colours& Colours() const { return colours_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  palette::Colours colours_{};
};

}  // namespace morva::config
