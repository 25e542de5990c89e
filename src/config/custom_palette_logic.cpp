/*
 * Holds the geometry of the colour grid and the editing rules behind it. The editor works on its
 * own copy of the colours: Open fills it from the display's palette record, and Apply writes it
 * back after a change, marks the display changed and arms the preview timer. Tools, slider moves,
 * releases and imports that alter colours must pass through Apply, or the record falls behind the
 * editor. CycleStrip only derives colours for viewing and alters neither copy.
 */
#include "config/custom_palette_logic.h"

#include <algorithm>

#include "config/sheet_controller.h"
#include "settings/display_state.h"
#include "settings/palette_file.h"
#include "settings/palette_section.h"

namespace morva::config {

namespace {

constexpr int kInsetLeftTop = 2;
constexpr int kInsetRightBottom = 3;

// Real-valued, so leftover pixels are spread over the columns. A widget narrower than the two
// insets gives 0, not a negative width.
double CellWidth(int width) {
  return std::max(0, width - kInsetLeftTop - kInsetRightBottom) / double(kGridColumns);
}
double CellHeight(int height) {
  return std::max(0, height - kInsetLeftTop - kInsetRightBottom) / double(kGridRows);
}

}  // namespace

GridBox GridCell(int index, int width, int height) {
  index = std::clamp(index, 0, palette::kEntries - 1);
  const double w = CellWidth(width), h = CellHeight(height);
  const int row = index / kGridColumns, col = index % kGridColumns;
  // Both edges are truncated from the same products, so neighbouring cells meet exactly. At width
  // 105 a column is 6.25 wide: column 1 spans 8 to 14 and column 2 starts at 14.
  return {kInsetLeftTop + int(col * w), kInsetLeftTop + int(row * h), kInsetLeftTop + int((col + 1) * w),
          kInsetLeftTop + int((row + 1) * h)};
}

int GridHit(int x, int y, int width, int height) {
  const double w = CellWidth(width), h = CellHeight(height);
  // Rules out division by zero in a tiny widget, and points inside the left or top inset, whose
  // small negative offsets would truncate to column or row 0.
  if (w > 0 && h > 0 && x >= kInsetLeftTop && y >= kInsetLeftTop) {
    const int col = int((x - kInsetLeftTop) / w), row = int((y - kInsetLeftTop) / h);
    if (col < kGridColumns && row < kGridRows) {
      const int i = row * kGridColumns + col;
      // The last row is not full, so a point to the right of its 12 entries gives an index past
      // the palette.
      if (i < palette::kEntries) {
        // Truncated edges can leave a pixel between the real-valued bounds.
        const GridBox b = GridCell(i, width, height);
        if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) return i;
      }
    }
  }
  return palette::kEntries - 1;
}

CustomPaletteLogic::CustomPaletteLogic(PageHost& host) : host_(host) { Open(); }

palette::Colours CustomPaletteLogic::RecordColours() const {
  palette::Colours out{};
  if (const palette::PaletteRecord* p = settings::DisplayPalette()) {
    // The bytes lie as three channels per entry: channel 2 of entry 10 is byte 32. Without a
    // record the result stays all zero, which is black.
    const settings::ColourBytes bytes = settings::CustomColourBytes(*p);
    for (int i = 0; i < palette::kEntries; ++i)
      for (int c = 0; c < palette::kChannels; ++c) out[i][c] = bytes[size_t(3 * i + c)];
  }
  return out;
}

void CustomPaletteLogic::Open() { editor_.Reset(RecordColours()); }

void CustomPaletteLogic::Activate() {
  // Comparing first keeps the selection, stencils and undo state when the page is shown again over
  // the same colours.
  if (RecordColours() != editor_.colours) Open();
}

// Returns whether colours changed, and does nothing when they did not, so a call without effect
// never marks the display as changed.
bool CustomPaletteLogic::Apply(bool changed) {
  if (!changed) return false;
  if (palette::PaletteRecord* p = settings::DisplayPalette()) {
    settings::ColourBytes bytes{};
    for (int i = 0; i < palette::kEntries; ++i)
      for (int c = 0; c < palette::kChannels; ++c) bytes[size_t(3 * i + c)] = editor_.colours[i][c];
    settings::SetCustomColours(*p, bytes);
  }
  host_.MarkChanged();
  host_.ArmPreviewTimer();
  return true;
}

bool CustomPaletteLogic::Use(CustomTool tool) {
  switch (tool) {
    case CustomTool::Random: return Apply(editor_.Random());
    case CustomTool::Gradient: return Apply(editor_.Gradient());
    // Copy To, Merge To and the stencil tools report false and write nothing to the record at this
    // point.
    case CustomTool::CopyTo: editor_.CopyTo(); return false;
    case CustomTool::MergeTo: editor_.MergeTo(); return false;
    case CustomTool::Negative: return Apply(editor_.Negative());
    case CustomTool::Reverse: return Apply(editor_.Reverse());
    case CustomTool::Smooth: return Apply(editor_.Smooth());
    case CustomTool::Rough: return Apply(editor_.Rough());
    case CustomTool::Shift: return Apply(editor_.Shift());
    case CustomTool::Undo: return Apply(editor_.Undo());
    case CustomTool::Stencil: editor_.Stencil(true); return false;
    case CustomTool::Unstencil: editor_.Stencil(false); return false;
  }
  return false;
}

void CustomPaletteLogic::SetMask(int channel, bool on) {
  if (channel >= 0 && channel < palette::kChannels) editor_.mask[channel] = on;
}

bool CustomPaletteLogic::Import(const std::string& path) {
  // Starts from the current colours, so an entry the import does not fill would keep its colour.
  // The editor is untouched until the file has been read successfully.
  palette::Colours read = editor_.colours;
  std::string message;
  if (!settings::ImportPaletteFile(path, read, &message)) {
    host_.ShowMessage(std::string(kProblemCaption), message);
    return false;
  }
  // Serves both as the undo state and as the baseline for the comparison at the end.
  editor_.undo = editor_.colours;
  for (int i = 0; i < palette::kEntries; ++i) {
    if (editor_.stencil[i]) continue;
    for (int c = 0; c < palette::kChannels; ++c)
      if (!editor_.mask[c]) editor_.colours[i][c] = read[i][c];
  }
  // False here does not mean failure: a readable file that alters no unprotected colour also ends
  // this way, without a message.
  return Apply(editor_.colours != editor_.undo);
}

bool CustomPaletteLogic::Export(const std::string& path) {
  std::string message;
  // Writes the colours as edited, without the intensity and scale that CycleStrip applies.
  if (settings::ExportPaletteFile(path, editor_.colours, &message)) return true;
  host_.ShowMessage(std::string(kProblemCaption), message);
  return false;
}

palette::Colours CustomPaletteLogic::CycleStrip() const {
  palette::Colours out = editor_.colours;
  const palette::PaletteRecord* p = settings::DisplayPalette();
  if (!p) return out;
  for (int c = 0; c < palette::kChannels; ++c) {
    const int intensity = std::clamp(p->Value[palette::Slot(palette::kIntensity, c)], 0, 200);
    const int scale = std::clamp(p->Value[palette::Slot(palette::kScale, c)], 0, 100);
    // The product is capped at 255 before scaling, so the order matters: 200 at intensity 150 and
    // scale 50 becomes 300, then 255, then 127. The clamped factors keep the result within a byte.
    for (auto& colour : out) colour[c] = uint8_t(std::min(255, colour[c] * intensity / 100) * scale / 100);
  }
  return out;
}

}  // namespace morva::config
