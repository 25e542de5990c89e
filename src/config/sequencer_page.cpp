/*
 * Lets the user build a play list by moving displays between two lists, and previews the display
 * last chosen in either. The rows in the right-hand tree are the working copy: they are filled
 * from settings::Sequence when the page is shown and written back when it is hidden, stored,
 * tested or accepted. A choice in one list clears the other, notes the display's name and arms the
 * controller's preview timer. RestartPreview later reads that name and starts the preview inside
 * the box. Edits also mark the sheet as changed.
 */
#include "config/sequencer_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "config/preview_box.h"
#include "config/widgets.h"
#include "engine/module.h"
#include "settings/displays.h"
#include "settings/options.h"
#include "settings/sequencer.h"

namespace morva::config {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

SequencerPage::SequencerPage(SheetController& sheet, QWidget* parent)
    : SettingsPage(sheet, parent),
      sheet_(sheet),
      available_(new QListWidget(this)),
      selected_(new QTreeWidget(this)),
      add_all_(new QPushButton(QStringLiteral("All -->"), this)),
      add_(new QPushButton(QStringLiteral("-->"), this)),
      remove_(new QPushButton(QStringLiteral("<--"), this)),
      remove_all_(new QPushButton(QStringLiteral("<-- All"), this)),
      up_(new QPushButton(QStringLiteral("Up"), this)),
      down_(new QPushButton(QStringLiteral("Down"), this)),
      seconds_(new QLineEdit(QStringLiteral("16"), this)),
      clear_(new QCheckBox(QStringLiteral("Clear first"), this)),
      ordered_(new QCheckBox(QStringLiteral("Play in order"), this)),
      preview_name_(new QLineEdit(this)),
      box_(new PreviewBox(this)),
      quick_(new QCheckBox(QStringLiteral("Allow Quick Preview"), this)),
      test_(new QPushButton(QStringLiteral("Test Sequencer Settings"), this)) {
  auto* group = new QGroupBox(QStringLiteral("  Displays to Sequence  "), this);
  auto* available_label = new QLabel(QStringLiteral("Available"), group);
  auto* selected_label = new QLabel(QStringLiteral("Selected"), group);
  available_label->setBuddy(available_);
  selected_label->setBuddy(selected_);
  available_->setSortingEnabled(true);
  Name(available_, QStringLiteral("Available"));
  selected_->setColumnCount(3);
  selected_->setHeaderLabels({QStringLiteral("Display Name"), QStringLiteral("Sec"), QStringLiteral("Clr")});
  selected_->setRootIsDecorated(false);
  selected_->setSelectionMode(QAbstractItemView::SingleSelection);
  selected_->header()->setStretchLastSection(false);
  selected_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  selected_->setColumnWidth(1, 44);
  selected_->setColumnWidth(2, 40);
  Name(selected_, QStringLiteral("Selected"));
  // The four arrow buttons get a second name in words below, since their text is little more than
  // arrows.
  for (QPushButton* b : {add_all_, add_, remove_, remove_all_, up_, down_, test_}) Name(b, b->text());
  Name(add_all_, QStringLiteral("Add all"));
  Name(add_, QStringLiteral("Add"));
  Name(remove_, QStringLiteral("Remove"));
  Name(remove_all_, QStringLiteral("Remove all"));
  auto* seconds_label = new QLabel(QStringLiteral("Seconds:"), group);
  seconds_label->setBuddy(seconds_);
  // Wide enough for six digits and a small margin; the width does not limit what can be typed.
  seconds_->setMaximumWidth(seconds_->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
  Name(seconds_, group->title(), seconds_label->text());
  for (QCheckBox* c : {clear_, ordered_, quick_}) Name(c, c->text());
  clear_->setChecked(true);
  preview_name_->setReadOnly(true);
  Name(preview_name_, QStringLiteral("Display being previewed"));

  auto* moves = new QVBoxLayout;
  moves->addStretch();
  for (QPushButton* b : {add_all_, add_, remove_, remove_all_}) moves->addWidget(b);
  moves->addStretch();
  auto* order = new QVBoxLayout;
  order->addStretch();
  order->addWidget(up_);
  order->addWidget(down_);
  order->addStretch();
  auto* grid = new QGridLayout(group);
  grid->addWidget(available_label, 0, 0);
  grid->addWidget(selected_label, 0, 2);
  grid->addWidget(available_, 1, 0);
  grid->addLayout(moves, 1, 1);
  grid->addWidget(selected_, 1, 2);
  grid->addLayout(order, 1, 3);
  auto* options = new QHBoxLayout;
  options->addWidget(seconds_label);
  options->addWidget(seconds_);
  options->addWidget(clear_);
  options->addWidget(ordered_);
  options->addStretch();
  grid->addLayout(options, 2, 0, 1, 4);
  grid->setColumnStretch(0, 2);
  grid->setColumnStretch(2, 3);

  auto* help = new QPushButton(QStringLiteral("Help"), this);
  Name(help, help->text());
  auto* right = new QVBoxLayout;
  right->addWidget(preview_name_);
  right->addWidget(box_, 1);
  right->addWidget(quick_);
  auto* top = new QHBoxLayout;
  top->addWidget(group, 3);
  top->addLayout(right, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(test_);
  buttons->addWidget(help);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);

  // The two lists share one selection. The emptied list's signals are blocked while it is cleared,
  // so its own handler does not run in the middle of this one.
  connect(selected_, &QTreeWidget::itemSelectionChanged, this, [this] {
    const auto items = selected_->selectedItems();
    // A selection that just became empty leaves the preview and the buttons as they are.
    if (items.isEmpty()) return;
    {
      const QSignalBlocker quiet(available_);
      available_->clearSelection();
      available_->setCurrentRow(-1);
    }
    PreviewDisplay(items.front()->text(0));
    for (QPushButton* b : {remove_, up_, down_}) b->setEnabled(true);
    add_->setEnabled(false);
  });
  connect(available_, &QListWidget::itemSelectionChanged, this, [this] {
    const auto items = available_->selectedItems();
    if (items.isEmpty()) return;
    {
      const QSignalBlocker quiet(selected_);
      selected_->clearSelection();
    }
    PreviewDisplay(items.front()->text());
    // UpdateButtons turns off Remove, Up and Down, which act on the other list.
    UpdateButtons();
    add_->setEnabled(true);
  });
  connect(available_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    AddRow(item->text().toStdString());
    sheet_.MarkChanged();
  });
  connect(quick_, &QCheckBox::toggled, this, [this](bool on) {
    settings::Preview.store(on ? 1 : 0);
    if (!on) {
      StopPreview();
    } else {
      sheet_.ArmPreviewTimer();
    }
  });
  connect(add_all_, &QPushButton::clicked, this, [this] {
    UpdateButtons();
    // The list is sorted, so the displays are appended in sorted order, each with the seconds and
    // clear flag now set in the boxes. Rows already in the play list stay, so a display can appear
    // twice.
    for (int i = 0; i < available_->count(); ++i) AddRow(available_->item(i)->text().toStdString());
    sheet_.MarkChanged();
  });
  connect(add_, &QPushButton::clicked, this, [this] {
    const auto items = available_->selectedItems();
    UpdateButtons();
    if (!items.isEmpty()) AddRow(items.front()->text().toStdString());
    sheet_.MarkChanged();
  });
  connect(remove_, &QPushButton::clicked, this, [this] {
    const auto items = selected_->selectedItems();
    const int row = items.isEmpty() ? -1 : selected_->indexOfTopLevelItem(items.front());
    // The buttons go off before the row is taken out: the removal can move the selection to a
    // neighbour, whose handler then turns them on again.
    UpdateButtons();
    // takeTopLevelItem hands the item over to the caller, so it must be deleted here.
    if (row >= 0) delete selected_->takeTopLevelItem(row);
    sheet_.MarkChanged();
  });
  connect(remove_all_, &QPushButton::clicked, this, [this] {
    UpdateButtons();
    selected_->clear();
    sheet_.MarkChanged();
  });
  // One handler serves both buttons; step is copied into it, as the loop's variables are gone by
  // the time of a click.
  for (auto [button, step] : {std::pair{up_, -1}, std::pair{down_, 1}}) {
    connect(button, &QPushButton::clicked, this, [this, step = step] {
      const auto items = selected_->selectedItems();
      const int row = items.isEmpty() ? -1 : selected_->indexOfTopLevelItem(items.front());
      UpdateButtons();
      sheet_.MarkChanged();
      if (row < 0) return;
      // The move is done on a copy of the rows and the tree is rebuilt from it. SetRows selects
      // the moved row and enables the buttons that UpdateButtons has just turned off.
      auto rows = Rows();
      const int at = MoveRow(rows, row, step);
      SetRows(rows, at);
      // The click may have put the focus on the button; giving it back lets the keyboard go on
      // from the moved row.
      selected_->setFocus();
    });
  }
  connect(test_, &QPushButton::clicked, this, [this] {
    StopPreview();
    // The test is started after the rows are in settings::Sequence, since until then edits exist
    // only in the tree.
    StoreSequenceList();
    sheet_.TestModule(engine::Index(engine::ModuleId::Sequencer));
  });
  connect(help, &QPushButton::clicked, this, [this] { sheet_.ShowHelp(HelpTopic::Sequencer); });
}

SequencerPage::~SequencerPage() {
  // The controller must not keep a pointer to a page that is going away, so it is withdrawn before
  // anything else.
  sheet_.SetPreviewPage(nullptr);
  StopPreview();
}

// Fills only the list of available displays; the play list's rows come with OnShown.
void SequencerPage::Load() {
  available_->clear();
  for (const auto& n : AvailableDisplays(sheet_.Displays())) available_->addItem(Q(n));
}

void SequencerPage::OnShown() {
  shown_ = true;
  sheet_.SetPreviewPage(this);
  ShowSequenceList();
  UpdateButtons();
  {
    // Without the blocker, setting the box would run its toggled handler, which stores the value
    // and stops the preview or arms the timer.
    const QSignalBlocker quiet(quick_);
    quick_->setChecked(settings::Preview.load() != 0);
  }
  // Forgetting the last name means that RestartPreview starts nothing until a display is chosen
  // again.
  preview_display_.clear();
  preview_name_->clear();
  sheet_.ArmPreviewTimer();
}

// Called by the sheet when its window becomes active again, for instance after a test, which has
// stopped the preview. The noted name is still there, so the preview can resume.
void SequencerPage::OnActivated() {
  if (shown_) sheet_.ArmPreviewTimer();
}

// Stores the rows even though the sheet is not yet accepted, so that the next OnShown finds them
// in settings::Sequence. An emptied list is not stored, and the former rows are read back.
void SequencerPage::OnHidden() {
  shown_ = false;
  sheet_.SetPreviewPage(nullptr);
  StopPreview();
  StoreSequenceList();
}

void SequencerPage::OnAccepted() {
  sheet_.SetPreviewPage(nullptr);
  StopPreview();
  StoreSequenceList();
}

std::vector<SequenceRow> SequencerPage::Rows() const {
  std::vector<SequenceRow> rows;
  for (int i = 0; i < selected_->topLevelItemCount(); ++i) {
    const auto* item = selected_->topLevelItem(i);
    rows.push_back({item->text(0).toStdString(), item->text(1).toStdString(), item->text(2).toStdString()});
  }
  return rows;
}

// Rebuilds the tree with its signals blocked, so selecting a row here neither restarts the preview
// nor clears the other list. The buttons are therefore enabled by hand. The default of -1 selects
// nothing.
void SequencerPage::SetRows(const std::vector<SequenceRow>& rows, int select) {
  const QSignalBlocker quiet(selected_);
  selected_->clear();
  for (const auto& r : rows)
    new QTreeWidgetItem(selected_, {Q(r.name), Q(r.seconds), Q(r.clear)});
  if (select >= 0 && select < selected_->topLevelItemCount()) {
    selected_->setCurrentItem(selected_->topLevelItem(select));
    selected_->topLevelItem(select)->setSelected(true);
    for (QPushButton* b : {remove_, up_, down_}) b->setEnabled(true);
  }
}

void SequencerPage::ShowSequenceList() {
  SetRows(RowsOf(settings::Sequence));
  const QSignalBlocker quiet(ordered_);
  ordered_->setChecked(settings::Sequence.OrderedPlay != 0);
}

void SequencerPage::StoreSequenceList() {
  StoreRows(Rows(), ordered_->isChecked(), settings::Sequence);
}

void SequencerPage::AddRow(const std::string& name) {
  const SequenceRow row = NewRow(name, seconds_->text().toStdString(), clear_->isChecked());
  // Building the item with the tree as its parent appends it and makes the tree its owner. The new
  // row is not selected.
  new QTreeWidgetItem(selected_, {Q(row.name), Q(row.seconds), Q(row.clear)});
}

// Remove, Up and Down go off whatever is selected; the tree's selection handler and SetRows turn
// them on again.
void SequencerPage::UpdateButtons() {
  for (QPushButton* b : {remove_, up_, down_}) b->setEnabled(false);
  add_->setEnabled(!available_->selectedItems().isEmpty());
}

// Only notes the name and arms the timer; the preview itself is started in RestartPreview.
void SequencerPage::PreviewDisplay(const QString& name) {
  preview_display_ = name.toStdString();
  preview_name_->setText(name);
  sheet_.ArmPreviewTimer();
}

void SequencerPage::StopPreview() { sheet_.StopPreview(preview_); }

void SequencerPage::RestartPreview() {
  // The old preview is stopped before the checks, so it ends even when no new one may start: page
  // hidden, no name noted, or quick preview switched off.
  StopPreview();
  if (!shown_ || preview_display_.empty() || settings::Preview.load() == 0) return;
  sheet_.StartPreview(preview_, box_->WindowId(), preview_display_);
}

}  // namespace morva::config
