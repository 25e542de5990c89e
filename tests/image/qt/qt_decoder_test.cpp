/*
 * Checks the decoder built on Qt and uses Qt's own image reading as a yardstick for the project's
 * PCX and bitmap readers. Pictures pass through import into a packed form, are unpacked into a DIB
 * and compared pixel by pixel with a QImage of the same file or of a reference rendering. The
 * suite needs a QCoreApplication and a registered decoder before its first test, and both are set
 * up once for all of them.
 */
#include "image/qt/qt_decoder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "image/import.h"
#include "image/pcx.h"
#include "image/picture_files.h"
#include "image/picture_corpus.h"

namespace morva::image {
namespace {

using testing::ColourAt;
using testing::Corpus;
using testing::PicturesDir;

class QtDecoder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QCoreApplication keeps references to argc and argv for as long as it lives, so these must be
    // static and not locals that end with this function.
    static int argc = 1;
    static char name[] = "image_qt_test";
    static char* argv[] = {name, nullptr};
    // A second application object in one process is not allowed, so one that already exists is
    // used and left to its owner.
    if (!QCoreApplication::instance()) app_ = std::make_unique<QCoreApplication>(argc, argv);
    RegisterQtDecoder();
  }
  // Before the toolkit's own statics go away at exit.
  static void TearDownTestSuite() { app_.reset(); }
  static inline std::unique_ptr<QCoreApplication> app_;
};

TEST_F(QtDecoder, ListsTheCommonFormatsButNotOurOwn) {
  const auto ext = QtDecoderExtensions();
  for (const char* e : {"png", "jpg", "jpeg", "gif"})
    EXPECT_NE(std::find(ext.begin(), ext.end(), e), ext.end()) << e;
  for (const char* e : {"bmp", "pcx", "dib"})
    EXPECT_EQ(std::find(ext.begin(), ext.end(), e), ext.end()) << e;
  RegisterQtDecoder();  // a second call adds nothing
  const auto names = DecoderNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "Qt"), 1);
  EXPECT_EQ(names.front(), "PCX");
}

// Good files must import at their catalogued size. Others may be refused, which ends their check,
// but whatever import does return has to unpack into a valid 8-bit or 32-bit picture. The trace
// names the file, since a failure inside the loop would not show which one it was.
TEST_F(QtDecoder, GoodPicturesImportAtTheirSizeBadOnesNeverFault) {
  for (const char* folder : {"jpeg", "png", "gif"}) {
    const auto entries = Corpus(folder);
    ASSERT_FALSE(entries.empty()) << folder;
    for (const auto& e : entries) {
      SCOPED_TRACE(e.name);
      const auto packed = ImportPicture(e.Path());
      if (e.status == "good") {
        ASSERT_TRUE(packed.has_value());
      }
      if (!packed) continue;
      const auto dib = DibFromPackedPicture(packed->bytes);
      ASSERT_TRUE(dib.has_value());
      EXPECT_TRUE(dib->bit_count == 8 || dib->bit_count == 32);
      if (e.status == "good") {
        EXPECT_EQ(dib->width, e.width);
        EXPECT_EQ(dib->AbsHeight(), e.height);
      }
    }
  }
}

// The toolkit's own reading of a picture, pixel by pixel against ours.
int DifferingPixels(const Dib& ours, const QImage& theirs) {
  // One common format lets the loop read palette, grey and colour pictures alike. The loop runs
  // over the size of our picture, so the other must be at least as large. Equality is exact, with
  // no tolerance per channel.
  const QImage ref = theirs.convertToFormat(QImage::Format_RGB32);
  int differing = 0;
  for (int32_t y = 0; y < ours.AbsHeight(); ++y)
    for (int32_t x = 0; x < ours.width; ++x) {
      const QRgb q = ref.pixel(x, y);
      differing += !(ColourAt(ours, x, y) == gfx::Rgb{uint8_t(qRed(q)), uint8_t(qGreen(q)), uint8_t(qBlue(q))});
    }
  return differing;
}

