// The C drawing interface against the device it wraps: each call through the
// table must leave exactly the pixels the device call leaves, and nothing a
// plug-in passes may make it write outside the surface.
#include <morva_plugin.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/plugin_host.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/surface.h"

namespace morva::link {
namespace {

// Two small surfaces start with the same picture. The table draws on a_ through a handle, and in
// the comparison test the matching gfx::Dc calls draw on b_, after which the visible bytes of both
// are compared. The other tests use a_ alone and check returned values, the state of its Dc or its
// unchanged bytes. Pen, brush, mix, fill mode and clip stay in the Dc between calls, so the order
// of calls inside a case matters, and each case starts from new surfaces and new Dcs.
constexpr int kW = 12;
constexpr int kH = 9;

class PluginDrawTest : public ::testing::Test {
 protected:
  // The comparison loop also calls this by hand before each case, so it has to replace both
  // surfaces and both Dcs; a mix or clip left from one case would change the next.
  void SetUp() override {
    a_ = gfx::Surface::Create(kW, kH);
    b_ = gfx::Surface::Create(kW, kH);
    ASSERT_TRUE(a_ && b_);
    // One formula fills both surfaces, so a later difference can come only from drawing. Entries
    // run from 0 at (0,0) to 11*7 + 8*3 = 101 at (11,8), and neighbours differ, which makes a copy
    // shifted by one pixel visible.
    for (auto* s : {a_.get(), b_.get()})
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) s->Row(y)[x] = uint8_t(gfx::DeviceIndexOfEntry((x * 7 + y * 3) % 236));
    dc_a_ = std::make_unique<gfx::Dc>(a_.get());
    dc_b_ = std::make_unique<gfx::Dc>(b_.get());
  }
  // The handle is the address of the Dc itself, with nothing extra to free. Fetch it anew for each
  // call: SetUp replaces dc_a_, and a stored handle would then point at a destroyed object.
  MorvaDc* Handle() { return reinterpret_cast<MorvaDc*>(dc_a_.get()); }
  // Compares kW bytes per row, so padding up to the stride does not count.
  bool Same() const {
    for (int y = 0; y < kH; ++y)
      if (std::memcmp(a_->Row(y), b_->Row(y), kW) != 0) return false;
    return true;
  }
  std::string Picture(const gfx::Surface& s) const {
    std::string out;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) out += std::to_string(s.Row(y)[x]) + " ";
      out += "\n";
    }
    return out;
  }

  const MorvaDrawInterface& d_ = DrawInterface();
  std::unique_ptr<gfx::Surface> a_, b_;
  // Declared after the surfaces and so destroyed before them; the Dcs hold plain pointers to
  // surfaces they do not own.
  std::unique_ptr<gfx::Dc> dc_a_, dc_b_;
};

