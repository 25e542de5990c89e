/*
 * Builds the palette widgets and ties each of them to PalettePageLogic, which holds the rules and
 * writes the display's palette record. An edit runs from a widget signal into the logic, and what
 * the logic then reports is drawn back into the row. ShowChannel and RefreshRow go the other way,
 * filling widgets from the record with signals blocked where a signal would count as an edit. One
 * set of rows serves all three channels, so a channel switch or a reset has to redraw them. Store
 * picks up number boxes whose text differs from what the logic would show.
 */
#include "config/palette_page.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "config/widgets.h"

namespace morva::config {

namespace {

// Columns of a row, as on the module page: the value slider spans the two
// range sliders and their boxes, its box sits where the sense is.
enum Column { kName = 0, kLow = 1, kLowBox = 2, kHigh = 3, kHighBox = 4, kSenseOrBox = 5, kSource = 6 };

// The index is the channel number given to SetChannel, and the ampersand marks the shortcut
// letter.
const char* const kChannelCaptions[3] = {"&Red", "&Green", "&Blue"};

}  // namespace

PalettePage::PalettePage(PageHost& host, QWidget* parent)
    : SettingsPage(host, parent), logic_(host), ctrl_([] {
        // Asks for the keys held at this moment, not those of the last event delivered.
        return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
      }) {
  auto* outer = new QVBoxLayout(this);
  auto* intro = new QLabel(
      QStringLiteral("Use the controls here to configure the color effect options.  These settings will be "
                     "applied to all of the modules you've selected in the \"Main Settings\" panel."),
      this);
  intro->setWordWrap(true);
  outer->addWidget(intro);

  auto* body = new QHBoxLayout;
  outer->addLayout(body, 1);

  auto* left = new QVBoxLayout;
  body->addLayout(left);
  channel_group_ = new QButtonGroup(this);
  channel_group_->setExclusive(true);
  for (int c = 0; c < 3; ++c) {
    channels_[c] = new QPushButton(QString::fromLatin1(kChannelCaptions[c]), this);
    channels_[c]->setCheckable(true);
    channels_[c]->setFocusPolicy(Qt::StrongFocus);
    Name(channels_[c], channels_[c]->text());
    channel_group_->addButton(channels_[c], c);
    left->addWidget(channels_[c]);
  }
  // Toggled, not clicked: assistive technology toggles buttons.
  connect(channel_group_, &QButtonGroup::idToggled, this, [this](int c, bool on) {
    // In an exclusive group a switch reports two toggles, the old button going off and the new one
    // going on; only the second names the channel to show.
    if (!on) return;
    logic_.SetChannel(c);
    ShowChannel();
  });

  auto* effect_box = new QGroupBox(QStringLiteral("Color Effect"), this);
  auto* effect_layout = new QVBoxLayout(effect_box);
  effects_ = new QButtonGroup(this);
  effects_->setExclusive(true);
  for (int e = 0; e < palette::kEffectCount; ++e) {
    auto* b = new QRadioButton(QString::fromLatin1(palette::EffectName(e)), effect_box);
    Name(b, effect_box->title(), b->text());
    effects_->addButton(b, e);
    effect_layout->addWidget(b);
  }
  connect(effects_, &QButtonGroup::idToggled, this, [this](int e, bool on) {
    if (on) logic_.SetEffect(e, Ctrl());
  });
  // Clicking the checked effect with Ctrl still gives it to every channel.
  connect(effects_, &QButtonGroup::idClicked, this, [this](int e) {
    if (Ctrl()) logic_.SetEffect(e, true);
  });
  left->addWidget(effect_box);
  left->addStretch(1);

  auto* right = new QVBoxLayout;
  body->addLayout(right, 1);
  auto* header = new QHBoxLayout;
  auto* ctrl_note = new QLabel(QStringLiteral("Hold the CTRL key down to change red, green, and blue."), this);
  header->addWidget(ctrl_note, 1);
  header->addWidget(new QLabel(QStringLiteral("Source"), this));
  right->addLayout(header);
  auto* grid = new QGridLayout;
  grid->setColumnStretch(kLow, 1);
  grid->setColumnStretch(kHigh, 1);
  right->addLayout(grid);
  right->addStretch(1);

  // k is at once the control number, the grid row and the index in rows_, so the rows have to be
  // appended in this order.
  for (int k = 0; k < palette::kPaletteControls; ++k) {
    Row row;
    row.control = k;
    const QString label = QString::fromLatin1(palette::PaletteControlLabel(k));
    const QString group = QStringLiteral("Palette");
    row.name = new QLabel(label, this);
    row.name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(row.name, k, kName);

    // Builds one slider with its number box and links both to the same field. Both write through
    // the logic, and each then updates the other from ShownValue.
    const auto pair = [&](QSlider*& slider, QLineEdit*& box, Field field, int column, int span, int box_column,
                          const QString& suffix) {
      slider = MakeRowSlider(this);
      box = MakeNumberBox(this, QStringLiteral("-00000"));
      Name(slider, group, label + suffix);
      Name(box, group, label + suffix);
      grid->addWidget(slider, k, column, 1, span);
      grid->addWidget(box, k, box_column);
      // The parameters refer to members of the loop's local Row, which is gone when a signal
      // arrives, so the handlers copy the plain pointers.
      QSlider* s = slider;
      QLineEdit* b = box;
      connect(s, &QSlider::valueChanged, this, [this, k, field, b](int p) {
        logic_.MoveSlider(k, field, p, Ctrl());
        // The box gets the logic's number instead of p, so it shows what was stored after limiting
        // to the control's range.
        const QSignalBlocker quiet(b);
        b->setText(QString::number(logic_.ShownValue(k, field)));
      });
      // Runs with finished false at each keystroke and true on Enter or loss of focus. The slider
      // follows in both cases, but the box is passed on only when the logic asks for a rewrite, so
      // a half-typed number is not replaced under the cursor.
      const auto typed = [this, k, field, s, b](bool finished) {
        const QByteArray text = b->text().toUtf8();
        const NumberRead read =
            logic_.EnterNumber(k, field, std::string_view(text.constData(), size_t(text.size())), finished);
        if (read.changed || read.rewrite)
          SetSlider(s, read.rewrite ? b : nullptr, logic_.Min(k), logic_.Max(k), logic_.ShownValue(k, field));
      };
      connect(b, &QLineEdit::textEdited, this, [typed] { typed(false); });
      connect(b, &QLineEdit::editingFinished, this, [typed] { typed(true); });
    };
    // The value slider starts in column 1 and spans 4, covering columns 1 to 4 where the range
    // widgets also sit, and its box shares column 5 with the sense. The cells overlap, so
    // RefreshRow must keep one of the two sets hidden.
    pair(row.value, row.value_box, Field::Value, kLow, 4, kSenseOrBox, QString());
    pair(row.low, row.low_box, Field::RangeLo, kLow, 1, kLowBox, QStringLiteral(" from"));
    pair(row.high, row.high_box, Field::RangeHi, kHigh, 1, kHighBox, QStringLiteral(" to"));

    row.sense = new QSpinBox(this);
    // Set before the signal is connected: a new spin box holds 0, and pulling it into the range
    // would otherwise be stored as an edit.
    row.sense->setRange(kSenseLow, kSenseHigh);
    Name(row.sense, group, label + QStringLiteral(" sense"));
    // The box inside the spin box is what a screen reader lands on.
    if (QLineEdit* inner = row.sense->findChild<QLineEdit*>()) Name(inner, group, label + QStringLiteral(" sense"));
    grid->addWidget(row.sense, k, kSenseOrBox);
    connect(row.sense, &QSpinBox::valueChanged, this, [this, k](int v) { logic_.SetSense(k, v, Ctrl()); });

    row.source = new QComboBox(this);
    // Filled before the signal is connected, because the first item added becomes current and
    // would be taken as a choice of source 0. The position in the list is the source number handed
    // to SetSource.
    for (const std::string& s : SourceChoices(logic_.DynamicAllowed(k)))
      row.source->addItem(QString::fromStdString(s));
    row.source->setMaxVisibleItems(8);
    Name(row.source, group, label + QStringLiteral(" source"));
    grid->addWidget(row.source, k, kSource);
    // A new source can swap the single value for a range or back, so the whole row is redrawn. If
    // the logic refuses the index, the redraw brings back the stored source. The row is looked up
    // by number because rows_ may move its elements while it grows.
    connect(row.source, &QComboBox::currentIndexChanged, this, [this, k](int i) {
      logic_.SetSource(k, i, Ctrl());
      RefreshRow(rows_[size_t(k)]);
    });
    rows_.push_back(row);
  }
  const int height = QComboBox().sizeHint().height();
  for (int k = 0; k < palette::kPaletteControls; ++k) grid->setRowMinimumHeight(k, height);

  auto* buttons = new QHBoxLayout;
  help_ = new QPushButton(QStringLiteral("Help"), this);
  reset_ = new QPushButton(QStringLiteral("Reset"), this);
  test_ = new QPushButton(QStringLiteral("Test"), this);
  for (QPushButton* b : {help_, reset_, test_}) Name(b, b->text());
  buttons->addWidget(help_);
  buttons->addWidget(reset_);
  buttons->addStretch(1);
  buttons->addWidget(test_);
  outer->addLayout(buttons);
  connect(help_, &QPushButton::clicked, this, [this] { logic_.Help(); });
  connect(reset_, &QPushButton::clicked, this, [this] {
    // The logic resets the record without touching widgets. Without the redraw, Store would take
    // the old texts in the boxes for newly typed numbers and write them back.
    logic_.Reset();
    ShowChannel();
  });
  connect(test_, &QPushButton::clicked, this, [this] { logic_.Test(); });

  // Keyboard order: channels, effects, the rows left to right, the buttons.
  std::vector<QWidget*> chain(std::begin(channels_), std::end(channels_));
  for (QAbstractButton* b : effects_->buttons()) chain.push_back(b);
  // Both the value and the range widgets are in the chain; Tab passes over those that are hidden.
  for (const Row& r : rows_)
    for (QWidget* w : std::initializer_list<QWidget*>{r.value, r.value_box, r.low, r.low_box, r.high, r.high_box,
                                                      r.sense, r.source})
      chain.push_back(w);
  for (QWidget* w : {static_cast<QWidget*>(help_), static_cast<QWidget*>(reset_), static_cast<QWidget*>(test_)})
    chain.push_back(w);
  // Goes front to back, since each call places the second widget directly after the first.
  for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);

