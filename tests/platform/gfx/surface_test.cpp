#include "platform/gfx/surface.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace morva::gfx {
namespace {

Rect R(int32_t l, int32_t t, int32_t r, int32_t b) { return {l, t, r, b}; }

// The bands' columns as pairs, an empty band as (0, 0).
using Columns = std::vector<std::pair<int32_t, int32_t>>;
Columns Of(const ChangeBands& b) {
  Columns out;
  for (const ChangeBands::Span& s : b.Spans())
    out.emplace_back(s.left < s.right ? s.left : 0, s.left < s.right ? s.right : 0);
  return out;
}

// 40 rows: bands of rows 0-15, 16-31 and 32-39.
constexpr int32_t kW = 37, kH = 40;

TEST(ChangeBandsTest, RectanglesGoToTheBandsTheyCrossAndComeBackJoined) {
  ChangeBands b(kH);
  EXPECT_TRUE(b.Empty());
  b.Add(R(3, 10, 5, 20));  // rows 10-19: the first two bands
  b.AddRow(35, 30, 31);
  EXPECT_EQ(Of(b), (Columns{{3, 5}, {3, 5}, {30, 31}}));
  EXPECT_EQ(b.Bounds(), R(3, 0, 31, 48));
  // The two equal bands are one rectangle; the last is cut to the height.
  EXPECT_EQ(b.Rects(kH), (std::vector<Rect>{R(3, 0, 5, 32), R(30, 32, 31, 40)}));
  ChangeBands other(kH);
  other.Add(R(0, 16, 1, 17));
  b.Merge(other);
  EXPECT_EQ(Of(b), (Columns{{3, 5}, {0, 5}, {30, 31}}));
  EXPECT_EQ(ChangeBands::All(kW, kH).Rects(kH), (std::vector<Rect>{R(0, 0, kW, kH)}));
}

TEST(SurfaceChangeLogTest, AnswersWhatWasMarkedSinceACount) {
  auto s = Surface::Create(kW, kH);
  ASSERT_TRUE(s);
  const uint32_t start = s->ChangeCount();
  EXPECT_TRUE(s->ChangedSince(start).Empty());
  s->MarkChanged(R(2, 3, 4, 5));
  const uint32_t after_first = s->ChangeCount();
  s->MarkChanged(R(10, 20, 12, 21));
  EXPECT_EQ(Of(s->ChangedSince(start)), (Columns{{2, 4}, {10, 12}, {0, 0}}));
  EXPECT_EQ(Of(s->ChangedSince(after_first)), (Columns{{0, 0}, {10, 12}, {0, 0}}));
  EXPECT_TRUE(s->ChangedSince(s->ChangeCount()).Empty());
  // Clipped to the surface; nothing at all when outside it.
  const uint32_t before_clip = s->ChangeCount();
  s->MarkChanged(R(-5, -5, 100, 2));
  EXPECT_EQ(Of(s->ChangedSince(before_clip)), (Columns{{0, kW}, {0, 0}, {0, 0}}));
  const uint32_t before_outside = s->ChangeCount();
  s->MarkChanged(R(50, 50, 60, 60));
  EXPECT_EQ(s->ChangeCount(), before_outside);
}

TEST(SurfaceChangeLogTest, AChangeWithoutAPlaceOrAForgottenOneMeansTheWholeSurface) {
  auto s = Surface::Create(kW, kH);
  ASSERT_TRUE(s);
  s->MarkChanged(R(1, 1, 2, 2));
  const uint32_t seen = s->ChangeCount();
  s->MarkChanged();
  s->MarkChanged(R(1, 1, 2, 2));
  EXPECT_EQ(Of(s->ChangedSince(seen)), Of(ChangeBands::All(kW, kH)));
  // Once past the plain change, places count again.
  const uint32_t later = s->ChangeCount();
  s->MarkChanged(R(5, 35, 6, 36));
  EXPECT_EQ(Of(s->ChangedSince(later)), (Columns{{0, 0}, {0, 0}, {5, 6}}));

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
  const Rect big = t->ChangedSince(old).Bounds();
  EXPECT_LE(big.left, 0);
  EXPECT_LE(big.top, 0);
  EXPECT_GE(big.right, 50);
  EXPECT_GE(big.bottom, 50);
  EXPECT_EQ(t->ChangedSince(recent).Bounds(), R(49, 48, 50, 64));
}

TEST(CopyChangedPixelsTest, CopiesEverythingAndReportsTheColumnsThatDifferedBandByBand) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> changed;  // (x, y) pixels that differ
    Columns expected;
  };
  // An odd width, so the word steps and the byte tails are both crossed;
  // several rows of one band, so a later row widens what an earlier found.
  const Case cases[] = {
      {"nothing", {}, {{0, 0}, {0, 0}, {0, 0}}},
      {"one pixel at the start", {{0, 0}}, {{0, 1}, {0, 0}, {0, 0}}},
      {"one pixel at the end", {{36, 39}}, {{0, 0}, {0, 0}, {36, 37}}},
      {"inside one word", {{17, 20}, {18, 20}}, {{0, 0}, {17, 19}, {0, 0}}},
      {"widened left, then right, then inside",
       {{20, 2}, {9, 5}, {30, 9}, {15, 12}},
       {{9, 31}, {0, 0}, {0, 0}}},
      {"a diagonal through every band",
       {{1, 1}, {12, 15}, {13, 16}, {28, 31}, {29, 32}, {36, 39}},
       {{1, 13}, {13, 29}, {29, 37}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto from = Surface::Create(kW, kH);
    auto to = Surface::Create(kW, kH);
    ASSERT_TRUE(from && to);
    std::mt19937 rng(5);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) from->Row(y)[x] = to->Row(y)[x] = uint8_t(rng());
    for (auto [x, y] : c.changed) from->Row(y)[x] ^= 0x5A;
    EXPECT_EQ(Of(CopyChangedPixels(*from, *to)), c.expected);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) ASSERT_EQ(to->Row(y)[x], from->Row(y)[x]) << x << "," << y;
  }
}

TEST(CopyChangedPixelsTest, SurfacesOfDifferentSizesCopyTheCommonPartAndReportAllOfTarget) {
  auto from = Surface::Create(5, 3);
  auto to = Surface::Create(4, 4);
  ASSERT_TRUE(from && to);
  from->Row(2)[3] = 9;
  EXPECT_EQ(Of(CopyChangedPixels(*from, *to)), Of(ChangeBands::All(4, 4)));
  EXPECT_EQ(to->Row(2)[3], 9);
}

}  // namespace
}  // namespace morva::gfx
