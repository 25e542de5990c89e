/*
 * Builds the five wizard pages in the constructor and runs the installation from the progress
 * page. The widgets hold the user's answers until Install() copies the folder into plan_, turns
 * the check boxes into InstallChoices and hands both to InstallForUser() on the GUI thread. Two
 * page subclasses gate the way forward: one makes the folder before letting the user on, the other
 * waits for installed_. Error messages and program starts go through the two replaceable function
 * members, so a replacement set after construction takes effect.
 */
#include "setup/wizard/setup_wizard.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "config/help_window.h"
#include "platform/process.h"
#include "settings/paths.h"

namespace morva::setup {

namespace fs = std::filesystem;

namespace {

// Passes the length along, since a string_view need not end in a zero byte.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The order is a contract: Choices() reads the boxes by index, so moving a text here without its
// index there would switch the wrong option.
const char* const kOptionTexts[6] = {
    "Set as your default screen saver",     "Add saver launcher to your task bar",
    "Load Preset Displays",                 "Add configuration utility to Desktop",
    "Add Saved Settings to Desktop",        "Default to 256 color display mode",
};
const char* const kPlayerTexts[3] = {
    "Install CD/Tonavel Pro",
    "Set as default CD Player",
    "Set as default media player (MP3, WAV)",
};

// A folder edit with its "Browse" button.
QWidget* FolderRow(QLineEdit* edit, QPushButton* browse) {
  // The layout makes the row the parent of both widgets. The stretch of 1 gives the spare width to
  // the edit and leaves the button at its natural size.
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(edit, 1);
  layout->addWidget(browse);
  return row;
}

void BrowseInto(QWidget* parent, QLineEdit* edit) {
  const QString chosen = QFileDialog::getExistingDirectory(parent, QStringLiteral("Select Destination Directory"),
                                                           edit->text());
  // A cancelled dialog returns an empty string, and the folder typed before then stays.
  if (!chosen.isEmpty()) edit->setText(chosen);
}

}  // namespace

// Stands outside the unnamed namespace because SetupWizard's friend declaration names
// morva::setup::DirectoryPage; inside it this would be another class, without access to folder_.
// QWizard calls validatePage() when Next is pressed, and false keeps the user on the page, so a
// bad path shows up before any option is chosen.
class DirectoryPage : public QWizardPage {
 public:
  explicit DirectoryPage(SetupWizard* wizard) : wizard_(wizard) {}
  bool validatePage() override {
    const QString folder = wizard_->folder_->text().trimmed();
    if (MakeInstallFolder(fs::path(folder.toStdString()))) return true;
    wizard_->showError(QString::fromLatin1(kInvalidFolderCaption), folder);
    return false;
  }

 private:
  SetupWizard* wizard_;
};

class ProgressPage : public QWizardPage {
 public:
  explicit ProgressPage(SetupWizard* wizard) : wizard_(wizard) {}
  // QWizard enables the button onward only while this is true, and asks again when
  // completeChanged() is emitted, as Install() does at its end.
  bool isComplete() const override { return wizard_->installed_; }

