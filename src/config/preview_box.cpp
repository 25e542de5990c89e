#include "config/preview_box.h"

#include <QPalette>

namespace morva::config {

PreviewBox::PreviewBox(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_NativeWindow);
  // Only this box needs a native window, not the page around it.
  setAttribute(Qt::WA_DontCreateNativeAncestors);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::black);
  setPalette(p);
  setAutoFillBackground(true);
  setMinimumSize(160, 100);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setAccessibleName(QStringLiteral("Preview"));
}

uint64_t PreviewBox::WindowId() { return static_cast<uint64_t>(winId()); }

}  // namespace morva::config
