/*
 * Edits the controls of one module, with a row of widgets for each control slot. The values live
 * in logic_: a widget hands its input over, and the page then shows what logic_ kept, which may
 * differ. Signals are blocked during that write-back so it is not taken for new input. Rows are
 * built late, at the first showing, by Fill, and rebuilt when the set of slots changes. Refresh
 * brings the whole page up to date, RefreshRow a single row.
 */
#include "config/module_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdint>

#include "config/widgets.h"
#include "engine/controls.h"
#include "image/import.h"

namespace morva::config {

namespace {

// Columns of a row: the range form uses all of 1..5; the value slider spans
// the two range sliders and their boxes, its box sits where the sense is.
enum Column { kName = 0, kLow = 1, kLowBox = 2, kHigh = 3, kHighBox = 4, kSenseOrBox = 5, kSource = 6 };

QString Text(const std::string& s) { return QString::fromStdString(s); }

// The last folder a picture dialog of this process was left in.
QString& RememberedPictureFolder() {
  static QString folder;
  return folder;
}

// SetSlider, also for a range wider than an int can span (a plug-in may
// define one), where the tick arithmetic is done here in 64 bits.
void ShowOnSlider(QSlider* slider, QLineEdit* box, int low, int high, int value) {
  const int64_t width = int64_t(high) - int64_t(low);
  if (width <= INT32_MAX) {
    SetSlider(slider, box, low, high, value);
    return;
  }
  // The tick is at least 1 and fits an int even for the widest range: 4294967295 / 24 + 1 gives
  // 178956971.
  const int ticks = int(width / 24 + 1);
  {
    // Setting the range can move the value by itself. Unblocked, that would reach SetField as if
    // the user had dragged the slider.
    const QSignalBlocker quiet(slider);
    slider->setRange(low, high);
    slider->setTickInterval(ticks);
    slider->setPageStep(ticks);
    slider->setValue(value);
  }
  if (box) {
    const QSignalBlocker quiet(box);
    box->setText(QString::number(value));
  }
}

}  // namespace

// Builds the frame of the page without its rows. The kind decides which optional widgets exist:
// the path fields belong to the slide show, the source heading to the other kinds, and the About
// button to plug-ins. Code shared by the kinds must test these pointers for null.
ModulePage::ModulePage(PageHost& host, int module_id, QWidget* parent)
    : SettingsPage(host, parent), logic_(module_id, host) {
  const ModulePageKind kind = logic_.Kind();
  auto* outer = new QVBoxLayout(this);
  group_ = new QGroupBox(this);
  outer->addWidget(group_, 1);
  auto* inner = new QVBoxLayout(group_);

  if (kind == ModulePageKind::SlideShow) {
    auto* files = new QGridLayout;
    auto* formats_label = new QLabel(QStringLiteral("File formats supported on this system include:"), group_);
    formats_ = new QLineEdit(group_);
    formats_->setReadOnly(true);
    formats_label->setBuddy(formats_);
    Name(formats_, formats_label->text());
    auto* path_label = new QLabel(QStringLiteral("Filename (or mask):"), group_);
    path_ = new QLineEdit(group_);
    // This limit counts characters while the stored path is limited in bytes, so text with accents
    // can pass here and still be too long in UTF-8.
    path_->setMaxLength(int(kPathTextBytes));
    path_label->setBuddy(path_);
    Name(path_, path_label->text());
    browse_ = new QPushButton(QStringLiteral("Browse"), group_);
    Name(browse_, browse_->text());
    files->addWidget(formats_label, 0, 0);
    files->addWidget(formats_, 0, 1, 1, 2);
    files->addWidget(path_label, 1, 0);
    files->addWidget(path_, 1, 1);
    files->addWidget(browse_, 1, 2);
    files->setColumnStretch(1, 1);
    inner->addLayout(files);
    connect(path_, &QLineEdit::textEdited, this, [this](const QString& text) {
      const QByteArray bytes = text.toUtf8();
      logic_.SetPath(std::string_view(bytes.constData(), size_t(bytes.size())));
      const QString kept = Text(logic_.Path());
      // Written back only when logic_ kept something else, because setText moves the cursor to the
      // end.
      if (kept != text) {
        const QSignalBlocker quiet(path_);
        path_->setText(kept);
      }
    });
    connect(browse_, &QPushButton::clicked, this, &ModulePage::Browse);
  }

  auto* header = new QHBoxLayout;
  prev_ = new QToolButton(group_);
  prev_->setArrowType(Qt::LeftArrow);
  // Takes the focus by Tab as well as by click, so the pager can be used from the keyboard.
  prev_->setFocusPolicy(Qt::StrongFocus);
  Name(prev_, QStringLiteral("Previous page of controls"));
  next_ = new QToolButton(group_);
  next_->setArrowType(Qt::RightArrow);
  next_->setFocusPolicy(Qt::StrongFocus);
  Name(next_, QStringLiteral("Next page of controls"));
  pager_text_ = new QLabel(group_);
  header->addWidget(prev_);
  header->addWidget(next_);
  header->addWidget(pager_text_);
  header->addStretch(1);
  if (kind != ModulePageKind::SlideShow) {
    source_heading_ = new QLabel(QStringLiteral("Source"), group_);
    header->addWidget(source_heading_);
  }
  inner->addLayout(header);
  connect(prev_, &QToolButton::clicked, this, [this] {
    // At the first or last page there is no step to take, and nothing needs redrawing.
    if (logic_.StepPage(-1)) Refresh();
  });
  connect(next_, &QToolButton::clicked, this, [this] {
    if (logic_.StepPage(1)) Refresh();
  });

  // The rows have a widget of their own, so Refresh can hide the whole block when a module has
  // none.
  rows_box_ = new QWidget(group_);
  grid_ = new QGridLayout(rows_box_);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setColumnStretch(kLow, 1);
  grid_->setColumnStretch(kHigh, 1);
  inner->addWidget(rows_box_);

  notice_ = new QLabel(group_);
  notice_->setAlignment(Qt::AlignCenter);
  notice_->setWordWrap(true);
  notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  notice_->hide();
  inner->addWidget(notice_, 1);

  in_use_ = new QCheckBox(QStringLiteral("Use this module in the current display"), group_);
  Name(in_use_, in_use_->text());
  inner->addWidget(in_use_);
  inner->addStretch(0);
  connect(in_use_, &QCheckBox::toggled, this, [this](bool on) {
    logic_.SetInUse(on);
    const QSignalBlocker quiet(in_use_);
    // Shows what logic_ decided, so a refused change takes the tick back. The blocker keeps this
    // from calling the handler again.
    in_use_->setChecked(logic_.InUse());
  });

  auto* buttons = new QHBoxLayout;
  help_ = new QPushButton(QStringLiteral("Help"), this);
  reset_ = new QPushButton(QStringLiteral("Reset"), this);
  test_module_ = new QPushButton(QStringLiteral("Test Module Settings"), this);
  test_all_ = new QPushButton(QStringLiteral("Test All Settings"), this);
  buttons->addWidget(help_);
  buttons->addWidget(reset_);
  if (kind == ModulePageKind::PlugIn) {
    about_ = new QPushButton(QStringLiteral("&About Plug-In"), this);
    buttons->addWidget(about_);
    connect(about_, &QPushButton::clicked, this, [this] { logic_.ShowAbout(); });
  }
  buttons->addStretch(1);
  buttons->addWidget(test_module_);
  buttons->addWidget(test_all_);
  outer->addLayout(buttons);
  connect(help_, &QPushButton::clicked, this, [this] { logic_.Help(); });
  connect(reset_, &QPushButton::clicked, this, [this] {
    // The reset changes the record only; the widgets follow through Refresh.
    logic_.Reset();
    Refresh();
  });
  connect(test_module_, &QPushButton::clicked, this, [this] { logic_.TestModule(); });
  connect(test_all_, &QPushButton::clicked, this, [this] { logic_.TestAll(); });

  if (formats_) formats_->setText(Text(FileFormatsText(image::DecoderExtensions())));
  ApplyTexts();
  // The rows wait for the first showing: the sheet opens on another page,
  // and building every module's rows up front would delay its first paint.
}

// Fills the page before the base class handles the event, so the rows are there when the page
// first appears.
void ModulePage::showEvent(QShowEvent* event) {
  if (!loaded_) Fill();
  SettingsPage::showEvent(event);
}

ModulePage::~ModulePage() = default;

// Captions come from logic_ and can change with the plug-in, so OnShown calls this again. The
// accessible names are renewed with them, or a screen reader would go on speaking the old
// captions.
void ModulePage::ApplyTexts() {
  group_->setTitle(Text(logic_.GroupTitle()));
  test_module_->setText(Text(logic_.TestModuleCaption()));
  reset_->setText(Text(logic_.ResetCaption()));
  for (QPushButton* b : {help_, reset_, test_module_, test_all_, about_})
    if (b) Name(b, b->text());
}

// Deletes all row widgets and creates them anew for the current slots. It must not be reached from
// a row widget's own signal, as it would delete the sender; the row handlers therefore go no
// further than RefreshRow. Deleting a widget also takes it out of the grid and ends its
// connections.
void ModulePage::BuildRows() {
  for (const Row& row : rows_)
    for (QWidget* w : std::initializer_list<QWidget*>{row.name, row.value, row.value_box, row.low, row.low_box,
                                                       row.high, row.high_box, row.sense, row.source})
      delete w;
  rows_.clear();
  // Kept for Refresh, which rebuilds when the slots no longer match.
  built_slots_ = logic_.Slots();
  const engine::ModuleRecord& r = logic_.Record();
  const QString module = QString::fromUtf8(engine::ModuleDisplayName(logic_.ModuleId()));

  for (int slot : built_slots_) {
    Row row;
    row.slot = slot;
    const int g = logic_.GridRow(slot);
    // A name may fill its whole array without a terminating zero, so the length is bounded.
    const QString label = QString::fromUtf8(r.ControlName[slot], int(strnlen(r.ControlName[slot], engine::kControlNameChars)));
    // A plug-in may leave a control nameless; the screen reader still needs one.
    const QString spoken = label.isEmpty() ? QStringLiteral("Control %1").arg(slot) : label;

    row.name = new QLabel(label, rows_box_);
    row.name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid_->addWidget(row.name, g, kName);

    // Makes the slider and number box for one field. Each row gets three such pairs in overlapping
    // cells: the single value covers columns 1 to 4 with its box in 5, while the range uses 1 and
    // 2 for its low end, 3 and 4 for its high end, and leaves 5 to the sense. RefreshRow makes
    // only one of the two forms visible.
    const auto pair = [&](QSlider*& slider, QLineEdit*& box, Field field, int column, int span, int box_column,
                          const QString& suffix) {
      slider = MakeRowSlider(rows_box_);
      box = MakeNumberBox(rows_box_, QStringLiteral("-0000000"));
      Name(slider, module, spoken + suffix);
      Name(box, module, spoken + suffix);
      grid_->addWidget(slider, g, column, 1, span);
      grid_->addWidget(box, g, box_column);
      // The handlers capture copies of the pointers. The references lead into the local row, which
      // is gone by the time a signal arrives.
      QSlider* s = slider;
      QLineEdit* b = box;
      connect(s, &QSlider::valueChanged, this, [this, slot, field, b](int p) {
        logic_.SetField(slot, field, p);
        const QSignalBlocker quiet(b);
        // Shows the value logic_ now holds, not the slider's position.
        b->setText(QString::number(logic_.FieldValue(slot, field)));
      });
      // Runs on each keystroke with finished false, and with true when the entry is complete. The
      // slider follows a changed value, but the box is passed on only when its text has to be
      // rewritten; otherwise the user's half-typed number would be replaced under the cursor.
      const auto typed = [this, slot, field, s, b](bool finished) {
        const QByteArray text = b->text().toUtf8();
        const NumberRead read =
            logic_.EnterNumber(slot, field, std::string_view(text.constData(), size_t(text.size())), finished);
        const engine::ModuleRecord& rec = logic_.Record();
        if (read.changed || read.rewrite)
          ShowOnSlider(s, read.rewrite ? b : nullptr, rec.Min[slot], std::max(rec.Min[slot], rec.Max[slot]),
                    logic_.FieldValue(slot, field));
      };
      connect(b, &QLineEdit::textEdited, this, [typed] { typed(false); });
      connect(b, &QLineEdit::editingFinished, this, [typed] { typed(true); });
    };
    pair(row.value, row.value_box, Field::Value, kLow, 4, kSenseOrBox, QString());
    pair(row.low, row.low_box, Field::RangeLo, kLow, 1, kLowBox, QStringLiteral(" from"));
    pair(row.high, row.high_box, Field::RangeHi, kHigh, 1, kHighBox, QStringLiteral(" to"));

    row.sense = new QSpinBox(rows_box_);
    row.sense->setRange(kSenseLow, kSenseHigh);
    Name(row.sense, module, spoken + QStringLiteral(" sense"));
    grid_->addWidget(row.sense, g, kSenseOrBox);
    // The box is set to the sense found in the record afterwards, in case the entered one was not
    // taken as it stood.
    connect(row.sense, &QSpinBox::valueChanged, this, [this, slot, box = row.sense](int v) {
      logic_.SetSense(slot, v);
      const QSignalBlocker quiet(box);
      box->setValue(logic_.Record().Sense[slot]);
    });

    row.source = new QComboBox(rows_box_);
    // The choices depend on whether the slot allows dynamic sources, and their order matters: the
    // index is what the record stores.
    for (const std::string& s : SourceChoices(r.DynamicAllowed[slot] != 0)) row.source->addItem(Text(s));
    row.source->setMaxVisibleItems(8);
    Name(row.source, module, spoken + QStringLiteral(" source"));
    grid_->addWidget(row.source, g, kSource);
    // The place this row will take when it is pushed below. An index stays good when the vector
    // moves its elements, which a reference would not.
    const size_t index = rows_.size();
    // Connected after the choices are added. The first item put into an empty combo box makes it
    // current, and that signal would overwrite the record's source with 0.
    connect(row.source, &QComboBox::currentIndexChanged, this, [this, slot, index](int i) {
      logic_.SetSource(slot, i);
      // The source can switch the row between single value and range, so its widgets are shown and
      // hidden again.
      if (index < rows_.size()) RefreshRow(rows_[index]);
    });
    rows_.push_back(row);
  }

  // Empty places keep their height, as the rows stand in fixed places.
  const int places = logic_.Kind() == ModulePageKind::SlideShow ? 8 : kSlotsPerPage;
  // A combo box made just for measuring gives the height of a row.
  const int height = QComboBox().sizeHint().height();
  for (int i = 0; i < places; ++i) grid_->setRowMinimumHeight(i, height);
  ChainFocus();
}

// Sets the Tab order by hand, from the path through the rows to the buttons. Rows are created
// after the buttons, so in Qt's default order they would come last. Optional widgets that do not
// exist are left out.
void ModulePage::ChainFocus() {
  std::vector<QWidget*> chain;
  for (QWidget* w : std::initializer_list<QWidget*>{path_, browse_, prev_, next_})
    if (w) chain.push_back(w);
  for (const Row& row : rows_)
    for (QWidget* w : std::initializer_list<QWidget*>{row.value, row.value_box, row.low, row.low_box, row.high,
                                                      row.high_box, row.sense, row.source})
      chain.push_back(w);
  for (QWidget* w : std::initializer_list<QWidget*>{in_use_, help_, reset_, about_, test_module_, test_all_})
    if (w) chain.push_back(w);
  for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// Copies one slot from the record into its widgets. Both forms are filled, including the hidden
// one, so a change of source shows the right numbers at once.
void ModulePage::RefreshRow(const Row& row) {
  const int slot = row.slot;
  const engine::ModuleRecord& r = logic_.Record();
  const int low = r.Min[slot];
  // A maximum below the minimum collapses the range to one point: 5 and 3 give 5 to 5.
  const int high = std::max(r.Min[slot], r.Max[slot]);
  ShowOnSlider(row.low, row.low_box, low, high, r.RangeLo[slot]);
  ShowOnSlider(row.high, row.high_box, low, high, r.RangeHi[slot]);
  ShowOnSlider(row.value, row.value_box, low, high, r.Value[slot]);
  {
    const QSignalBlocker quiet(row.sense);
    row.sense->setValue(r.Sense[slot]);
  }
  {
    const QSignalBlocker quiet(row.source);
    // A source outside the list selects nothing instead of a wrong entry.
    row.source->setCurrentIndex(r.Source[slot] >= 0 && r.Source[slot] < row.source->count() ? r.Source[slot] : -1);
  }
  const bool here = logic_.OnCurrentPage(slot);
  const bool ranged = logic_.Ranged(slot);
  row.name->setVisible(here);
  row.source->setVisible(here);
  // A row on the current page shows either the value pair or the range with its sense; a row on
  // another page shows neither.
  for (QWidget* w : std::initializer_list<QWidget*>{row.value, row.value_box}) w->setVisible(here && !ranged);
  for (QWidget* w : std::initializer_list<QWidget*>{row.low, row.low_box, row.high, row.high_box, row.sense})
    w->setVisible(here && ranged);
}

void ModulePage::Refresh() {
  // Compares the slots first, because the loop below needs rows that match them.
  if (logic_.Slots() != built_slots_) BuildRows();
  for (const Row& row : rows_) RefreshRow(row);

  const bool pager = logic_.PagerShown();
  prev_->setVisible(pager);
  next_->setVisible(pager);
  pager_text_->setVisible(pager);
  pager_text_->setText(Text(logic_.PagerText()));
  // Pages count from 0. With two pages, page 0 offers only Next, and page 1 only Previous, as 1 +
  // 1 < 2 is false.
  prev_->setEnabled(logic_.CurrentPage() > 0);
  next_->setEnabled(logic_.CurrentPage() + 1 < logic_.PageCount());
  if (source_heading_) source_heading_->setVisible(!rows_.empty());

  if (path_) {
    const QSignalBlocker quiet(path_);
    path_->setText(Text(logic_.Path()));
  }
  {
    const QSignalBlocker quiet(in_use_);
    in_use_->setChecked(logic_.InUse());
    // A module in use can always be taken out, even when it cannot run.
    in_use_->setEnabled(logic_.CanUse() || logic_.InUse());
  }
  reset_->setEnabled(logic_.CanResetAndTest());
  test_module_->setEnabled(logic_.CanResetAndTest());
  if (about_) about_->setEnabled(logic_.CanShowAbout());

  QString notice;
  // The first matching cause wins: no plug-in files, then a problem with the plug-in, then none
  // chosen.
  if (logic_.Kind() == ModulePageKind::PlugIn) {
    if (!logic_.PluginFilesPresent())
      notice = QString::fromUtf8(kNoPluginsNotice);
    else if (!logic_.PluginProblem().empty())
      notice = Text(logic_.PluginProblem());
    else if (!logic_.PluginBound())
      notice = QStringLiteral("No plug-in module is chosen. Choose one on the Edit Displays page.");
  }
  notice_->setText(notice);
  notice_->setVisible(!notice.isEmpty());
  rows_box_->setVisible(!rows_.empty());
}

// A page never filled and not visible stays empty, and showEvent fills it later. Once filled, it
// follows each load even while hidden.
void ModulePage::Load() {
  if (loaded_ || isVisible()) Fill();
}

void ModulePage::Fill() {
  // Another plug-in may define the same slots under other names.
  if (logic_.Kind() == ModulePageKind::PlugIn) BuildRows();
  // From here on Load refreshes the page even when it is not in front.
  loaded_ = true;
  Refresh();
}

// Takes over numbers typed into a box whose editing has not finished, for example when a shortcut
// closes the sheet with the focus still there. Each differing text is entered as finished, and the
// row is redrawn when the value changed or the text needs rewriting.
void ModulePage::Store() {
  for (const Row& row : rows_) {
    const std::pair<QLineEdit*, Field> boxes[] = {
        {row.value_box, Field::Value}, {row.low_box, Field::RangeLo}, {row.high_box, Field::RangeHi}};
    for (const auto& [box, field] : boxes) {
      if (box->text() == QString::number(logic_.FieldValue(row.slot, field))) continue;  // nothing pending
      const QByteArray text = box->text().toUtf8();
      const NumberRead read =
          logic_.EnterNumber(row.slot, field, std::string_view(text.constData(), size_t(text.size())), true);
      if (read.changed || read.rewrite) RefreshRow(row);
    }
  }
}

void ModulePage::OnShown() {
  // The plug-in comes first, since the captions and rows after it are taken from its record.
  logic_.ActivatePlugin();
  ApplyTexts();
  Fill();
}

// Returns an empty list when the dialog is cancelled. The folder is remembered only after files
// were accepted, and not when a replacement picker answers.
QStringList ModulePage::PickPictures(const QString& folder, const QString& file, const QStringList& filters) {
  if (picker_) return picker_(folder, file, filters);
  QFileDialog dialog(window(), QStringLiteral("Open Bitmap"), folder.isEmpty() ? QDir::homePath() : folder);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setNameFilters(filters);
  if (!file.isEmpty()) dialog.selectFile(file);
  if (dialog.exec() != QDialog::Accepted) return {};
  RememberedPictureFolder() = dialog.directory().absolutePath();
  return dialog.selectedFiles();
}

// Starts the dialog from the current path and the remembered folder, then turns the picked files
// into one path for the slide show.
void ModulePage::Browse() {
  const DialogStart start = PictureDialogStart(logic_.Path(), RememberedPictureFolder().toStdString());
  QStringList filters;
  for (const FileFilter& f : PictureFilters(image::DecoderExtensions())) {
    QStringList patterns;
    for (const std::string& p : f.patterns) patterns << Text(p);
    // Qt reads the patterns from the brackets, separated by blanks, as in "Pictures (*.png
    // *.bmp)".
    filters << Text(f.label) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  const QStringList picked = PickPictures(Text(start.folder), Text(start.file), filters);
  // Nothing picked leaves the path as it was.
  if (picked.isEmpty()) return;
  std::vector<std::string> files;
  for (const QString& f : picked) files.push_back(f.toStdString());
  const std::string path = PathForPickedFiles(files);
  // Measured in bytes, and checked before SetPath; a path of exactly kPathTextBytes bytes still
  // passes.
  if (path.size() > kPathTextBytes) {
    // Cut short it would name another file; keep what the user had.
    Host().ShowMessage("Slide Show", "The file name \"" + path + "\" is longer than " +
                                         std::to_string(kPathTextBytes) +
                                         " bytes, which a display cannot keep. Choose a file with a shorter path.");
    return;
  }
  logic_.SetPath(path);
  Refresh();
}

}  // namespace morva::config