TEST_F(PluginDrawTest, EachCallDrawsWhatTheDeviceDraws) {
  // Both lists must hold the same coordinates in the same order. Cases use the first 5, 6 or 7
  // points; 7 make two Bezier pieces, one start point plus two times three.
  const MorvaPoint pts[] = {{1, 1}, {10, 2}, {6, 8}, {0, 5}, {3, 3}, {11, 0}, {2, 7}};
  const gfx::Point gpts[] = {{1, 1}, {10, 2}, {6, 8}, {0, 5}, {3, 3}, {11, 0}, {2, 7}};
  const MorvaColour c = MORVA_PALETTE_INDEX(17);
  const MorvaColour f = MORVA_PALETTE_INDEX(200);
  struct Case {
    const char* what;
    std::function<void()> through_table;
    std::function<void(gfx::Dc&)> direct;
  };
  // Must set the same pen and brush as tpen, or the two sides differ before any shape is drawn.
  auto pen = [&](gfx::Dc& dc, int w) {
    dc.SetPen(gfx::Pen::Solid(w, c));
    dc.SetBrush(gfx::Brush::Solid(f));
  };
  auto tpen = [&](int w) {
    d_.SetPen(Handle(), MORVA_PEN_SOLID, w, c);
    d_.SetBrush(Handle(), MORVA_BRUSH_SOLID, f);
  };
  // The closures run later, in the loop below. The table's PatternBlt takes edges where the device
  // takes a corner and a size, so {1, 1, 4, 3} pairs with 1, 1, 3, 2. In "pixels" the table sets a
  // third pixel at x = 12, just past the last column; the direct side has no such call, so it must
  // leave no trace.
  const Case cases[] = {
      {"line",
       [&] { tpen(1); d_.MoveTo(Handle(), 0, 0); d_.LineTo(Handle(), 11, 8); },
       [&](gfx::Dc& dc) { pen(dc, 1); dc.MoveTo({0, 0}); dc.LineTo({11, 8}); }},
      {"wide line",
       [&] { tpen(3); d_.MoveTo(Handle(), 1, 7); d_.LineTo(Handle(), 10, 1); },
       [&](gfx::Dc& dc) { pen(dc, 3); dc.MoveTo({1, 7}); dc.LineTo({10, 1}); }},
      {"polyline", [&] { tpen(0); d_.Polyline(Handle(), pts, 5); },
       [&](gfx::Dc& dc) { pen(dc, 0); (void)dc.Polyline({gpts, 5}); }},
      {"polygon winding",
       [&] { tpen(1); d_.SetFillMode(Handle(), MORVA_FILL_WINDING); d_.Polygon(Handle(), pts, 6); },
       [&](gfx::Dc& dc) { pen(dc, 1); dc.SetFillMode(gfx::FillMode::Winding); (void)dc.Polygon({gpts, 6}); }},
      {"bezier", [&] { tpen(1); d_.PolyBezier(Handle(), pts, 7); },
       [&](gfx::Dc& dc) { pen(dc, 1); (void)dc.PolyBezier({gpts, 7}); }},
      {"rectangle", [&] { tpen(1); d_.Rectangle(Handle(), {2, 1, 9, 7}); },
       [&](gfx::Dc& dc) { pen(dc, 1); dc.Rectangle({2, 1, 9, 7}); }},
      {"hollow ellipse xor",
       [&] {
         // Not tpen, which would select a solid brush and fill the ellipse.
         d_.SetPen(Handle(), MORVA_PEN_SOLID, 1, c);
         d_.SetBrush(Handle(), MORVA_BRUSH_HOLLOW, 0);
         d_.SetMix(Handle(), MORVA_MIX_XOR);
         d_.Ellipse(Handle(), {0, 0, 12, 9});
       },
       [&](gfx::Dc& dc) {
         dc.SetPen(gfx::Pen::Solid(1, c));
         dc.SetBrush(gfx::Brush::Hollow());
         dc.SetMix(gfx::Mix::Xor);
         dc.Ellipse({0, 0, 12, 9});
       }},
      {"inverting pen",
       [&] { tpen(1); d_.SetMix(Handle(), MORVA_MIX_NOT); d_.MoveTo(Handle(), 0, 4); d_.LineTo(Handle(), 12, 4); },
       [&](gfx::Dc& dc) { pen(dc, 1); dc.SetMix(gfx::Mix::Not); dc.MoveTo({0, 4}); dc.LineTo({12, 4}); }},
      {"null pen", [&] { d_.SetPen(Handle(), MORVA_PEN_NULL, 5, c); d_.Rectangle(Handle(), {1, 1, 5, 5}); },
       [&](gfx::Dc& dc) { dc.SetPen(gfx::Pen::NullPen()); dc.Rectangle({1, 1, 5, 5}); }},
      {"fill", [&] { d_.FillRect(Handle(), {-3, 2, 7, 20}, f); },
       [&](gfx::Dc& dc) { dc.FillRect({-3, 2, 7, 20}, gfx::Brush::Solid(f)); }},
      {"blackness", [&] { d_.PatternBlt(Handle(), {1, 1, 4, 3}, MORVA_PATTERN_BLACKNESS); },
       [&](gfx::Dc& dc) { dc.PatternBlt(1, 1, 3, 2, gfx::PatternOp::Blackness); }},
      {"pattern invert",
       [&] { tpen(1); d_.PatternBlt(Handle(), {0, 0, 12, 9}, MORVA_PATTERN_INVERT); },
       [&](gfx::Dc& dc) { pen(dc, 1); dc.PatternBlt(0, 0, 12, 9, gfx::PatternOp::PatInvert); }},
      {"invert", [&] { d_.InvertRect(Handle(), {3, 2, 8, 6}); },
       [&](gfx::Dc& dc) { dc.InvertRect({3, 2, 8, 6}); }},
      {"copy overlapping", [&] { d_.CopyArea(Handle(), 2, 1, 8, 6, 0, 0, MORVA_COPY_SRC); },
       [&](gfx::Dc& dc) { (void)dc.CopyFrom(2, 1, 8, 6, *dc.Target(), 0, 0, gfx::CopyOp::SrcCopy); }},
      {"copy not", [&] { d_.CopyArea(Handle(), 0, 0, 5, 5, 6, 3, MORVA_COPY_NOT_SRC); },
       [&](gfx::Dc& dc) { (void)dc.CopyFrom(0, 0, 5, 5, *dc.Target(), 6, 3, gfx::CopyOp::NotSrcCopy); }},
      {"stretch mirrored",
       [&] { d_.StretchArea(Handle(), 11, 0, -12, 9, 0, 0, 6, 4, MORVA_COPY_SRC); },
       [&](gfx::Dc& dc) { (void)dc.StretchFrom(11, 0, -12, 9, *dc.Target(), 0, 0, 6, 4, gfx::CopyOp::SrcCopy); }},
      {"pixels",
       [&] { d_.SetPixel(Handle(), 0, 0, c); d_.SetPixel(Handle(), 11, 8, MORVA_WHITE); d_.SetPixel(Handle(), 12, 0, c); },
       [&](gfx::Dc& dc) { dc.SetPixel(0, 0, c); dc.SetPixel(11, 8, gfx::kWhiteColour); }},
      {"clipped fill",
       [&] {
         // The direct side sets no clip but fills the expected intersection: the whole surface cut
         // to {2, 2, 6, 6}.
         d_.IntersectClipRect(Handle(), {2, 2, 6, 6});
         d_.FillRect(Handle(), {0, 0, 12, 9}, f);
         d_.RemoveClip(Handle());
         // Pixel (0,0) lies outside the former clip, so it changes only if RemoveClip worked.
         d_.FillRect(Handle(), {0, 0, 1, 1}, f);
       },
       [&](gfx::Dc& dc) {
         dc.FillRect({2, 2, 6, 6}, gfx::Brush::Solid(f));
         dc.FillRect({0, 0, 1, 1}, gfx::Brush::Solid(f));
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetUp();
    k.through_table();
    k.direct(*dc_b_);
    EXPECT_TRUE(Same()) << "table:\n" << Picture(*a_) << "device:\n" << Picture(*b_);
  }
}

// SetMix and SetFillMode return the previous mode, or -1 for a refused one; SetPen and SetBrush
// return 1 or 0.
TEST_F(PluginDrawTest, StateSettersAnswerWhatTheyReplaced) {
  EXPECT_EQ(d_.SetMix(Handle(), MORVA_MIX_XOR), MORVA_MIX_COPY);
  EXPECT_EQ(d_.SetMix(Handle(), MORVA_MIX_NOT), MORVA_MIX_XOR);
  EXPECT_EQ(d_.SetMix(Handle(), 3), -1);
  // The refused value 3 left the earlier mode in place.
  EXPECT_EQ(dc_a_->CurrentMix(), gfx::Mix::Not);
  EXPECT_EQ(d_.SetFillMode(Handle(), MORVA_FILL_WINDING), MORVA_FILL_ALTERNATE);
  EXPECT_EQ(d_.SetFillMode(Handle(), -1), -1);
  EXPECT_EQ(d_.SetPen(Handle(), 7, 1, 0), 0);
  EXPECT_EQ(d_.SetBrush(Handle(), 2, 0), 0);
  // A negative width is accepted and stored as 0, not refused.
  EXPECT_EQ(d_.SetPen(Handle(), MORVA_PEN_SOLID, -4, MORVA_PALETTE_INDEX(3)), 1);
  EXPECT_EQ(dc_a_->CurrentPen().width, 0);
  EXPECT_EQ(d_.SetPen(nullptr, MORVA_PEN_SOLID, 1, 0), 0);
}

// GetPaletteIndex has three kinds of answer: the entry number, -1 for a pixel whose index belongs
// to no entry, such as black or white here, and -2 for a point outside the surface or the clip.
TEST_F(PluginDrawTest, PixelQueriesAnswerEntriesAndOutsiders) {
  a_->Row(1)[2] = gfx::DeviceIndexOfEntry(0);
  a_->Row(1)[3] = gfx::DeviceIndexOfEntry(235);
  a_->Row(1)[4] = gfx::kBlackIndex;
  a_->Row(1)[5] = gfx::kWhiteIndex;
  EXPECT_EQ(d_.GetPaletteIndex(Handle(), 2, 1), 0);
  EXPECT_EQ(d_.GetPaletteIndex(Handle(), 3, 1), 235);
  EXPECT_EQ(d_.GetPaletteIndex(Handle(), 4, 1), -1);
  EXPECT_EQ(d_.GetPaletteIndex(Handle(), 5, 1), -1);
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {kW, 0}, {0, kH}, {INT32_MIN, INT32_MAX}})
    EXPECT_EQ(d_.GetPaletteIndex(Handle(), x, y), -2);
  // Right and bottom edges are exclusive: the clip holds x from 0 to 2, so (2,1) still answers and
  // (3,1) does not.
  d_.IntersectClipRect(Handle(), {0, 0, 3, 3});
  EXPECT_EQ(d_.GetPaletteIndex(Handle(), 2, 1), 0);
  EXPECT_EQ(d_.GetPaletteIndex(Handle(), 3, 1), -2);
  EXPECT_EQ(d_.GetPixel(Handle(), 3, 1), MORVA_INVALID_COLOUR);
  EXPECT_EQ(d_.GetPixel(Handle(), 4, 1), dc_a_->GetPixel(4, 1));
  d_.RemoveClip(Handle());
  EXPECT_EQ(d_.GetPixel(Handle(), 5, 1), MORVA_WHITE);
  // After an inversion an entry reads as its mirror.
  d_.InvertRect(Handle(), {2, 1, 4, 2});
  // The rectangle covers just (2,1) and (3,1). Entry n becomes 235 - n, so 0 and 235 change
  // places.
  EXPECT_EQ(d_.GetPaletteIndex(Handle(), 2, 1), 235);
  EXPECT_EQ(d_.GetPaletteIndex(Handle(), 3, 1), 0);
}

