/*
 * Checks how a file name leads to a decoder and how PCX data becomes a picture. Import tests go
 * from the extension through the list of registered decoders to a packed picture, which the corpus
 * test then unpacks to check its size. The other PCX tests build a header with PcxHeader, append
 * line data by hand and call DecodePcx directly. The decoder list outlives a single test, so the
 * registry fixture takes its entries out again after each one.
 */
#include "image/import.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "image/pcx.h"
#include "picture_corpus.h"

namespace morva::image {
namespace {

using testing::ColourAt;
using testing::Corpus;
using Bytes = std::vector<uint8_t>;

TEST(FindExtension, LastDotNotFollowedByBlankOrSlash) {
  // A blank or either kind of slash after the last dot means no extension, so the dot in
  // "a/b.c/file" belongs to the folder. A dot at the very end is returned as it is.
  const struct {
    const char* path;
    const char* ext;
  } cases[] = {
      {"pic.JPG", ".JPG"},        {"a/b.c/file", ""},  {"a.b.c", ".c"},
      {"dir.x/pic.png", ".png"},  {"my pic.x y", ""},  {"noext", ""},
      {"", ""},                   {"trailing.", "."},  {"été.gif", ".gif"},
      {"back\\slash.x\\y", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FindExtension(c.path), c.ext) << c.path;
}

class DecoderRegistry : public ::testing::Test {
 protected:
  // The registered lambdas hold references to counters local to a test, so leaving one in the list
  // would let a later import use dead variables. Names that were not registered, or are already
  // gone, may be passed here too.
  void TearDown() override {
    UnregisterDecoder("first");
    UnregisterDecoder("second");
    UnregisterDecoder("thrower");
  }
};

TEST_F(DecoderRegistry, ExtensionsMatchWithoutCaseAndTheFirstListedWins) {
  EXPECT_EQ(DecoderNames().front(), "PCX");
  std::atomic<int> first_calls{0}, second_calls{0};
  RegisterDecoder({"first", {"xyz", "AbC"}, [&](const std::string&) {
                     ++first_calls;
                     return std::optional<PackedPicture>(PackedPicture{{1, 2, 3}});
                   }});
  RegisterDecoder({"second", {"abc", "qqq"}, [&](const std::string&) {
                     ++second_calls;
                     return std::optional<PackedPicture>();
                   }});
  RegisterDecoder({"", {"zzz"}, nullptr});  // ignored

  const auto got = ImportPicture("/some/where/Picture.ABC");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, (Bytes{1, 2, 3}));
  EXPECT_TRUE(ImportPicture("x.xyz"));
  EXPECT_FALSE(ImportPicture("x.qqq"));
  // Picture.ABC and x.xyz went to the first decoder. The second was asked only for x.qqq, although
  // it lists abc as well.
  EXPECT_EQ(first_calls, 2);
  EXPECT_EQ(second_calls, 1);
  EXPECT_FALSE(ImportPicture("x.zzz"));
  // The only dot is in the folder name, so no decoder is picked.
  EXPECT_FALSE(ImportPicture("folder.abc/noext"));
  EXPECT_EQ(FindDecoder("y.PCX")->name, "PCX");

  UnregisterDecoder("first");
  UnregisterDecoder("PCX");  // the built-in reader stays
  // With the first decoder gone, abc falls to the next one that lists it.
  EXPECT_EQ(FindDecoder("x.abc")->name, "second");
  EXPECT_FALSE(FindDecoder("x.xyz"));
  EXPECT_TRUE(FindDecoder("x.pcx"));
}

TEST_F(DecoderRegistry, AFailingDecoderIsAFailedImport) {
  RegisterDecoder({"thrower", {"boom"}, [](const std::string&) -> std::optional<PackedPicture> {
                     throw std::runtime_error("bad file");
                   }});
  // The exception must not leave ImportPicture; the caller sees the same empty result as for a
  // file that cannot be decoded.
  EXPECT_FALSE(ImportPicture("a.boom"));
}

// --------------------------------------------------------------- PCX

TEST(PcxCorpus, GoodFilesDecodeAtTheirSizeBadOnesAreRefused) {
  const auto entries = Corpus("pcx");
  ASSERT_FALSE(entries.empty());
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    const auto packed = ImportPicture(e.Path());
    if (e.status == "bad") {
      EXPECT_FALSE(packed.has_value());
      continue;
    }
    ASSERT_TRUE(packed.has_value());
    const auto dib = DibFromPackedPicture(packed->bytes);
    ASSERT_TRUE(dib.has_value());
    EXPECT_EQ(dib->width, e.width);
    EXPECT_EQ(dib->AbsHeight(), e.height);
  }
}

// Sizes are written as single low bytes, so this serves widths and heights up to 256 and lines up
// to 255 bytes. The minimum corner stays at 0, 0.
Bytes PcxHeader(int bits, int planes, int w, int h, int line_bytes, int version = 5) {
  Bytes f(128, 0);
  f[0] = 0x0A;
  f[1] = uint8_t(version);
  f[2] = 1;
  f[3] = uint8_t(bits);
  f[8] = uint8_t(w - 1);
  f[10] = uint8_t(h - 1);
  f[65] = uint8_t(planes);
  f[66] = uint8_t(line_bytes);
  return f;
}

TEST(Pcx, PlanesCombineIntoIndicesWithTheHeaderPalette) {
  // 1 bit × 4 planes, 3 × 1: pixel x has plane k bits from the line bytes.
  Bytes f = PcxHeader(1, 4, 3, 1, 2);
  // The header palette starts at byte 16 with three bytes per colour, so entry 10 is (160, 1, 0).
  for (int i = 0; i < 16; ++i) {
    f[16 + size_t(i) * 3] = uint8_t(i * 16);
    f[17 + size_t(i) * 3] = 1;
  }
  // planes: 101, 011, 000, 110 (each as the top bits of its first byte; a
  // byte with both top bits set must come as a run of one)
  for (uint8_t b : {0b10100000, 0, 0b01100000, 0, 0, 0, 0xC1, 0b11000000, 0}) f.push_back(b);
  const auto dib = DecodePcx(f);
  ASSERT_TRUE(dib);
  EXPECT_EQ(dib->bit_count, 8);
  // Plane k supplies bit k of the index. The first pixel has 1, 0, 0, 1 in planes 0 to 3, which
  // makes 1 + 8 = 9.
  EXPECT_EQ(dib->IndexAt(0, 0), 0b1001);
  EXPECT_EQ(dib->IndexAt(1, 0), 0b1010);
  EXPECT_EQ(dib->IndexAt(2, 0), 0b0011);
  EXPECT_EQ(ColourAt(*dib, 1, 0), (gfx::Rgb{160, 1, 0}));

  f[1] = 3;  // version 3 carries no palette: the standard sixteen colours
  const auto v3 = DecodePcx(f);
  ASSERT_TRUE(v3);
  EXPECT_EQ(ColourAt(*v3, 1, 0), (gfx::Rgb{0x55, 0xFF, 0x55}));
}

TEST(Pcx, RunsCrossLinesAndTheVgaPaletteEndsTheFile) {
  // 8 bits, 2 × 2, one run of four covering both lines.
  Bytes f = PcxHeader(8, 1, 2, 2, 2);
  // The two top bits mark a run and the low six hold its length: 0xC4 is four times the byte that
  // follows.
  f.push_back(0xC4);
  f.push_back(7);
  // This marker byte stands before the 768 palette bytes that end the file. Entry 7 below is (7,
  // 248, 9).
  f.push_back(0x0C);
  for (int i = 0; i < 256; ++i) {
    f.push_back(uint8_t(i));
    f.push_back(uint8_t(255 - i));
    f.push_back(9);
  }
  const auto dib = DecodePcx(f);
  ASSERT_TRUE(dib);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(ColourAt(*dib, x, y), (gfx::Rgb{7, 248, 9}));

  // Without a palette block 8-bit pictures are grey.
  Bytes grey = PcxHeader(8, 1, 2, 1, 2);
  for (uint8_t b : {0x05, 0xC1, 0xC8}) grey.push_back(b);
  const auto g = DecodePcx(grey);
  ASSERT_TRUE(g);
  EXPECT_EQ(ColourAt(*g, 0, 0), (gfx::Rgb{5, 5, 5}));
  EXPECT_EQ(ColourAt(*g, 1, 0), (gfx::Rgb{0xC8, 0xC8, 0xC8}));  // a literal above 0xBF needs a run
}

TEST(Pcx, ThreePlanesMakeTrueColourRowsTopFirst) {
  Bytes f = PcxHeader(8, 3, 1, 2, 2);
  // line 0: R=10 (pad), G=20, B=30; line 1: R=40, G=50, B=60
  for (uint8_t b : {10, 0, 20, 0, 30, 0, 40, 0, 50, 0, 60, 0}) f.push_back(b);
  const auto dib = DecodePcx(f);
  ASSERT_TRUE(dib);
  EXPECT_EQ(dib->bit_count, 24);
  // PCX lines come top first, but a positive height means rows stored from the bottom up, so the
  // decoder has to reverse them.
  EXPECT_GT(dib->height, 0);
  EXPECT_EQ(ColourAt(*dib, 0, 0), (gfx::Rgb{10, 20, 30}));
  EXPECT_EQ(ColourAt(*dib, 0, 1), (gfx::Rgb{40, 50, 60}));
}

TEST(Pcx, MalformedFilesAreRefused) {
  // Each case changes one byte of this good file, so the refusal can only come from that byte.
  Bytes ok = PcxHeader(8, 1, 2, 1, 2);
  ok.push_back(1);
  ok.push_back(2);
  ASSERT_TRUE(DecodePcx(ok));
  const struct {
    const char* what;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"not PCX", 0, 0x0B},       {"not run-length", 2, 0},  {"3 bits", 3, 3},
      {"8 bits in 2 planes", 65, 2}, {"line shorter than the width", 66, 1},
      {"line length 0", 66, 0},   {"xmax before xmin", 4, 200},
  };
  for (const auto& c : cases) {
    Bytes f = ok;
    f[c.at] = c.value;
    EXPECT_FALSE(DecodePcx(f)) << c.what;
  }
  Bytes cut = ok;
  cut.pop_back();
  EXPECT_FALSE(DecodePcx(cut)) << "data end early";
  Bytes run_cut = PcxHeader(8, 1, 2, 1, 2);
  // 0xC2 announces two pixels, and the file ends before their value.
  run_cut.push_back(0xC2);
  EXPECT_FALSE(DecodePcx(run_cut)) << "run without its value";
  // The first byte is right, but 100 bytes are fewer than the 128 of the header.
  EXPECT_FALSE(DecodePcx(Bytes(100, 0x0A)));
}

}  // namespace
}  // namespace morva::image
