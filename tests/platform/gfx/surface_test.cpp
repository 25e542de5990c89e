#include "platform/gfx/surface.h"

#include <gtest/gtest.h>

#include <random>

namespace morva::gfx {
namespace {

Rect R(int32_t l, int32_t t, int32_t r, int32_t b) { return {l, t, r, b}; }

TEST(SurfaceChangeLogTest, AnswersTheUnionOfWhatWasMarkedSinceACount) {
  auto s = Surface::Create(20, 10);
  ASSERT_TRUE(s);
  const uint32_t start = s->ChangeCount();
  EXPECT_EQ(s->ChangedSince(start), Rect{});
  s->MarkChanged(R(2, 3, 4, 5));
  const uint32_t after_first = s->ChangeCount();
  s->MarkChanged(R(10, 1, 12, 2));
  EXPECT_EQ(s->ChangedSince(start), R(2, 1, 12, 5));
  EXPECT_EQ(s->ChangedSince(after_first), R(10, 1, 12, 2));
  EXPECT_EQ(s->ChangedSince(s->ChangeCount()), Rect{});
  // Clipped to the surface; nothing at all when outside it.
  const uint32_t before_clip = s->ChangeCount();
  s->MarkChanged(R(-5, -5, 100, 2));
  EXPECT_EQ(s->ChangedSince(before_clip), R(0, 0, 20, 2));
  const uint32_t before_outside = s->ChangeCount();
  s->MarkChanged(R(30, 30, 40, 40));
  EXPECT_EQ(s->ChangeCount(), before_outside);
}

TEST(SurfaceChangeLogTest, AChangeWithoutARectangleOrAForgottenOneMeansTheWholeSurface) {
  auto s = Surface::Create(20, 10);
  ASSERT_TRUE(s);
  s->MarkChanged(R(1, 1, 2, 2));
  const uint32_t seen = s->ChangeCount();
  s->MarkChanged();
  s->MarkChanged(R(1, 1, 2, 2));
  EXPECT_EQ(s->ChangedSince(seen), s->Bounds());
  // Once past the plain change, rectangles count again.
  const uint32_t later = s->ChangeCount();
  s->MarkChanged(R(5, 5, 6, 6));
  EXPECT_EQ(s->ChangedSince(later), R(5, 5, 6, 6));

  // Far more marks than are remembered: an old count gets a larger answer,
  // never a smaller one; a recent count stays exact.
  auto t = Surface::Create(100, 100);
  ASSERT_TRUE(t);
  const uint32_t old = t->ChangeCount();
  uint32_t recent = 0;
  for (int32_t i = 0; i < 50; ++i) {
    if (i == 49) recent = t->ChangeCount();
    t->MarkChanged(R(i, i, i + 1, i + 1));
  }
  const Rect big = t->ChangedSince(old);
  EXPECT_LE(big.left, 0);
  EXPECT_LE(big.top, 0);
  EXPECT_GE(big.right, 50);
  EXPECT_GE(big.bottom, 50);
  EXPECT_EQ(t->ChangedSince(recent), R(49, 49, 50, 50));
}

TEST(CopyChangedPixelsTest, CopiesEverythingAndReportsTheBoundsOfTheDifferences) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> changed;  // (x, y) pixels that differ
    Rect expected;
  };
  // Odd width, so both the word loops and the byte tails are crossed.
  const Case cases[] = {
      {"nothing", {}, Rect{}},
      {"one pixel at the start", {{0, 0}}, R(0, 0, 1, 1)},
      {"one pixel at the end", {{36, 6}}, R(36, 6, 37, 7)},
      {"two rows apart", {{9, 1}, {20, 4}}, R(9, 1, 21, 5)},
      {"inside one word", {{17, 3}, {18, 3}}, R(17, 3, 19, 4)},
      {"the whole surface", {{0, 0}, {36, 6}}, R(0, 0, 37, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto from = Surface::Create(37, 7);
    auto to = Surface::Create(37, 7);
    ASSERT_TRUE(from && to);
    std::mt19937 rng(5);
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 37; ++x) from->Row(y)[x] = to->Row(y)[x] = uint8_t(rng());
    for (auto [x, y] : c.changed) from->Row(y)[x] ^= 0x5A;
    EXPECT_EQ(CopyChangedPixels(*from, *to), c.expected);
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 37; ++x) ASSERT_EQ(to->Row(y)[x], from->Row(y)[x]) << x << "," << y;
  }
}

TEST(CopyChangedPixelsTest, SurfacesOfDifferentSizesCopyTheCommonPartAndReportAllOfTarget) {
  auto from = Surface::Create(5, 3);
  auto to = Surface::Create(4, 4);
  ASSERT_TRUE(from && to);
  from->Row(2)[3] = 9;
  EXPECT_EQ(CopyChangedPixels(*from, *to), to->Bounds());
  EXPECT_EQ(to->Row(2)[3], 9);
}

}  // namespace
}  // namespace morva::gfx
