#include "platform/gfx/present.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace morva::gfx {
namespace {

// The seed fixes the pixels, so a failing case can be repeated; the cast keeps the low byte of
// each number as a palette index.
std::unique_ptr<Surface> RandomSurface(int32_t w, int32_t h, uint32_t seed) {
  auto s = Surface::Create(w, h);
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) s->Row(y)[x] = uint8_t(rng());
  return s;
}

DeviceTableSnapshot RandomTable(uint32_t seed) {
  DeviceTableSnapshot t;
  std::mt19937 rng(seed);
  // All 32 bits are random, alpha included, so a conversion that altered any byte of an entry
  // would be noticed.
  for (auto& e : t.argb) e = rng();
  t.version = 5;
  return t;
}

// Widths around the 8-pixel step, an output wider and narrower than the
// surface, and padded output rows.
TEST(ConvertToArgb, MatchesANaiveLoop) {
  const struct {
    int32_t sw, sh, ow, oh, pad;
  } cases[] = {{1, 1, 1, 1, 0},    {7, 3, 7, 3, 0},    {8, 2, 8, 2, 1},     {9, 5, 9, 5, 3},
               {33, 17, 20, 9, 0}, {20, 9, 33, 17, 2}, {64, 64, 64, 64, 0}, {125, 3, 125, 3, 7}};
  uint32_t seed = 1;
  for (const auto& c : cases) {
    auto s = RandomSurface(c.sw, c.sh, seed++);
    const DeviceTableSnapshot t = RandomTable(seed++);
    const ptrdiff_t stride_px = c.ow + c.pad;
    // The marker shows which pixels were left alone, including the padding at the end of each row.
    std::vector<uint32_t> out(size_t(stride_px * c.oh), 0xDEADBEEF);
    // The stride is passed in bytes, while the loops below count it in pixels.
    ConvertToArgb(*s, t, out.data(), c.ow, c.oh, stride_px * 4);
    for (int32_t y = 0; y < c.oh; ++y)
      for (int32_t x = 0; x < stride_px; ++x) {
        // Only the overlap of surface and output is written. A 20 × 9 surface in a 33 × 17 output
        // leaves columns 20 to 32 and rows 9 to 16 as they were.
        const bool inside = x < c.ow && x < c.sw && y < c.sh;
        const uint32_t want = inside ? t.argb[s->Row(y)[x]] : 0xDEADBEEF;
        ASSERT_EQ(out[size_t(y * stride_px + x)], want)
            << c.sw << "x" << c.sh << " at " << x << "," << y;
      }
  }
}

TEST(ConvertToArgb, RejectsBadOutputs) {
  auto s = RandomSurface(4, 2, 3);
  const DeviceTableSnapshot t = RandomTable(4);
  // Four pixels of 4 bytes need a stride of 16, so 4 × 2 at 16 fits this buffer exactly; each call
  // below spoils one argument of that valid set.
  std::vector<uint32_t> out(8, 0);
  ConvertToArgb(*s, t, nullptr, 4, 2, 16);
  ConvertToArgb(*s, t, out.data(), 4, 2, 12);  // rows would overlap
  ConvertToArgb(*s, t, out.data(), 4, 2, 18);  // misaligned rows
  ConvertToArgb(*s, t, out.data(), 0, 2, 16);
  ConvertToArgb(*s, t, out.data(), 4, -1, 16);
  for (uint32_t v : out) EXPECT_EQ(v, 0u);
}

// One picture across two monitors: each output shows its part from an origin.
TEST(ConvertToArgb, FromAnOriginShowsThatPartOfTheSurface) {
  auto s = RandomSurface(13, 7, 4);
  const DeviceTableSnapshot t = RandomTable(2);
  std::vector<uint32_t> out(size_t(6 * 4), 1u);
  ConvertToArgb(*s, t, out.data(), 6, 4, 6 * 4, 9, 5);  // only 4 × 2 left from there
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      const uint32_t want = x < 4 && y < 2 ? t.argb[s->Row(5 + y)[9 + x]] : 1u;
      EXPECT_EQ(out[size_t(y * 6 + x)], want) << x << "," << y;
    }
  std::vector<uint32_t> untouched(4, 1u);
  // An origin left of the surface, or at column 13, one past its last, writes nothing; a negative
  // origin is not treated as a shift of the picture.
  ConvertToArgb(*s, t, untouched.data(), 2, 2, 8, -1, 0);
  ConvertToArgb(*s, t, untouched.data(), 2, 2, 8, 13, 0);
  EXPECT_EQ(untouched, std::vector<uint32_t>(4, 1u));
}

