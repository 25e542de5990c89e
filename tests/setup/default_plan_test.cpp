// Where setup takes the shipped plug-ins from, for a program installed under
// a prefix: lib/morva/plugins as the package puts them, else share/morva/plugins.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "setup/user_install.h"

namespace fs = std::filesystem;

namespace {

class PrefixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/morva-prefix-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    prefix_ = pattern;
    fs::create_directories(prefix_ / "bin");
    fs::create_directories(prefix_ / "share/morva/help");
  }
  void TearDown() override { fs::remove_all(prefix_); }
  fs::path prefix_;
};

TEST_F(PrefixTest, PluginsUnderLibWhenThere) {
  fs::create_directories(prefix_ / "lib/morva/plugins");
  const auto plan = morva::setup::DefaultPlan(prefix_ / "bin/morva", prefix_ / "dest");
  EXPECT_EQ(plan.pluginSource, prefix_ / "lib/morva/plugins");
  EXPECT_EQ(plan.presetFolder, prefix_ / "share/morva/presets");
}

TEST_F(PrefixTest, PluginsUnderShareOtherwise) {
  const auto plan = morva::setup::DefaultPlan(prefix_ / "bin/morva", prefix_ / "dest");
  EXPECT_EQ(plan.pluginSource, prefix_ / "share/morva/plugins");
}

}  // namespace
