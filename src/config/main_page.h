// "Main Settings": the display the saver shows, the animation speed, the
// title time and a live preview of the active display.
#pragma once
#include "config/page.h"
#include "config/sheet_controller.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;

namespace morva::config {

class PreviewBox;

class MainPage : public SettingsPage, public PreviewPage, public DisplayListView {
  Q_OBJECT
 public:
  MainPage(SheetController& sheet, QWidget* parent = nullptr);
  ~MainPage() override;

  void Load() override;
  void OnAccepted() override;
  void OnShown() override;
  void OnHidden() override;
  void RestartPreview() override;
  void RefillDisplays() override;

  // Window activation: the preview comes back, the note is brought up to date.
  void OnActivated();
  int PreviewChild() const { return preview_; }

  QComboBox* Displays() const { return displays_; }
  QSlider* SpeedSlider() const { return speed_; }
  QSlider* TitleSlider() const { return title_; }
  QLineEdit* TitleBox() const { return title_box_; }
  QCheckBox* QuickPreview() const { return quick_; }
  PreviewBox* Box() const { return box_; }
  QPlainTextEdit* Note() const { return note_; }
  QPushButton* TestButton() const { return test_; }

 private:
  void ShowMainSettings();
  void StopPreview();

  SheetController& sheet_;
  QComboBox* displays_;
  QSlider* speed_;
  QSlider* title_;
  QLineEdit* title_box_;
  QCheckBox* quick_;
  PreviewBox* box_;
  QPlainTextEdit* note_;
  QPushButton* test_;
  int preview_ = -1;
  bool shown_ = false;
};

}  // namespace morva::config
