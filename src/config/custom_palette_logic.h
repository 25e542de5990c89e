// The rules of the Custom page without widgets: the grid's cells and hit
// test, the editor over the display's custom colours, palette files, and the
// strip of colours as the Custom effect will cycle them. Every change goes
// into the palette record at once, marks the display changed and re-arms a
// live preview.
#pragma once
#include <string>

#include "config/page_host.h"
#include "palette/custom_tools.h"

namespace morva::config {

inline constexpr int kGridColumns = 16;
inline constexpr int kGridRows = 15;  // the last row holds 12 entries

// A cell of the grid in a widget of width × height; right and bottom are
// one past the cell.
struct GridBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const GridBox&, const GridBox&) = default;
};
GridBox GridCell(int index, int width, int height);
// The entry whose cell holds the point; 235 (the last) when none does.
int GridHit(int x, int y, int width, int height);

enum class CustomTool {
  Random, Gradient, CopyTo, MergeTo, Negative, Reverse, Smooth, Rough, Shift, Undo, Stencil, Unstencil,
};

class CustomPaletteLogic {
 public:
  explicit CustomPaletteLogic(PageHost& host);

  palette::CustomEditor& Editor() { return editor_; }
  const palette::CustomEditor& Editor() const { return editor_; }

  // The page opens: the record's colours, entry 0 selected, no stencils.
  void Open();
  // The page is shown again: when the record's colours are not the ones
  // edited (another display was loaded), the editor opens on them afresh.
  void Activate();

  bool Use(CustomTool tool);
  void Press(int index) { editor_.Press(index); }
  bool DragTo(int index) { return editor_.DragTo(index); }
  bool Release() { return Apply(editor_.Release()); }
  void Select(int from, int to) { editor_.Select(from, to); }
  bool SliderMoved(int channel, int position) { return Apply(editor_.SliderMoved(channel, position)); }
  void SliderReleased() { editor_.SliderReleased(); }
  void SetMask(int channel, bool on);

  // Reads a palette file over the colours (stencilled entries and masked
  // channels keep theirs); a file that is no palette is named in a message.
  bool Import(const std::string& path);
  bool Export(const std::string& path);
  static std::string ExportProposal() { return "Scratch.PAL"; }

  // The custom colours with each channel's Intensity and Brightness applied,
  // as the Custom effect shows them.
  palette::Colours CycleStrip() const;

  void Test() { host_.TestSettings(); }
  void Help() { host_.ShowHelp(HelpTopic::CustomPalette); }

 private:
  palette::Colours RecordColours() const;
  // After an editor change: the colours into the record, the sheet told.
  bool Apply(bool changed);

  PageHost& host_;
  palette::CustomEditor editor_;
};

}  // namespace morva::config
