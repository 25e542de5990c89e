// Slide show: pictures from a temporary folder painted by the loader thread
// inside the module's draw entry, on a virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <unistd.h>

#include "image/index_convert.h"
#include "image/picture_files.h"
#include "module_fixture.h"

namespace morva::testing {
namespace {

namespace fs = std::filesystem;
using engine::ModuleId;

enum Slot { kDisplayType = 0, kForceGradient = 1, kDuration = 2, kSmoothing = 3, kRandomOrder = 4, kFileOrScreen = 5 };

using Rows = std::vector<std::vector<uint8_t>>;  // top row first

void Put16(std::string& b, uint32_t v) {
  b.push_back(char(v & 0xFF));
  b.push_back(char((v >> 8) & 0xFF));
}
void Put32(std::string& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A bottom-up bitmap file: 8 bits with `table`, or 24 bits (rows of b, g, r).
void WriteBmp(const fs::path& path, int bits, const Rows& rows, const std::vector<gfx::Rgb>& table = {}) {
  const uint32_t h = uint32_t(rows.size());
  const uint32_t w = uint32_t(rows[0].size()) / (bits == 24 ? 3 : 1);
  const uint32_t stride = ((w * uint32_t(bits) + 31) / 32) * 4;
  const uint32_t off = 14 + 40 + uint32_t(table.size()) * 4;
  std::string f = "BM";
  Put32(f, off + stride * h);
  Put32(f, 0);
  Put32(f, off);
  Put32(f, 40);
  Put32(f, w);
  Put32(f, h);
  Put16(f, 1);
  Put16(f, uint32_t(bits));
  Put32(f, 0);
  Put32(f, stride * h);
  Put32(f, 0);
  Put32(f, 0);
  Put32(f, uint32_t(table.size()));
  Put32(f, 0);
  for (gfx::Rgb c : table) {
    f.push_back(char(c.b));
    f.push_back(char(c.g));
    f.push_back(char(c.r));
    f.push_back(0);
  }
  for (uint32_t r = h; r-- > 0;) {
    std::string row(rows[r].begin(), rows[r].end());
    row.resize(stride, 0);
    f += row;
  }
  std::ofstream(path, std::ios::binary) << f;
}

// Distinct colours, so the loader keeps each value as it is.
std::vector<gfx::Rgb> DistinctTable(int n) {
  std::vector<gfx::Rgb> t;
  for (int i = 0; i < n; ++i) t.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
  return t;
}

class SlideShow : public ModuleFixture<ModuleId::Bitmap> {
 protected:
  void SetUp() override {
    ModuleFixture::SetUp();
    dir_ = fs::path(::testing::TempDir()) /
           ("morva-slides-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    image::SetPickIndex(0);
    UsePattern("*.bmp");
    Set(kSmoothing, 0);
  }
  void TearDown() override {
    ModuleFixture::TearDown();
    fs::remove_all(dir_);
  }
  void UsePattern(const std::string& pattern) {
    const std::string spec = (dir_ / pattern).string();
    std::snprintf(rec().Path, sizeof rec().Path, "%s", spec.c_str());
  }
  // Frames until the surface differs from `before` (the loader has painted);
  // false if it never did within a generous real-time bound.
  bool FramesUntilChanged(const Pixels& before, int max_frames = 4000) {
    for (int i = 0; i < max_frames; ++i) {
      (void)Frame();
      if (Snapshot() != before) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
  }
  // Frames that must leave the surface alone.
  void FramesWithoutChange(int n) {
    const Pixels before = Snapshot();
    for (int i = 0; i < n; ++i) {
      (void)Frame();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_EQ(Snapshot(), before);
  }
  std::vector<uint8_t> Row(int32_t y, int32_t x0, int32_t n) const {
    return {surface_->Row(y) + x0, surface_->Row(y) + x0 + n};
  }

  fs::path dir_;
};

constexpr uint8_t E(int entry) { return gfx::DeviceIndexOfEntry(entry); }

TEST_F(SlideShow, ControlDefinitions) {
  Reset(64, 48);
  ExpectControls({{0, "Display Type", 0, 0, 3, 1, 0},
                  {1, "Force Gradient", 1, 0, 1, 0, 0},
                  {2, "Duration", 2, 0, 1000, 12, 0},
                  {3, "Smoothing", 3, 0, 10, 2, 0},
                  {4, "Random Order", 4, 0, 1, 0, 0},
                  {5, "File or Screen", 5, 0, 1, 0, 0},
                  {9, "Strength", 9, -10, 10, 1, 0}});
  EXPECT_STREQ(engine::ModuleName(18), "Bitmap");
}

TEST_F(SlideShow, FirstPictureIsTheSecondFileStretchedOverTheSurface) {
  WriteBmp(dir_ / "a.bmp", 8, {{1, 1}, {1, 1}}, DistinctTable(8));
  WriteBmp(dir_ / "b.bmp", 8, {{3, 4}, {5, 6}}, DistinctTable(8));
  Start();
  ASSERT_TRUE(FramesUntilChanged(Snapshot()));
  EXPECT_EQ(At(0, 0), E(3));
  EXPECT_EQ(At(63, 0), E(4));
  EXPECT_EQ(At(0, 47), E(5));
  EXPECT_EQ(At(63, 47), E(6));
  EXPECT_EQ(At(31, 23), E(3));
  EXPECT_EQ(At(32, 24), E(6));
}

TEST_F(SlideShow, EachPictureStaysForItsDurationAndTheOrderWraps) {
  WriteBmp(dir_ / "a.bmp", 8, {{1}}, DistinctTable(8));
  WriteBmp(dir_ / "b.bmp", 8, {{2}}, DistinctTable(8));
  WriteBmp(dir_ / "c.bmp", 8, {{3}}, DistinctTable(8));
  Set(kDuration, 2);
  Start();
  ASSERT_TRUE(FramesUntilChanged(Snapshot()));
  EXPECT_EQ(At(10, 10), E(2));
  for (int expected : {3, 1, 2}) {
    FramesWithoutChange(40);  // the next picture is ready but not yet due
    clock_.Advance(1999);
    FramesWithoutChange(5);
    clock_.Advance(2);
    ASSERT_TRUE(FramesUntilChanged(Snapshot())) << expected;
    EXPECT_EQ(At(10, 10), E(expected));
  }
}

TEST_F(SlideShow, CentredPicturesSitMidSurfaceAndLargeOnesShowTheirMiddle) {
  Set(kDisplayType, 0);
  WriteBmp(dir_ / "a.bmp", 8, {{0}}, DistinctTable(1));
  WriteBmp(dir_ / "b.bmp", 8, {{1, 2, 3, 4}, {5, 6, 7, 8}}, DistinctTable(9));
  Start();
  ASSERT_TRUE(FramesUntilChanged(Snapshot()));
  EXPECT_EQ(Row(23, 29, 6), (std::vector<uint8_t>{0, E(1), E(2), E(3), E(4), 0}));
  EXPECT_EQ(Row(24, 29, 6), (std::vector<uint8_t>{0, E(5), E(6), E(7), E(8), 0}));
  EXPECT_EQ(Lit(), 8u);
  Close();

  // 80 × 60, value = column: the 64-pixel surface shows columns 8 .. 71.
  Rows wide(60, std::vector<uint8_t>(80));
  for (auto& r : wide)
    for (int x = 0; x < 80; ++x) r[size_t(x)] = uint8_t(x);
  WriteBmp(dir_ / "c.bmp", 8, wide, DistinctTable(80));
  image::SetPickIndex(1);
  Reset(64, 48);
  UsePattern("*.bmp");
  Set(kDisplayType, 0);
  Set(kSmoothing, 0);
  Start();
  ASSERT_TRUE(FramesUntilChanged(Snapshot()));
  EXPECT_EQ(At(0, 0), E(8));
  EXPECT_EQ(At(63, 47), E(71));
}

TEST_F(SlideShow, PlainTilesOverlapTheirFirstNeighbour) {
  Reset(8, 5);
  UsePattern("*.bmp");
  Set(kSmoothing, 0);
  Set(kDisplayType, 3);
  WriteBmp(dir_ / "a.bmp", 8, {{0}}, DistinctTable(1));
  WriteBmp(dir_ / "b.bmp", 8, {{1, 2, 3}, {4, 5, 6}}, DistinctTable(7));
  Start();
  ASSERT_TRUE(FramesUntilChanged(Snapshot()));
  // Columns: the picture, a copy at w - 1 = 2, another at 2w - 1 = 5 taken
  // from the screen as it then was; rows likewise at 1 and 3.
  const std::vector<uint8_t> top = {E(1), E(2), E(1), E(2), E(3), E(1), E(2), E(1)};
  const std::vector<uint8_t> bottom = {E(4), E(5), E(4), E(5), E(6), E(4), E(5), E(4)};
  EXPECT_EQ(Row(0, 0, 8), top);
  EXPECT_EQ(Row(1, 0, 8), top);
  EXPECT_EQ(Row(2, 0, 8), bottom);
  EXPECT_EQ(Row(3, 0, 8), top);
  EXPECT_EQ(Row(4, 0, 8), top);
}

TEST_F(SlideShow, MirroredTilesAlternateMirroredAndPlainCopies) {
  Reset(12, 6);
  UsePattern("*.bmp");
  Set(kSmoothing, 0);
  Set(kDisplayType, 2);
  WriteBmp(dir_ / "a.bmp", 8, {{0}}, DistinctTable(1));
  WriteBmp(dir_ / "b.bmp", 8, {{1, 2, 3}, {4, 5, 6}}, DistinctTable(7));
  Start();
  ASSERT_TRUE(FramesUntilChanged(Snapshot()));
  EXPECT_EQ(Row(0, 0, 3), (std::vector<uint8_t>{E(1), E(2), E(3)}));
  EXPECT_EQ(At(3, 0), E(3));  // the mirrored copy starts with the last column
  EXPECT_EQ(At(5, 0), E(1));  // the plain one, one pixel early, with the first
  EXPECT_EQ(At(9, 0), E(3));  // mirrored again, its far end at 3w
  // Row 2 starts the flipped band: it repeats the picture's bottom row.
  EXPECT_EQ(Row(2, 0, 12), Row(1, 0, 12));
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 12; ++x) EXPECT_NE(At(x, y), 0) << x << "," << y;
}

TEST_F(SlideShow, TrueColourIsGreyAlwaysEightBitsOnlyWhenForced) {
  Set(kDisplayType, 1);
  WriteBmp(dir_ / "a.bmp", 24, {{30, 60, 90}});  // (b, g, r): grey 60
  WriteBmp(dir_ / "b.bmp", 24, {{30, 60, 90}});
  for (int force : {0, 1}) {
    SCOPED_TRACE(force);
    Reset(16, 8);
    UsePattern("*.bmp");
    Set(kSmoothing, 0);
    Set(kForceGradient, force);
    Start();
    ASSERT_TRUE(FramesUntilChanged(Snapshot()));
    EXPECT_EQ(At(5, 5), E(60));
    Close();
  }
  fs::remove(dir_ / "a.bmp");
  fs::remove(dir_ / "b.bmp");
  std::vector<gfx::Rgb> table = DistinctTable(8);
  table[5] = {90, 90, 90};
  WriteBmp(dir_ / "c.bmp", 8, {{5}}, table);
  for (int force : {0, 1}) {
    SCOPED_TRACE(force);
    Reset(16, 8);
    UsePattern("*.bmp");
    Set(kSmoothing, 0);
    Set(kForceGradient, force);
    Start();
    ASSERT_TRUE(FramesUntilChanged(Snapshot()));
    EXPECT_EQ(At(5, 5), force ? E(90) : E(5));
    Close();
  }
}

TEST_F(SlideShow, SmoothingPassesAreAppliedBeforePainting) {
  Rows spot(6, std::vector<uint8_t>(6, 0));
  spot[2][2] = 180;
  WriteBmp(dir_ / "a.bmp", 8, {{0}}, DistinctTable(1));
  WriteBmp(dir_ / "b.bmp", 8, spot, DistinctTable(181));
  for (int passes : {0, 1, 3}) {
    SCOPED_TRACE(passes);
    image::SetPickIndex(0);
    Reset(6, 6);
    UsePattern("*.bmp");
    Set(kDisplayType, 0);
    Set(kSmoothing, passes);
    Start();
    ASSERT_TRUE(FramesUntilChanged(Snapshot()));
    auto expected = image::CreateIndexBitmap(true, 6, 6);
    ASSERT_TRUE(expected);
    for (int32_t y = 0; y < 6; ++y) std::copy(spot[size_t(y)].begin(), spot[size_t(y)].end(), expected->TopRow(y));
    for (int i = 0; i < passes; ++i) image::SmoothIndexImage(*expected);
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(At(x, y), E(expected->TopRow(y)[x])) << x << "," << y;
    Close();
  }
}

TEST_F(SlideShow, ScreenSnapshotShowsAHalfSizeGreyCopy) {
  Reset(32, 16);
  Set(kFileOrScreen, 1);
  Set(kDisplayType, 0);
  Set(kSmoothing, 0);
  for (int32_t y = 0; y < 16; ++y) std::fill_n(surface_->Row(y), 32, gfx::kGreyIndex);
  // Both rows that can make the snapshot's top row are white.
  std::fill_n(surface_->Row(0), 32, gfx::kWhiteIndex);
  std::fill_n(surface_->Row(1), 32, gfx::kWhiteIndex);
  Start();
  ASSERT_TRUE(FramesUntilChanged(Snapshot()));
  // Grey 128 becomes value 128, painted as that palette entry; the static
  // white row comes out as value 255, beyond the palette, so entry 0.
  EXPECT_EQ(At(8, 4), E(0));
  EXPECT_EQ(At(15, 8), E(128));
  EXPECT_EQ(At(23, 11), E(128));
  EXPECT_EQ(At(7, 8), gfx::kGreyIndex);
  EXPECT_EQ(At(24, 8), gfx::kGreyIndex);
  EXPECT_EQ(At(15, 12), gfx::kGreyIndex);
}

TEST_F(SlideShow, NoPictureMeansNothingPaintedAndRetriesWithoutHanging) {
  std::ofstream(dir_ / "broken.bmp") << "not a bitmap";
  Start();
  FramesWithoutChange(200);
  Close();
  UsePattern("none-*.bmp");
  Start();
  FramesWithoutChange(50);
}

// Without a path the slide show looks in the user's pictures folder for any
// picture type it reads: here ~/Pictures, as no xdg-user-dir is in PATH,
// where a text file that sorts after the picture is not counted.
TEST_F(SlideShow, EmptyPathFallsBackToThePicturesFolder) {
  const fs::path home = dir_ / "home";
  fs::create_directories(home / "Pictures");
  fs::create_directories(dir_ / "bin");
  WriteBmp(home / "Pictures" / "only.BMP", 8, {{7}}, DistinctTable(8));
  std::ofstream(home / "Pictures" / "z-notes.txt") << "not a picture";
  const auto keep = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const std::optional<std::string> oldHome = keep("HOME"), oldPath = keep("PATH");
  setenv("HOME", home.c_str(), 1);
  setenv("PATH", (dir_ / "bin").c_str(), 1);
  rec().Path[0] = '\0';
  Start();
  const std::string spec(rec().Path);
  const bool painted = FramesUntilChanged(Snapshot());
  Close();
  for (const auto& [name, value] : {std::pair{"HOME", oldHome}, std::pair{"PATH", oldPath}}) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  EXPECT_EQ(spec, (home / "Pictures" / "*").string());
  ASSERT_TRUE(painted);
  EXPECT_EQ(At(0, 0), E(7));
}

TEST_F(SlideShow, HostileValuesAreKeptInRange) {
  WriteBmp(dir_ / "a.bmp", 8, {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}}, DistinctTable(6));
  WriteBmp(dir_ / "b.bmp", 8, {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}}, DistinctTable(6));
  Set(kSmoothing, 1 << 30);
  Set(kDisplayType, 77);
  Set(kDuration, -5);
  Set(kFileOrScreen, 9);
  Set(kRandomOrder, -3);
  Start();
  ASSERT_TRUE(FramesUntilChanged(Snapshot()));
  EXPECT_TRUE(OnlyEntriesOrBlack(Snapshot()));
}

// A loader still waiting when the module closes ends without touching the
// device context, which belongs to the render thread again; in screen mode
// it takes no snapshot either.
TEST_F(SlideShow, LoaderAfterTheCloseTouchesNothingShared) {
  WriteBmp(dir_ / "a.bmp", 8, {{1}}, DistinctTable(2));
  for (int32_t screen : {0, 1}) {
    SCOPED_TRACE(screen);
    Set(kFileOrScreen, screen);
    Set(kDuration, 0);
    Start();
    (void)dc_->SetStretchMode(gfx::StretchMode::BlackOnWhite);
    Close();
    EXPECT_EQ(dc_->SetStretchMode(gfx::StretchMode::ColourOnColour), gfx::StretchMode::BlackOnWhite);
    EXPECT_EQ(Lit(), 0u);
  }
}

TEST_F(SlideShow, ClosingWhileALoaderWaitsReturns) {
  WriteBmp(dir_ / "a.bmp", 8, {{1}}, DistinctTable(2));
  Start();
  Close();  // the loader was waiting for its turn to paint
  Start();
  ASSERT_TRUE(FramesUntilChanged(Snapshot()));
  Frames(5);  // the next loader starts and waits for its due time
  Close();
  EXPECT_EQ(At(0, 0), E(1));
}

}  // namespace
}  // namespace morva::testing