// One presenter, surface and table live through all the presents of a test, because whether a
// present converts depends on the one before it.
class PresenterTest : public ::testing::Test {
 protected:
  static constexpr int32_t kW = 5, kH = 3;
  std::unique_ptr<Surface> surface = Surface::Create(kW, kH);
  DevicePalette device;
  SoftwarePresenter presenter;
  std::vector<uint32_t> out = std::vector<uint32_t>(kW * kH, 0);
  // The rows are packed without padding, and the result is true only when pixels were converted.
  bool Present() { return presenter.Present(*surface, device, out.data(), kW, kH, kW * 4); }
};

TEST_F(PresenterTest, ConvertsOnlyWhenSurfaceOrTableChanged) {
  // Index 10 is the first animated entry, black until the device is written, so a later animation
  // recolours this pixel.
  surface->Row(1)[2] = 10;
  EXPECT_TRUE(Present());
  EXPECT_EQ(out[1 * kW + 2], 0xFF000000u);
  EXPECT_FALSE(Present());

  // A change nobody announced is not seen: the counter is the signal.
  surface->Row(0)[0] = 255;
  EXPECT_FALSE(Present());
  EXPECT_EQ(out[0], 0xFF000000u);
  // MarkChanged must follow direct writes through Row, since the presenter compares a counter and
  // does not look at the pixels.
  surface->MarkChanged();
  EXPECT_TRUE(Present());
  EXPECT_EQ(out[0], 0xFFFFFFFFu);
  EXPECT_FALSE(Present());

  // Animation alone: same pixels, new colour.
  device.SetAnimated(0, std::vector<Rgb>{{0x10, 0x20, 0x30}});
  EXPECT_TRUE(Present());
  EXPECT_EQ(out[1 * kW + 2], 0xFF102030u);
  EXPECT_FALSE(Present());
  // Writing the same colours again is no change.
  device.SetAnimated(0, std::vector<Rgb>{{0x10, 0x20, 0x30}});
  EXPECT_FALSE(Present());

  // Invalidate is for an output overwritten by something else, as the fill does here: surface,
  // table and buffer address are all the same, so the presenter could not tell by itself.
  presenter.Invalidate();
  std::fill(out.begin(), out.end(), 0u);
  EXPECT_TRUE(Present());
  EXPECT_EQ(out[1 * kW + 2], 0xFF102030u);
}

// Only the part said to have changed is converted while the table stands
// still; a table change, a move or an invalidation converts everything.
TEST_F(PresenterTest, PresentPartConvertsThePartAloneWhileTheColoursStandStill) {
  std::vector<OutputRect> written;
  const auto part = [&](Rect r, int32_t sx = 0, int32_t sy = 0) {
    ChangeBands bands(kH);
    bands.Add(r);
    presenter.PresentPart(*surface, device, out.data(), kW, kH, kW * 4, sx, sy, bands, written);
    return written;
  };
  using Rects = std::vector<OutputRect>;
  const Rects whole{{0, 0, kW, kH}};
  EXPECT_EQ(part(Rect{}), whole);  // the first call: everything
  // Two pixels changed, but only one's columns are said to have: the other
  // keeps its old colour, which shows the rest was left alone. (The rows
  // are the band's, cut to the surface.)
  surface->Row(1)[1] = 255;
  surface->Row(2)[4] = 255;
  surface->MarkChanged(Rect{1, 1, 2, 2});
  EXPECT_EQ(part(Rect{1, 1, 2, 2}), (Rects{{1, 0, 1, kH}}));
  EXPECT_EQ(out[1 * kW + 1], 0xFFFFFFFFu);
  EXPECT_EQ(out[2 * kW + 4], 0xFF000000u);
  EXPECT_EQ(part(Rect{1, 1, 2, 2}), Rects{});  // no new change: nothing
  // A part beyond the output is cut to it.
  surface->MarkChanged(Rect{3, 2, 5, 3});
  EXPECT_EQ(part(Rect{3, 2, 9, 3}), (Rects{{3, 0, 2, kH}}));
  EXPECT_EQ(out[2 * kW + 4], 0xFFFFFFFFu);
  // New colours: the whole output (index 10 is the first animated entry).
  surface->Row(0)[0] = 10;
  device.SetAnimated(0, std::vector<Rgb>{{0x10, 0x20, 0x30}});
  surface->MarkChanged(Rect{0, 0, 1, 1});
  EXPECT_EQ(part(Rect{0, 0, 1, 1}), whole);
  EXPECT_EQ(out[0], 0xFF102030u);
  // Another source offset is another picture: everything.
  surface->MarkChanged(Rect{0, 0, 1, 1});
  EXPECT_EQ(part(Rect{0, 0, 1, 1}, 1, 0), whole);
  // With an offset the part moves by it: surface column 2 is output column 1.
  surface->Row(1)[2] = 255;
  surface->MarkChanged(Rect{2, 1, 3, 2});
  EXPECT_EQ(part(Rect{2, 1, 3, 2}, 1, 0), (Rects{{1, 0, 1, kH}}));
  EXPECT_EQ(out[1 * kW + 1], 0xFFFFFFFFu);
  presenter.Invalidate();
  surface->MarkChanged(Rect{0, 0, 1, 1});
  EXPECT_EQ(part(Rect{0, 0, 1, 1}, 1, 0), whole);
}

