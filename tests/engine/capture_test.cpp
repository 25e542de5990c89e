/*
 * Checks screen captures by writing real files into a temporary folder and looking at the results.
 * The bitmap test decodes the file byte by byte, so the header, colour table, row padding and row
 * order are pinned independently of the writer. The other tests cover how the next file name is
 * chosen from what the folder already holds, and what happens when a folder or file cannot be
 * made. Each fixture test has its own folder, removed afterwards.
 */
#include "engine/capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/gfx/palette.h"

namespace morva::engine {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, which the size check in the test then
// catches.
std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// BMP numbers are little-endian. Each byte is widened before its shift, so the top one cannot run
// into the sign bit of an int.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs apart; clearing the folder first removes
    // leftovers of a run that had the same id.
    dir = fs::temp_directory_path() /
          ("morva-capture-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(CaptureTest, HalfScaleOfAnOddWindowPadsRows) {
  auto surface = gfx::Surface::Create(802, 600);
  gfx::DevicePalette device;
  gfx::Dc dc(surface.get(), &device);
  // Top half entry 5, bottom half entry 200.
  for (int y = 0; y < 600; ++y)
    std::fill_n(surface->Row(y), 802, y < 300 ? gfx::DeviceIndexOfEntry(5) : gfx::DeviceIndexOfEntry(200));
  const std::vector<gfx::Rgb> colours(236, gfx::Rgb{10, 20, 30});
  device.SetAnimated(0, colours);

  const fs::path file = dir / "cap.bmp";
  ASSERT_TRUE(WriteScaledBmp(dc, file.string(), 802, 600, 50));
  const auto b = ReadFile(file);
  // 1078 is 14 + 40 bytes of headers plus 256 colours of 4 bytes. Half of 802 is 401, padded to a
  // multiple of four as 404, so the file has 1078 + 121200 = 122278 bytes.
  ASSERT_EQ(b.size(), 1078u + 404u * 300u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(U32(b, 2), b.size());
  EXPECT_EQ(U32(b, 10), 1078u);
  EXPECT_EQ(U32(b, 14), 40u);
  EXPECT_EQ(U32(b, 18), 401u);
  EXPECT_EQ(U32(b, 22), 300u);
  EXPECT_EQ(U16(b, 26), 1);
  EXPECT_EQ(U16(b, 28), 8);
  EXPECT_EQ(U32(b, 30), 0u);
  EXPECT_EQ(U32(b, 34), 404u * 300u);
  EXPECT_EQ(U32(b, 46), 256u);
  EXPECT_EQ(U32(b, 50), 0u);
  // Colour table: blue, green, red, 0 of the device entries, static white last.
  const size_t e = 54 + 4 * gfx::DeviceIndexOfEntry(7);
  EXPECT_EQ((std::vector<uint8_t>{b[e], b[e + 1], b[e + 2], b[e + 3]}),
            (std::vector<uint8_t>{30, 20, 10, 0}));
  EXPECT_EQ(b[54 + 4 * 255], 255);
  // Bottom-up rows: the file's first row is the picture's bottom.
  EXPECT_EQ(b[1078], gfx::DeviceIndexOfEntry(200));
  // Row 299 is the last in the file and so the picture's top; column 400 is its last real pixel,
  // before three bytes of padding.
  EXPECT_EQ(b[1078 + 404 * 299 + 400], gfx::DeviceIndexOfEntry(5));
}

// Two files are present, so the next number is 3; the lower-case name counts too.
TEST_F(CaptureTest, NumberingContinuesAfterExistingFilesAndSkipsTaken) {
  for (const char* n : {"MRV-0001.BMP", "mrv-0002.bmp"}) std::ofstream(dir / n) << "x";
  CaptureNumbering numbering;
  EXPECT_EQ(numbering.NextPath(dir.string()), (dir / "MRV-0003.BMP").string());

  // A gap: two files, the second numbered 3; the count says 3, which is taken.
  fs::remove(dir / "mrv-0002.bmp");
  std::ofstream(dir / "MRV-0003.BMP") << "x";
  CaptureNumbering gap;
  EXPECT_EQ(gap.NextPath(dir.string()), (dir / "MRV-0004.BMP").string());
}

TEST_F(CaptureTest, ConsecutiveCapturesAreNumberedInTurn) {
  auto surface = gfx::Surface::Create(16, 8);
  gfx::Dc dc(surface.get());
  CaptureNumbering numbering;
  // This folder does not exist yet, so the first capture has to create it.
  const std::string folder = (dir / "Screen Shots").string();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(CaptureScreen(numbering, folder, dc, 16, 8, 100));
  for (const char* n : {"MRV-0001.BMP", "MRV-0002.BMP", "MRV-0003.BMP"})
    EXPECT_TRUE(fs::exists(fs::path(folder) / n)) << n;
}

TEST_F(CaptureTest, AFolderThatCannotBeMadeUsesNoNumber) {
  // A plain file stands where a parent folder is needed, so creating "sub" fails, and the counter
  // must stay at 0.
  std::ofstream(dir / "file") << "x";
  auto surface = gfx::Surface::Create(16, 8);
  gfx::Dc dc(surface.get());
  CaptureNumbering numbering;
  EXPECT_FALSE(CaptureScreen(numbering, (dir / "file" / "sub").string(), dc, 16, 8, 100));
  EXPECT_EQ(numbering.Number(), 0u);
}

// The first refusal comes from the image, the second from the path, since the 4 by 4 image is
// valid.
TEST(WriteBmpTest, RefusesEmptyImagesAndUnwritablePaths) {
  gfx::IndexImage empty;
  EXPECT_FALSE(WriteBmpFile("/tmp/never.bmp", empty));
  auto img = gfx::IndexImage::CreateGrey(4, 4);
  ASSERT_TRUE(img);
  EXPECT_FALSE(WriteBmpFile("/nonexistent-folder/x.bmp", *img));
}

}  // namespace
}  // namespace morva::engine
