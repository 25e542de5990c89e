#include "image/qt/qt_decoder.h"

#include <QImage>
#include <QImageReader>
#include <QString>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "image/import.h"

namespace morva::image {

namespace {

constexpr const char* kOwnReaders[] = {"bmp", "dib", "rle", "pcx"};

std::optional<Dib> IndexedDib(const QImage& src) {
  const QImage img = src.format() == QImage::Format_Indexed8
                         ? src
                         : src.convertToFormat(QImage::Format_Indexed8);
  if (img.isNull()) return std::nullopt;
  auto dib = CreateDib(img.width(), img.height(), 8);
  if (!dib) return std::nullopt;
  const QList<QRgb> table = img.colorTable();
  for (qsizetype i = 0; i < std::min<qsizetype>(table.size(), 256); ++i)
    dib->colours.push_back({uint8_t(qRed(table[i])), uint8_t(qGreen(table[i])), uint8_t(qBlue(table[i]))});
  const int h = img.height();
  for (int y = 0; y < h; ++y)
    std::memcpy(dib->MemoryRow(h - 1 - y), img.constScanLine(y), size_t(img.width()));
  return dib;
}

std::optional<Dib> TrueColourDib(const QImage& src) {
  // Premultiplying first puts transparent parts over black.
  const QImage img =
      src.convertToFormat(QImage::Format_ARGB32_Premultiplied).convertToFormat(QImage::Format_RGB32);
  if (img.isNull()) return std::nullopt;
  auto dib = CreateDib(img.width(), img.height(), 32);
  if (!dib) return std::nullopt;
  const int h = img.height();
  for (int y = 0; y < h; ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    uint8_t* out = dib->MemoryRow(h - 1 - y);
    for (int x = 0; x < img.width(); ++x, out += 4) {
      out[0] = uint8_t(qBlue(in[x]));
      out[1] = uint8_t(qGreen(in[x]));
      out[2] = uint8_t(qRed(in[x]));
      out[3] = 0;
    }
  }
  return dib;
}

}  // namespace

std::vector<std::string> QtDecoderExtensions() {
  std::vector<std::string> out;
  for (const QByteArray& f : QImageReader::supportedImageFormats()) {
    std::string e = f.toLower().toStdString();
    if (e.empty() || std::find(std::begin(kOwnReaders), std::end(kOwnReaders), e) != std::end(kOwnReaders))
      continue;
    if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
  }
  return out;
}

std::optional<PackedPicture> DecodeWithQt(const std::string& path) {
  QImageReader reader(QString::fromStdString(path));
  reader.setAutoTransform(false);
  const QSize size = reader.size();
  // Refuse absurd sizes before the reader allocates for them.
  if (size.isValid() && (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide ||
                         int64_t(size.width()) * size.height() > kMaxPicturePixels))
    return std::nullopt;
  reader.setAllocationLimit(int(kMaxPicturePixels * 4 / (1024 * 1024)));
  const QImage img = reader.read();
  if (img.isNull() || img.width() <= 0 || img.height() <= 0) return std::nullopt;
  std::optional<Dib> dib;
  switch (img.format()) {
    case QImage::Format_Indexed8:
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
      dib = IndexedDib(img);
      break;
    default:
      dib = TrueColourDib(img);
      break;
  }
  if (!dib) return std::nullopt;
  return PackDib(*dib);
}

void RegisterQtDecoder() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterDecoder({"Qt", QtDecoderExtensions(), DecodeWithQt}); });
}

}  // namespace morva::image