TEST_F(PluginDrawTest, NullHandlesAndBadArgumentsChangeNothing) {
  const MorvaPoint pts[] = {{0, 0}, {5, 5}, {9, 1}, {2, 8}};
  // Copies whole rows with their padding, so a stray write past column 11 shows as well.
  std::vector<uint8_t> before(a_->Data(), a_->Data() + a_->Stride() * kH);
  d_.MoveTo(nullptr, 1, 1);
  d_.LineTo(nullptr, 5, 5);
  EXPECT_EQ(d_.Polyline(nullptr, pts, 4), 0);
  EXPECT_EQ(d_.Polygon(Handle(), nullptr, 4), 0);
  // Turned into an unsigned size without a check, -3 would become a huge count.
  EXPECT_EQ(d_.Polygon(Handle(), pts, -3), 0);
  EXPECT_EQ(d_.Polyline(Handle(), pts, 1), 0);
  // Four points are the least for a curve: a start, two controls and an end.
  EXPECT_EQ(d_.PolyBezier(Handle(), pts, 3), 0);
  d_.Rectangle(nullptr, {0, 0, 5, 5});
  d_.Ellipse(nullptr, {0, 0, 5, 5});
  d_.FillRect(nullptr, {0, 0, 5, 5}, 0);
  // PatternBlt returns nothing, so the byte comparison at the end is what shows that an unknown
  // operation drew nothing.
  d_.PatternBlt(Handle(), {0, 0, 5, 5}, 99);
  d_.PatternBlt(Handle(), {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, -1);
  d_.InvertRect(nullptr, {0, 0, 5, 5});
  EXPECT_EQ(d_.CopyArea(nullptr, 0, 0, 5, 5, 1, 1, MORVA_COPY_SRC), 0);
  EXPECT_EQ(d_.CopyArea(Handle(), 0, 0, 5, 5, 1, 1, 17), 0);
  EXPECT_EQ(d_.StretchArea(Handle(), 0, 0, 5, 5, 1, 1, 2, 2, -1), 0);
  d_.SetPixel(nullptr, 0, 0, 0);
  d_.SetPixel(Handle(), -1, 0, 0);
  EXPECT_EQ(d_.GetPixel(nullptr, 0, 0), MORVA_INVALID_COLOUR);
  EXPECT_EQ(d_.GetPaletteIndex(nullptr, 0, 0), -2);
  d_.IntersectClipRect(nullptr, {0, 0, 1, 1});
  d_.RemoveClip(nullptr);
  EXPECT_EQ(d_.SetMix(nullptr, MORVA_MIX_COPY), -1);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), a_->Data()));
}

