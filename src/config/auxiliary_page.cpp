/*
 * Builds a settings page whose controls write straight through AuxiliaryPageLogic to the stored
 * options, with no separate apply step here. The constructor creates the widgets and connects
 * their signals to the logic, then calls Load to fill them. From then on a user's change travels
 * from widget signal to logic setter, while Load carries values the other way. Load blocks the
 * signals of the priority group, the mouse box and the monitor list, so showing a value there is
 * not taken for a user's edit.
 */
#include "config/auxiliary_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "config/widgets.h"

namespace morva::config {

namespace {

// Ties an option to the title of its group box and the unit printed after its number. The row
// order in kRows is the order on screen; the widget arrays are indexed by the option itself, so
// rows can move freely.
struct SliderRow {
  AuxOption option;
  const char* group;
  const char* unit;
};
constexpr SliderRow kRows[] = {
    {AuxOption::BlankTimeout, "Blank screen timeout", "Minutes"},
    {AuxOption::GracePeriod, "Timeout before password is required", "Seconds"},
    {AuxOption::DurationMod, "Duration override (lengthen or shorten default Display durations)", "Seconds"},
    {AuxOption::CaptureScale, "Scale factor for screen captures", "Percent"},
};

// Button ids of the CPU usage group.
constexpr PriorityChoice kChoices[] = {PriorityChoice::High, PriorityChoice::Normal, PriorityChoice::Low};
// Runs parallel to kChoices: caption i belongs to choice i, so both must change together.
constexpr const char* kChoiceCaptions[] = {"High", "Normal", "Low"};

}  // namespace

AuxiliaryPage::AuxiliaryPage(PageHost& host, QWidget* parent) : SettingsPage(host, parent), logic_(host) {
  auto* outer = new QVBoxLayout(this);
  auto* intro = new QLabel(
      QStringLiteral("Use the controls here to configure options that govern the overall operation of the "
                     "screen saver."),
      this);
  intro->setWordWrap(true);
  outer->addWidget(intro);

  for (const SliderRow& row : kRows) {
    auto* group = new QGroupBox(QString::fromLatin1(row.group), this);
    auto* line = new QHBoxLayout(group);
    auto* slider = new QSlider(Qt::Horizontal, group);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setFocusPolicy(Qt::StrongFocus);
    auto* box = new QLineEdit(group);
    box->setReadOnly(true);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Wide enough for a sign and four digits plus two average characters, measured in the current
    // font. The longest texts the sliders' ranges give, such as "-100" and "N/A", fit.
    box->setFixedWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("-0000")) +
                       2 * box->fontMetrics().averageCharWidth());
    auto* unit = new QLabel(QString::fromLatin1(row.unit), group);
    Name(slider, group->title(), unit->text());
    Name(box, group->title(), unit->text());
    line->addWidget(slider, 1);
    line->addWidget(box);
    line->addWidget(unit);
    outer->addWidget(group);
    sliders_[int(row.option)] = slider;
    boxes_[int(row.option)] = box;
    const AuxOption option = row.option;
    // The option is stored first and then read back through Shown, so the box displays the value
    // as the logic keeps it and not the raw slider position.
    connect(slider, &QSlider::valueChanged, this, [this, option, box](int v) {
      logic_.Set(option, v);
      box->setText(QString::fromStdString(AuxBoxText(option, logic_.Shown(option))));
    });
  }

  auto* bottom = new QHBoxLayout;
  auto* cpu = new QGroupBox(QStringLiteral("CPU Usage"), this);
  auto* cpu_line = new QHBoxLayout(cpu);
  priority_ = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    auto* b = new QRadioButton(QString::fromLatin1(kChoiceCaptions[i]), cpu);
    Name(b, cpu->title(), b->text());
    // The button id is the index into kChoices, which both the toggle handler and Load rely on.
    priority_->addButton(b, i);
    cpu_line->addWidget(b);
  }
  // Toggled, not clicked: assistive technology toggles buttons.
  connect(priority_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    // Switching from one button to another toggles two of them. Only the one going on names the
    // new choice; the one going off is ignored.
    if (on) logic_.SetPriority(kChoices[id]);
  });
  bottom->addWidget(cpu);
  mouse_ = new QCheckBox(QStringLiteral("Disable wakeup on mouse move"), this);
  Name(mouse_, mouse_->text());
  connect(mouse_, &QCheckBox::toggled, this, [this](bool on) { logic_.SetDisableMouse(on); });
  bottom->addWidget(mouse_);
  auto* monitors_line = new QHBoxLayout;
  auto* monitors_label = new QLabel(QStringLiteral("&Monitors:"), this);
  monitors_ = new QComboBox(this);
  // The item order is the stored number, 0 to 2. The items go in before the signal is connected,
  // because filling an empty combo box selects item 0 and would otherwise store 0 over the user's
  // setting.
  monitors_->addItems({QStringLiteral("Same display on every monitor"),
                       QStringLiteral("One display across all monitors"),
                       QStringLiteral("Only the monitor with the pointer")});
  monitors_label->setBuddy(monitors_);
  Name(monitors_, QStringLiteral("Monitors"));
  connect(monitors_, &QComboBox::currentIndexChanged, this, [this](int i) { logic_.SetMonitors(i); });
  monitors_line->addWidget(monitors_label);
  monitors_line->addWidget(monitors_);
  bottom->addLayout(monitors_line);
  bottom->addStretch(1);
  outer->addLayout(bottom);
  outer->addStretch(1);

  auto* buttons = new QHBoxLayout;
  help_ = new QPushButton(QStringLiteral("Help"), this);
  preview_ = new QPushButton(QStringLiteral("Preview"), this);
  for (QPushButton* b : {help_, preview_}) Name(b, b->text());
  buttons->addWidget(help_);
  buttons->addStretch(1);
  buttons->addWidget(preview_);
  outer->addLayout(buttons);
  connect(help_, &QPushButton::clicked, this, [this] { logic_.Help(); });
  connect(preview_, &QPushButton::clicked, this, [this] { logic_.Test(); });

  // Must come last, as Load reaches into the widgets created above.
  Load();
}

