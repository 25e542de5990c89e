// Headers that claim huge pictures are refused before memory is taken for
// them: the largest single allocation while decoding is watched.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "image/dib.h"
#include "image/pcx.h"

namespace {

// Only requests made while this is set are recorded, which keeps the test framework's own memory
// out of the figure. Both are atomic because operator new can be called from any thread.
std::atomic<bool> watching{false};
std::atomic<size_t> largest{0};

// The size is noted before malloc is tried, so a huge request counts even when it fails. A request
// for 0 bytes asks for 1, since malloc(0) may return null and operator new may not.
void* Allocate(size_t n) {
  if (watching.load(std::memory_order_relaxed) && n > largest.load(std::memory_order_relaxed))
    largest.store(n, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

// These replace the operators for the whole program. All the forms go together, because memory
// taken with malloc has to be given back with free.
void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace morva::image {
namespace {

using Bytes = std::vector<uint8_t>;

// Overwrites bytes in place, low byte first; the vector must already reach past `at`.
void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v);
  Put16(b, at + 2, v >> 16);
}

// A file header and a 40-byte information header, then `extra` zero bytes.
Bytes Bitmap(int32_t w, int32_t h, int bits, uint32_t compression, size_t extra = 0) {
  // 54 is the 14-byte file header plus the 40-byte information header. The claimed size has no
  // effect on how many bytes are really there.
  Bytes b(54 + extra, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, uint32_t(b.size()));
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, uint32_t(w));
  Put32(b, 22, uint32_t(h));
  Put16(b, 26, 1);
  Put16(b, 28, uint32_t(bits));
  Put32(b, 30, compression);
  return b;
}

// A 128-byte PCX header, then `extra` bytes of run data.
Bytes Pcx(int w, int h, int bits, int planes, size_t extra = 0, uint8_t fill = 0) {
  Bytes b(128 + extra, fill);
  // Clears the header again after the fill, so `fill` reaches the run data alone.
  std::memset(b.data(), 0, 128);
  b[0] = 0x0A;
  b[1] = 5;
  b[2] = 1;
  b[3] = uint8_t(bits);
  // PCX stores the last column and row, not the size: with the minimum left at 0, a width of 8192
  // is written as 8191.
  Put16(b, 8, uint32_t(w - 1));
  Put16(b, 10, uint32_t(h - 1));
  b[65] = uint8_t(planes);
  // Bytes per line of one plane, rounded up to an even number: 32768 pixels of 1 bit give 4096.
  Put16(b, 66, uint32_t((w * bits + 15) / 16 * 2));
  return b;
}

// Returns the largest single request made inside `fn`, not the sum. Test files are built before
// the call, so their own memory is not counted.
template <class Fn>
size_t LargestAllocation(Fn&& fn) {
  largest = 0;
  watching = true;
  fn();
  watching = false;
  return largest;
}

// 1 MiB is far below the claimed pictures: the smallest bitmap below, 16384 × 4096 at 4 bits,
// would take 32 MiB.
constexpr size_t kSmall = 1 << 20;

TEST(HugeClaims, BitmapHeadersClaimingMoreThanTheFileAreRefusedUnallocated) {
  struct Case {
    const char* what;
    Bytes file;
  };
  const Case cases[] = {
      {"32768 x 2048 x 32 bits in 54 bytes", Bitmap(32768, 2048, 32, kBiRgb)},
      {"8192 x 8192 x 24 bits, top-down", Bitmap(8192, -8192, 24, kBiRgb, 1000)},
      {"8192 x 8192 x 8 bits with a colour table only", Bitmap(8192, 8192, 8, kBiRgb, 1024)},
      {"RLE8 8192 x 8192 in a few codes", Bitmap(8192, 8192, 8, kBiRle8, 64)},
      {"RLE4 16384 x 4096 in a few codes", Bitmap(16384, 4096, 4, kBiRle4, 64)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared outside the lambda, so the result outlives the watched part and is checked after
    // watching has stopped.
    BitmapResult r;
    EXPECT_LT(LargestAllocation([&] { r = DecodeBitmapFile(c.file); }), kSmall);
    EXPECT_FALSE(r.dib);
    EXPECT_EQ(r.error, BitmapError::Truncated);
  }
}

TEST(HugeClaims, PackedPicturesClaimingMoreThanTheirBlockAreRefusedUnallocated) {
  // Sixteen bytes after the header are four 32-bit pixels, against a claim of 32768 × 2048.
  Bytes packed(40 + 16, 0);
  Put32(packed, 0, 40);
  Put32(packed, 4, 32768);
  Put32(packed, 8, 2048);
  Put16(packed, 12, 1);
  Put16(packed, 14, 32);
  std::optional<Dib> d;
  EXPECT_LT(LargestAllocation([&] { d = DibFromPackedPicture(packed); }), kSmall);
  EXPECT_FALSE(d);
}

TEST(HugeClaims, PcxHeadersClaimingMoreThanTheFileAreRefusedUnallocated) {
  struct Case {
    const char* what;
    Bytes file;
  };
  const Case cases[] = {
      {"8192 x 8192 true colour in 128 bytes", Pcx(8192, 8192, 8, 3)},
      {"8192 x 8192 indexed with a few runs", Pcx(8192, 8192, 8, 1, 200, 0xFF)},
      {"32768 x 2048 planar in 1 KB", Pcx(32768, 2048, 1, 4, 1024, 0xFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Dib> d;
    EXPECT_LT(LargestAllocation([&] { d = DecodePcx(c.file); }), kSmall);
    EXPECT_FALSE(d);
  }
}

TEST(HugeClaims, PicturesWhoseDataIsThereStillLoad) {
  // Exactly as many bytes as the rows need.
  const auto bmp = DecodeBitmapFile(Bitmap(1000, 1000, 24, kBiRgb, 3000 * 1000));
  ASSERT_TRUE(bmp.dib);
  EXPECT_EQ(bmp.dib->width, 1000);
  // A small RLE picture made of nothing but end-of-line codes stays blank.
  Bytes rle = Bitmap(512, 512, 8, kBiRle8, 4);
  // Codes come in pairs, so bytes 54 to 57 read as 0, 0 and then 0, 1.
  rle[54 + 1] = 0;  // end of line
  rle[54 + 3] = 1;  // end of bitmap
  const auto blank = DecodeBitmapFile(rle);
  ASSERT_TRUE(blank.dib);
  EXPECT_EQ(blank.dib->AbsHeight(), 512);
  // A PCX whose runs fill it: 64 x 64 with 63-byte runs of one colour.
  const int w = 64, h = 64;
  Bytes pcx = Pcx(w, h, 8, 1);
  const size_t need = size_t(w) * h;
  // A run length has six bits, so 63 is its maximum. The 4096 pixels take 65 full runs and a last
  // run of one, written as 0xC1, and the runs cross line ends.
  for (size_t done = 0; done < need; done += 63) {
    const size_t n = std::min<size_t>(63, need - done);
    pcx.push_back(uint8_t(0xC0 | n));
    pcx.push_back(7);
  }
  const auto p = DecodePcx(pcx);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->IndexAt(5, 5), 7);
}

}  // namespace
}  // namespace morva::image
