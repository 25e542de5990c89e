// A temporary home folder with spaces and non-ASCII letters in its path,
// the XDG variables and the settings store pointed into it, and the files a
// real user has there already; a fake program and shipped files outside it.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "settings/registry.h"
#include "setup/user_install.h"

namespace morva::setup::testing {

namespace fs = std::filesystem;

// As xscreensaver-settings writes it (shortened).
inline constexpr std::string_view kXScreenSaverFile =
    "# XScreenSaver Preferences File\n"
    "# Written by xscreensaver-settings 6.06 for tester\n"
    "\n"
    "timeout:\t0:10:00\n"
    "mode:\t\trandom\n"
    "selected:\t-1\n"
    "\n"
    "programs:\t\t\t\t\t\t\t      \\\n"
    "\t\t\t\tmaze -root\t\t\t\t    \\n\\\n"
    "  GL: \t\t\t\tglxgears -root\t\t\t\t    \\n\n"
    "\n"
    "pointerHysteresis:\t10\n";

// SetUp records the environment, redirects it into the temporary home, writes the user's files and
// fills plan_ with paths below root_. Tree() then gives a snapshot of the home folder that can be
// compared before and after a step. The shipped files and the run folder lie beside home_, so they
// do not appear in it.
class HomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/morva-home-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    // The apostrophe matters too: it would end a single-quoted string wherever the path is put
    // into a command line without escaping.
    home_ = root_ / "Zoë's home folder";
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "MORVA_CONFIG_DIR", "XDG_RUNTIME_DIR"}) {
      const char* v = std::getenv(name);
      // Has to happen before the variables are changed below. An empty optional means the variable
      // was not set, which differs from being set to an empty text.
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    ::unsetenv("MORVA_CONFIG_DIR");
    // The tray launcher's lock lives here, apart from a real session's.
    fs::create_directories(root_ / "run");
    // A runtime folder is expected to be accessible to its owner alone, and programs may refuse
    // one that is open to others.
    fs::permissions(root_ / "run", fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    settings::UseStoreFolder(home_ / ".config/morva");

    Write(home_ / ".xscreensaver", kXScreenSaverFile);
    Write(home_ / ".local/bin/other-tool", "#!/bin/sh\n");
    Write(home_ / "Desktop/notes.txt", "mine\n");
    Write(home_ / ".config/other/settings", "x=1\n");
    Write(home_ / ".local/share/other/file", "y\n");

    const fs::path dist = root_ / "dist";
    Write(dist / "bin/morva", "#!/bin/sh\necho morva\n");
    Write(dist / "presets/Preset One.MRV", "[Morva]\npreset\n");
    Write(dist / "plugins/mystify.so", "not really a plug-in\n");
    // The length of 18 counts the 11 characters of "Hello World", the byte 0x01, the 5 of " junk"
    // and the closing NUL of the literal, so the file ends in a zero byte. Without the explicit
    // length the NUL would be lost.
    Write(dist / "Slogan.TXT", std::string("Hello World\x01 junk", 18));

    plan_.installFolder = home_ / ".local/share/morva";
    plan_.program = dist / "bin/morva";
    plan_.binFolder = home_ / ".local/bin";
    plan_.presetFolder = dist / "presets";
    plan_.pluginSource = dist / "plugins";
    plan_.sloganFile = dist / "Slogan.TXT";
    plan_.desktopFolder = home_ / "Desktop";
    plan_.xscreensaverFile = home_ / ".xscreensaver";
    plan_.autostartFolder = home_ / ".config/autostart";
    plan_.startLauncher = false;
    plan_.desktop.dataHome = home_ / ".local/share";
    plan_.desktop.updateMimeDatabase = "";
    plan_.desktop.updateDesktopDatabase = "";
  }

  void TearDown() override {
    // Points the store away from the home folder before that folder is deleted.
    settings::UseStoreFolder(root_ / "unused-store");
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    // Failures while deleting are ignored, so they do not throw out of TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  static void Write(const fs::path& p, std::string_view text) {
    // An output stream does not create missing folders, so they are made first.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so this alone does not tell a missing
    // file from an empty one.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Every path under the home folder with what it is and holds; `skip`
  // leaves a folder out.
  std::map<std::string, std::string> Tree(const fs::path& skip = {}) const {
    // The map sorts by path, so two snapshots compare equal whatever order the file system lists
    // entries in.
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(home_); it != fs::recursive_directory_iterator(); ++it) {
      const fs::path& p = it->path();
      if (!skip.empty() && p == skip) {
        // Keeps the iterator from entering the skipped folder on its next step; continue alone
        // would leave out the folder but still visit its contents.
        it.disable_recursion_pending();
        continue;
      }
      const std::string rel = fs::relative(p, home_).string();
      // Links are tested first because is_directory follows them, and a link to a folder would
      // otherwise be recorded as a folder.
      if (it->is_symlink()) {
        tree[rel] = "link " + fs::read_symlink(p).string();
      } else if (it->is_directory()) {
        tree[rel] = "folder";
      } else {
        tree[rel] = "file " + Read(p);
      }
    }
    return tree;
  }

  fs::path root_, home_;
  InstallPlan plan_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace morva::setup::testing
