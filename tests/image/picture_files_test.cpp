/*
 * Checks how a picture is chosen from a folder by pattern, in order or at random, and which loader
 * then reads it. Each test fills its own scratch folder, often with files that are pictures by
 * name alone, since picking looks at names and not at contents. The pick index and the decoder
 * list are shared by the whole process, so the fixture resets the index before a test and removes
 * the probe decoder after it.
 */
#include "image/picture_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "engine/rand.h"
#include "image/import.h"
#include "picture_corpus.h"

namespace morva::image {
namespace {

namespace fs = std::filesystem;

class PictureFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep runs that overlap out of each other's folders.
    dir_ = fs::path(::testing::TempDir()) /
           ("morva-pictures-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    SetPickIndex(0);
  }
  void TearDown() override {
    // Runs after tests that registered no probe as well. One probe holds a reference to a counter
    // local to its test, so it must not stay listed.
    UnregisterDecoder("probe");
    fs::remove_all(dir_);
  }
  void Copy(const std::string& from, const std::string& to) {
    fs::copy_file(testing::PicturesDir() + "/" + from, dir_ / to);
  }
  void Touch(const std::string& name) { std::ofstream(dir_ / name) << "x"; }
  std::string Spec(const std::string& pattern) const { return (dir_ / pattern).string(); }
  std::string Pick(const std::string& pattern, bool random = false) {
    std::string path;
    EXPECT_TRUE(PickImageFile(Spec(pattern), random, &path));
    return fs::path(path).filename().string();
  }

  fs::path dir_;
};

// The index moves on before it is used: from 0 the five picks take 1, 2, 0, 1, 2 out of three
// sorted names, which leaves it at 2.
TEST_F(PictureFiles, OrderModeStartsWithTheSecondFileAndWraps) {
  for (const char* n : {"a.bmp", "b.BMP", "c.bmp", "skip.txt"}) Touch(n);
  fs::create_directory(dir_ / "d.bmp");  // folders are not pictures
  std::vector<std::string> picks;
  for (int i = 0; i < 5; ++i) picks.push_back(Pick("*.bmp"));
  EXPECT_EQ(picks, (std::vector<std::string>{"b.BMP", "c.bmp", "a.bmp", "b.BMP", "c.bmp"}));
  EXPECT_EQ(PickIndex(), 2);
}

TEST_F(PictureFiles, RandomModeTakesTheGeneratorModuloTheCount) {
  for (const char* n : {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"}) Touch(n);
  const char* names[] = {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"};
  engine::SeedRand(99);
  uint32_t state = 99;
  for (int i = 0; i < 6; ++i) {
    // Repeats the generator's own step and takes bits 16 to 30. Each pick must draw exactly one
    // number, or the two sequences drift apart.
    state = state * 214013u + 2531011u;
    const int expect = int((state >> 16) & 0x7FFF) % 5;
    EXPECT_EQ(Pick("*", true), names[expect]);
    EXPECT_EQ(PickIndex(), expect);
  }
}

// "*" in a pictures folder: files no loader reads are not counted, so the
// order runs over the pictures alone; a decoder listed later widens it.
TEST_F(PictureFiles, OnlyFilesALoaderReadsAreCounted) {
  for (const char* n : {"a.bmp", "b.txt", "c.PCX", "d", "e.jpg", "f.Dib", "notes"}) Touch(n);
  std::vector<std::string> picks;
  for (int i = 0; i < 4; ++i) picks.push_back(Pick("*"));
  EXPECT_EQ(picks, (std::vector<std::string>{"c.PCX", "f.Dib", "a.bmp", "c.PCX"}));
  RegisterDecoder({"probe", {"JPG"}, [](const std::string&) { return std::optional<PackedPicture>(); }});
  // With jpg now readable the order is a.bmp, c.PCX, e.jpg, f.Dib, so moving on from 1 gives entry
  // 2. The upper-case "JPG" in the registration also has to match.
  SetPickIndex(1);
  EXPECT_EQ(Pick("*"), "e.jpg");
  std::string path = "unchanged";
  EXPECT_FALSE(PickImageFile(Spec("*.txt"), false, &path));
  EXPECT_EQ(path, "unchanged");
}

TEST_F(PictureFiles, NothingMatchingLeavesPathAndIndexAlone) {
  Touch("a.txt");
  SetPickIndex(7);
  std::string path = "unchanged";
  EXPECT_FALSE(PickImageFile(Spec("*.bmp"), false, &path));
  EXPECT_FALSE(PickImageFile((dir_ / "missing" / "*.bmp").string(), false, &path));
  EXPECT_FALSE(PickImageFile(Spec("*"), false, nullptr));
  EXPECT_EQ(path, "unchanged");
  EXPECT_EQ(PickIndex(), 7);
  EXPECT_FALSE(LoadNextImage(Spec("*.bmp"), false));
}

TEST_F(PictureFiles, BitmapExtensionsInAnyCaseGoToTheBitmapLoader) {
  // A probe decoder for the bitmap extensions must never be asked.
  std::atomic<int> asked{0};
  RegisterDecoder({"probe", {"bmp", "dib", "rle", "jpg"}, [&](const std::string&) {
                     ++asked;
                     return std::optional<PackedPicture>();
                   }});
  Copy("bmp/bmpsuite_g_pal8-0.bmp", "x.BMP");
  Copy("bmp/bmpsuite_g_pal8rle.bmp", "y.Rle");
  Copy("bmp/bmpsuite_g_rgb24.bmp", "z.dib");
  for (int i = 0; i < 3; ++i) {
    const auto dib = LoadNextImage(Spec("*"), false);
    ASSERT_TRUE(dib) << i;
    EXPECT_EQ(dib->width, 127);
  }
  EXPECT_EQ(asked, 0);

  // Other names go through the decoders: a ".jpg" that is really a bitmap
  // fails there, and a PCX file comes through the built-in reader.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  Copy("bmp/bmpsuite_g_pal8-0.bmp", "fake.jpg");
  // The probe lists jpg, so this load asks it once and gets nothing back; the contents are not
  // tried as a bitmap.
  EXPECT_FALSE(LoadNextImage(Spec("*"), false));
  EXPECT_EQ(asked, 1);
  Copy("pcx/zigimg_test-bpp4.pcx", "p.PCX");
  const auto pcx = LoadNextImage(Spec("*.pcx"), false);
  ASSERT_TRUE(pcx);
  EXPECT_EQ(pcx->width, 27);
}

}  // namespace
}  // namespace morva::image