AuxiliaryPage::~AuxiliaryPage() = default;

void AuxiliaryPage::Load() {
  for (const SliderRow& row : kRows) {
    const AuxRange r = RangeOf(row.option);
    const int32_t v = logic_.Shown(row.option);
    SetSlider(sliders_[int(row.option)], boxes_[int(row.option)], r.low, r.high, v);
    // Set directly because a slider emits valueChanged only when its position changes, so an
    // unchanged position would leave the box empty on the first load.
    boxes_[int(row.option)]->setText(QString::fromStdString(AuxBoxText(row.option, v)));
  }
  {
    // Blocking the group silences idToggled, so checking a button here does not write the priority
    // back.
    const QSignalBlocker quiet(priority_);
    const PriorityChoice shown = logic_.ShownPriority();
    // None checked when the stored value is none of the three.
    priority_->setExclusive(false);
    // An exclusive group refuses to uncheck its checked button, hence the switch to non-exclusive
    // around this loop. PriorityChoice::None matches no entry of kChoices and so clears all three.
    for (int i = 0; i < 3; ++i) priority_->button(i)->setChecked(kChoices[i] == shown);
    priority_->setExclusive(true);
  }
  const QSignalBlocker quiet(mouse_);
  mouse_->setChecked(logic_.DisableMouse());
  // Without this, a stored number outside 0 to 2 could be overwritten with 0 merely by showing the
  // page, since Monitors() reports it as 0.
  const QSignalBlocker quiet_monitors(monitors_);
  monitors_->setCurrentIndex(logic_.Monitors());
}

}  // namespace morva::config