 private:
  SetupWizard* wizard_;
};

// With no nextId() override QWizard goes from each page id to the next higher one, so the order of
// the PageId enum is the order of the pages. setPage() hands each page, with the widgets in its
// layout, to the wizard.
SetupWizard::SetupWizard(InstallPlan plan, bool keyExisted, QWidget* parent)
    : QWizard(parent), plan_(std::move(plan)) {
  setWindowTitle(QStringLiteral("Setup for Morva v%1.%2.%3").arg(4).arg(0).arg(1086));
  setWizardStyle(QWizard::ClassicStyle);
  showError = [this](const QString& caption, const QString& text) {
    QMessageBox::critical(this, caption, text);
  };
  startProgram = [](const fs::path& program, const std::vector<std::string>& args) {
    return static_cast<bool>(platform::StartProcess(program, args));
  };

  // 1: the installation folder.
  auto* directory = new DirectoryPage(this);
  directory->setObjectName(QStringLiteral("DLGDIRECTORY"));
  directory->setTitle(QStringLiteral("The Glimmerax Screen Saver -- Directory"));
  folder_ = new QLineEdit(QString::fromStdString(plan_.installFolder.string()));
  folder_->setAccessibleName(QStringLiteral("Installation folder"));
  auto* browse = new QPushButton(QStringLiteral("Browse"));
  connect(browse, &QPushButton::clicked, this, [this] { BrowseInto(this, folder_); });
  {
    auto* layout = new QVBoxLayout(directory);
    layout->addWidget(new QLabel(QStringLiteral("Setup will install the screen saver in this folder:")));
    layout->addWidget(FolderRow(folder_, browse));
    layout->addStretch();
  }
  setPage(kDirectory, directory);

  // 2: the six options, all on.
  auto* options = new QWizardPage;
  options->setObjectName(QStringLiteral("DLGMORVA"));
  options->setTitle(QStringLiteral("The Glimmerax Screen Saver -- Install Options"));
  {
    auto* layout = new QVBoxLayout(options);
    for (int i = 0; i < 6; ++i) {
      options_[i] = new QCheckBox(QString::fromLatin1(kOptionTexts[i]));
      options_[i]->setChecked(true);
      layout->addWidget(options_[i]);
    }
    layout->addStretch();
  }
  // A disabled box still reports isChecked(), so Choices() keeps loadPresets on when there was no
  // key.
  options_[2]->setEnabled(keyExisted);
  setPage(kOptions, options);

  // 3: the companion player does not come with this version, so its
  // options are off and cannot be chosen.
  auto* player = new QWizardPage;
  player->setObjectName(QStringLiteral("DLGCDNPRO"));
  player->setTitle(QStringLiteral("CD/Tonavel Pro -- Install Options"));
  playerFolder_ = new QLineEdit(QString::fromStdString((settings::DefaultInstallFolder().parent_path() /
                                                        "CDTonavel Pro").string()));
  playerFolder_->setAccessibleName(QStringLiteral("Player folder"));
  auto* playerBrowse = new QPushButton(QStringLiteral("Browse"));
  {
    auto* layout = new QVBoxLayout(player);
    for (int i = 0; i < 3; ++i) {
      player_[i] = new QCheckBox(QString::fromLatin1(kPlayerTexts[i]));
      player_[i]->setChecked(false);
      player_[i]->setEnabled(false);
      layout->addWidget(player_[i]);
    }
    layout->addWidget(FolderRow(playerFolder_, playerBrowse));
    layout->addStretch();
  }
  playerFolder_->setEnabled(false);
  playerBrowse->setEnabled(false);
  setPage(kPlayer, player);

  // 4: install, with the progress of each step.
  auto* progress = new ProgressPage(this);
  progress->setObjectName(QStringLiteral("DLGPROGRESS"));
  progress->setTitle(QStringLiteral("Installing..."));
  // Once a commit page is left, Back cannot return to it, which suits a step that has already
  // written files.
  progress->setCommitPage(true);
  install_ = new QPushButton(QStringLiteral("&Install"));
  progress_ = new QProgressBar;
  progress_->setRange(0, 100);
  progress_->setValue(0);
  status_ = new QLabel;
  status2_ = new QLabel;
  // What was skipped, and a ~/.local/bin that is not on the PATH.
  notes_ = new QLabel;
  notes_->setWordWrap(true);
  connect(install_, &QPushButton::clicked, this, [this] { Install(); });
  {
    auto* layout = new QVBoxLayout(progress);
    layout->addWidget(install_, 0, Qt::AlignLeft);
    layout->addWidget(progress_);
    layout->addWidget(status_);
    layout->addWidget(status2_);
    layout->addWidget(notes_);
    layout->addStretch();
  }
  setPage(kProgress, progress);
  // A commit page shows the Commit button in place of Next; giving it Next's text makes it match
  // the hint Install() puts in status2_.
  setButtonText(QWizard::CommitButton, buttonText(QWizard::NextButton));

  // 5: open the settings, the display settings or the help.
  auto* configure = new QWizardPage;
  configure->setObjectName(QStringLiteral("DLGCONFIGURE"));
  configure->setTitle(QStringLiteral("The Glimmerax Screen Saver -- Configure"));
  configure->setFinalPage(true);
  launch_ = new QPushButton(QStringLiteral("&Launch"));
  auto* display = new QPushButton(QStringLiteral("&Configure"));
  auto* help = new QPushButton(QStringLiteral("&Help"));
  connect(launch_, &QPushButton::clicked, this, [this] { Launch(); });
  connect(display, &QPushButton::clicked, this, [this] { OpenDisplaySettings(); });
  connect(help, &QPushButton::clicked, this, [this] { OpenHelp(); });
  {
    auto* layout = new QVBoxLayout(configure);
    for (QPushButton* b : {launch_, display, help}) layout->addWidget(b, 0, Qt::AlignLeft);
    layout->addStretch();
  }
  setPage(kConfigure, configure);
  setOption(QWizard::NoBackButtonOnLastPage, true);
  // Runs at each page change: Cancel is gone on the last page, and it comes back when the user
  // leaves the progress page backwards after Install() hid it.
  connect(this, &QWizard::currentIdChanged, this, [this](int id) { setOption(QWizard::NoCancelButton, id == kConfigure); });
  setStartId(kDirectory);
}

InstallChoices SetupWizard::Choices() const {
  InstallChoices c;
  c.defaultSaver = options_[0]->isChecked();
  c.taskbarLauncher = options_[1]->isChecked();
  c.loadPresets = options_[2]->isChecked();
  c.configOnDesktop = options_[3]->isChecked();
  c.savedOnDesktop = options_[4]->isChecked();
  c.mode256 = options_[5]->isChecked();
  return c;
}

// Runs the whole installation inside the click handler. Install and Cancel are out of reach
// meanwhile; a failure brings both back for another try, while success leaves Install disabled and
// opens the way to the last page.
void SetupWizard::Install() {
  QApplication::setOverrideCursor(Qt::BusyCursor);
  setOption(QWizard::NoCancelButton, true);
  install_->setEnabled(false);
  // Trimmed as in validatePage(), so the install goes into the folder that page made. Launch()
  // later derives the program's path from the same plan_.
  plan_.installFolder = fs::path(folder_->text().trimmed().toStdString());
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // size() is in device-independent pixels: 1280x720 at a ratio of 1.5 is stored as 1920x1080.
    const QSize size = screen->size() * screen->devicePixelRatio();
    plan_.screen = InstallPlan::Screen{static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height()),
                                       static_cast<uint32_t>(screen->depth())};
  }
  const InstallResult result = InstallForUser(plan_, Choices(), [this](int position, const std::string& status) {
    progress_->setValue(position);
    status_->setText(Q(status));
    // The handler blocks the event loop, so this lets the bar and the label repaint. Leaving out
    // user input keeps clicks from reaching the wizard halfway through.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
  QApplication::restoreOverrideCursor();
  if (!result.ok) {
    install_->setEnabled(true);
    setOption(QWizard::NoCancelButton, false);
    showError(QString::fromLatin1(kInstallProblemCaption), Q(kUnableToInstall));
    return;
  }
  status_->setText(Q(kInstallComplete));
  status2_->setText(QStringLiteral("Press the 'Next' button (below) to proceed..."));
  QStringList notes;
  for (const auto& note : result.notes) notes << Q(note);
  notes_->setText(notes.join(QLatin1Char('\n')));
  // Set before the signal, because the wizard calls isComplete() in response to it.
  installed_ = true;
  emit page(kProgress)->completeChanged();
}

void SetupWizard::Launch() { (void)startProgram(InstalledProgram(plan_), {"/C"}); }

void SetupWizard::OpenDisplaySettings() {
  // The desktops' own display settings, first found wins.
  const struct {
    const char* program;
    std::vector<std::string> args;
  } tools[] = {
      {"gnome-control-center", {"display"}}, {"xfce4-display-settings", {}}, {"systemsettings", {"kcm_kscreen"}},
      {"mate-display-properties", {}},       {"lxrandr", {}},                 {"arandr", {}},
  };
  for (const auto& t : tools) {
    const QString found = QStandardPaths::findExecutable(QString::fromLatin1(t.program));
    // A tool that is found but does not start is passed over too, so the message below means that
    // none could be started.
    if (!found.isEmpty() && startProgram(found.toStdString(), t.args)) return;
  }
  showError(QStringLiteral("Configure"), QStringLiteral("No display settings program was found on this desktop."));
}

void SetupWizard::OpenHelp() {
  auto* window = new config::HelpWindow(this);
  // The wizard is the parent, but a closed window deletes itself, so repeated clicks on Help do
  // not pile up hidden windows.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->ShowTopic(config::HelpTopic::Index);
  window->show();
}

}  // namespace morva::setup
