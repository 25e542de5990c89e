/*
 * Checks a 256-entry device colour table, the logical palettes written into it, and the snapshots
 * taken from it. Reads of the device use device indices, while writes take offsets into the
 * animated block, which starts at device index 10, so offset 5 is device entry 15. A change to the
 * table gives it a new version, and SnapshotIfChanged compares that with the caller's version to
 * decide whether to copy. The last test runs a writer thread against a reader to show that a
 * snapshot is one whole table.
 */
#include "platform/gfx/palette.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace morva::gfx {
namespace {

// Reads v as 0xRRGGBB; the narrowing casts keep one byte each, so 0xA6CAF0 becomes {0xA6, 0xCA,
// 0xF0}.
Rgb Hex(uint32_t v) { return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

TEST(StaticDeviceColours, TwentyColoursAtBothEnds) {
  const struct {
    int index;
    uint32_t rgb;
  } cases[] = {{0, 0x000000},   {1, 0x800000},   {2, 0x008000},   {3, 0x808000},   {4, 0x000080},
               {5, 0x800080},   {6, 0x008080},   {7, 0xC0C0C0},   {8, 0xC0DCC0},   {9, 0xA6CAF0},
               {246, 0xFFFBF0}, {247, 0xA0A0A4}, {248, 0x808080}, {249, 0xFF0000}, {250, 0x00FF00},
               {251, 0xFFFF00}, {252, 0x0000FF}, {253, 0xFF00FF}, {254, 0x00FFFF}, {255, 0xFFFFFF}};
  const auto& t = StaticDeviceColours();
  for (const auto& c : cases) EXPECT_EQ(t[size_t(c.index)], Hex(c.rgb)) << c.index;
  // Inverting an index pairs the static colours with each other.
  EXPECT_EQ(t[255 - 0], Hex(0xFFFFFF));
  // Light grey 7 pairs with mid grey 248, so inverting the bits of an index still gives a
  // contrasting colour.
  EXPECT_EQ(t[255 - 7], Hex(0x808080));
  // The animated block is 10 to 245, between the two groups of ten static colours, and is black
  // until written.
  for (int i = kFirstAnimatedIndex; i < kFirstAnimatedIndex + kAnimatedCount; ++i)
    EXPECT_EQ(t[size_t(i)], Rgb{}) << i;
}

TEST(DevicePalette, StartsWithTheStaticColours) {
  DevicePalette d;
  EXPECT_EQ(d.Entries(), StaticDeviceColours());
  // A new table must not have version 0, because callers pass 0 to SnapshotIfChanged when they
  // hold no snapshot yet.
  EXPECT_NE(d.Version(), 0u);
  // Indices just outside 0 to 255 read as black instead of failing.
  EXPECT_EQ(d.Entry(-1), Rgb{});
  EXPECT_EQ(d.Entry(256), Rgb{});
}

TEST(DevicePalette, EveryChangeBumpsTheVersionAndOnlyAnimatedSlotsChange) {
  DevicePalette d;
  const uint32_t v0 = d.Version();
  // Twenty colours are enough to hang over either end: at offset -10 the first ten are dropped,
  // and at kAnimatedCount - 2 only two fit.
  const std::vector<Rgb> red(20, Rgb{255, 0, 0});
  // Straddles the start: only entries 0..9 (device 10..19) are written.
  d.SetAnimated(-10, red);
  const uint32_t v1 = d.Version();
  EXPECT_NE(v1, v0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(d.Entry(i), StaticDeviceColours()[size_t(i)]);
  for (int i = 10; i < 20; ++i) EXPECT_EQ(d.Entry(i), (Rgb{255, 0, 0})) << i;
  EXPECT_EQ(d.Entry(20), Rgb{});

  // Straddles the end: device 244, 245 written, statics untouched.
  d.SetAnimated(kAnimatedCount - 2, red);
  const uint32_t v2 = d.Version();
  EXPECT_NE(v2, v1);
  EXPECT_EQ(d.Entry(245), (Rgb{255, 0, 0}));
  for (int i = 246; i < 256; ++i) EXPECT_EQ(d.Entry(i), StaticDeviceColours()[size_t(i)]);

  // Nothing in range, or nothing different: no change, no new version.
  d.SetAnimated(kAnimatedCount, red);
  // Offsets -100 to -81 all lie before the block.
  d.SetAnimated(-100, std::span<const Rgb>(red.data(), 20));
  // In range, but entry 0 is already red from the first call, so equal colours must not count as a
  // change.
  d.SetAnimated(0, std::span<const Rgb>(red.data(), 1));
  // The extreme offsets would wrap into range if offset plus index were added carelessly in 32
  // bits.
  d.SetAnimated(INT32_MAX, red);
  d.SetAnimated(INT32_MIN, red);
  EXPECT_EQ(d.Version(), v2);

  d.SetAnimated(0, std::vector<Rgb>{{1, 2, 3}});
  EXPECT_NE(d.Version(), v2);
  EXPECT_EQ(d.Entry(10), (Rgb{1, 2, 3}));
}

TEST(DevicePalette, SnapshotCopiesOnlyWhenTheVersionDiffers) {
  DevicePalette d;
  d.SetAnimated(5, std::vector<Rgb>{{0x12, 0x34, 0x56}});
  DeviceTableSnapshot snap;
  ASSERT_TRUE(d.SnapshotIfChanged(0, &snap));
  EXPECT_EQ(snap.version, d.Version());
  // Entries are packed as 0xAARRGGBB with alpha 0xFF; offset 5 is device entry 15.
  EXPECT_EQ(snap.argb[15], 0xFF123456u);
  EXPECT_EQ(snap.argb[0], 0xFF000000u);
  EXPECT_EQ(snap.argb[249], 0xFFFF0000u);
  EXPECT_EQ(snap.argb[252], 0xFF0000FFu);

  DeviceTableSnapshot untouched;
  // The value 7 has no alpha bits, so a copied entry could not be mistaken for it.
  untouched.argb.fill(7);
  EXPECT_FALSE(d.SnapshotIfChanged(snap.version, &untouched));
  EXPECT_EQ(untouched.argb[0], 7u);
  // Version 0 would otherwise lead to a copy, so the null destination alone makes this return
  // false.
  EXPECT_FALSE(d.SnapshotIfChanged(0, nullptr));

  d.SetAnimated(5, std::vector<Rgb>{{0, 0, 1}});
  // The same snapshot supplies the old version and receives the new table, which is how a caller
  // keeps one up to date.
  ASSERT_TRUE(d.SnapshotIfChanged(snap.version, &snap));
  EXPECT_EQ(snap.argb[15], 0xFF000001u);
}

TEST(DevicePalette, NearestIndexIsClosestWithLowestIndexOnTies) {
  DevicePalette d;
  d.SetAnimated(2, std::vector<Rgb>{{110, 100, 100}});   // device 12
  d.SetAnimated(10, std::vector<Rgb>{{100, 100, 100}});  // device 20
  // Distances for the first cases: red 105 is 5 away from both 110 and 100, so the lower index 12
  // wins; red 101 is 9 from one and 1 from the other, so 20 wins.
  const struct {
    Rgb query;
    int expected;
  } cases[] = {
      {{105, 100, 100}, 12},                   // equidistant from 12 and 20
      {{101, 100, 100}, 20},  {{0, 0, 0}, 0},  // black is also every unset animated slot
      {{64, 0, 0}, 0},                         // ties black (0) with 0x800000 (1)
      {{255, 255, 255}, 255}, {{250, 5, 5}, 249}, {{0x80, 0x80, 0x80}, 248},
  };
  for (const auto& c : cases)
    EXPECT_EQ(d.NearestIndex(c.query), c.expected) << int(c.query.r) << "," << int(c.query.g);
}

TEST(LogicalPalette, EntriesCountAndNearest) {
  std::vector<Rgb> many(300, Rgb{9, 9, 9});
  // Entries beyond the maximum are dropped, not rejected.
  EXPECT_EQ(LogicalPalette(many).Count(), LogicalPalette::kMaxEntries);

  const LogicalPalette empty{std::span<const Rgb>{}};
  EXPECT_EQ(empty.Count(), 0);
  // With no entries to compare, the answer is still 0, so the result alone does not prove that
  // such an entry exists.
  EXPECT_EQ(empty.NearestEntry({1, 2, 3}), 0);

  const LogicalPalette p(std::vector<Rgb>{{0, 0, 0}, {200, 0, 0}, {0, 200, 0}, {200, 0, 0}});
  EXPECT_EQ(p.Count(), 4);
  EXPECT_EQ(p.Entry(2), (Rgb{0, 200, 0}));
  EXPECT_EQ(p.Entry(4), Rgb{});
  EXPECT_EQ(p.Entry(-1), Rgb{});
  EXPECT_EQ(p.NearestEntry({190, 10, 0}), 1);  // 1 and 3 are equal: lowest
  // Red 100 is 100 away from both 0 and 200.
  EXPECT_EQ(p.NearestEntry({100, 0, 0}), 0);   // black ties entry 1: lowest
  EXPECT_EQ(p.NearestEntry({0, 250, 0}), 2);
}

TEST(LogicalPalette, RealiseAnimateAndSetEntries) {
  DevicePalette d;
  LogicalPalette p(std::vector<Rgb>{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
  p.Realise(d);
  EXPECT_EQ(d.Entry(10), (Rgb{1, 1, 1}));
  EXPECT_EQ(d.Entry(12), (Rgb{3, 3, 3}));
  EXPECT_EQ(d.Entry(13), Rgb{});

  // Parts beyond the palette's entries are ignored here and on the device.
  uint32_t v = d.Version();
  // Only entries 1 and 2 exist from here on, so {9, 9, 9} is dropped; otherwise it would land on
  // device entry 13, outside this palette.
  p.Animate(d, 1, std::vector<Rgb>{{7, 7, 7}, {8, 8, 8}, {9, 9, 9}});
  EXPECT_NE(d.Version(), v);
  EXPECT_EQ(p.Entry(1), (Rgb{7, 7, 7}));
  EXPECT_EQ(p.Entry(2), (Rgb{8, 8, 8}));
  EXPECT_EQ(d.Entry(10), (Rgb{1, 1, 1}));
  EXPECT_EQ(d.Entry(11), (Rgb{7, 7, 7}));
  EXPECT_EQ(d.Entry(12), (Rgb{8, 8, 8}));
  EXPECT_EQ(d.Entry(13), Rgb{});
  for (int i = 0; i < 10; ++i) EXPECT_EQ(d.Entry(i), StaticDeviceColours()[size_t(i)]);

  v = d.Version();
  // Colour 0 falls on entry -1 and is skipped, while colour 1 goes to entry 0. Without that
  // clipping, {5, 5, 5} would aim at static device entry 9.
  p.Animate(d, -1, std::vector<Rgb>{{5, 5, 5}, {6, 6, 6}});
  EXPECT_EQ(p.Entry(0), (Rgb{6, 6, 6}));
  EXPECT_EQ(d.Entry(10), (Rgb{6, 6, 6}));
  EXPECT_EQ(d.Entry(9), StaticDeviceColours()[9]);
  EXPECT_NE(d.Version(), v);

  v = d.Version();
  p.Animate(d, 3, std::vector<Rgb>{{5, 5, 5}});
  EXPECT_EQ(d.Version(), v);

  // SetEntries changes the logical palette alone; the device shows the new colour after the next
  // Realise.
  p.SetEntries(0, std::vector<Rgb>{{40, 40, 40}});
  EXPECT_EQ(p.Entry(0), (Rgb{40, 40, 40}));
  EXPECT_EQ(d.Entry(10), (Rgb{6, 6, 6}));
  EXPECT_EQ(d.Version(), v);
  p.Realise(d);
  EXPECT_EQ(d.Entry(10), (Rgb{40, 40, 40}));
}

// Animating while another thread snapshots: every snapshot is one of the
// tables that existed (all animated entries equal), never a torn mix.
TEST(DevicePalette, ConcurrentAnimateAndSnapshot) {
  DevicePalette d;
  LogicalPalette p(std::vector<Rgb>(kAnimatedCount, Rgb{}));
  std::thread writer([&] {
    std::vector<Rgb> c(kAnimatedCount);
    for (int i = 1; i <= 2000; ++i) {
      // Each round uses one colour throughout, with the round number spread over red and green, so
      // two rounds mixed in one snapshot would show as unequal entries.
      std::fill(c.begin(), c.end(), Rgb{uint8_t(i), uint8_t(i >> 8), 1});
      p.Animate(d, 0, c);
    }
  });
  DeviceTableSnapshot snap;
  for (int i = 0; i < 2000; ++i) {
    if (!d.SnapshotIfChanged(snap.version, &snap)) continue;
    for (int k = kFirstAnimatedIndex; k < kFirstAnimatedIndex + kAnimatedCount; ++k)
      ASSERT_EQ(snap.argb[size_t(k)], snap.argb[kFirstAnimatedIndex]);
  }
  writer.join();
  // After the join the last round is in place, and version 0 forces a copy. Round 2000 is 0x07D0,
  // so red is 0xD0 and green 0x07, giving 0xFFD00701.
  ASSERT_TRUE(d.SnapshotIfChanged(0, &snap));
  EXPECT_EQ(snap.argb[kFirstAnimatedIndex],
            0xFF000000u | (2000u & 0xFF) << 16 | (2000u >> 8) << 8 | 1u);
}

}  // namespace
}  // namespace morva::gfx
