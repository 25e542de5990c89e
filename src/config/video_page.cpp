/*
 * Puts the widgets of the video mode page over VideoPageLogic, which makes the decisions. The
 * constructor builds controls and handlers but reads nothing; the first Load asks for the modes
 * and fills the boxes and the list. From then on a list row is passed to the logic as an index
 * into Modes(), and the stored-mode box is rewritten from StoredText() after a successful Set or
 * Clear and on each activation.
 */
#include "config/video_page.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "config/widgets.h"
#include "platform/monitor_modes.h"
#include "platform/saverhost/x11_display.h"

namespace morva::config {

namespace {

QString Text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The mode the screen is in, as the mode list writes modes.
QString CurrentModeText(const QWidget* widget) {
  const QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
  if (!screen) return {};
  // Qt gives the geometry in device-independent pixels, so it is scaled back: 1280 x 720 at a
  // ratio of 1.5 is the 1920 x 1080 mode.
  const QSize px = screen->geometry().size() * screen->devicePixelRatio();
  // Adding 0.5 before the cast rounds the rate, so 59.94 Hz reads as 60 and not 59.
  return Text(video::ModeText({uint32_t(screen->depth()), uint32_t(px.width()),
                               uint32_t(px.height()), uint32_t(screen->refreshRate() + 0.5)}));
}

}  // namespace

std::optional<std::vector<video::MonitorModes>> DesktopModes() {
  return platform::ReadMonitorModes(saverhost::X11Display());
}

// The test of `lister` comes before the move, so an empty one is replaced by DesktopModes and the
// logic gets a callable in either case.
VideoPage::VideoPage(PageHost& host, QWidget* parent, ModeLister lister)
    : SettingsPage(host, parent), logic_(host, lister ? std::move(lister) : ModeLister(DesktopModes)) {
  auto* intro = new QLabel(QStringLiteral(
      "Use the controls here to select the video mode to use with the screen saver.  Please note "
      "that the Glimmerax Screen Saver looks best in 256 color modes."), this);
  intro->setWordWrap(true);

  current_ = new QLineEdit(this);
  current_->setReadOnly(true);
  stored_ = new QLineEdit(this);
  stored_->setReadOnly(true);
  list_ = new QListWidget(this);
  set_ = new QPushButton(QStringLiteral("Set"), this);
  clear_ = new QPushButton(QStringLiteral("&Clear"), this);
  test_ = new QPushButton(QStringLiteral("&Test Video Mode"), this);
  auto* help = new QPushButton(QStringLiteral("Help"), this);
  notice_ = new QLabel(Text(kVideoHint), this);
  notice_->setWordWrap(true);
  notice_->setTextInteractionFlags(Qt::TextBrowserInteraction);
  // Matters once Load has put the notice with its link in place of the hint.
  notice_->setOpenExternalLinks(true);

  auto* current_label = new QLabel(QStringLiteral("Current video mode:"), this);
  auto* stored_label = new QLabel(QStringLiteral("Run screen saver in:"), this);
  auto* list_label = new QLabel(QStringLiteral("Available video modes:"), this);
  current_label->setBuddy(current_);
  stored_label->setBuddy(stored_);
  list_label->setBuddy(list_);
  Name(current_, QStringLiteral("Video Mode"), QStringLiteral("Current video mode"));
  Name(stored_, QStringLiteral("Video Mode"), QStringLiteral("Run screen saver in"));
  Name(list_, QStringLiteral("Video Mode"), QStringLiteral("Available video modes"));
  Name(set_, set_->text());
  Name(clear_, clear_->text());
  Name(test_, test_->text());
  Name(help, help->text());
  notice_->setAccessibleName(notice_->text());

  auto* grid = new QGridLayout;
  grid->addWidget(current_label, 0, 0);
  grid->addWidget(current_, 0, 1);
  grid->addWidget(stored_label, 1, 0);
  grid->addWidget(stored_, 1, 1);
  auto* set_clear = new QHBoxLayout;
  set_clear->addWidget(set_);
  set_clear->addWidget(clear_);
  grid->addLayout(set_clear, 1, 2);
  grid->addWidget(list_label, 2, 0, Qt::AlignTop);
  grid->addWidget(list_, 2, 1);
  grid->setColumnStretch(1, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(help);
  buttons->addStretch();
  buttons->addWidget(test_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addLayout(grid, 1);
  layout->addWidget(notice_);
  layout->addLayout(buttons);

  connect(set_, &QPushButton::clicked, this, [this] {
    // With no row selected currentRow() is -1, which Set refuses; the box then keeps its text.
    if (logic_.Set(list_->currentRow())) stored_->setText(Text(logic_.StoredText()));
  });
  connect(clear_, &QPushButton::clicked, this, [this] {
    if (logic_.Clear()) stored_->setText(Text(logic_.StoredText()));
  });
  connect(test_, &QPushButton::clicked, this, [this] { logic_.Test(list_->currentRow()); });
  connect(help, &QPushButton::clicked, this, [this] { Host().ShowHelp(HelpTopic::VideoMode); });
}

void VideoPage::Load() {
  // A second run would clear the list and lose the user's selected row.
  if (loaded_) return;
  loaded_ = true;
  // Has to come first: StoredText(), Modes() and Available() below return what Open fills in.
  logic_.Open();
  current_->setText(CurrentModeText(this));
  stored_->setText(Text(logic_.StoredText()));
  list_->clear();
  // Rows are added in the order of Modes() and must stay so, since Set and Test receive the row
  // number as the index.
  for (const video::DisplayMode& m : logic_.Modes()) list_->addItem(Text(video::ModeText(m)));
  // Selecting a row at once gives Set and Test a valid index before the user touches the list.
  if (list_->count() > 0) list_->setCurrentRow(0);
  const bool on = logic_.Available();
  set_->setEnabled(on);
  clear_->setEnabled(on);
  test_->setEnabled(on);
  if (!on) {
    const QString address = Text(kVideoNoticeAddress);
    notice_->setText(Text(kVideoNotice) + QStringLiteral("<a href=\"%1\">%1</a>").arg(address));
    // The accessible name takes the bare address, so a screen reader is not given the anchor
    // markup.
    notice_->setAccessibleName(Text(kVideoNotice) + address);
  }
}

void VideoPage::OnActivated() {
  // Undoes a pending test first, so the box shows the user's own mode again and not the tested
  // one.
  logic_.OnActivated();
  // Before the first Load the logic may not have read a stored text yet, so the box is left alone.
  if (loaded_) stored_->setText(Text(logic_.StoredText()));
}

}  // namespace morva::config