  ShowChannel();
}

PalettePage::~PalettePage() = default;

// An empty query counts as Ctrl not held; calling it would throw.
bool PalettePage::Ctrl() const { return ctrl_ && ctrl_(); }

void PalettePage::Load() { ShowChannel(); }

// Redraws everything that depends on the channel: its button, the rows, the effect and the ink of
// the numbers.
void PalettePage::ShowChannel() {
  {
    const QSignalBlocker quiet(channel_group_);
    channels_[logic_.Channel()]->setChecked(true);
  }
  for (const Row& row : rows_) RefreshRow(row);
  {
    // Without the block, checking the button would call SetEffect, and merely showing a channel
    // would mark the display as changed.
    const QSignalBlocker quiet(effects_);
    const int effect = logic_.Effect();
    if (QAbstractButton* b = effects_->button(effect)) {
      b->setChecked(true);
    } else if (QAbstractButton* checked = effects_->checkedButton()) {
      // An effect outside 0..6 checks none.
      effects_->setExclusive(false);
      // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
      // for this one call.
      checked->setChecked(false);
      effects_->setExclusive(true);
    }
  }
  ColourNumbers();
}

// Draws one control from the logic and changes nothing in the record. A stored sense outside the
// spin box's range appears limited, but with signals blocked the stored number stays as it was.
void PalettePage::RefreshRow(const Row& row) {
  const int k = row.control;
  const int low = logic_.Min(k), high = logic_.Max(k);
  SetSlider(row.low, row.low_box, low, high, logic_.ShownValue(k, Field::RangeLo));
  SetSlider(row.high, row.high_box, low, high, logic_.ShownValue(k, Field::RangeHi));
  SetSlider(row.value, row.value_box, low, high, logic_.ShownValue(k, Field::Value));
  {
    const QSignalBlocker quiet(row.sense);
    row.sense->setValue(logic_.Sense(k));
  }
  {
    const QSignalBlocker quiet(row.source);
    const int s = logic_.Source(k);
    // A source the list does not offer selects nothing: with 4 entries, source 4 gives index -1.
    row.source->setCurrentIndex(s >= 0 && s < row.source->count() ? s : -1);
  }
  const bool ranged = logic_.Ranged(k);
  for (QWidget* w : std::initializer_list<QWidget*>{row.value, row.value_box}) w->setVisible(!ranged);
  for (QWidget* w : std::initializer_list<QWidget*>{row.low, row.low_box, row.high, row.high_box, row.sense})
    w->setVisible(ranged);
}

