/*
 * Installs into a temporary home through InstallForUser and reads back what landed there: the
 * program, its links, stored settings, desktop entries and the xscreensaver list. HomeTest
 * supplies the plan and the home; a test changes the plan or the InstallChoices before the call,
 * as these decide what is written. The home's name holds spaces, an apostrophe and a non-ASCII
 * letter, so shell commands and URLs are checked together with their quoting and escaping.
 */
#include "setup/user_install.h"

#include <gtest/gtest.h>

#include <fstream>
#include <utility>
#include <vector>

#include "settings/registry.h"
#include "setup/home_fixture.h"
#include "setup/xscreensaver_file.h"
#include "video/display_mode.h"

namespace morva::setup {
namespace {

namespace fs = std::filesystem;
using platform::Root;
using testing::HomeTest;

class UserInstallTest : public HomeTest {};

TEST_F(UserInstallTest, InstallsEverythingTheUserNeeds) {
  std::vector<std::pair<int, std::string>> steps;
  // The callback records each position and text for the order checks at the end of the test.
  const InstallResult result =
      InstallForUser(plan_, InstallChoices{}, [&](int pos, const std::string& s) { steps.emplace_back(pos, s); });
  // A failed install might carry no note, so the message tests for that before it reads the first
  // one.
  ASSERT_TRUE(result.ok) << (result.notes.empty() ? "" : result.notes[0]);

  const fs::path bin = home_ / ".local/bin";
  EXPECT_EQ(Read(bin / "morva"), Read(plan_.program));
  EXPECT_NE(fs::status(bin / "morva").permissions() & fs::perms::owner_exec, fs::perms::none);
  // The target is the bare name, relative to the bin folder, so the link leads to the copy beside
  // it.
  EXPECT_EQ(fs::read_symlink(bin / "morva-setup"), "morva");
  EXPECT_EQ(fs::read_symlink(bin / "morva-uninstall"), "morva");

  const fs::path dir = plan_.installFolder;
  const struct {
    std::string_view value;
    std::string expected;
  } values[] = {
      {"MorvaDir", dir.string()},
      {"PlugInDir", (dir / "PlugIns").string()},
      {"MorvaSav", (dir / "Settings").string()},
      {"Exception", "None"},
      {"Slogan", "Hello World"},
  };
  for (const auto& v : values) EXPECT_EQ(settings::ReadSettingText(v.value), v.expected) << v.value;
  EXPECT_EQ(settings::ReadKeyText(Root::LocalMachine, kUninstallKeyPath, "DisplayName"), kProductName);
  EXPECT_EQ(settings::ReadKeyText(Root::LocalMachine, kUninstallKeyPath, "UninstallString"),
            (bin / "morva-uninstall").string());
  EXPECT_EQ(settings::ReadKeyText(Root::ClassesRoot, ".MRV", "Content Type"), "application/morva");

  EXPECT_EQ(Read(dir / "Settings/Preset One.MRV"), Read(plan_.presetFolder / "Preset One.MRV"));
  EXPECT_EQ(Read(dir / "PlugIns/mystify.so"), Read(plan_.pluginSource / "mystify.so"));

  // The launchers name the installed program, quoted for its spaces.
  const std::string quoted = "\"" + (bin / "morva").string() + "\"";
  const fs::path apps = home_ / ".local/share/applications";
  EXPECT_NE(Read(apps / "morva.desktop").find("Exec=" + quoted + " /C\n"), std::string::npos);
  EXPECT_NE(Read(apps / "morva-display.desktop").find("Exec=" + quoted + " /S %f\n"), std::string::npos);
  EXPECT_NE(Read(apps / "morva-display.desktop").find("MimeType=application/morva;"), std::string::npos);
  EXPECT_NE(Read(apps / "morva-uninstall.desktop").find("morva-uninstall\"\n"), std::string::npos);
  EXPECT_NE(Read(home_ / ".local/share/mime/packages/morva.xml").find("application/morva"), std::string::npos);
  EXPECT_NE(Read(home_ / "Desktop/Morva SS - Configure.desktop").find("Exec=" + quoted + " /C\n"),
            std::string::npos);
  // The letter ë is the UTF-8 bytes C3 AB, the apostrophe is 27 and the space 20, which gives
  // Zo%C3%AB%27s%20home%20folder. The root folder is compared as it stands, so its path must need
  // no escaping.
  EXPECT_NE(Read(home_ / "Desktop/Morva SS - Saved Displays.desktop")
                .find("URL=file://" + root_.string() + "/Zo%C3%AB%27s%20home%20folder/.local/share/morva/Settings\n"),
            std::string::npos);

  EXPECT_NE(Read(home_ / ".config/autostart/morva-tray.desktop").find("Exec=" + quoted + " --tray\n"),
            std::string::npos);
  const std::string xss = Read(home_ / ".xscreensaver");
  EXPECT_NE(xss.find("\"Morva\"  " + ShellWord((bin / "morva").string()) + " -root"), std::string::npos);
  // An apostrophe cannot stand inside single quotes: the quote is closed, an escaped apostrophe
  // added and the quote opened again.
  EXPECT_NE(xss.find("Zo\u00eb'\\''s home"), std::string::npos);
  // Morva goes in as the first entry, so making it the one chosen saver means mode one with index
  // 0.
  EXPECT_NE(xss.find("mode:\t\tone\n"), std::string::npos);
  EXPECT_NE(xss.find("selected:\t0\n"), std::string::npos);
  EXPECT_EQ(Read(home_ / ".xscreensaver.morva-backup"), testing::kXScreenSaverFile);

  // Calling front or back on an empty vector is undefined, so the test stops here if no step was
  // reported.
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), std::make_pair(100, std::string(kInstallComplete)));
  // Positions may repeat but must not fall on the way from 0 to 100.
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_LE(steps[i - 1].first, steps[i].first);
  EXPECT_EQ(steps.front(), std::make_pair(0, std::string("Preset One.MRV")));
}

