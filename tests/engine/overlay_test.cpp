/*
 * Checks the three text boxes drawn over a display: the module name at the top, the slogan at the
 * bottom right and track information at the bottom left. Each step function takes the current time
 * in milliseconds and decides whether its box appears, stays or is erased, so the tests move time
 * by passing larger numbers. The boxes live in the global TheOverlay, which SetUp prepares again
 * for each test, and track information and the full-screen count go through the shared block.
 */
#include "engine/overlay.h"

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "block/shared_block.h"
#include "platform/gfx/dc.h"

namespace morva::engine {
namespace {

class OverlayTest : public ::testing::Test {
 protected:
  // The block is attached before OverlaySetup because that call may count a full-screen display in
  // it. The 640 by 480 surface is smaller than the screen size passed, so this setup counts
  // nothing.
  void SetUp() override {
    surface = gfx::Surface::Create(640, 480);
    dc = std::make_unique<gfx::Dc>(surface.get());
    block = link::SharedBlock{};
    SetSharedBlock(&block);
    ReadSlogan(false, "");
    OverlaySetup(dc.get(), 640, 480, 1920, 1080);
  }
  void TearDown() override { SetSharedBlock(nullptr); }
  // True when some pixel inside r is not black.
  bool Painted(const gfx::Rect& r) const {
    for (int y = std::max(r.top, 0); y < std::min(r.bottom, 480); ++y)
      for (int x = std::max(r.left, 0); x < std::min(r.right, 640); ++x)
        if (surface->Row(y)[x] != 0) return true;
    return false;
  }
  // Members are destroyed in reverse order, so the drawing context goes before the surface it
  // points to.
  std::unique_ptr<gfx::Surface> surface;
  std::unique_ptr<gfx::Dc> dc;
  link::SharedBlock block;
};

TEST_F(OverlayTest, NameShowsForItsSecondsAndGoesWhenTheNameChanges) {
  const OverlayOptions opt{0, 5};
  DisplayNameStep(1000, opt, "Alpha");
  ASSERT_TRUE(TheOverlay.name.Visible());
  const gfx::Rect first = TheOverlay.name.rect;
  EXPECT_EQ(first.top, 0);
  // One pixel of slack allows for halving an odd width.
  EXPECT_LE(std::abs((first.left + first.right) - 640), 1);  // centred
  EXPECT_TRUE(Painted(first));
  // Five seconds from 1000 end at 6000: the box is still there at 5999 and gone at 6001.
  DisplayNameStep(5999, opt, "Alpha");
  EXPECT_TRUE(TheOverlay.name.Visible());
  DisplayNameStep(6001, opt, "Alpha");
  EXPECT_FALSE(TheOverlay.name.Visible());
  EXPECT_FALSE(Painted(first));
  // A different name erases at once and shows the new one.
  DisplayNameStep(7000, opt, "Beta Gamma");
  ASSERT_TRUE(TheOverlay.name.Visible());
  DisplayNameStep(7100, opt, "Delta");
  EXPECT_TRUE(TheOverlay.name.Visible());
  EXPECT_EQ(TheOverlay.last_name, "Delta");
}

TEST_F(OverlayTest, ShowNameZeroNeverDraws) {
  DisplayNameStep(1000, OverlayOptions{0, 0}, "Alpha");
  EXPECT_FALSE(TheOverlay.name.Visible());
  EXPECT_FALSE(Painted(surface->Bounds()));
}

TEST_F(OverlayTest, SloganShowsOnceForAboutSixSeconds) {
  ReadSlogan(true, "Hello there");
  SloganStep(100);
  ASSERT_TRUE(TheOverlay.slogan.Visible());
  EXPECT_EQ(TheOverlay.slogan.rect.right, 640);
  EXPECT_EQ(TheOverlay.slogan.rect.bottom, 480);
  // An age of exactly kSloganShowMs still counts as visible; one millisecond more removes the box.
  // The slogan is then no longer pending, so a much later step does not bring it back.
  SloganStep(100 + kSloganShowMs);
  EXPECT_TRUE(TheOverlay.slogan.Visible());
  SloganStep(101 + kSloganShowMs);
  EXPECT_FALSE(TheOverlay.slogan.Visible());
  EXPECT_FALSE(TheOverlay.slogan_pending);
  SloganStep(200000);
  EXPECT_FALSE(TheOverlay.slogan.Visible());
}

TEST_F(OverlayTest, SloganWithTildeStaysForTheRun) {
  ReadSlogan(true, "Forever~");
  // The tilde is a marker and is stripped from the text that gets drawn.
  EXPECT_EQ(TheOverlay.slogan_text, "Forever");
  SloganStep(100);
  SloganStep(100 + 10 * 60 * 1000);
  EXPECT_TRUE(TheOverlay.slogan.Visible());
}

TEST_F(OverlayTest, TrackInfoOnlyWhilePlayerRunsAndShowInfoIsOn) {
  ASSERT_TRUE(link::StoreText(block.InfoLine1, "Track 1"));
  ASSERT_TRUE(link::StoreText(block.InfoLine2, "Artist"));
  ASSERT_TRUE(link::StoreText(block.InfoLine3, "Album"));
  link::Store(block.InfoSerial, 7);
  TrackInfoStep(1000, OverlayOptions{1, 0});
  EXPECT_FALSE(TheOverlay.info.Visible());  // player not running
  link::Store(block.PlayerRunning, 1);
  // With the option off, this call must not use up the serial, because the next one at the same
  // time has to show the same track.
  TrackInfoStep(1000, OverlayOptions{0, 0});
  EXPECT_FALSE(TheOverlay.info.Visible());  // ShowInfo off
  TrackInfoStep(1000, OverlayOptions{1, 0});
  ASSERT_TRUE(TheOverlay.info.Visible());
  EXPECT_EQ(TheOverlay.info.rect.left, 0);
  EXPECT_EQ(TheOverlay.info.rect.bottom, 480);
  TrackInfoStep(1000 + kInfoShowMs + 1, OverlayOptions{1, 0});
  EXPECT_FALSE(TheOverlay.info.Visible());
  // The text is unchanged; the new serial alone makes the expired box appear again.
  link::Store(block.InfoSerial, 8);
  TrackInfoStep(9000, OverlayOptions{1, 0});
  EXPECT_TRUE(TheOverlay.info.Visible());
}

TEST_F(OverlayTest, BoxesThatDoNotFitAPreviewStayHidden) {
  auto small = gfx::Surface::Create(120, 90);
  gfx::Dc small_dc(small.get());
  OverlaySetup(&small_dc, 120, 90, 1920, 1080);
  ReadSlogan(true, "A rather long slogan text");
  DisplayNameStep(10, OverlayOptions{0, 5}, "Some display name");
  SloganStep(10);
  EXPECT_FALSE(TheOverlay.name.Visible());
  EXPECT_FALSE(TheOverlay.slogan.Visible());
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x) ASSERT_EQ(small->Row(y)[x], 0);
}

TEST_F(OverlayTest, VisibleBoxesAreCutOutOfTheClipRegion) {
  DisplayNameStep(1000, OverlayOptions{0, 5}, "Alpha");
  ASSERT_TRUE(TheOverlay.name.Visible());
  const gfx::Rect box = TheOverlay.name.rect;
  // One row inside the box is copied before and after filling the whole surface. Equal copies show
  // that the fill was clipped there, while the pixel below the box proves that the fill did
  // happen.
  std::vector<uint8_t> before(surface->Row(box.top + 3) + box.left,
                              surface->Row(box.top + 3) + box.right);
  dc->FillRect(surface->Bounds(), gfx::Brush::Solid(gfx::PaletteIndexColour(100)));
  std::vector<uint8_t> after(surface->Row(box.top + 3) + box.left,
                             surface->Row(box.top + 3) + box.right);
  EXPECT_EQ(before, after);
  EXPECT_EQ(surface->Row(box.bottom + 1)[0], gfx::DeviceIndexOfEntry(100));
}

TEST_F(OverlayTest, FullScreenIsCountedInTheSharedBlock) {
  auto s = gfx::Surface::Create(64, 48);
  gfx::Dc d(s.get());
  // Surface and screen have the same size, which is what makes this display full screen.
  OverlaySetup(&d, 64, 48, 64, 48);
  EXPECT_TRUE(TheOverlay.full_screen);
  EXPECT_EQ(link::Load(block.FullScreenCount), 1);
}

}  // namespace
}  // namespace morva::engine
