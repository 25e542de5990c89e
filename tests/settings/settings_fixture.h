// A fresh settings store and data folder per test, and a shared block the
// options can write to.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/controls.h"
#include "block/shared_block.h"
#include "settings/options.h"
#include "settings/registry.h"

namespace morva::settings::testing {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/morva-settings-XXXXXX";
    // mkdtemp writes the chosen name into the array, so the pattern cannot be a string constant.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    UseStoreFolder(root_ / "config");
    // Remains empty if the variable was not set, so TearDown can remove it again instead of
    // setting it to an empty text.
    if (const char* old = std::getenv("XDG_DATA_HOME")) oldDataHome_ = old;
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    block_ = {};
    engine::SetSharedBlock(&block_);
    RestoreOptionDefaults();
  }

  void TearDown() override {
    // Detaches the engine from block_, which is destroyed together with this fixture.
    engine::SetSharedBlock(nullptr);
    RestoreOptionDefaults();
    if (oldDataHome_) {
      ::setenv("XDG_DATA_HOME", oldDataHome_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
    std::error_code ec;
    // With an error code, a failed cleanup does not throw out of TearDown.
    std::filesystem::remove_all(root_, ec);
  }

  platform::Key SettingsKey() {
    platform::Key key;
    // Uses EXPECT because ASSERT cannot appear in a function that returns a value.
    EXPECT_EQ(UserStore().CreateKey(platform::Root::CurrentUser, SettingsKeyPath(), key), platform::Status::Ok);
    return key;
  }

  std::filesystem::path root_;
  link::SharedBlock block_{};
  std::optional<std::string> oldDataHome_;
};

}  // namespace morva::settings::testing