// Colours the numbers by channel, so channel 1 gives (0, 128, 0). The base is fixed to white to
// keep this dark ink legible under a dark system theme.
void PalettePage::ColourNumbers() {
  const auto rgb = ChannelTextColour(logic_.Channel());
  const QColor ink(rgb[0], rgb[1], rgb[2]);
  for (const Row& row : rows_) {
    for (QWidget* w : std::initializer_list<QWidget*>{row.value_box, row.low_box, row.high_box, row.sense,
                                                      row.source}) {
      QPalette p = w->palette();
      p.setColor(QPalette::Text, ink);
      p.setColor(QPalette::ButtonText, ink);
      p.setColor(QPalette::Base, Qt::white);
      w->setPalette(p);
    }
  }
}

// Takes numbers still being typed as if Enter had been pressed. The boxes must have been redrawn
// since the record was last replaced or reset, as any difference is read as typing.
void PalettePage::Store() {
  for (const Row& row : rows_) {
    const std::pair<QLineEdit*, Field> boxes[] = {
        {row.value_box, Field::Value}, {row.low_box, Field::RangeLo}, {row.high_box, Field::RangeHi}};
    for (const auto& [box, field] : boxes) {
      // Compares with the shown value, not the stored one. With a stored 300 and a maximum of 255
      // the box reads 255, so the field is skipped and keeps its 300.
      if (box->text() == QString::number(logic_.ShownValue(row.control, field))) continue;
      const QByteArray text = box->text().toUtf8();
      const NumberRead read =
          logic_.EnterNumber(row.control, field, std::string_view(text.constData(), size_t(text.size())), true);
      if (read.changed || read.rewrite) RefreshRow(row);
    }
  }
}

}  // namespace morva::config
