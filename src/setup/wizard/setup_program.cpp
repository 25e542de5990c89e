/*
 * Turns the command lines of the installer and the uninstaller into an install or a removal and
 * maps the outcome to an exit code. Both programs read their arguments before doing anything else,
 * so a mistyped switch changes nothing. Setup then opens a session and builds a plan, which goes
 * either straight to InstallForUser() or into the wizard. A QApplication is created only on the
 * paths that show widgets, so the unattended ones need no display.
 */
#include "setup/wizard/setup_program.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/process.h"
#include "session/session.h"
#include "setup/user_install.h"
#include "setup/wizard/setup_wizard.h"
#include "uninstall/user_uninstall.h"

namespace morva::setup {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSetupUsage =
    "usage: morva-setup [--unattended [--folder DIR] [--no-default-saver] [--no-launcher]\n"
    "                   [--no-presets] [--no-desktop-config] [--no-desktop-displays]\n"
    "                   [--no-256-colours]]\n"
    "Without --unattended the setup wizard opens.\n";
constexpr const char* kUninstallUsage =
    "usage: morva-uninstall [--yes]\n"
    "--yes removes Morva without asking first.\n";

// Prefers the path the platform reports, since argv[0] is whatever the caller passed; the fallback
// resolves it against the current folder.
fs::path OwnProgram(char** argv) {
  if (auto own = platform::OwnExecutablePath()) return *own;
  return fs::absolute(argv[0]);
}

}  // namespace

// Looks for the one switch and judges nothing else, so a command line that RunSetupProgram()
// rejects can still give true here.
bool WantsUnattendedSetup(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--unattended") return true;
  }
  return false;
}

int RunSetupProgram(int argc, char** argv) {
  InstallChoices choices;
  bool unattended = false;
  std::optional<fs::path> folder;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--unattended") {
      unattended = true;
    } else if (a == "--folder" && i + 1 < argc) {
      // ++i takes the value as well. A trailing --folder without one fails the i + 1 < argc test
      // and ends in the usage text with exit code 2.
      folder = fs::path(argv[++i]);
    } else if (a == "--no-default-saver") {
      choices.defaultSaver = false;
    } else if (a == "--no-launcher") {
      choices.taskbarLauncher = false;
    } else if (a == "--no-presets") {
      choices.loadPresets = false;
    } else if (a == "--no-desktop-config") {
      choices.configOnDesktop = false;
    } else if (a == "--no-desktop-displays") {
      choices.savedOnDesktop = false;
    } else if (a == "--no-256-colours") {
      choices.mode256 = false;
    } else if (a == "/C" || a == "/c" || a == "-C" || a == "-c" || a.starts_with("/C:") || a.starts_with("/c:")) {
      // The settings switch opens the wizard as no switch does.
    } else {
      std::fputs(kSetupUsage, stderr);
      return 2;
    }
  }

  // The session stays open for the rest of the function, so both the unattended install and the
  // wizard run inside it.
  session::Session session(session::Program::Setup);
  InstallPlan plan = DefaultPlan(OwnProgram(argv), folder.value_or(ProposedInstallFolder()));
  plan.modulesRegistered = session.RegisterModules();
  if (unattended) {
    // The wizard makes the folder on its directory page; without the wizard it has to happen here,
    // before the install starts.
    if (!MakeInstallFolder(plan.installFolder)) {
      std::fprintf(stderr, "morva-setup: %s %s\n", kInvalidFolderCaption, plan.installFolder.c_str());
      return 1;
    }
    const InstallResult result = InstallForUser(plan, choices, [](int position, const std::string& status) {
      std::printf("%3d%% %s\n", position, status.c_str());
    });
    for (const auto& note : result.notes) std::fprintf(stderr, "morva-setup: %s\n", note.c_str());
    return result.ok ? 0 : 1;
  }
  QApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("morva"));
  SetupWizard wizard(plan, session.KeyExisted());
  wizard.show();
  return app.exec();
}

int RunUninstallProgram(int argc, char** argv) {
  bool yes = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--yes") {
      yes = true;
    } else {
      std::fputs(kUninstallUsage, stderr);
      return 2;
    }
  }
  // Declared outside the if because the later message boxes need it alive. With --yes it stays
  // null, and then no widget may be created.
  std::unique_ptr<QApplication> app;
  if (!yes) {
    app = std::make_unique<QApplication>(argc, argv);
    const auto answer = QMessageBox::question(nullptr, QString::fromUtf8(uninstall::kQuestionCaption.data()),
                                              QString::fromUtf8(uninstall::kQuestion.data()),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) return 0;
  }
  uninstall::UninstallPlan plan = uninstall::DefaultUninstallPlan(OwnProgram(argv));
  // With --yes nobody is asked, and removeLauncher keeps the value DefaultUninstallPlan() gave it.
  if (!yes) {
    plan.removeLauncher = QMessageBox::question(nullptr, QString::fromUtf8(uninstall::kLauncherCaption.data()),
                                                QString::fromUtf8(uninstall::kLauncherQuestion.data()),
                                                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  }
  const uninstall::UninstallResult result = uninstall::UninstallForUser(plan);
  // Gathers for the closing box the same lines that go to the terminal, where notes go to stderr
  // and trashed displays to stdout.
  QString details;
  for (const auto& note : result.notes) {
    std::fprintf(stderr, "morva-uninstall: %s\n", note.c_str());
    details += QString::fromStdString(note) + QLatin1Char('\n');
  }
  for (const auto& trashed : result.trashed) {
    const std::string line = "Your own display was moved to the trash: " + trashed.filename().string();
    std::printf("%s\n", line.c_str());
    details += QString::fromStdString(line) + QLatin1Char('\n');
  }
  if (yes) {
    std::printf("%s\n", uninstall::kRemoved.data());
    return 0;
  }
  QMessageBox box(QMessageBox::Information, QString::fromUtf8(uninstall::kRemovedCaption.data()),
                  QString::fromUtf8(uninstall::kRemoved.data()));
  if (!details.isEmpty()) box.setInformativeText(details.trimmed());
  box.exec();
  return 0;
}

}  // namespace morva::setup
