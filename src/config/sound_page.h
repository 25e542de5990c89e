// "Sound": the options about the companion CD player, its status and its
// launch button. Leaving the page saves the options (as OK does).
#pragma once
#include "config/page.h"
#include "config/sound_page_logic.h"

// Forward declarations are enough here because this header only holds and returns pointers to
// these widgets.
class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QSlider;

namespace morva::config {

// SoundPageLogic keeps a reference to its PageHost, so the host must outlive this page.
class SoundPage : public SettingsPage {
 public:
  SoundPage(PageHost& host, QWidget* parent = nullptr);
  ~SoundPage() override;

  void Load() override;
  void Store() override;
  void OnAccepted() override { Store(); }
  // Runs Load at each showing, whereas VideoPage's Load returns at once after its first run.
  void OnShown() override { Load(); }
  void OnHidden() override;

  QCheckBox* Turbo() const { return turbo_; }
  QCheckBox* AutoRun() const { return auto_run_; }
  QCheckBox* ShowInfo() const { return show_info_; }
  QCheckBox* AutoGain() const { return auto_gain_; }
  QSlider* Homing() const { return homing_; }
  QPlainTextEdit* Status() const { return status_; }
  QPushButton* LaunchButton() const { return launch_; }
  QPushButton* TestButton() const { return test_; }
  QPushButton* HelpButton() const { return help_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  // Gives a SoundSettings by value, the form in which SoundPageLogic's Read, Leave and Test take
  // the `shown` values.
  SoundSettings Current() const;

  SoundPageLogic logic_;
  // None of these pointers has an initializer, so the constructor has to set them before an
  // accessor is used.
  QCheckBox* turbo_;
  QCheckBox* auto_run_;
  QCheckBox* show_info_;
  QCheckBox* auto_gain_;
  QSlider* homing_;
  QPlainTextEdit* status_;
  QPushButton* launch_;
  QPushButton* test_;
  QPushButton* help_;
};

}  // namespace morva::config