// A 2 × 2 surface scaled into a 6 × 4 rectangle of an 8 × 4 output: each
// source pixel becomes a 3 × 2 block, the bars stay as they were.
TEST(ConvertScaledToArgb, EachSourcePixelBecomesABlock) {
  auto s = Surface::Create(2, 2);
  s->Row(0)[0] = 1, s->Row(0)[1] = 2, s->Row(1)[0] = 3, s->Row(1)[1] = 4;
  DeviceTableSnapshot t;
  // Each entry carries its own index in the low byte, so the expected picture shows directly which
  // source pixel was used.
  for (uint32_t i = 0; i < 256; ++i) t.argb[i] = 0xFF000000u | i;
  std::vector<uint32_t> out(8 * 4, 0xDEADu);
  ConvertScaledToArgb(*s, t, out.data(), 8, 4, 8 * 4, OutputRect{1, 0, 6, 4});
  const std::vector<uint32_t> expected = {
      0xDEAD, 0xFF000001, 0xFF000001, 0xFF000001, 0xFF000002, 0xFF000002, 0xFF000002, 0xDEAD,
      0xDEAD, 0xFF000001, 0xFF000001, 0xFF000001, 0xFF000002, 0xFF000002, 0xFF000002, 0xDEAD,
      0xDEAD, 0xFF000003, 0xFF000003, 0xFF000003, 0xFF000004, 0xFF000004, 0xFF000004, 0xDEAD,
      0xDEAD, 0xFF000003, 0xFF000003, 0xFF000003, 0xFF000004, 0xFF000004, 0xFF000004, 0xDEAD,
  };
  EXPECT_EQ(out, expected);
}

// Any scale matches the naive centre rule, down and up, odd sizes, and a
// rectangle partly outside the output writes only inside it.
TEST(ConvertScaledToArgb, MatchesTheCentreRule) {
  const struct {
    int32_t sw, sh, ow, oh;
    OutputRect at;
  } cases[] = {
      {7, 5, 20, 11, {2, 1, 15, 9}}, {16, 9, 5, 3, {0, 0, 5, 3}}, {3, 3, 10, 10, {-2, -2, 14, 14}},
      {640, 480, 96, 54, {12, 0, 72, 54}},
  };
  // One table serves all the cases, since only the choice of source pixel varies.
  const DeviceTableSnapshot t = RandomTable(9);
  for (const auto& c : cases) {
    auto s = RandomSurface(c.sw, c.sh, 3);
    std::vector<uint32_t> out(size_t(c.ow * c.oh), 7u);
    ConvertScaledToArgb(*s, t, out.data(), c.ow, c.oh, c.ow * 4, c.at);
    for (int32_t y = 0; y < c.oh; ++y)
      for (int32_t x = 0; x < c.ow; ++x) {
        // The test for inside uses the rectangle as given, even when it starts at -2, so clipping
        // to the output must not shift the sampling.
        const bool inside = x >= c.at.x && x < c.at.x + c.at.width && y >= c.at.y &&
                            y < c.at.y + c.at.height;
        uint32_t want = 7u;
        if (inside) {
          // This takes the source pixel under the centre of the output pixel. With 7 source
          // columns over 15, output column 7 gives 15 * 7 / 30 = 3, the middle of both. The
          // products are 64-bit.
          const int64_t sx = ((2 * int64_t(x - c.at.x) + 1) * c.sw) / (2 * int64_t(c.at.width));
          const int64_t sy = ((2 * int64_t(y - c.at.y) + 1) * c.sh) / (2 * int64_t(c.at.height));
          want = t.argb[s->Row(int32_t(sy))[sx]];
        }
        ASSERT_EQ(out[size_t(y * c.ow + x)], want) << c.sw << "x" << c.sh << " at " << x << "," << y;
      }
  }
}

