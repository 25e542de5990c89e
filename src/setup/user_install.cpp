/*
 * Installs the program for one user: DefaultPlan works out the paths from where the program lies,
 * and InstallForUser carries the plan out. The folders, the program copy, the links and the first
 * settings come first, and a failure there ends the install; later steps at most add a note and go
 * on. Displays are moved and presets copied before older displays are converted, since the
 * conversion works on the folder they end up in. InstalledProgram and InstalledUninstaller give
 * the paths that the menu, the launchers and the uninstall record share.
 */
#include "setup/user_install.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "link/player_link.h"
#include "platform/filematch.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "settings/display_file_type.h"
#include "settings/display_import.h"
#include "settings/paths.h"
#include "settings/registry.h"
#include "setup/older_displays.h"
#include "setup/tray_lock.h"
#include "setup/xscreensaver_file.h"
#include "video/display_mode.h"

namespace morva::setup {

namespace fs = std::filesystem;

namespace {

bool MakeFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The folder being there is what counts: create_directories returns false for one that already
  // exists.
  return fs::is_directory(folder, ec);
}

bool HasControlCharacters(std::string_view s) {
  // Read as unsigned, or the bytes of a UTF-8 name could be negative and pass for control
  // characters.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

std::optional<std::string> ReadFile(const fs::path& path, std::uintmax_t limit) {
  std::error_code ec;
  // The size is asked before the file is opened, so one over the limit is not read into memory. A
  // file of exactly `limit` bytes still passes.
  const auto size = fs::file_size(path, ec);
  if (ec || size > limit) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text;
}

// Copies through a temporary file beside the target, so a program that is
// running from the target keeps its old file.
bool CopyFileAtomically(const fs::path& from, const fs::path& to, fs::perms perms) {
  std::error_code ec;
  // Setup run from the installed program itself ends here: source and target are one file, and its
  // permissions stay as they are.
  if (fs::exists(to, ec) && fs::equivalent(from, to, ec)) return true;
  fs::path tmp = to;
  // The process id keeps two installers' temporary files apart, and the target's own folder keeps
  // the rename within one file system.
  tmp += ".new-" + std::to_string(::getpid());
  fs::remove(tmp, ec);
  if (!fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec)) {
    fs::remove(tmp, ec);
    return false;
  }
  // Comes before the rename, so that the target name does not show a file still waiting for its
  // permissions.
  fs::permissions(tmp, perms, ec);
  fs::rename(tmp, to, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return false;
  }
  return true;
}

// A link `name` in `folder` to `target`, replacing a link already there
// (never a file of another kind).
bool MakeLink(const fs::path& folder, std::string_view name, const fs::path& target) {
  const fs::path link = folder / name;
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone is still found and
  // replaced; following it would report nothing there, and create_symlink would then fail.
  const auto st = fs::symlink_status(link, ec);
  if (fs::is_symlink(st)) {
    fs::remove(link, ec);
  } else if (fs::exists(st)) {
    return false;
  }
  fs::create_symlink(target, link, ec);
  return !ec;
}

// A launcher on the desktop: executable, as desktops ask of trusted ones.
bool WriteLauncher(const fs::path& folder, std::string_view fileName, const std::string& text) {
  if (!MakeFolder(folder)) return false;
  const fs::path file = folder / fileName;
  if (!platform::WriteFileAtomically(file, text)) return false;
  std::error_code ec;
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec, ec);
  return !ec;
}

void MoveDisplayFiles(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // The two are the same folder when the display folder could not be made and the install folder
  // stands in for it.
  if (fs::equivalent(from, to, ec)) return;
  const auto names = platform::ListMatchingFiles(from, "*.MRV");
  if (!names) return;
  for (const auto& name : *names) {
    // A rename replaces a file of the same name but cannot cross file systems. The copy below
    // covers that case, and the source is removed only once the copy succeeded, so a display that
    // cannot be moved stays where it was.
    fs::rename(from / name, to / name, ec);
    if (ec && settings::CopyDisplayFile(from / name, to / name)) fs::remove(from / name, ec);
  }
}

// Keeps at most 256 bytes and stops at the first one outside ' ' to 'z', so "Hello\nthere" gives
// "Hello". Bytes from 0x80 up end the text too, whether char is signed or not.
std::string SloganOf(const std::string& bytes) {
  std::string text = bytes.substr(0, 256);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] < ' ' || text[i] > 'z') {
      text.resize(i);
      break;
    }
  }
  return text;
}

