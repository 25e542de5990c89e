// The real program run as morva-setup and morva-uninstall in a temporary
// home folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/process.h"
#include "settings/registry.h"
#include "setup/home_fixture.h"

namespace morva::setup {
namespace {

namespace fs = std::filesystem;

class SetupProgramTest : public testing::HomeTest {
 protected:
  // The program under another name, as the links setup makes run it.
  fs::path Named(std::string_view name) {
    const fs::path link = root_ / "links" / name;
    fs::create_directories(link.parent_path());
    if (!fs::is_symlink(link)) fs::create_symlink(MORVA_EXE, link);
    return link;
  }
  static std::optional<std::string> Run(const fs::path& program, const std::vector<std::string>& args) {
    // A generous bound only so a hung program cannot hang the test.
    return platform::CaptureOutput(program, args, 120000);
  }
  static bool Have(const char* tool) {
    return platform::CaptureOutput("sh", {"-c", std::string("command -v ") + tool}, 10000).has_value();
  }
};

TEST_F(SetupProgramTest, UnattendedSetupThenUninstallLeavesTheHomeAsItWas) {
  const auto before = Tree();
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

  const auto out = Run(Named("morva-setup"), {"--unattended", "--no-launcher", "--no-256-colours"});
  ASSERT_TRUE(out);
  EXPECT_NE(out->find("100% Installation complete.\n"), std::string::npos) << *out;

  const fs::path bin = home_ / ".local/bin";
  EXPECT_TRUE(fs::is_regular_file(bin / "morva"));
  EXPECT_EQ(fs::read_symlink(bin / "morva-uninstall"), "morva");
  EXPECT_NE(Read(home_ / ".xscreensaver").find("\"Morva\"  "), std::string::npos);
  EXPECT_TRUE(fs::exists(home_ / ".local/share/morva/PlugIns/mystify.so"));
  settings::UseStoreFolder(home_ / ".config/morva");
  EXPECT_EQ(settings::ReadSettingText("MorvaDir"), (home_ / ".local/share/morva").string());
  EXPECT_EQ(settings::ReadSettingText("Exception"), "None");
  // The installed program answers as itself.
  const auto help = Run(bin / "morva", {"--help"});
  ASSERT_TRUE(help);
  EXPECT_FALSE(help->empty());

  Write(home_ / ".local/share/morva/Settings/Mine.MRV", "[Header]\nMagic=1107313153\n");
  const auto removed = Run(bin / "morva-uninstall", {"--yes"});
  ASSERT_TRUE(removed);
  EXPECT_NE(removed->find("The Glimmerax Screen Saver has been removed.\n"), std::string::npos);
  const fs::path trash = home_ / ".local/share/Trash";
  EXPECT_EQ(Tree(trash), before);
  EXPECT_TRUE(fs::exists(trash / "files/Mine.MRV"));
  // The shipped plug-ins were deleted, not trashed.
  EXPECT_FALSE(fs::exists(trash / "files/mystify.so"));

  // Again, from a link elsewhere: nothing left to do.
  const auto after = Tree();
  ASSERT_TRUE(Run(Named("morva-uninstall"), {"--yes"}));
  EXPECT_EQ(Tree(), after);
}

// The desktop's own tools on what setup wrote. xdg-mime's script splits
// paths at blanks, so this home has none.
TEST_F(SetupProgramTest, TheDesktopToolsAcceptTheEntriesAndFindTheDefaultApplication) {
  if (!Have("desktop-file-validate") || !Have("xdg-mime") || !Have("update-desktop-database")) {
    GTEST_SKIP() << "desktop-file-utils and xdg-utils are not installed";
  }
  const fs::path home = root_ / "plain";
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // No tray launcher: it would be started for real.
  ASSERT_TRUE(Run(Named("morva-setup"), {"--unattended", "--no-launcher"}));
  const fs::path apps = home / ".local/share/applications";
  for (const char* entry : {"morva.desktop", "morva-display.desktop", "morva-uninstall.desktop"}) {
    EXPECT_TRUE(platform::CaptureOutput("desktop-file-validate", {(apps / entry).string()}, 60000)) << entry;
  }
  EXPECT_EQ(platform::CaptureOutput("xdg-mime", {"query", "default", "application/morva"}, 60000),
            "morva-display.desktop\n");
  ASSERT_TRUE(Run(home / ".local/bin/morva-uninstall", {"--yes"}));
  // Opening a display file no longer starts the saver.
  EXPECT_EQ(platform::CaptureOutput("xdg-mime", {"query", "default", "application/morva"}, 60000)
                .value_or("")
                .find("morva"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(home / ".local/share/applications"));
  EXPECT_FALSE(fs::exists(home / ".local/share/mime"));
}

TEST_F(SetupProgramTest, UnknownSwitchesAreRefusedWithTheUsage) {
  const auto before = Tree();
  EXPECT_FALSE(Run(Named("morva-setup"), {"--unattended", "--no-such-thing"}));
  EXPECT_FALSE(Run(Named("morva-uninstall"), {"--maybe"}));
  EXPECT_EQ(Tree(), before);
}

}  // namespace
}  // namespace morva::setup