TEST_F(QtDecoder, OurPcxReaderMatchesTheReferenceRenderings) {
  for (const char* name : {"imageextras_256-palette", "kimageformats_bw", "kimageformats_ICONDOC",
                           "kimageformats_indexed8", "kimageformats_mono", "kimageformats_rgb",
                           "imageextras_24bit"}) {
    SCOPED_TRACE(name);
    const std::string base = PicturesDir() + "/pcx/" + name;
    const auto bytes = ReadWholeFile(base + ".pcx");
    ASSERT_TRUE(bytes);
    // Calls the reader directly, so neither the file extension nor the order of the decoder list
    // has a part in the result.
    const auto dib = DecodePcx(*bytes);
    ASSERT_TRUE(dib);
    const QImage ref(QString::fromStdString(base + ".ref.png"));
    ASSERT_FALSE(ref.isNull());
    ASSERT_EQ(ref.width(), dib->width);
    ASSERT_EQ(ref.height(), dib->AbsHeight());
    EXPECT_EQ(DifferingPixels(*dib, ref), 0);
  }
}

TEST_F(QtDecoder, BitFieldPicturesMatchTheirReferenceRendering) {
  const std::string base = PicturesDir() + "/bmp/gdkpixbuf_reftests_mandatory-bitmasks";
  const auto dib = ReadBitmapFile(base + ".bmp").dib;
  ASSERT_TRUE(dib);
  const QImage ref(QString::fromStdString(base + ".ref.png"));
  ASSERT_EQ(ref.width(), dib->width);
  // ColourAt applies the masks stored in the file, so a wrongly read mask shows up here as
  // differing pixels.
  EXPECT_EQ(DifferingPixels(*dib, ref), 0);
}

// Sixteen-bit and masked pictures are left out because a full five-bit channel, 31, becomes 248 by
// shifting but 255 by bit replication. Files that Qt cannot read, or reads at another size, are
// passed over too.
TEST_F(QtDecoder, OurBitmapLoaderAgreesWithTheToolkitOnPlainBitmaps) {
  int compared = 0;
  for (const auto& e : Corpus("bmp")) {
    if (e.status != "good") continue;
    const auto dib = ReadBitmapFile(e.Path()).dib;
    ASSERT_TRUE(dib) << e.name;
    // Masked channels widen differently (shift against bit replication),
    // and the toolkit places RLE4 deltas differently from the format's rule.
    if (dib->bit_count == 16 || dib->bit_fields || e.name.ends_with(".rle")) continue;
    const QImage ref(QString::fromStdString(e.Path()));
    if (ref.isNull() || ref.width() != dib->width || ref.height() != dib->AbsHeight()) continue;
    EXPECT_EQ(DifferingPixels(*dib, ref), 0) << e.name;
    ++compared;
  }
  // With so many reasons to skip a file, the loop could pass without comparing anything; this
  // lower bound prevents that.
  EXPECT_GT(compared, 30);
}

TEST_F(QtDecoder, IndexedPicturesKeepTheirTableTrueColourGoesTo32Bits) {
  const std::string png = PicturesDir() + "/png/pngsuite_basn3p08.png";
  const auto indexed = ImportPicture(png);
  ASSERT_TRUE(indexed);
  const auto p = DibFromPackedPicture(indexed->bytes);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->bit_count, 8);
  // The index values themselves are not compared, just the colours they lead to, so a reordered
  // table would still pass.
  EXPECT_EQ(DifferingPixels(*p, QImage(QString::fromStdString(png))), 0);

  const std::string gif = PicturesDir() + "/gif/pillow_hopper.gif";
  const auto g = ImportPicture(gif);
  ASSERT_TRUE(g);
  const auto gd = DibFromPackedPicture(g->bytes);
  ASSERT_TRUE(gd);
  EXPECT_EQ(DifferingPixels(*gd, QImage(QString::fromStdString(gif))), 0);

  const auto jpeg = ImportPicture(Corpus("jpeg").front().Path());
  ASSERT_TRUE(jpeg);
  const auto j = DibFromPackedPicture(jpeg->bytes);
  ASSERT_TRUE(j);
  EXPECT_EQ(j->bit_count, 32);
  EXPECT_GT(j->height, 0);  // bottom-up, as packed pictures are
  // An exact match is fair even for a lossy format, because the same library decodes both sides.
  EXPECT_EQ(DifferingPixels(*j, QImage(QString::fromStdString(Corpus("jpeg").front().Path()))), 0);
}