TEST_F(PluginDrawTest, HugeCoordinatesStayInsideTheSurface) {
  // The sanitizer run catches any write outside the surface.
  const MorvaPoint far[] = {{INT32_MIN, INT32_MIN}, {INT32_MAX, 3}, {5, INT32_MAX}, {-7, -7}};
  // A pen 6 wide reaches beyond the points themselves, which matters for points already at the
  // limits of int32_t.
  d_.SetPen(Handle(), MORVA_PEN_SOLID, 6, MORVA_PALETTE_INDEX(1));
  d_.SetBrush(Handle(), MORVA_BRUSH_SOLID, MORVA_PALETTE_INDEX(2));
  d_.Polygon(Handle(), far, 4);
  d_.Polyline(Handle(), far, 4);
  d_.PolyBezier(Handle(), far, 4);
  // The width, INT32_MAX - INT32_MIN, does not fit in 32 bits.
  d_.Ellipse(Handle(), {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
  d_.Rectangle(Handle(), {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN});
  // Destination x plus width overflows int32_t, while the source ends at INT32_MIN + INT32_MAX =
  // -1, wholly left of the surface.
  d_.CopyArea(Handle(), INT32_MAX, 0, INT32_MAX, 5, INT32_MIN, 0, MORVA_COPY_SRC);
  // Negative sizes mirror, but INT32_MIN has no positive counterpart in int32_t.
  d_.StretchArea(Handle(), 0, 0, INT32_MAX, INT32_MIN, 0, 0, INT32_MIN, 3, MORVA_COPY_SRC);
  d_.PatternBlt(Handle(), {INT32_MIN, 0, INT32_MAX, 5}, MORVA_PATTERN_DEST_INVERT);
}

}  // namespace
}  // namespace morva::link