TEST_F(UserInstallTest, TheSoundCompanionBesideTheProgramBecomesThePlayer) {
  const fs::path source = plan_.program.parent_path() / "morva-listen";
  {
    // The block closes the stream, so the text is on disk before the install copies it.
    std::ofstream out(source);
    out << "listener";
  }
  // A player the user chose is kept.
  ASSERT_TRUE(settings::SetKeyText(Root::LocalMachine, "Software\\CDTonavel Pro", "", "/opt/cdn/cdn"));
  ASSERT_TRUE(InstallForUser(plan_, InstallChoices{}, {}).ok);
  const fs::path listener = home_ / ".local/bin/morva-listen";
  EXPECT_EQ(Read(listener), "listener");
  EXPECT_EQ(settings::ReadKeyText(Root::LocalMachine, "Software\\CDTonavel Pro", ""), "/opt/cdn/cdn");

  // Without one, the companion is the player a run starts.
  ASSERT_TRUE(settings::SetKeyText(Root::LocalMachine, "Software\\CDTonavel Pro", "", ""));
  // This install runs over the first one, so it also has to cope with files that are already in
  // place.
  ASSERT_TRUE(InstallForUser(plan_, InstallChoices{}, {}).ok);
  // The stored path is wrapped in double quotes because it holds spaces.
  EXPECT_EQ(settings::ReadKeyText(Root::LocalMachine, "Software\\CDTonavel Pro", ""),
            "\"" + listener.string() + "\"");
}

TEST_F(UserInstallTest, The256ColourOptionStoresAnEightBitModeAtTheScreenSize) {
  // The screen's own depth is 24, so the 8 read back can only come from the option: 1920x1080 at
  // 24 bits is stored as 1920x1080 at 8.
  plan_.screen = InstallPlan::Screen{1920, 1080, 24};
  ASSERT_TRUE(InstallForUser(plan_, InstallChoices{}).ok);
  const auto mode = video::StoredMode();
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->bitsPerPixel, 8u);
  EXPECT_EQ(mode->width, 1920u);
  EXPECT_EQ(mode->height, 1080u);
}

