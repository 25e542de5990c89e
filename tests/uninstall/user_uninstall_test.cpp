/*
 * Runs UninstallForUser on a home that InstallForUser has just filled and compares the states
 * before and after. Shipped files are deleted, displays and plug-ins the user added go to the
 * trash, and folders that hold other files stay. Tree gives a snapshot of the home, leaving out
 * the folder passed to it, so equal snapshots mean that nothing was left over or lost.
 */
#include "uninstall/user_uninstall.h"

#include <gtest/gtest.h>

#include "settings/registry.h"
#include "setup/home_fixture.h"
#include "uninstall/trash.h"

namespace morva::uninstall {
namespace {

namespace fs = std::filesystem;
using setup::testing::HomeTest;

class UserUninstallTest : public HomeTest {
 protected:
  // Copies the folders from the plan that setup used, so uninstall looks where setup wrote; only
  // the trash folder is named here.
  UninstallPlan Plan() const {
    UninstallPlan plan;
    plan.binFolder = plan_.binFolder;
    plan.desktopFolder = plan_.desktopFolder;
    plan.xscreensaverFile = plan_.xscreensaverFile;
    plan.autostartFolder = plan_.autostartFolder;
    plan.presetFolder = plan_.presetFolder;
    plan.pluginSource = plan_.pluginSource;
    plan.trash = home_ / ".local/share/Trash";
    plan.desktop = plan_.desktop;
    return plan;
  }
};

TEST_F(UserUninstallTest, SetupThenUninstallLeavesTheHomeAsItWasButTheTrash) {
  // The sound companion comes with the program: setup installs it and makes
  // it the player; uninstall takes both away again.
  Write(plan_.program.parent_path() / "morva-listen", "listener");
  const auto before = Tree();
  ASSERT_TRUE(setup::InstallForUser(plan_, setup::InstallChoices{}).ok);
  // What the user made meanwhile: a display of their own.
  Write(plan_.installFolder / "Settings/My Own.MRV", "[Morva]\nmine\n");
  // Without this, an install that wrote nothing would let the comparison after the uninstall pass.
  ASSERT_NE(Tree(), before);

  const UninstallResult result = UninstallForUser(Plan());
  // The first note is read only when the check fails, and then there is one.
  EXPECT_TRUE(result.notes.empty()) << result.notes[0];
  const fs::path trash = home_ / ".local/share/Trash";
  EXPECT_EQ(Tree(trash), before);

  // The preset came with setup and is deleted, so the user's own display is the one file trashed.
  ASSERT_EQ(result.trashed.size(), 1u);
  EXPECT_EQ(result.trashed[0], trash / "files/My Own.MRV");
  EXPECT_EQ(Read(trash / "files/My Own.MRV"), "[Morva]\nmine\n");
  const std::string info = Read(trash / "info/My Own.MRV.trashinfo");
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
  EXPECT_NE(info.find("/Zo%C3%AB%27s%20home%20folder/.local/share/morva/Settings/My%20Own.MRV\n"), std::string::npos)
      << info;
  // Only the century is compared, so the check does not depend on the day it runs.
  EXPECT_NE(info.find("\nDeletionDate=20"), std::string::npos);

  // Twice is harmless.
  const auto after = Tree();
  EXPECT_TRUE(UninstallForUser(Plan()).notes.empty());
  EXPECT_EQ(Tree(), after);
}

TEST_F(UserUninstallTest, FoldersHoldingOtherFilesStay) {
  ASSERT_TRUE(setup::InstallForUser(plan_, setup::InstallChoices{}).ok);
  Write(plan_.installFolder / "PlugIns/readme.txt", "kept\n");
  Write(plan_.installFolder / "PlugIns/own.so", "the user's own plug-in\n");
  Write(plan_.installFolder / "Screen Shots/MRV-0001.BMP", "BM");
  // The one trashed file is own.so: mystify.so is deleted as a shipped plug-in, while the readme
  // and the screen shot stay and keep their folders.
  EXPECT_EQ(UninstallForUser(Plan()).trashed.size(), 1u);
  EXPECT_FALSE(fs::exists(plan_.installFolder / "PlugIns/mystify.so"));
  EXPECT_EQ(Read(plan_.installFolder / "PlugIns/readme.txt"), "kept\n");
  EXPECT_FALSE(fs::exists(plan_.installFolder / "PlugIns/own.so"));
  EXPECT_EQ(Read(home_ / ".local/share/Trash/files/own.so"), "the user's own plug-in\n");
  EXPECT_EQ(Read(plan_.installFolder / "Screen Shots/MRV-0001.BMP"), "BM");
  // Settings held nothing of the user's, so the folder goes as well.
  EXPECT_FALSE(fs::exists(plan_.installFolder / "Settings"));
  EXPECT_FALSE(settings::ControlPanelKeyExists());
  EXPECT_EQ(Read(home_ / ".xscreensaver"), setup::testing::kXScreenSaverFile);
}

TEST_F(UserUninstallTest, TrashNamesNeverCollide) {
  const fs::path trash = home_ / "trash";
  for (int i = 0; i < 3; ++i) {
    Write(home_ / "a b.MRV", std::to_string(i));
    // Each move takes the file away, so the next round can write the same name with new text: 0
    // keeps the name, 1 gets (2) and 2 gets (3).
    ASSERT_TRUE(MoveToTrash(home_ / "a b.MRV", trash));
  }
  EXPECT_EQ(Read(trash / "files/a b.MRV"), "0");
  EXPECT_EQ(Read(trash / "files/a b (2).MRV"), "1");
  EXPECT_EQ(Read(trash / "files/a b (3).MRV"), "2");
  // The info file carries the same number, so it still pairs with its trashed file.
  EXPECT_TRUE(fs::exists(trash / "info/a b (3).MRV.trashinfo"));
  EXPECT_FALSE(MoveToTrash(home_ / "missing.MRV", trash));
}

}  // namespace
}  // namespace morva::uninstall