TEST_F(PresenterTest, ScaledPresentsPaintTheBarsBlackOnceAndConvertOnlyChanges) {
  std::vector<uint32_t> big(12 * 3, 0x1234u);
  surface->Row(0)[0] = 255;
  const OutputRect at{1, 0, 10, 3};  // 5 × 3 at twice the width
  EXPECT_TRUE(presenter.PresentScaled(*surface, device, big.data(), 12, 3, 12 * 4, at));
  // The bars held 0x1234 before, so the scaled present paints them itself, unlike
  // ConvertScaledToArgb, which leaves them alone.
  EXPECT_EQ(big[0], 0xFF000000u);   // bar
  EXPECT_EQ(big[11], 0xFF000000u);  // bar
  EXPECT_EQ(big[1], 0xFFFFFFFFu);
  EXPECT_EQ(big[2], 0xFFFFFFFFu);
  // Output columns 1 and 2 come from source column 0, and column 3 is the first of source column
  // 1.
  EXPECT_EQ(big[3], 0xFF000000u);
  EXPECT_FALSE(presenter.PresentScaled(*surface, device, big.data(), 12, 3, 12 * 4, at));
  surface->MarkChanged();
  EXPECT_TRUE(presenter.PresentScaled(*surface, device, big.data(), 12, 3, 12 * 4, at));
  // Back to the plain path on the same output: converts, though nothing changed.
  EXPECT_TRUE(presenter.Present(*surface, device, big.data(), 12, 3, 12 * 4));
}

// The tighter of the two ratios sets the scale and the rest is split evenly. For 640 × 480 on 1920
// × 1080 the height decides: 640 * 1080 / 480 = 1440 wide, leaving (1920 - 1440) / 2 = 240 on each
// side. An empty source gives an empty rectangle.
TEST(FitInside, APictureKeepsItsShapeWithBarsAround) {
  struct Case {
    int32_t sw, sh, dw, dh;
    OutputRect at;
  };
  const Case cases[] = {
      {640, 480, 1920, 1080, {240, 0, 1440, 1080}},  // bars left and right
      {640, 480, 1280, 1024, {0, 32, 1280, 960}},    // bars above and below
      {640, 480, 1280, 960, {0, 0, 1280, 960}},      // same shape
      {1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},
      {800, 600, 640, 480, {0, 0, 640, 480}},        // scaled down
      {0, 480, 1920, 1080, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitInside(c.sw, c.sh, c.dw, c.dh), c.at) << c.sw << "x" << c.sh << " on " << c.dw;
}

TEST_F(PresenterTest, AnotherSurfaceOrBufferConverts) {
  EXPECT_TRUE(Present());
  // Size, table and output stay the same, so only the different surface can cause the conversion.
  auto other = Surface::Create(kW, kH);
  other->Row(0)[0] = 249;
  EXPECT_TRUE(presenter.Present(*other, device, out.data(), kW, kH, kW * 4));
  EXPECT_EQ(out[0], 0xFFFF0000u);
  // A new buffer has none of the earlier pixels, so it must be filled even though surface and
  // table are unchanged.
  std::vector<uint32_t> out2(kW * kH, 0);
  EXPECT_TRUE(presenter.Present(*other, device, out2.data(), kW, kH, kW * 4));
  EXPECT_EQ(out2[0], 0xFFFF0000u);
  EXPECT_FALSE(presenter.Present(*other, device, out2.data(), kW, kH, kW * 4));
  // A null output reports no conversion.
  EXPECT_FALSE(presenter.Present(*other, device, nullptr, kW, kH, kW * 4));
}

TEST_F(PresenterTest, AnotherDeviceWithTheSameVersionAfterInvalidate) {
  EXPECT_TRUE(Present());
  DevicePalette other;
  other.SetAnimated(0, std::vector<Rgb>{{1, 2, 3}});
  device.SetAnimated(0, std::vector<Rgb>{{9, 9, 9}});
  // Versions are counted per table, so two tables with different colours can have equal versions.
  // That is why a switch of device needs Invalidate.
  ASSERT_EQ(other.Version(), device.Version());
  EXPECT_TRUE(Present());
  presenter.Invalidate();
  // No MarkChanged is needed here, because Invalidate already forces the conversion; index 10 then
  // shows the first animated colour of the other table.
  surface->Row(0)[0] = 10;
  EXPECT_TRUE(presenter.Present(*surface, other, out.data(), kW, kH, kW * 4));
  EXPECT_EQ(out[0], 0xFF010203u);
}

}  // namespace
}  // namespace morva::gfx
