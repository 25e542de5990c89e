/*
 * Reads a picture file through the toolkit and hands it on as a packed bitmap. DecodeWithQt checks
 * the announced size, reads one frame and sends it down one of two paths: IndexedDib for palette
 * pictures, TrueColourDib for the rest and for pictures that could not be indexed. Both paths lay
 * transparency over black and fill the bitmap rows in reverse order before PackDib packs the
 * result. RegisterQtDecoder lists the decoder with the import code.
 */
#include "image/qt/qt_decoder.h"

#include <QFile>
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

// Colours with their transparency put over black.
QRgb OverBlack(QRgb c) {
  // Premultiplying scales each channel by alpha / 255, which equals blending over black: red 200
  // at alpha 128 becomes 100. qRgb then makes the colour opaque.
  const QRgb p = qPremultiply(c);
  return qRgb(qRed(p), qGreen(p), qBlue(p));
}

QImage OverBlack(const QImage& src) {
  // The format conversion does the blending for the whole picture, so the loop below only drops
  // the alpha.
  const QImage pm = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (pm.isNull()) return {};
  QImage out(pm.size(), QImage::Format_RGB32);
  if (out.isNull()) return {};
  for (int y = 0; y < pm.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(pm.constScanLine(y));
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < pm.width(); ++x) row[x] = qRgb(qRed(in[x]), qGreen(in[x]), qBlue(in[x]));
  }
  return out;
}

// A palette PNG (colour type 3), whatever format the toolkit hands it over in.
bool IsPalettePng(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = f.read(26);
  static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
  // The header chunk's name sits at byte 12 and the colour type at byte 25, so 26 bytes are
  // enough. Comparing 8 bytes leaves out the literal's closing null.
  return head.size() == 26 && std::memcmp(head.constData(), kSignature, 8) == 0 &&
         head.mid(12, 4) == "IHDR" && head[25] == 3;
}

std::optional<Dib> IndexedDib(const QImage& src) {
  QImage img = src;
  if (img.format() != QImage::Format_Indexed8) {
    // One- and two-colour pictures bring a table of their own, so no colours have to be searched
    // for.
    if (img.colorCount() > 0) {
      img = img.convertToFormat(QImage::Format_Indexed8);
    } else {
      // A palette picture handed over in true colour: its at most 256
      // colours give an exact table.
      img = OverBlack(img).convertToFormat(QImage::Format_Indexed8,
                                           Qt::ThresholdDither | Qt::AvoidDither);
    }
  }
  if (img.isNull()) return std::nullopt;
  auto dib = CreateDib(img.width(), img.height(), 8);
  if (!dib) return std::nullopt;
  const QList<QRgb> table = img.colorTable();
  // Table entries can be transparent too. Only the table is flattened; the pixels are indices and
  // stay valid.
  for (qsizetype i = 0; i < std::min<qsizetype>(table.size(), 256); ++i) {
    const QRgb c = OverBlack(table[i]);
    dib->colours.push_back({uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))});
  }
  const int h = img.height();
  // Image row 0 goes to the highest memory row: with 3 rows, 0 lands in 2 and 2 in 0. Only the
  // width is copied, as scan lines may be padded.
  for (int y = 0; y < h; ++y)
    std::memcpy(dib->MemoryRow(h - 1 - y), img.constScanLine(y), size_t(img.width()));
  return dib;
}

std::optional<Dib> TrueColourDib(const QImage& src) {
  const QImage img = OverBlack(src);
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
    // Two names that differ only in case become equal once lowered, so the second is dropped.
    if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
  }
  return out;
}

std::optional<PackedPicture> DecodeWithQt(const std::string& path) {
  QImageReader reader(QString::fromStdString(path));
  // A rotation noted in the file is ignored; pixels come out as stored.
  reader.setAutoTransform(false);
  // Invalid when the format cannot tell its size before decoding; then the allocation limit below
  // is the guard during the read.
  const QSize size = reader.size();
  const bool gif = reader.format().toLower() == "gif";  // empty once read
  // Refuse absurd sizes before the reader allocates for them.
  if (size.isValid() && (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide ||
                         int64_t(size.width()) * size.height() > kMaxPicturePixels))
    return std::nullopt;
  // The limit is in megabytes, counted at 4 bytes a pixel.
  reader.setAllocationLimit(int(kMaxPicturePixels * 4 / (1024 * 1024)));
  const QImage img = reader.read();
  if (img.isNull() || img.width() <= 0 || img.height() <= 0) return std::nullopt;
  // GIF pictures come as 32 bits from the toolkit's reader, and palette PNG
  // ones may; both keep their own colours as 8-bit pictures.
  const bool indexed = img.format() == QImage::Format_Indexed8 ||
                       img.format() == QImage::Format_Mono ||
                       img.format() == QImage::Format_MonoLSB ||
                       gif || IsPalettePng(path);
  std::optional<Dib> dib = indexed ? IndexedDib(img) : TrueColourDib(img);
  // One that cannot be indexed after all goes as true colour.
  if (!dib && indexed) dib = TrueColourDib(img);
  if (!dib) return std::nullopt;
  return PackDib(*dib);
}

void RegisterQtDecoder() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterDecoder({"Qt", QtDecoderExtensions(), DecodeWithQt}); });
}

}  // namespace morva::image