// Pictures written here: a 2 x 1 GIF whose first colour (red) is the
// transparent one, a palette PNG with a half-transparent entry and a true
// colour PNG with a half-transparent pixel. GIF and palette PNG stay 8-bit
// pictures with their own colours; every transparency lies over black.
TEST_F(QtDecoder, GifAndPalettePngKeepTheirColoursTransparencyOverBlack) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / ("morva-qt-alpha-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const unsigned char gif[] = {
      'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0,  // screen, 2 global colours
      0xFF, 0, 0, 0, 0, 0xFF,                                // red, blue
      0x21, 0xF9, 4, 1, 0, 0, 0, 0,                          // index 0 transparent
      0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0,                       // the image
      2, 2, 0x44, 0x0A, 0,                                   // LZW: clear, 0, 1, end
      0x3B};
  {
    // The inner block closes the file, and so flushes its bytes, before the decoder opens it by
    // path.
    QFile f(QString::fromStdString((dir / "two.gif").string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(reinterpret_cast<const char*>(gif), sizeof gif), qint64(sizeof gif));
  }
  QImage palette(2, 1, QImage::Format_Indexed8);
  // Transparency sits in the colour table here, so the blend over black must change the table
  // entry while the picture stays at 8 bits.
  palette.setColorTable({qRgba(200, 100, 50, 128), qRgba(0, 255, 0, 255)});
  palette.setPixel(0, 0, 0);
  palette.setPixel(1, 0, 1);
  ASSERT_TRUE(palette.save(QString::fromStdString((dir / "palette.png").string()), "PNG"));
  QImage rgba(2, 1, QImage::Format_ARGB32);
  rgba.setPixel(0, 0, qRgba(200, 100, 50, 128));
  rgba.setPixel(1, 0, qRgba(10, 20, 30, 255));
  ASSERT_TRUE(rgba.save(QString::fromStdString((dir / "rgba.png").string()), "PNG"));

  struct Case {
    const char* name;
    int bits;
    gfx::Rgb first, second;
  };
  // 200 x 128 / 255 = 100.4, 100 x 128 / 255 = 50.2, 50 x 128 / 255 = 25.1.
  for (const Case& c : {Case{"two.gif", 8, {0, 0, 0}, {0, 0, 255}},
                        Case{"palette.png", 8, {100, 50, 25}, {0, 255, 0}},
                        Case{"rgba.png", 32, {100, 50, 25}, {10, 20, 30}}}) {
    SCOPED_TRACE(c.name);
    // Goes straight to the Qt decoder, past the choice of loader by extension, so no other decoder
    // can supply the result.
    const auto packed = DecodeWithQt((dir / c.name).string());
    ASSERT_TRUE(packed);
    const auto dib = DibFromPackedPicture(packed->bytes);
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->bit_count, c.bits);
    // Allows one step per channel, since a blend may round 100.4 either way or lose a little on
    // the way through premultiplied colour.
    const auto near = [](gfx::Rgb a, gfx::Rgb b) {
      return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1;
    };
    const gfx::Rgb a = ColourAt(*dib, 0, 0), b = ColourAt(*dib, 1, 0);
    EXPECT_TRUE(near(a, c.first)) << int(a.r) << "," << int(a.g) << "," << int(a.b);
    EXPECT_TRUE(near(b, c.second)) << int(b.r) << "," << int(b.g) << "," << int(b.b);
  }
  fs::remove_all(dir);
}

TEST_F(QtDecoder, LoadNextImageReadsJpegFromAFolder) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / ("morva-qt-pictures-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string jpeg;
  // There is no early exit, so the last good .jpg of the catalogue is the one used.
  for (const auto& e : Corpus("jpeg"))
    if (e.status == "good" && e.name.ends_with(".jpg")) jpeg = e.Path();
  ASSERT_FALSE(jpeg.empty());
  // The upper-case extension makes both the pattern match and the choice of decoder prove that
  // they ignore case.
  fs::copy_file(jpeg, dir / "one.JPG");
  // The folder holds one file, so the pick wraps to it whatever index earlier tests left behind.
  const auto dib = LoadNextImage((dir / "*.jpg").string(), false);
  ASSERT_TRUE(dib);
  EXPECT_EQ(dib->bit_count, 32);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace morva::image
