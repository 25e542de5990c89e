// "Video Mode": the mode the full-screen saver draws in, chosen from the
// monitors' own modes. The page writes the store at once.
#pragma once
#include "config/page.h"
#include "config/video_page_logic.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace morva::config {

class VideoPage : public SettingsPage {
 public:
  // `lister` empty: the monitors of this program's X display.
  VideoPage(PageHost& host, QWidget* parent = nullptr, ModeLister lister = {});

  void Load() override;
  // The window is active again (a video test has ended).
  void OnActivated();

  QLineEdit* CurrentBox() const { return current_; }
  QLineEdit* StoredBox() const { return stored_; }
  QListWidget* ModeList() const { return list_; }
  QPushButton* SetButton() const { return set_; }
  QPushButton* ClearButton() const { return clear_; }
  QPushButton* TestButton() const { return test_; }
  QLabel* Notice() const { return notice_; }
  const VideoPageLogic& Logic() const { return logic_; }

 private:
  VideoPageLogic logic_;
  QLineEdit* current_;
  QLineEdit* stored_;
  QListWidget* list_;
  QPushButton* set_;
  QPushButton* clear_;
  QPushButton* test_;
  QLabel* notice_;
  bool loaded_ = false;
};

// The monitors' modes of this program's X display (nothing without XRandR).
std::optional<std::vector<video::MonitorModes>> DesktopModes();

}  // namespace morva::config
