/*
 * Lays out the palette editor page and keeps its widgets in step with the editor state held by
 * CustomPaletteLogic. Input from sliders, masks, tool buttons and the grid goes to the logic
 * first, and Refresh then copies the resulting state back into the controls and the strip. Refresh
 * blocks slider and mask signals while it does so, which keeps the two directions from feeding
 * each other. Import and export get their path from Pick and leave reading, writing and error
 * messages to the logic.
 */
#include "config/custom_palette_page.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "config/custom_palette_grid.h"
#include "config/widgets.h"

namespace morva::config {

namespace {

// Pairs a tool with its button caption, where & marks the keyboard shortcut.
struct ToolButtonText {
  CustomTool tool;
  const char* caption;
};
// In the order they are laid out, two to a row.
constexpr ToolButtonText kTools[] = {
    {CustomTool::Random, "R&andom"},     {CustomTool::Gradient, "&Gradient"},
    {CustomTool::CopyTo, "&Copy To"},    {CustomTool::MergeTo, "&Merge To"},
    {CustomTool::Negative, "&Negative"}, {CustomTool::Reverse, "&Reverse"},
    {CustomTool::Smooth, "&Smooth"},     {CustomTool::Rough, "R&ough"},
    {CustomTool::Shift, "S&hift"},       {CustomTool::Undo, "&Undo"},
    {CustomTool::Stencil, "S&tencil"},   {CustomTool::Unstencil, "U&n-Stencil"},
};

// The order follows the colour channels, as the position in these arrays is the channel index
// passed to the logic.
const char* const kSliderCaptions[3] = {"R", "G", "B"};
const char* const kMaskCaptions[3] = {"Red", "Green", "Blue"};

// The last folder a palette file dialog was left in, for the process.
QString& RememberedFolder() {
  static QString folder;
  return folder;
}

}  // namespace

CustomPalettePage::CustomPalettePage(PageHost& host, QWidget* parent) : SettingsPage(host, parent), logic_(host) {
  auto* outer = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  outer->addLayout(body, 1);

  auto* left = new QVBoxLayout;
  body->addLayout(left, 1);
  grid_ = new CustomPaletteGrid(logic_, this);
  left->addWidget(grid_, 1);
  strip_ = new PaletteStrip(this);
  left->addWidget(strip_);
  // The grid has already changed the logic when this runs; Refresh brings the sliders, buttons and
  // strip along.
  grid_->SetOnChange([this] { Refresh(); });

  auto* right = new QVBoxLayout;
  body->addLayout(right);
  auto* slider_box = new QGroupBox(QStringLiteral("Color"), this);
  auto* slider_layout = new QGridLayout(slider_box);
  for (int c = 0; c < 3; ++c) {
    auto* label = new QLabel(QString::fromLatin1(kSliderCaptions[c]), slider_box);
    sliders_[c] = new QSlider(Qt::Vertical, slider_box);
    sliders_[c]->setRange(0, palette::kSliderMax);
    sliders_[c]->setFocusPolicy(Qt::StrongFocus);
    sliders_[c]->setPageStep(16);
    label->setBuddy(sliders_[c]);
    Name(sliders_[c], QStringLiteral("Color"), QString::fromLatin1(kMaskCaptions[c]));
    slider_layout->addWidget(sliders_[c], 0, c, Qt::AlignHCenter);
    slider_layout->addWidget(label, 1, c, Qt::AlignHCenter);
    QSlider* s = sliders_[c];
    // Runs for each step of a drag, so the colours follow the handle live. SliderReleased is held
    // back until the handle is let go, which makes the drag one movement to the editor.
    connect(s, &QSlider::valueChanged, this, [this, c, s](int v) {
      logic_.SliderMoved(c, v);
      // A key press or a click on the groove is a whole movement of its own.
      if (!s->isSliderDown()) logic_.SliderReleased();
      Refresh();
    });
    // Closes a drag with the mouse; the value handler skips this while the handle is down.
    connect(s, &QSlider::sliderReleased, this, [this] { logic_.SliderReleased(); });
  }
  right->addWidget(slider_box, 1);

  auto* mask_box = new QGroupBox(QStringLiteral("Mask"), this);
  auto* mask_layout = new QHBoxLayout(mask_box);
  for (int c = 0; c < 3; ++c) {
    masks_[c] = new QCheckBox(QString::fromLatin1(kMaskCaptions[c]), mask_box);
    Name(masks_[c], mask_box->title(), masks_[c]->text());
    mask_layout->addWidget(masks_[c]);
    connect(masks_[c], &QCheckBox::toggled, this, [this, c](bool on) {
      logic_.SetMask(c, on);
      Refresh();
    });
  }
  right->addWidget(mask_box);

  auto* tool_layout = new QGridLayout;
  int place = 0;
  for (const ToolButtonText& t : kTools) {
    auto* b = new QPushButton(QString::fromLatin1(t.caption), this);
    Name(b, b->text());
    // Stored by tool and not by position, so Refresh finds a button whatever the layout order.
    tools_[int(t.tool)] = b;
    // Fills two columns row by row: place 5 goes to row 2, column 1.
    tool_layout->addWidget(b, place / 2, place % 2);
    ++place;
    const CustomTool tool = t.tool;
    connect(b, &QPushButton::clicked, this, [this, tool] {
      // The result is not used to decide on the refresh, because tools that return false, such as
      // Stencil, still alter what the page shows.
      logic_.Use(tool);
      Refresh();
    });
  }
  import_ = new QPushButton(QStringLiteral("&Import"), this);
  export_ = new QPushButton(QStringLiteral("&Export"), this);
  // After the twelve tools place is 12, which puts Import and Export side by side in row 6. An odd
  // number of tools would make Import share a cell with the last one.
  tool_layout->addWidget(import_, place / 2, 0);
  tool_layout->addWidget(export_, place / 2, 1);
  right->addLayout(tool_layout);
  connect(import_, &QPushButton::clicked, this, [this] {
    const QString file = Pick(false, QString());
    // An empty path means the dialog was cancelled.
    if (file.isEmpty()) return;
    logic_.Import(file.toStdString());
    Refresh();
  });
  connect(export_, &QPushButton::clicked, this, [this] {
    const QString file = Pick(true, QString::fromStdString(CustomPaletteLogic::ExportProposal()));
    // Needs no Refresh, since exporting leaves the editor as it was.
    if (!file.isEmpty()) logic_.Export(file.toStdString());
  });

  auto* buttons = new QHBoxLayout;
  help_ = new QPushButton(QStringLiteral("Help"), this);
  test_ = new QPushButton(QStringLiteral("Test Palette Settings"), this);
  buttons->addWidget(help_);
  buttons->addStretch(1);
  buttons->addWidget(test_);
  outer->addLayout(buttons);
  for (QPushButton* b : {import_, export_, help_, test_}) Name(b, b->text());
  connect(help_, &QPushButton::clicked, this, [this] { logic_.Help(); });
  connect(test_, &QPushButton::clicked, this, [this] { logic_.Test(); });

  // The logic has loaded the display's colours in its own constructor, so showing them is all that
  // remains.
  Refresh();
}

CustomPalettePage::~CustomPalettePage() = default;

void CustomPalettePage::Load() {
  // Must precede Refresh, which would otherwise show the colours of the display edited before.
  logic_.Activate();
  Refresh();
}

// Pushes the editor state into the widgets and never the other way. It is called after any input,
// so it has to stay free of side effects on the colours.
void CustomPalettePage::Refresh() {
  const palette::CustomEditor& e = logic_.Editor();
  for (int c = 0; c < 3; ++c) {
    // A handle the user is holding is left alone, so it does not jump under the pointer.
    if (!sliders_[c]->isSliderDown()) {
      // Without the block, setValue would emit valueChanged and the handler would apply the
      // position as an edit, for instance right after a new selection moved the sliders.
      const QSignalBlocker quiet(sliders_[c]);
      sliders_[c]->setValue(e.sliders[c]);
    }
    sliders_[c]->setEnabled(e.SliderEnabled(c));
    // An unblocked toggle would call SetMask and enter Refresh again.
    const QSignalBlocker quiet(masks_[c]);
    masks_[c]->setChecked(e.mask[c]);
  }
  // Reverse and Gradient are the only tools switched here; the other buttons stay enabled.
  tools_[int(CustomTool::Reverse)]->setEnabled(e.RangeToolsEnabled());
  tools_[int(CustomTool::Gradient)]->setEnabled(e.RangeToolsEnabled());
  grid_->update();
  // Recomputed each time, because the strip keeps a copy and shows the colours after intensity and
  // scale.
  strip_->SetColours(logic_.CycleStrip());
}

// Returns the chosen path, or an empty string when the user cancels. A picker_ that is set
// replaces the dialog completely, including the remembered folder.
QString CustomPalettePage::Pick(bool save, const QString& proposal) {
  if (picker_) return picker_(save, proposal);
  // The first dialog in the process opens in the home folder.
  const QString folder = RememberedFolder().isEmpty() ? QDir::homePath() : RememberedFolder();
  QFileDialog dialog(window(), save ? QStringLiteral("Export Palette") : QStringLiteral("Import Palette"), folder);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilters({QStringLiteral("Palette files (*.PAL *.pal)"), QStringLiteral("All files (*)")});
  if (save) {
    // Added when the typed name has no extension: "Scratch" is saved as "Scratch.PAL".
    dialog.setDefaultSuffix(QStringLiteral("PAL"));
    dialog.selectFile(proposal);
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  // Reached only after a file was accepted, so a cancelled dialog does not move the remembered
  // folder. Import and export share it.
  RememberedFolder() = dialog.directory().absolutePath();
  return dialog.selectedFiles().front();
}

}  // namespace morva::config
