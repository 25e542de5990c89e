/*
 * Lets the user choose the active display, its speed and its title time, and runs a live preview
 * in a box on the page. Each change goes straight into the settings and arms the sheet's preview
 * timer instead of restarting the preview itself. RestartPreview replaces the running preview, but
 * only while the page is shown and quick preview is on. The shown_ flag and the sheet's preview
 * page are set and cleared together as the page appears and disappears.
 */
#include "config/main_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "config/preview_box.h"
#include "config/widgets.h"
#include "settings/options.h"

namespace morva::config {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

MainPage::MainPage(SheetController& sheet, QWidget* parent)
    : SettingsPage(sheet, parent),
      sheet_(sheet),
      displays_(new QComboBox(this)),
      speed_(new QSlider(Qt::Horizontal, this)),
      title_(new QSlider(Qt::Horizontal, this)),
      title_box_(new QLineEdit(this)),
      quick_(new QCheckBox(QStringLiteral("Allow Quick Preview   ==>"), this)),
      box_(new PreviewBox(this)),
      note_(new QPlainTextEdit(this)),
      test_(new QPushButton(QStringLiteral("Preview"), this)) {
  auto* intro = new QLabel(
      QStringLiteral("Use the controls here to select a display from the list of \"Saved Displays.\"  "
                     "The display you choose will be used whenever the screen saver is run."),
      this);
  intro->setWordWrap(true);

  auto* saved = new QGroupBox(QStringLiteral("Saved Displays"), this);
  auto* saved_layout = new QVBoxLayout(saved);
  saved_layout->addWidget(displays_);
  Name(displays_, saved->title());

  auto* speed = new QGroupBox(QStringLiteral("Animation Speed"), this);
  auto* speed_layout = new QHBoxLayout(speed);
  speed_layout->addWidget(new QLabel(QStringLiteral("Fast"), speed));
  speed_layout->addWidget(speed_, 1);
  speed_layout->addWidget(new QLabel(QStringLiteral("Slow"), speed));
  Name(speed_, speed->title());

  auto* title = new QGroupBox(QStringLiteral("Seconds to display title"), this);
  auto* title_layout = new QHBoxLayout(title);
  title_layout->addWidget(title_, 1);
  title_layout->addWidget(title_box_);
  title_box_->setReadOnly(true);
  // Wide enough for five digits, while the slider goes no higher than 120.
  title_box_->setMaximumWidth(title_box_->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
  Name(title_, title->title());
  Name(title_box_, title->title(), QStringLiteral("seconds"));

  Name(quick_, QStringLiteral("Allow Quick Preview"));
  note_->setReadOnly(true);
  // Tab moves on instead of staying in the note.
  note_->setTabChangesFocus(true);
  note_->setMaximumHeight(note_->fontMetrics().lineSpacing() * 5 + 12);
  Name(note_, QStringLiteral("Colour depth note"));
  Name(test_, test_->text());
  auto* help = new QPushButton(QStringLiteral("Help"), this);
  Name(help, help->text());

  auto* left = new QVBoxLayout;
  left->addWidget(saved);
  left->addWidget(speed);
  left->addWidget(title);
  left->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(quick_);
  right->addWidget(box_, 1);
  auto* middle = new QHBoxLayout;
  middle->addLayout(left, 2);
  middle->addLayout(right, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(test_);
  buttons->addWidget(help);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addLayout(middle, 1);
  layout->addWidget(note_);
  layout->addLayout(buttons);

  // The keyboard walks the page as it reads: list, sliders, preview, buttons.
  QWidget* const order[] = {displays_, speed_, title_, title_box_, quick_, note_, test_, help};
  for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);

  // Reacts to the user's choice only; refilling the list in code does not emit activated. The
  // settings are shown again because the new display can bring its own.
  connect(displays_, &QComboBox::activated, this, [this](int index) {
    if (index < 0) return;
    sheet_.SelectDisplay(displays_->itemText(index).toStdString());
    ShowMainSettings();
    sheet_.ArmPreviewTimer();
  });
  connect(speed_, &QSlider::valueChanged, this, [this](int v) {
    // Larger values are slower: 0 is the end marked Fast, 30 the end marked Slow.
    settings::Speed.store(v);
    sheet_.ArmPreviewTimer();
  });
  connect(title_, &QSlider::valueChanged, this, [this](int v) {
    settings::ShowName.store(v);
    const QSignalBlocker quiet(title_box_);
    title_box_->setText(QString::number(v));
    sheet_.ArmPreviewTimer();
  });
  connect(quick_, &QCheckBox::toggled, this, [this](bool on) {
    settings::Preview.store(on ? 1 : 0);
    // Switching off ends the preview at once, while switching on goes through the timer like any
    // other change.
    if (!on) {
      StopPreview();
    } else {
      sheet_.ArmPreviewTimer();
    }
  });
  connect(test_, &QPushButton::clicked, this, [this] {
    // The small preview is stopped before the test starts, so the two do not run side by side.
    StopPreview();
    sheet_.TestSettings();
  });
  connect(help, &QPushButton::clicked, this, [this] { sheet_.ShowHelp(HelpTopic::MainSettings); });
  sheet_.AddDisplayView(this);
}

// The sheet must drop both of its pointers to this page before the page is gone; then the preview
// is stopped, so it does not outlive its box.
MainPage::~MainPage() {
  sheet_.RemoveDisplayView(this);
  sheet_.SetPreviewPage(nullptr);
  StopPreview();
}

void MainPage::Load() { ShowMainSettings(); }

// The quick preview box is set with its signal blocked, since showing the stored value must not
// stop a preview or arm the timer.
void MainPage::ShowMainSettings() {
  SetSlider(speed_, nullptr, 0, 30, settings::Speed.load());
  SetSlider(title_, title_box_, 0, 120, settings::ShowName.load());
  {
    const QSignalBlocker quiet(quick_);
    quick_->setChecked(settings::Preview.load() != 0);
  }
  RefillDisplays();
}

// Clearing and filling would move the current index, hence the blocker. A negative index leaves
// nothing selected.
void MainPage::RefillDisplays() {
  const QSignalBlocker quiet(displays_);
  displays_->clear();
  const auto names = sheet_.Displays();
  for (const auto& n : names) displays_->addItem(Q(n));
  displays_->setCurrentIndex(SheetController::ActiveIndex(names));
}

void MainPage::OnShown() {
  // Set before OnActivated, which does nothing while the page is not shown.
  shown_ = true;
  sheet_.SetPreviewPage(this);
  OnActivated();
}

void MainPage::OnActivated() {
  if (!shown_) return;
  sheet_.ArmPreviewTimer();
  // The stored video mode decides the depth, then the primary screen; 32 remains when neither is
  // available.
  int bits = 32;
  if (const auto stored = StoredModeBits()) {
    bits = *stored;
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    bits = screen->depth();
  }
  note_->setPlainText(Q(ColourDepthNote(bits)));
}

void MainPage::OnHidden() {
  // Cleared so that a later activation of the window does not bring the preview back behind
  // another page.
  shown_ = false;
  sheet_.SetPreviewPage(nullptr);
  StopPreview();
}

// Unregisters the page first, so the sheet has no preview page left when the preview ends.
void MainPage::OnAccepted() {
  sheet_.SetPreviewPage(nullptr);
  StopPreview();
}

void MainPage::StopPreview() { sheet_.StopPreview(preview_); }

// The old preview is stopped before the tests, so it also ends when the page is hidden or quick
// preview is off. A new one draws into the native window of the box.
void MainPage::RestartPreview() {
  StopPreview();
  if (!shown_ || settings::Preview.load() == 0) return;
  sheet_.StartPreview(preview_, box_->WindowId(), std::nullopt);
}

}  // namespace morva::config
