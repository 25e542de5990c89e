/*
 * Runs the tray icon as a process of its own, from the check for another launcher to the end of
 * the event loop. The saver and the settings do not run inside it: a click or a menu choice starts
 * this same executable again with a switch.
 */
#include "setup/wizard/tray_launcher.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <csignal>
#include <cstdio>

#include "platform/process.h"
#include "setup/tray_lock.h"

namespace morva::setup {

namespace {

// A small ring of colours, as the saver draws them.
QIcon LauncherIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < 12; ++i) {
    p.setBrush(QColor::fromHsv(i * 30, 255, 255));
    p.setPen(Qt::NoPen);
    // drawPie() counts in sixteenths of a degree: sector 4 has hue 120 and runs from 1920 to 2400.
    p.drawPie(2, 2, 28, 28, i * 30 * 16, 30 * 16);
  }
  p.setBrush(Qt::black);
  p.drawEllipse(10, 10, 12, 12);
  return QIcon(pixmap);
}

void Start(const char* argument) {
  if (const auto self = platform::OwnExecutablePath()) (void)platform::StartProcess(*self, {argument});
}

}  // namespace

int RunTrayLauncher(int argc, char** argv) {
  if (!HoldTrayLock()) return 0;  // one is running already
  QApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("morva"));
  // The launcher has no main window, so the closing of a window must not end its event loop.
  QApplication::setQuitOnLastWindowClosed(false);
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    std::fputs("morva: the desktop has no tray for the saver launcher\n", stderr);
    return 0;
  }
  // Setup and uninstall close it with SIGTERM.
  std::signal(SIGTERM, SIG_DFL);
  // Declared before the icon and so destroyed after it; setContextMenu() does not take ownership.
  QMenu menu;
  menu.addAction(QStringLiteral("Start the screen saver now"), [] { Start("/S"); });
  menu.addAction(QStringLiteral("Settings..."), [] { Start("/C"); });
  menu.addSeparator();
  menu.addAction(QStringLiteral("Quit"), &app, &QCoreApplication::quit);
  QSystemTrayIcon icon(LauncherIcon());
  icon.setToolTip(QStringLiteral("Glimmerax Screen Saver"));
  icon.setContextMenu(&menu);
  QObject::connect(&icon, &QSystemTrayIcon::activated, [](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) Start("/S");
  });
  icon.show();
  return app.exec();
}

}  // namespace morva::setup
