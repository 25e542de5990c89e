/*
 * Runs the settings window from start-up to exit. The application object comes first, then the
 * session with its shared block and running state, and only then the window. The program counts
 * itself in the block's UserCount while the window is up, and undoes that and the beep hook on the
 * way out.
 */
#include "config/settings_program.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <string>

#include "config/module_page.h"
#include "config/qt_desktop.h"
#include "config/settings_sheet.h"
#include "config/sheet_controller.h"
#include "engine/controls.h"
#include "image/qt/qt_decoder.h"
#include "block/shared_block.h"
#include "session/session.h"
#include "settings/sequencer.h"

namespace morva::config {

const char* UsageText() {
  return "Usage: morva [switch]\n"
         "\n"
         "  (none), /C, /C:ID     the settings program\n"
         "  /S [file.MRV]         the saver full screen (with a display file: as a test)\n"
         "  /P ID                 the saver inside the X11 window ID (decimal or 0x hex)\n"
         "  -window-id ID         the same, as xscreensaver starts its hacks\n"
         "  -root                 as an xscreensaver hack: in $XSCREENSAVER_WINDOW, else the root window\n"
         "  --prepare-user        set up the settings key and folders of a new user\n"
         "  --help                this text\n"
         "\n"
         "Switches may start with / or -. Settings live in ~/.config/morva/ (MORVA_CONFIG_DIR),\n"
         "displays in ~/.local/share/morva/Settings/.\n";
}

int RunSettingsProgram(int argc, char** argv) {
  QApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("morva"));
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Morva"));
  // The Slide Show page lists and the picture dialog offers what Qt reads.
  image::RegisterQtDecoder();

  session::Session session(session::Program::Settings);
  std::string why;
  // Without the block no window opens: the reason goes to stderr and the result is 0, while a
  // running state that cannot be opened shows a message box and gives 1.
  if (!session.MapBlock(&why)) {
    std::fprintf(stderr, "morva: the shared block cannot be mapped (%s)\n", why.c_str());
    return 0;
  }
  if (!session.OpenRunningState(&why)) {
    QMessageBox::critical(nullptr, QStringLiteral("Morva"),
                          QStringLiteral("The settings cannot be opened: %1.").arg(QString::fromStdString(why)));
    return 1;
  }
  settings::SetSequenceBeep([] { QApplication::beep(); });

  link::SharedBlock* block = engine::CurrentSharedBlock();
  // The same pointer is tested again after the loop, so each increment is matched by one
  // decrement.
  if (block) link::AddTo(block->UserCount, int32_t{1});
  int rc = 0;
  {
    // The inner scope destroys the sheet first, then the controller and the desktop, all before
    // the count goes down. The sheet's destructor still calls the controller, so this order must
    // stay.
    QtDesktop desktop;
    SheetController controller(desktop);
    SettingsSheet sheet(controller, [](PageHost& host, int module_id, QWidget* parent) -> SettingsPage* {
      return new ModulePage(host, module_id, parent);
    });
    desktop.Attach(&controller, &sheet);
    sheet.show();
    // A store found damaged (the file kept aside) or that cannot be read or
    // written is said once, over the sheet, naming the files.
    if (const platform::StoreReport& report = session.StoreProblems(); !report.Clean()) {
      QStringList lines;
      for (const std::string& line : report.Lines()) lines << QString::fromStdString(line);
      // A delay of 0 runs this once the event loop has started. With the sheet as context, the
      // call is dropped if the sheet is gone by then.
      QTimer::singleShot(0, &sheet, [&sheet, text = lines.join(QStringLiteral("\n\n"))] {
        QMessageBox::warning(&sheet, QStringLiteral("Morva"), text);
      });
    }
    QObject::connect(&sheet, &QDialog::finished, &app, &QApplication::quit);
    rc = app.exec();
  }
  if (block) link::AddTo(block->UserCount, int32_t{-1});
  settings::SetSequenceBeep({});
  return rc;
}

}  // namespace morva::config
