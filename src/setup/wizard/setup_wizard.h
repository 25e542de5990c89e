// The setup wizard: five pages that ask for the folder and the options,
// install, and offer to open the settings program.
#pragma once
#include <QString>
#include <QWizard>
#include <functional>

#include "setup/user_install.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace morva::setup {

inline constexpr const char* kInvalidFolderCaption = "Invalid directory name!";
inline constexpr const char* kInstallProblemCaption = "Install Problem...";

class SetupWizard : public QWizard {
  Q_OBJECT
 public:
  enum PageId { kDirectory, kOptions, kPlayer, kProgress, kConfigure };

  // `plan` says where everything goes; its install folder is what the
  // directory page proposes. `keyExisted`: the settings key was there before
  // this run (otherwise "Load Preset Displays" is on but cannot be changed).
  SetupWizard(InstallPlan plan, bool keyExisted, QWidget* parent = nullptr);

  // Shows an error message; tests replace it to see what would be shown.
  std::function<void(const QString& caption, const QString& text)> showError;
  // Starts a program (the settings program, display settings); tests
  // replace it.
  std::function<bool(const std::filesystem::path& program, const std::vector<std::string>& args)> startProgram;

  QLineEdit* FolderEdit() const { return folder_; }
  QCheckBox* Option(int index) const { return options_[index]; }
  QCheckBox* PlayerOption(int index) const { return player_[index]; }
  QPushButton* InstallButton() const { return install_; }
  QPushButton* LaunchButton() const { return launch_; }
  QProgressBar* Progress() const { return progress_; }
  QLabel* Status() const { return status_; }
  QLabel* Notes() const { return notes_; }
  bool Installed() const { return installed_; }
  InstallChoices Choices() const;

 private:
  friend class DirectoryPage;
  friend class ProgressPage;
  void Install();
  void Launch();
  void OpenDisplaySettings();
  void OpenHelp();

  InstallPlan plan_;
  QLineEdit* folder_ = nullptr;
  QCheckBox* options_[6] = {};
  QCheckBox* player_[3] = {};
  QLineEdit* playerFolder_ = nullptr;
  QPushButton* install_ = nullptr;
  QPushButton* launch_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* status2_ = nullptr;
  QLabel* notes_ = nullptr;
  bool installed_ = false;
};

}  // namespace morva::setup
