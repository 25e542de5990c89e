/*
 * Lines of UTF-8 text are measured and drawn with Qt, then thresholded into a packed mask. Extent
 * and Render clamp the same advance width, so layout and drawing agree. Both work from the
 * engine's own font copy.
 */
#include "platform/saverhost/qt_font.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>

namespace morva::saverhost {

namespace {

QFont Aliased(QFont f) {
  // A one-bit device has no use for grey edges; thresholding them would
  // make glyphs ragged.
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

// A line too long for one image is cut: nothing this device shows is that wide.
constexpr int kMaxWidth = 16384;

}  // namespace

QtFontEngine::QtFontEngine(const QFont& font) : font_(Aliased(font)) {}

int32_t QtFontEngine::LineHeight() const { return QFontMetrics(font_).height(); }

gfx::Size QtFontEngine::Extent(std::string_view line) const {
  const QFontMetrics fm(font_);
  const QString s = QString::fromUtf8(line.data(), qsizetype(line.size()));
  return {std::min(fm.horizontalAdvance(s), kMaxWidth), fm.height()};
}

gfx::TextMask QtFontEngine::Render(std::string_view line) const {
  gfx::TextMask m;
  const QFontMetrics fm(font_);
  const QString s = QString::fromUtf8(line.data(), qsizetype(line.size()));
  m.width = std::min(fm.horizontalAdvance(s), kMaxWidth);
  m.height = fm.height();
  m.ascent = fm.ascent();
  // An empty line has no advance: its mask has width 0 but keeps the font's height and ascent.
  if (m.width <= 0 || m.height <= 0) {
    m.width = 0;
    return m;
  }
  QImage img(m.width, m.height, QImage::Format_Grayscale8);
  if (img.isNull()) {
    m.width = 0;
    return m;
  }
  img.fill(0);
  {
    // The scope ends the painter before the pixels are read.
    QPainter p(&img);
    p.setFont(font_);
    p.setPen(Qt::white);
    p.drawText(0, m.ascent, s);
  }
  m.bits.resize(size_t(m.width) * size_t(m.height));
  for (int y = 0; y < m.height; ++y) {
    // Image rows are padded to four bytes while the mask is packed: at width 5, row 1 starts at
    // byte 8 here but at index 5 in bits.
    const uchar* row = img.constScanLine(y);
    for (int x = 0; x < m.width; ++x) m.bits[size_t(y) * size_t(m.width) + size_t(x)] = row[x] >= 128;
  }
  return m;
}

void InstallQtFontEngine() {
  gfx::SetDefaultFontEngine(std::make_unique<QtFontEngine>(QGuiApplication::font()));
}

}  // namespace morva::saverhost
