/*
 * Draws the palette grid and the cycling strip, and turns mouse and key input on the grid into
 * selection calls. Input is mapped to an entry index, passed to CustomPaletteLogic as press, drag
 * and release, and followed by Changed, which repaints and notifies the page. The grid reads
 * colours, selection and stencils from the logic's editor at each paint and keeps only the cursor
 * itself. The strip instead holds a copy of the colours given to SetColours.
 */
#include "config/custom_palette_grid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace morva::config {

CustomPaletteGrid::CustomPaletteGrid(CustomPaletteLogic& logic, QWidget* parent) : QWidget(parent), logic_(logic) {
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setAccessibleName(QStringLiteral("Custom palette colours"));
  setAccessibleDescription(
      QStringLiteral("Drag, or use the arrow keys with Shift, to select a range of colours"));
}

QSize CustomPaletteGrid::sizeHint() const {
  // A cell is a text line plus four pixels, so the grid grows with the font. The extra 5 is the
  // margin GridCell takes off, 2 at the left and top and 3 at the right and bottom.
  const int cell = fontMetrics().height() + 4;
  return {kGridColumns * cell + 5, kGridRows * cell + 5};
}

// Cells of 8 pixels give a minimum of 16 * 8 + 5 = 133 by 15 * 8 + 5 = 125.
QSize CustomPaletteGrid::minimumSizeHint() const { return {kGridColumns * 8 + 5, kGridRows * 8 + 5}; }

int CustomPaletteGrid::Hit(const QPoint& p) const { return GridHit(p.x(), p.y(), width(), height()); }

void CustomPaletteGrid::Changed() {
  update();
  if (on_change_) on_change_();
}

void CustomPaletteGrid::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  const palette::CustomEditor& e = logic_.Editor();
  for (int i = 0; i < palette::kEntries; ++i) {
    const GridBox b = GridCell(i, width(), height());
    const QRect cell(b.left, b.top, b.right - b.left, b.bottom - b.top);
    // A smaller cell has no room for a one-pixel frame around some colour.
    if (cell.width() < 3 || cell.height() < 3) continue;
    // Fills the whole cell first; the colour painted over it one pixel further in leaves this as
    // the frame, white for selected entries and black for the others.
    painter.fillRect(cell, e.Selected(i) ? Qt::white : Qt::black);
    const palette::Colour& c = e.colours[i];
    painter.fillRect(cell.adjusted(1, 1, -1, -1), QColor(c[0], c[1], c[2]));
    if (e.stencil[i]) {
      // A stencilled entry carries a white mark a third of the cell's size, centred: in a cell 20
      // wide it is 6 wide and starts 7 in.
      const int w = cell.width() / 3, h = cell.height() / 3;
      painter.fillRect(QRect(cell.left() + (cell.width() - w) / 2, cell.top() + (cell.height() - h) / 2, w, h),
                       Qt::white);
    }
  }
  if (hasFocus()) {
    const GridBox b = GridCell(cursor_, width(), height());
    QPen pen(palette().color(QPalette::Highlight));
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    // One less each way, because drawRect with a one-pixel pen covers a pixel more than the
    // rectangle's size.
    painter.drawRect(QRect(b.left, b.top, b.right - b.left - 1, b.bottom - b.top - 1));
  }
}

void CustomPaletteGrid::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  cursor_ = Hit(event->position().toPoint());
  logic_.Press(cursor_);
  Changed();
}

void CustomPaletteGrid::mouseMoveEvent(QMouseEvent* event) {
  // Move events report no single button, so the held buttons are tested instead.
  if (!(event->buttons() & Qt::LeftButton)) return;
  const int i = Hit(event->position().toPoint());
  // A point outside the cells maps to the last entry, so dragging off the grid aims at that entry.
  // Nothing is repainted unless the logic reports a change.
  if (logic_.DragTo(i)) {
    cursor_ = i;
    Changed();
  }
}

void CustomPaletteGrid::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Goes through the logic and not the editor directly, so colours changed by the release reach
  // the palette record.
  logic_.Release();
  Changed();
}

void CustomPaletteGrid::keyPressEvent(QKeyEvent* event) {
  int to = cursor_;
  switch (event->key()) {
    case Qt::Key_Left: to -= 1; break;
    case Qt::Key_Right: to += 1; break;
    case Qt::Key_Up: to -= kGridColumns; break;
    case Qt::Key_Down: to += kGridColumns; break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = palette::kEntries - 1; break;
    default: QWidget::keyPressEvent(event); return;
  }
  // Left and Right run on across row ends, while steps past the palette stop at its ends: Up from
  // 5 gives -11 and lands on 0, Down from 230 gives 246 and lands on 235.
  to = std::clamp(to, 0, palette::kEntries - 1);
  palette::CustomEditor& e = logic_.Editor();
  if (event->modifiers() & Qt::ShiftModifier) {
    // As a drag from the anchor to the new end.
    e.dragging = true;
    logic_.DragTo(to);
  } else {
    logic_.Press(to);
  }
  cursor_ = to;
  // Ends the selection within the same key press, so no drag stays open between keys.
  logic_.Release();
  Changed();
}

PaletteStrip::PaletteStrip(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(QStringLiteral("The custom colours as they cycle"));
}

QSize PaletteStrip::sizeHint() const { return {palette::kEntries, fontMetrics().height() + 6}; }

void PaletteStrip::SetColours(const palette::Colours& colours) {
  colours_ = colours;
  update();
}

void PaletteStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int w = width();
  for (int i = 0; i < palette::kEntries; ++i) {
    // Each entry's right edge is the next one's left edge, so rounding leaves no gaps. At width
    // 500 the first entries cover 0 to 2, 2 to 4 and 4 to 6, and the last ends at 500.
    const int left = i * w / palette::kEntries, right = (i + 1) * w / palette::kEntries;
    const palette::Colour& c = colours_[i];
    // A strip narrower than the number of entries would give some of them no width; they still get
    // one pixel, which a later entry may paint over.
    painter.fillRect(QRect(left, 0, std::max(1, right - left), height()), QColor(c[0], c[1], c[2]));
  }
}

}  // namespace morva::config