TEST_F(UserInstallTest, OptionsOffLeaveTheirPartsOut) {
  InstallChoices none;
  none.defaultSaver = none.taskbarLauncher = none.loadPresets = none.configOnDesktop = none.savedOnDesktop =
      none.mode256 = false;
  ASSERT_TRUE(InstallForUser(plan_, none).ok);
  EXPECT_FALSE(fs::exists(plan_.installFolder / "Settings/Preset One.MRV"));
  EXPECT_FALSE(fs::exists(home_ / "Desktop/Morva SS - Configure.desktop"));
  EXPECT_FALSE(fs::exists(home_ / "Desktop/Morva SS - Saved Displays.desktop"));
  EXPECT_FALSE(fs::exists(home_ / ".config/autostart"));
  // Listed for xscreensaver, but what the user chose before stays chosen.
  const std::string xss = Read(home_ / ".xscreensaver");
  EXPECT_NE(xss.find("\"Morva\""), std::string::npos);
  EXPECT_NE(xss.find("mode:\t\trandom\n"), std::string::npos);
  // A selection of -1 is no place in the list, so it is not moved one down as an index is when
  // Morva goes in first.
  EXPECT_NE(xss.find("selected:\t-1\n"), std::string::npos);
}

TEST_F(UserInstallTest, AFolderThatCannotBeMadeStoresNothing) {
  Write(home_ / "a file", "x");
  // Three ways to fail: a folder below a regular file, a relative path and an empty one. Nothing
  // is reset between rounds, so a trace left by one round would also fail the next.
  for (const fs::path& folder : {home_ / "a file" / "morva", fs::path("relative/morva"), fs::path()}) {
    plan_.installFolder = folder;
    EXPECT_FALSE(MakeInstallFolder(folder));
    const InstallResult result = InstallForUser(plan_, InstallChoices{});
    EXPECT_FALSE(result.ok);
    ASSERT_FALSE(result.notes.empty());
    EXPECT_EQ(result.notes[0].rfind(kUnableToInstall, 0), 0u) << result.notes[0];
    // These checks hold only if the folder is tried before a key, the settings file or the
    // xscreensaver list is written.
    EXPECT_FALSE(settings::ControlPanelKeyExists());
    EXPECT_FALSE(fs::exists(home_ / ".config/morva/user.reg"));
    EXPECT_EQ(Read(home_ / ".xscreensaver"), testing::kXScreenSaverFile);
  }
}

TEST_F(UserInstallTest, ASystemProgramIsNamedNotCopied) {
  plan_.systemProgram = true;
  ASSERT_TRUE(InstallForUser(plan_, InstallChoices{}).ok);
  EXPECT_FALSE(fs::exists(home_ / ".local/bin/morva"));
  // With no copy in the bin folder a relative link would lead nowhere, so this one holds the
  // program's full path.
  EXPECT_EQ(fs::read_symlink(home_ / ".local/bin/morva-setup"), plan_.program);
  EXPECT_NE(Read(home_ / ".local/share/applications/morva.desktop").find(plan_.program.string()), std::string::npos);
  EXPECT_TRUE(IsSystemProgram("/usr/bin/morva"));
  EXPECT_FALSE(IsSystemProgram(home_ / ".local/bin/morva"));
}

TEST(FileUrls, EscapeEverythingButUnreservedBytes) {
  // Slashes stay as separators, but # has to become %23, or the rest would be read as a URL
  // fragment.
  EXPECT_EQ(FileUrl("/home/Zoë Ann/x#y"), "file:///home/Zo%C3%AB%20Ann/x%23y");
}

}  // namespace
}  // namespace morva::setup
