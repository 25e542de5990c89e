/*
 * Finds the folder of help pages and shows them in a dialog. ShowTopic looks for the folder on
 * every call, splits the topic's address into file and anchor, and loads the local file; the
 * Contents button takes the same path with the index topic.
 */
#include "config/help_window.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdlib>

#include "platform/process.h"

namespace morva::config {

namespace fs = std::filesystem;

// Index, and a value outside the enumeration, end at index.html without an anchor.
QString HelpPage(HelpTopic topic) {
  switch (topic) {
    case HelpTopic::Sound: return QStringLiteral("sound.html#sound");
    case HelpTopic::MainSettings: return QStringLiteral("main-settings.html#main-settings");
    case HelpTopic::Palette: return QStringLiteral("palette.html#palette");
    case HelpTopic::VideoMode: return QStringLiteral("video-mode.html#video-mode");
    case HelpTopic::CustomPalette: return QStringLiteral("custom-palette.html#custom-palette");
    case HelpTopic::Auxiliary: return QStringLiteral("auxiliary.html#auxiliary");
    case HelpTopic::EditDisplays: return QStringLiteral("edit-displays.html#edit-displays");
    case HelpTopic::Module: return QStringLiteral("module.html#module");
    case HelpTopic::Sequencer: return QStringLiteral("sequencer.html#sequencer");
    case HelpTopic::Index: break;
  }
  return QStringLiteral("index.html");
}

std::optional<fs::path> HelpFolder() {
  std::vector<fs::path> candidates;
  // An empty variable counts as unset.
  if (const char* dir = std::getenv("MORVA_HELP_DIR"); dir && *dir) candidates.emplace_back(dir);
  // Two steps up from the executable lead to the install prefix: /usr/bin/program gives
  // /usr/share/morva/help.
  if (const auto self = platform::OwnExecutablePath())
    candidates.push_back(self->parent_path().parent_path() / "share" / "morva" / "help");
#ifdef MORVA_HELP_SOURCE_DIR
  candidates.emplace_back(MORVA_HELP_SOURCE_DIR);
#endif
  for (const auto& c : candidates) {
    // With an error code, a folder that cannot be read is passed over instead of throwing.
    std::error_code ec;
    if (fs::is_regular_file(c / "index.html", ec)) return c;
  }
  return std::nullopt;
}

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent), browser_(new QTextBrowser(this)) {
  setWindowTitle(QStringLiteral("Morva Help"));
  browser_->setOpenExternalLinks(false);
  browser_->setAccessibleName(QStringLiteral("Help text"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // The Close button has the reject role, so the box reports it as rejected.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  auto* contents = buttons->addButton(QStringLiteral("&Contents"), QDialogButtonBox::ActionRole);
  contents->setAccessibleName(QStringLiteral("Contents"));
  connect(contents, &QPushButton::clicked, this, [this] { ShowTopic(HelpTopic::Index); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(browser_);
  layout->addWidget(buttons);
  resize(640, 520);
}

bool HelpWindow::ShowTopic(HelpTopic topic) {
  const auto folder = HelpFolder();
  if (!folder) {
    browser_->setHtml(QStringLiteral(
        "<h1>Help is not installed</h1><p>The help pages (index.html and the others) were not "
        "found beside the program (share/morva/help). Set MORVA_HELP_DIR to their folder.</p>"));
    return false;
  }
  // Lets the pages find their pictures and links by relative names.
  browser_->setSearchPaths({QString::fromStdString(folder->string())});
  // "sound.html#sound" gives the file and the anchor. The anchor is set separately because
  // fromLocalFile would take the # as part of the file name.
  const QStringList page = HelpPage(topic).split(QLatin1Char('#'));
  QUrl url = QUrl::fromLocalFile(QString::fromStdString((*folder / page[0].toStdString()).string()));
  if (page.size() > 1) url.setFragment(page[1]);
  browser_->setSource(url);
  return true;
}

}  // namespace morva::config
