/*
 * Builds the sound settings page and passes values between its widgets and logic_, which applies
 * them. In one direction, a toggled box or moved slider sends the complete set of values from
 * Current to logic_.Read, as Store does on request. In the other, Load fills the widgets from
 * logic_.Show with the boxes' signals held back. The status text is fetched separately, on loading
 * and whenever the window becomes active again.
 */
#include "config/sound_page.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "config/widgets.h"

namespace morva::config {

// Each widget gets this page or the group box as its parent, so Qt deletes them with the page and
// no delete is needed.
SoundPage::SoundPage(PageHost& host, QWidget* parent) : SettingsPage(host, parent), logic_(host) {
  auto* outer = new QVBoxLayout(this);
  const auto text = [this, outer](const char* words) {
    auto* label = new QLabel(QString::fromUtf8(words), this);
    label->setWordWrap(true);
    outer->addWidget(label);
  };
  text("Use the controls here to configure general options relating to the interaction between CD Tonavel "
       "Pro and The Glimmerax Screen Saver. ");
  text("To configure a particular palette or module control to use sound, select the \"Palette\" or module "
       "panel and set the \"Source\" for the control to one of the sound options.  Please note that not all "
       "controls support sound based sources.");
  text("If you are looking for tips and tricks on how to use the screen saver with sound, be sure to read the "
       "topic in the online help titled \"Using The Glimmerax Screen Saver With CD/Tonavel Pro.\"");

  auto* group = new QGroupBox(QStringLiteral("Global Sound Options"), this);
  auto* grid = new QGridLayout(group);
  turbo_ = new QCheckBox(QStringLiteral("Turbo Mode"), group);
  auto_run_ = new QCheckBox(QStringLiteral("Auto run CDN/Pro"), group);
  show_info_ = new QCheckBox(QStringLiteral("Display CD Info"), group);
  auto_gain_ = new QCheckBox(QStringLiteral("Auto Adjust Gain"), group);
  grid->addWidget(turbo_, 0, 0);
  grid->addWidget(auto_run_, 0, 1);
  grid->addWidget(show_info_, 1, 0);
  grid->addWidget(auto_gain_, 1, 1);
  for (QCheckBox* b : {turbo_, auto_run_, show_info_, auto_gain_}) {
    Name(b, group->title(), b->text());
    // Sends the values of all controls, not just the one toggled, so every widget Current reads
    // must exist before a signal can fire.
    connect(b, &QCheckBox::toggled, this, [this] { logic_.Read(Current()); });
  }
  auto* homing_row = new QHBoxLayout;
  auto* homing_label = new QLabel(QStringLiteral("Amplitude homing:"), group);
  homing_ = new QSlider(Qt::Horizontal, group);
  homing_->setFocusPolicy(Qt::StrongFocus);
  homing_label->setBuddy(homing_);
  Name(homing_, group->title(), QStringLiteral("Amplitude homing (Strong to Weak)"));
  homing_row->addWidget(homing_label);
  homing_row->addWidget(new QLabel(QStringLiteral("Strong"), group));
  homing_row->addWidget(homing_, 1);
  homing_row->addWidget(new QLabel(QStringLiteral("Weak"), group));
  grid->addLayout(homing_row, 1, 2);
  grid->setColumnStretch(2, 1);
  connect(homing_, &QSlider::valueChanged, this, [this] { logic_.Read(Current()); });
  outer->addWidget(group);

  status_ = new QPlainTextEdit(this);
  status_->setReadOnly(true);
  // Tab moves on to the buttons instead of being taken by the text box.
  status_->setTabChangesFocus(true);
  // Leaves room for about four lines; a longer status scrolls.
  status_->setMaximumHeight(status_->fontMetrics().lineSpacing() * 4);
  Name(status_, QStringLiteral("CD Tonavel Pro status"));
  outer->addWidget(status_);
  outer->addStretch(1);

  auto* buttons = new QHBoxLayout;
  help_ = new QPushButton(QStringLiteral("Help"), this);
  launch_ = new QPushButton(QStringLiteral("Launch CD Tonavel Pro"), this);
  test_ = new QPushButton(QStringLiteral("Test All Settings"), this);
  for (QPushButton* b : {help_, launch_, test_}) Name(b, b->text());
  buttons->addWidget(help_);
  buttons->addWidget(launch_);
  buttons->addStretch(1);
  buttons->addWidget(test_);
  outer->addLayout(buttons);
  connect(help_, &QPushButton::clicked, this, [this] { logic_.Help(); });
  connect(launch_, &QPushButton::clicked, this, [this] { logic_.Launch(); });
  connect(test_, &QPushButton::clicked, this, [this] { logic_.Test(Current()); });

  // Comes last because it reads and fills widgets created above.
  Load();
}

SoundPage::~SoundPage() = default;

// The values are matched to the SoundSettings members by position. Four neighbouring bools mean
// that a swapped pair would still compile, so keep this order in step with the struct.
SoundSettings SoundPage::Current() const {
  return {turbo_->isChecked(), auto_run_->isChecked(), show_info_->isChecked(), auto_gain_->isChecked(),
          homing_->value()};
}

void SoundPage::Load() {
  const SoundSettings s = logic_.Show();
  const std::pair<QCheckBox*, bool> boxes[] = {
      {turbo_, s.turbo}, {auto_run_, s.autoRun}, {show_info_, s.showInfo}, {auto_gain_, s.autoGain}};
  for (const auto& [box, on] : boxes) {
    // Without the blocker, ticking the first box would call Read while the others still show old
    // values. With turbo and autoRun both stored as on, the first load would send autoRun as off
    // before its box was set.
    const QSignalBlocker quiet(box);
    box->setChecked(on);
  }
  SetSlider(homing_, nullptr, kHomingStrong, kHomingWeak, s.homing);
  status_->setPlainText(QString::fromStdString(logic_.StatusText()));
}

void SoundPage::Store() { logic_.Read(Current()); }

void SoundPage::OnHidden() { logic_.Leave(Current()); }

// ActivationChange arrives both when the window gains and when it loses activation; isActiveWindow
// picks the gain. Only the status is refreshed, so the boxes and the slider keep what the user
// set.
void SoundPage::changeEvent(QEvent* event) {
  SettingsPage::changeEvent(event);
  // Back from a test or from starting the player: its state may have changed.
  if (event->type() == QEvent::ActivationChange && isActiveWindow())
    status_->setPlainText(QString::fromStdString(logic_.StatusText()));
}

}  // namespace morva::config
