// The start-up every program shares, on a temporary settings folder and a
// shared block of the test's own.
#include "session/session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "block/shared_block.h"
#include "engine/controls.h"
#include "engine/module.h"
#include "settings/displays.h"
#include "settings/options.h"
#include "settings/registry.h"

namespace morva::session {
namespace {

// Every test gets a new, empty root_, and the store, the data folder and the shared block's name
// are all pointed away from the user's own before a Session is built. The block's name carries the
// process id, so two runs at the same time do not meet in one block, though tests within one
// process do share the name.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/morva-session-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so pattern has to be a writable array and not a
    // pointer to a literal.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ::setenv("MORVA_CONFIG_DIR", (root_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("MORVA_SHM_NAME", ("/morva-session-test-" + std::to_string(::getpid())).c_str(), 1);
    settings::UseStoreFolder(root_ / "config");
  }
  void TearDown() override {
    ::unsetenv("MORVA_CONFIG_DIR");
    ::unsetenv("MORVA_SHM_NAME");
    // The error_code form keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::filesystem::path root_;
};

TEST_F(SessionTest, TheSettingsProgramsStartUpLeavesNoStepOut) {
  {
    // The inner braces matter: the checks after them need this Session destroyed, and the second
    // Session needs its values already in the store.
    Session session(Program::Settings);
    EXPECT_FALSE(session.KeyExisted());
    std::string why;
    ASSERT_TRUE(session.MapBlock(&why)) << why;
    // The engine reaches the block, so the options kept there are saved.
    ASSERT_EQ(engine::CurrentSharedBlock(), session.Block()->Block());
    platform::Key version_key;
    uint32_t version = 0;
    // Read before OpenRunningState, so the version must be in the store by the time MapBlock has
    // returned.
    ASSERT_EQ(settings::UserStore().OpenKey(platform::Root::CurrentUser, settings::kVersionKeyPath,
                                            version_key),
              platform::Status::Ok);
    EXPECT_EQ(settings::UserStore().GetNumber(version_key, "Current Version", version),
              platform::Status::Ok);
    ASSERT_TRUE(session.OpenRunningState(&why)) << why;
    EXPECT_NE(session.Palette(), nullptr);
    EXPECT_TRUE(settings::InSettingsProgram.load());
    EXPECT_NE(engine::Module(engine::ModuleId::Bezier).Name, nullptr);
    EXPECT_NE(engine::Module(engine::ModuleId::Bezier).DoDrawFrame, nullptr);

    // Written straight into the block, so reading 1 back from the store shows that SaveOptions
    // takes its values from there.
    link::Store(session.Block()->Block()->SlowCPU, 1);
    ASSERT_TRUE(settings::SaveOptions());
    EXPECT_EQ(settings::ReadSettingNumber("SlowCPU"), 1u);
    EXPECT_TRUE(settings::ReadSettingNumber("AutoGain").has_value());
  }
  // Closing it lets go of everything the engine was given.
  EXPECT_EQ(engine::CurrentSharedBlock(), nullptr);
  EXPECT_FALSE(settings::InSettingsProgram.load());

  Session again(Program::Saver);
  EXPECT_TRUE(again.KeyExisted());
}

// Mapping the block writes the version values as the registry's own writer
// does, in a single save.
TEST_F(SessionTest, MappingTheBlockWritesTheRegistrysVersionValues) {
  // Reads whichever store folder is current at the call, in enumeration order. A key that cannot
  // be opened gives an empty list.
  const auto values = [] {
    std::vector<std::pair<std::string, platform::Value>> out;
    platform::Key key;
    if (settings::UserStore().OpenKey(platform::Root::CurrentUser, settings::kVersionKeyPath, key) !=
        platform::Status::Ok)
      return out;
    std::string name;
    platform::Value value;
    for (uint32_t i = 0; settings::UserStore().EnumValue(key, i, name, &value) == platform::Status::Ok; ++i)
      out.emplace_back(name, value);
    return out;
  };
  // The sizes are compared first because this form of std::equal reads as many elements of b as a
  // has.
  const auto same = [](const auto& a, const auto& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
             return x.first == y.first && x.second.type == y.second.type && x.second.data == y.second.data;
           });
  };
  settings::UseStoreFolder(root_ / "registry");
  ASSERT_TRUE(settings::WriteSaverVersion());
  const auto expected = values();
  // Without this, two empty lists would compare equal and the test would prove nothing.
  ASSERT_EQ(expected.size(), 2u);

  // The reference values stay behind in the other folder, so a match can only come from what the
  // Session wrote here.
  settings::UseStoreFolder(root_ / "config");
  Session session(Program::Saver);
  std::string why;
  ASSERT_TRUE(session.MapBlock(&why)) << why;
  EXPECT_TRUE(same(values(), expected));
}

TEST_F(SessionTest, ADamagedStoreFileIsReportedOnce) {
  std::filesystem::create_directories(root_ / "config");
  {
    std::ofstream out(root_ / "config" / "user.reg");
    out << "this is not a settings file\n\x01\x02";
  }
  settings::UseStoreFolder(root_ / "config");
  Session session(Program::Settings);
  const auto& report = session.StoreProblems();
  // Both asserts stop the test before Lines()[0] could read from an empty list.
  ASSERT_EQ(report.damaged.size(), 1u);
  ASSERT_FALSE(report.Lines().empty());
  EXPECT_NE(report.Lines()[0].find("user.reg"), std::string::npos) << report.Lines()[0];
}

// MapBlock is left out on purpose: the call must fail and fill in a reason.
TEST_F(SessionTest, TheRunningStateNeedsTheBlock) {
  Session session(Program::Settings);
  std::string why;
  EXPECT_FALSE(session.OpenRunningState(&why));
  EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace morva::session
