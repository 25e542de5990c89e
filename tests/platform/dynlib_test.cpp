/*
 * Checks that a shared library can be opened by path, that its functions can be called through
 * typed pointers, and that failures arrive as text. Open returns a library and an error string
 * together, so each test reads both halves. The failure fixture makes a fresh folder, where one
 * path stays absent and another holds a file that is not a library.
 */
#include "platform/dynlib.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace morva::platform {
namespace {

namespace fs = std::filesystem;

TEST(DynamicLibraryTest, BindsFunctionsOfALoadedLibrary) {
  auto opened = DynamicLibrary::Open("libm.so.6");
  ASSERT_TRUE(opened.library) << opened.error;
  EXPECT_TRUE(opened.error.empty());
  auto* cosine = opened.library->Function<double(double)>("cos");
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(opened.library->File(), "libm.so.6");

  std::string error;
  EXPECT_EQ(opened.library->Symbol("NoSuchSymbolAnywhere", &error), nullptr);
  EXPECT_NE(error.find("NoSuchSymbolAnywhere"), std::string::npos) << error;
  EXPECT_EQ(opened.library->Symbol("", &error), nullptr);
  EXPECT_FALSE(error.empty());
}

class DynamicLibraryFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so it needs writable characters, and dir_ can be taken
    // from tmpl only afterwards.
    std::string tmpl = (fs::path(::testing::TempDir()) / "dynlibXXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(DynamicLibraryFailureTest, FailuresNameTheFileAndTheReason) {
  const fs::path missing = dir_ / "Missing.so";
  const fs::path junk = dir_ / "Junk.so";
  std::ofstream(junk) << std::string(256, 'x');  // long enough to have its header read
  struct Case {
    fs::path file;
    const char* reason;  // part of the loader's text
  } cases[] = {{missing, "No such file"}, {junk, "invalid ELF header"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    auto opened = DynamicLibrary::Open(c.file);
    EXPECT_FALSE(opened.library);
    EXPECT_NE(opened.error.find(c.file.string()), std::string::npos) << opened.error;
    EXPECT_NE(opened.error.find(c.reason), std::string::npos) << opened.error;
  }
  // glibc's dlopen takes an empty name as the running program itself, so an empty path has to be
  // refused explicitly.
  auto empty = DynamicLibrary::Open("");
  EXPECT_FALSE(empty.library);
  EXPECT_FALSE(empty.error.empty());
}

}  // namespace
}  // namespace morva::platform
