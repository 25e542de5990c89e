// The program: the screen saver (full screen, preview, xscreensaver hack)
// and, started without a saver switch, the settings program.
#include <QGuiApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "app/saver_app.h"
#include "app/saver_application.h"
#include "config/settings_program.h"
#include "session/session.h"
#include "image/qt/qt_decoder.h"
#include "link/plugin_host.h"
#include "platform/faultguard.h"
#include "platform/saverhost/command_line.h"
#include "platform/saverhost/qt_font.h"
#include "platform/saverhost/single_instance.h"
#include "platform/store.h"
#include "settings/paths.h"
#include "settings/registry.h"
#include "setup/program_name.h"
#include "setup/wizard/setup_program.h"
#include "setup/wizard/tray_launcher.h"

namespace {

using morva::saverhost::SaverCommand;
using Mode = morva::saverhost::PaletteWindow::Mode;

// SIGTERM and friends end the event loop through a socket, the one thing a
// signal handler may safely touch.
int g_signal_fd = -1;

extern "C" void OnTerminateSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = write(g_signal_fd, &c, 1);
}

[[nodiscard]] bool InstallTerminationHandler(QCoreApplication& app, std::function<void()> stop) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  g_signal_fd = fds[0];
  auto* notifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [stop, &app] {
    stop();
    app.quit();
  });
  struct sigaction sa {};
  sa.sa_handler = OnTerminateSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    if (sigaction(sig, &sa, nullptr) != 0) return false;
  return true;
}

// "/S file [file]": the second file wins when it exists.
std::string DisplayFileArgument(const std::vector<std::string_view>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a.size() == 2 && (a[0] == '/' || a[0] == '-') && (a[1] == 's' || a[1] == 'S')) {
      std::string first = i + 1 < args.size() ? std::string(args[i + 1]) : std::string();
      const std::string second = i + 2 < args.size() ? std::string(args[i + 2]) : std::string();
      std::error_code ec;
      if (!second.empty() && std::filesystem::exists(second, ec)) first = second;
      return first;
    }
  }
  return {};
}

int ShowSettings(int argc, char** argv) { return morva::config::RunSettingsProgram(argc, argv); }

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // The file name chooses the installer and the uninstaller (links to this file).
  const std::string_view self = argc > 0 ? argv[0] : "";
  if (morva::setup::IsUninstallProgram(self)) return morva::setup::RunUninstallProgram(argc, argv);
  const bool setupProgram = morva::setup::IsSetupProgram(self);
  if (setupProgram && morva::setup::WantsUnattendedSetup(argc, argv)) return morva::setup::RunSetupProgram(argc, argv);
  if (!args.empty() && args[0] == "--tray") return morva::setup::RunTrayLauncher(argc, argv);

  // What setup would do for a user who never ran it: the run script uses it.
  if (!args.empty() && args[0] == "--prepare-user") return morva::settings::SetUpFirstRun() ? 0 : 1;
  if (!args.empty() && args[0] == "--help") {
    std::fputs(morva::config::UsageText(), stdout);
    return 0;
  }

  const SaverCommand cmd = morva::saverhost::ParseCommandLine(args);
  if (cmd.kind == SaverCommand::Kind::Invalid) return -1;
  if (cmd.kind == SaverCommand::Kind::Password) return 0;  // no saver passwords here
  if (cmd.kind == SaverCommand::Kind::Settings)
    return setupProgram ? morva::setup::RunSetupProgram(argc, argv) : ShowSettings(argc, argv);

  morva::app::SaverLaunch launch;
  switch (cmd.kind) {
    case SaverCommand::Kind::FullScreen:
      launch.mode = Mode::FullScreen;
      launch.display_file = DisplayFileArgument(args);
      break;
    case SaverCommand::Kind::Preview:
      launch.mode = Mode::Embedded;
      launch.parent = cmd.window_id;
      break;
    case SaverCommand::Kind::List:
      return 0;  // the old preview listing has nothing to list here
    case SaverCommand::Kind::Hack:
    default:
      launch.mode = Mode::Embedded;
      launch.parent = cmd.window_id;
      if (!launch.parent) {
        // -root: xscreensaver's window when it gave one, else the root (0).
        const char* env = std::getenv("XSCREENSAVER_WINDOW");
        launch.parent = env ? morva::saverhost::ParseWindowId(env).value_or(0) : 0;
      }
      break;
  }
  if (const char* pace = std::getenv("MORVA_NO_PACE"); pace && pace[0] == '1') launch.pace = false;

  const std::unique_ptr<QGuiApplication> application = morva::app::MakeSaverApplication(argc, argv);
  QGuiApplication& app = *application;
  QGuiApplication::setApplicationName(QStringLiteral("morva"));
  morva::saverhost::InstallQtFontEngine();
  morva::image::RegisterQtDecoder();

  std::unique_ptr<morva::saverhost::SingleInstance> only;
  if (launch.mode == Mode::FullScreen) {
    std::optional<uint64_t> holder;
    std::string why;
    only = morva::saverhost::SingleInstance::Acquire(&holder, &why);
    // A lock that cannot be had guards nothing, but the saver still runs.
    if (!why.empty()) std::fprintf(stderr, "morva: %s\n", why.c_str());
    if (!only) {
      if (holder) (void)morva::saverhost::RaiseWindow(*holder);
      return 0;
    }
  }

  morva::session::Session session(morva::session::Program::Saver);
  morva::app::SaverApp saver(app, session, launch);
  if (!InstallTerminationHandler(app, [&saver] { saver.Shutdown(); }))
    std::fputs("morva: no signal handler\n", stderr);
  const int started = saver.Start();
  if (started != 0) return started;
  if (only) only->Publish(saver.WindowId());
  const int rc = app.exec();
  saver.Shutdown();
  if (saver.LeftThreadsBehind()) std::_Exit(rc);
  return rc;
}
