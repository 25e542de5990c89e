// "Palette": the colour effect and the ten palette controls of one channel
// at a time; with Ctrl held a change applies to red, green and blue. The
// rules live in PalettePageLogic; this class draws and forwards.
#pragma once
#include <functional>
#include <vector>

#include "config/page.h"
#include "config/palette_page_logic.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

namespace morva::config {

class PalettePage : public SettingsPage {
 public:
  PalettePage(PageHost& host, QWidget* parent = nullptr);
  ~PalettePage() override;

  // Shows the channel's settings from the palette record.
  void Load() override;
  // Edits are in the record already; a number still being typed is taken.
  void Store() override;
  void OnAccepted() override { Store(); }
  void OnShown() override { Load(); }

  // Whether Ctrl is held; replaceable so tests can hold it.
  void SetCtrlQuery(std::function<bool()> query) { ctrl_ = std::move(query); }

  PalettePageLogic& Logic() { return logic_; }

  struct Row {
    int control = 0;
    QLabel* name = nullptr;
    QSlider* value = nullptr;
    QLineEdit* value_box = nullptr;
    QSlider* low = nullptr;
    QLineEdit* low_box = nullptr;
    QSlider* high = nullptr;
    QLineEdit* high_box = nullptr;
    QSpinBox* sense = nullptr;
    QComboBox* source = nullptr;
  };
  const std::vector<Row>& Rows() const { return rows_; }
  QPushButton* ChannelButton(int channel) const { return channels_[channel]; }
  QButtonGroup* Effects() const { return effects_; }
  QPushButton* ResetButton() const { return reset_; }
  QPushButton* TestButton() const { return test_; }
  QPushButton* HelpButton() const { return help_; }

 private:
  bool Ctrl() const;
  void ShowChannel();
  void RefreshRow(const Row& row);
  void ColourNumbers();

  PalettePageLogic logic_;
  std::function<bool()> ctrl_;
  std::vector<Row> rows_;
  QPushButton* channels_[3] = {};
  QButtonGroup* channel_group_ = nullptr;
  QButtonGroup* effects_ = nullptr;
  QPushButton* reset_ = nullptr;
  QPushButton* test_ = nullptr;
  QPushButton* help_ = nullptr;
};

}  // namespace morva::config
