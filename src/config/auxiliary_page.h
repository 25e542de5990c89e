// "Auxiliary Settings": blanking, the password grace period, the duration
// override, the capture scale, CPU usage and the mouse option.
#pragma once
#include "config/auxiliary_page_logic.h"
#include "config/page.h"

// Forward declarations suffice because the class holds only pointers to these widgets.
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSlider;

namespace morva::config {

// Widget side of the page; the ranges and conversions are left to logic_. The accessors hand out
// the live controls, still owned by the page.
class AuxiliaryPage : public SettingsPage {
 public:
  AuxiliaryPage(PageHost& host, QWidget* parent = nullptr);
  ~AuxiliaryPage() override;

  void Load() override;
  // Reads the settings again, so values changed elsewhere in the meantime appear.
  void OnShown() override { Load(); }

  QSlider* Slider(AuxOption option) const { return sliders_[int(option)]; }
  QLineEdit* Box(AuxOption option) const { return boxes_[int(option)]; }
  QButtonGroup* Priority() const { return priority_; }
  QCheckBox* DisableMouse() const { return mouse_; }
  QComboBox* Monitors() const { return monitors_; }
  QPushButton* PreviewButton() const { return preview_; }
  QPushButton* HelpButton() const { return help_; }

 private:
  // Keeps a reference to the host, which must therefore outlive the page.
  AuxiliaryPageLogic logic_;
  // Indexed by the AuxOption value, so a new enumerator needs a larger array here and in boxes_.
  // The widgets belong to their Qt parents and are not deleted by hand.
  QSlider* sliders_[4] = {};
  QLineEdit* boxes_[4] = {};
  QButtonGroup* priority_ = nullptr;
  QComboBox* monitors_ = nullptr;
  QCheckBox* mouse_ = nullptr;
  QPushButton* preview_ = nullptr;
  QPushButton* help_ = nullptr;
};

}  // namespace morva::config