bool OnPath(const fs::path& folder) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  const std::string_view all(path);
  size_t start = 0;
  // start may equal the size, when PATH ends in a colon: the last item is then empty and the loop
  // ends at the missing colon. In "/usr/bin:/bin" the colon is at 8, so the second item starts at
  // 9.
  while (start <= all.size()) {
    const size_t colon = all.find(':', start);
    const std::string_view item = all.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (!item.empty() && fs::path(item).lexically_normal() == folder.lexically_normal()) return true;
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return false;
}

}  // namespace

fs::path HomeFolder() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset. The password database is asked next, and the current folder is
  // the last resort.
  if (!home || !*home) {
    const passwd* pw = ::getpwuid(::getuid());
    home = pw && pw->pw_dir ? pw->pw_dir : nullptr;
  }
  return fs::path(home ? home : ".");
}

fs::path UserDesktopFolder() {
  const fs::path home = HomeFolder();
  if (const auto out = platform::CaptureOutput("xdg-user-dir", {"DESKTOP"}, 2000)) {
    std::string line = out->substr(0, out->find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Normalizing keeps a trailing slash, and "/home/u" and "/home/u/" differ as paths, so the
    // home folder is compared in both spellings below. Empty output gives a path that is not
    // absolute and so falls through to "Desktop".
    const fs::path named = fs::path(line).lexically_normal();
    // The tool names the home folder itself when no desktop is set.
    if (named.is_absolute() && named != home.lexically_normal() && named != (home / "").lexically_normal()) {
      return named;
    }
  }
  return home / "Desktop";
}

fs::path AutostartFolder() {
  // A relative XDG_CONFIG_HOME is passed over, as the XDG base directory rules ask.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return fs::path(xdg) / "autostart";
  return HomeFolder() / ".config" / "autostart";
}

fs::path ProposedInstallFolder() {
  // The folder stored by an earlier install comes first, so that installing again proposes the
  // same place; empty text counts as none.
  if (auto stored = settings::ReadSettingText(settings::kInstallFolderValue); stored && !stored->empty())
    return *stored;
  return settings::DefaultInstallFolder();
}

bool IsSystemProgram(const fs::path& program) {
  const std::string p = program.lexically_normal().string();
  // The added slash keeps the prefix test to whole folder names: without it "/home/u" would also
  // match "/home/u2/morva".
  const std::string home = (HomeFolder() / "").lexically_normal().string();
  // Tested before the system prefixes, so a program in a home folder that itself lies under /opt
  // still counts as the user's own.
  if (p.starts_with(home)) return false;
  return p.starts_with("/usr/") || p.starts_with("/opt/");
}

InstallPlan DefaultPlan(const fs::path& program, const fs::path& installFolder) {
  InstallPlan plan;
  plan.installFolder = installFolder;
  plan.program = program;
  plan.systemProgram = IsSystemProgram(program);
  plan.binFolder = HomeFolder() / ".local" / "bin";
  const fs::path exeDir = program.parent_path();
  // For /usr/bin/morva this is /usr/share/morva, and the plug-in folder tried first below is
  // /usr/lib/morva/plugins.
  const fs::path share = (exeDir / ".." / "share" / "morva").lexically_normal();
  std::error_code ec;
  // Installed under a prefix, beside its help pages (a per-user copy in
  // ~/.local/bin has none there: its share/morva is the install folder).
  if (fs::is_directory(share / "help", ec)) {
    plan.presetFolder = share / "presets";
    // A package keeps machine code under lib/; older installs under share/.
    const fs::path lib = (exeDir / ".." / "lib" / "morva" / "plugins").lexically_normal();
    plan.pluginSource = fs::is_directory(lib, ec) ? lib : share / "plugins";
    plan.sloganFile = share / "Slogan.TXT";
  } else {
    // A build folder: the plug-ins are built beside src/.
    plan.presetFolder = (exeDir / ".." / "presets").lexically_normal();
    // A program at /b/src/morva takes its plug-ins from /b/plugins and its presets from
    // /b/presets, but the slogan file from its own folder /b/src.
    plan.pluginSource = (exeDir / ".." / "plugins").lexically_normal();
    plan.sloganFile = (exeDir / "Slogan.TXT").lexically_normal();
  }
  plan.desktopFolder = UserDesktopFolder();
  plan.xscreensaverFile = HomeFolder() / ".xscreensaver";
  plan.autostartFolder = AutostartFolder();
  plan.desktop = platform::DefaultDesktopPaths();
  // The screen, modulesRegistered and startLauncher are not filled in here; a caller that wants
  // the steps depending on them sets them before InstallForUser.
  return plan;
}

// A relative folder is refused because the path is stored and would mean another place when read
// from a different working directory.
bool MakeInstallFolder(const fs::path& folder) { return !folder.empty() && folder.is_absolute() && MakeFolder(folder); }

fs::path InstalledProgram(const InstallPlan& plan) {
  // A system program is used where it lies; any other is used from the copy that InstallForUser
  // puts in the bin folder.
  return plan.systemProgram ? plan.program : plan.binFolder / kProgramName;
}

// In the bin folder even for a system program, because the links are made there in both cases.
fs::path InstalledUninstaller(const InstallPlan& plan) { return plan.binFolder / kUninstallLinkName; }

std::string FileUrl(const fs::path& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      // The high half of the byte gives the first digit and the low half the second: a space,
      // 0x20, becomes "%20". The byte is unsigned, so both indexes stay within 0 to 15.
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

InstallResult InstallForUser(const InstallPlan& plan, const InstallChoices& choices, const Progress& progress) {
  auto say = [&](int position, const std::string& status) {
    if (progress) progress(position, status);
  };
  InstallResult result;
  // Adds the reason as a note and hands the result back, so a step can return it directly; this
  // path does not set `ok`.
  auto unable = [&](const std::string& why) {
    result.notes.push_back(std::string(kUnableToInstall) + " (" + why + ")");
    return result;
  };
  // Checked before anything is created. Paths go into desktop entries, which are read line by
  // line, so a newline in one would start a line of its own.
  for (const fs::path& p : {plan.installFolder, plan.binFolder, plan.program}) {
    if (HasControlCharacters(p.string())) return unable(p.string() + ": a path with control characters");
  }

  // Everything that can fail for want of space comes before the first
  // store value, so a failed install leaves the store as it was.
  if (!MakeInstallFolder(plan.installFolder)) return unable(plan.installFolder.string() + " cannot be created");
  fs::path plugins = plan.installFolder / settings::kPluginFolderName;
  // A subfolder that cannot be made is no reason to stop: the install folder takes its place, and
  // the path stored further down is the one really used.
  if (!MakeFolder(plugins)) plugins = plan.installFolder;
  fs::path saved = plan.installFolder / settings::kDisplayFolderName;
  if (!MakeFolder(saved)) saved = plan.installFolder;

  const fs::path program = InstalledProgram(plan);
  if (!MakeFolder(plan.binFolder)) return unable(plan.binFolder.string() + " cannot be created");
  if (!plan.systemProgram && !CopyFileAtomically(plan.program, program, fs::perms(0755))) {
    return unable(program.string() + " cannot be written");
  }
  // The links run the one program under the names that choose its part.
  const fs::path linkTarget = plan.systemProgram ? plan.program : fs::path(kProgramName);
  if (!MakeLink(plan.binFolder, kSetupLinkName, linkTarget) ||
      !MakeLink(plan.binFolder, kUninstallLinkName, linkTarget)) {
    return unable("the links in " + plan.binFolder.string() + " cannot be made");
  }

  if (!plan.systemProgram && !OnPath(plan.binFolder))
    result.notes.push_back(plan.binFolder.string() + " is not on your PATH: add it to run morva by name.");

  if (!settings::EnsureSettingsKey() ||
      !settings::WriteSettingText(settings::kInstallFolderValue, plan.installFolder.string())) {
    return unable("the settings cannot be written");
  }
  bool stored = settings::WriteSettingText(settings::kPluginFolderValue, plugins.string());
  // The write stands left of `stored`, so it is tried even when the one before it failed. The
  // uninstall record and the menu entries below are joined in the same order for the same reason.
  stored = settings::WriteSettingText(settings::kDisplayFolderValue, saved.string()) && stored;
  if (!stored) result.notes.push_back("The folder values could not all be stored.");

  // Displays lying directly in the install folder go to the display folder first, so that the
  // conversion further down finds the binary ones among them.
  MoveDisplayFiles(plan.installFolder, saved);

  // The sound companion, when it came with the program: put beside it and
  // made the player a run starts ("AutoRun"), unless a player is stored.
  const fs::path listenerSource = plan.program.parent_path() / kListenerName;
  std::error_code listenerEc;
  if (fs::is_regular_file(listenerSource, listenerEc)) {
    const fs::path listener = plan.systemProgram ? listenerSource : plan.binFolder / kListenerName;
    if (!plan.systemProgram && !CopyFileAtomically(listenerSource, listener, fs::perms(0755))) {
      result.notes.push_back(listener.string() + " could not be written.");
    } else if (listener.string().find('"') == std::string::npos) {
      // The path is stored between double quotes, which is why one holding a quote itself was
      // turned away above.
      const auto player = settings::ReadKeyText(platform::Root::LocalMachine, link::kPlayerKeyPath, "", 260);
      if (!player || player->empty())
        (void)settings::SetKeyText(platform::Root::LocalMachine, link::kPlayerKeyPath, "",
                                   "\"" + listener.string() + "\"");
    }
  }

  if (choices.loadPresets && !plan.presetFolder.empty()) {
    const auto presets = platform::ListMatchingFiles(plan.presetFolder, "*.MRV").value_or(std::vector<std::string>{});
    for (size_t i = 0; i < presets.size(); ++i) {
      // Presets share the positions below 80: four of them report 0, 20, 40 and 60. With none the
      // loop does not run, so there is no division by zero.
      say(static_cast<int>(80 * i / presets.size()), presets[i]);
      if (!settings::CopyDisplayFile(plan.presetFolder / presets[i], saved / presets[i])) {
        result.notes.push_back("The preset display " + presets[i] + " could not be copied.");
        continue;
      }
      // A store copy with the preset's name goes once the file is copied; left there,
      // ConvertOlderDisplays would load it and save it under that same name. "Blue.MRV" clears the
      // copy named "Blue".
      const std::string name = fs::path(presets[i]).stem().string();
      (void)settings::DeleteKeyTree(platform::Root::CurrentUser, settings::SettingsKeyPath() + "\\Saved\\" + name);
    }
  }

  if (!settings::RegisterDisplayFileType(program, plan.desktop))
    result.notes.push_back("The display-file type could not be registered in full.");

  // Loading an older display needs the modules' controls, so without them the older displays are
  // left as they are and no note is made.
  if (plan.modulesRegistered) {
    const Conversion older = ConvertOlderDisplays(saved, [&](const std::string& status) { say(85, status); });
    for (const auto& name : older.failed)
      result.notes.push_back("The older display " + name + " could not be converted; it is kept as it was.");
  }

  say(86, "Updating uninstall info...");
  bool uninstallInfo = settings::SetKeyText(platform::Root::LocalMachine, kUninstallKeyPath, "DisplayName", kProductName);
  uninstallInfo = settings::SetKeyText(platform::Root::LocalMachine, kUninstallKeyPath, "UninstallString",
                                       InstalledUninstaller(plan).string()) && uninstallInfo;
  // Where the shipped files came from, so the uninstaller tells them from
  // the user's own.
  uninstallInfo = settings::SetKeyText(platform::Root::LocalMachine, kUninstallKeyPath, kPresetSourceValue,
                                       plan.presetFolder.string()) && uninstallInfo;
  uninstallInfo = settings::SetKeyText(platform::Root::LocalMachine, kUninstallKeyPath, kPluginSourceValue,
                                       plan.pluginSource.string()) && uninstallInfo;
  if (!uninstallInfo) result.notes.push_back("The uninstall record could not be written.");

  say(87, "Copying files to home directory...");
  if (!plan.pluginSource.empty()) {
    for (const auto& name : platform::ListMatchingFiles(plan.pluginSource, "*.so").value_or(std::vector<std::string>{})) {
      // The rename inside puts a new file under the name, so a process that has the old plug-in
      // loaded keeps the old contents.
      if (!CopyFileAtomically(plan.pluginSource / name, plugins / name, fs::perms(0755)))
        result.notes.push_back("The plug-in " + name + " could not be copied.");
    }
  }

  say(89, "Clearing exception data...");
  (void)settings::DeleteSetting("Slogan");
  if (!plan.sloganFile.empty()) {
    // The stored slogan was deleted just above, so a file that is missing, unreadable or over
    // 1048576 bytes leaves none, not the one from an earlier install.
    if (const auto bytes = ReadFile(plan.sloganFile, 1 << 20)) (void)settings::WriteSettingText("Slogan", SloganOf(*bytes));
  }
  (void)settings::WriteSettingText("Exception", "None");

  // The applications menu: the settings program and the uninstaller.
  platform::DesktopEntry menu;
  menu.fileName = kMenuEntryName;
  menu.name = "Glimmerax Screen Saver";
  menu.comment = "Settings of the Morva screen saver";
  menu.program = program;
  menu.arguments = "/C";
  bool entries = platform::InstallDesktopEntry(plan.desktop, menu);
  platform::DesktopEntry remove;
  remove.fileName = kUninstallEntryName;
  remove.name = "UnInstall Glimmerax Screen Saver";
  remove.comment = "Remove the Morva screen saver";
  remove.program = InstalledUninstaller(plan);
  entries = platform::InstallDesktopEntry(plan.desktop, remove) && entries;
  if (!entries) result.notes.push_back("The applications menu entries could not be written.");

  // Stopping the old launcher can take the 5 seconds StopRunningTray waits by default; its result
  // is not used, so the install goes on even if the launcher is still there.
  if (choices.taskbarLauncher) {
    say(91, "Installing SS Trayvo...");
    // The old launcher closes before its entry is replaced.
    (void)StopRunningTray();
    const std::string text = "[Desktop Entry]\nType=Application\nName=Glimmerax Screen Saver launcher\n" +
                             platform::DesktopExecLine(program, "--tray") + "\nTerminal=false\n";
    // The new launcher is started only once its entry is written, and only when the plan asks for
    // it.
    if (!WriteLauncher(plan.autostartFolder, kTrayEntryName, text)) {
      result.notes.push_back("The launcher's autostart entry in " + plan.autostartFolder.string() +
                             " could not be written.");
    } else if (plan.startLauncher) {
      (void)platform::StartProcess(program, {"--tray"});
    }
  }
  if (choices.configOnDesktop) {
    say(93, "Adding config to desktop...");
    const std::string text = "[Desktop Entry]\nType=Application\nName=Morva SS - Configure\n" +
                             platform::DesktopExecLine(program, "/C") + "\nTerminal=false\n";
    if (!WriteLauncher(plan.desktopFolder, kConfigureLauncherName, text))
      result.notes.push_back("The launcher on the desktop (" + plan.desktopFolder.string() + ") could not be written.");
  }
  say(97, choices.defaultSaver ? "Setting default screen saver..." : "Adding to the xscreensaver list...");
  const FileEdit hack = AddHackToFile(plan.xscreensaverFile, program, choices.defaultSaver);
  // kUnchanged is a success too; any other result brings its own message, which becomes the note.
  if (hack.result != FileResult::kChanged && hack.result != FileResult::kUnchanged) result.notes.push_back(hack.message);
  if (choices.savedOnDesktop) {
    say(98, "Adding link to saved settings...");
    // The folder goes in as a file URL, so spaces and other special characters in its path are
    // percent-encoded.
    const std::string text =
        "[Desktop Entry]\nType=Link\nName=Morva SS - Saved Displays\nURL=" + FileUrl(saved) + "\n";
    if (!WriteLauncher(plan.desktopFolder, kSavedDisplaysLauncherName, text))
      result.notes.push_back("The link on the desktop (" + plan.desktopFolder.string() + ") could not be written.");
  }
  if (choices.mode256) {
    say(99, "Setting default video mode...");
    // The mode is chosen from the current screen's size and depth, so without a screen the step is
    // skipped with a note.
    if (!plan.screen) {
      result.notes.push_back("No screen to size the 256 colour display mode by: skipped.");
    } else {
      (void)video::PreferCurrent256ColourMode(plan.screen->width, plan.screen->height, plan.screen->depth);
    }
  }
  say(100, std::string(kInstallComplete));
  // A result can be ok and still carry notes: the steps after the first settings report their
  // failures there without ending the install.
  result.ok = true;
  return result;
}

}  // namespace morva::setup
