// "Custom": the editor of the custom palette the Custom colour effect shows.
// The grid and the strip are redrawn at once on every change; the rules live
// in CustomPaletteLogic.
#pragma once
#include <QString>
#include <functional>

#include "config/custom_palette_logic.h"
#include "config/page.h"

class QCheckBox;
class QPushButton;
class QSlider;

namespace morva::config {

class CustomPaletteGrid;
class PaletteStrip;

class CustomPalettePage : public SettingsPage {
 public:
  CustomPalettePage(PageHost& host, QWidget* parent = nullptr);
  ~CustomPalettePage() override;

  // Follows the record's colours when another display was loaded.
  void Load() override;
  void OnShown() override { Load(); }

  // The file dialogs: (saving, proposed name) -> the file chosen, empty when
  // cancelled. Replaceable so the page can be driven headless.
  using FilePicker = std::function<QString(bool save, const QString& proposal)>;
  void SetFilePicker(FilePicker picker) { picker_ = std::move(picker); }

  CustomPaletteLogic& Logic() { return logic_; }
  CustomPaletteGrid* Grid() const { return grid_; }
  PaletteStrip* Strip() const { return strip_; }
  QSlider* ChannelSlider(int channel) const { return sliders_[channel]; }
  QCheckBox* Mask(int channel) const { return masks_[channel]; }
  // The tool buttons by their tool, and Import, Export, Test, Help.
  QPushButton* ToolButton(CustomTool tool) const { return tools_[int(tool)]; }
  QPushButton* ImportButton() const { return import_; }
  QPushButton* ExportButton() const { return export_; }
  QPushButton* TestButton() const { return test_; }
  QPushButton* HelpButton() const { return help_; }

 private:
  void Refresh();
  QString Pick(bool save, const QString& proposal);

  CustomPaletteLogic logic_;
  FilePicker picker_;
  CustomPaletteGrid* grid_ = nullptr;
  PaletteStrip* strip_ = nullptr;
  QSlider* sliders_[3] = {};
  QCheckBox* masks_[3] = {};
  QPushButton* tools_[12] = {};
  QPushButton* import_ = nullptr;
  QPushButton* export_ = nullptr;
  QPushButton* test_ = nullptr;
  QPushButton* help_ = nullptr;
};

}  // namespace morva::config
