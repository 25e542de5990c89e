/*
 * Reads and edits the display's palette record for the channel shown, which is shared by the whole
 * process. Getters fall back to the control's defaults when there is no record, while the setters
 * refuse and return false. An accepted edit is checked or limited first, written to one channel or
 * all three, and then announced through Changed. The record is fetched anew on each access, so no
 * pointer to it is kept between calls.
 */
#include "config/palette_page_logic.h"

#include <algorithm>

#include "engine/controls.h"
#include "settings/display_state.h"

namespace morva::config {

using palette::kChannels;
using palette::kPaletteControls;
using palette::Slot;

int& ShownPaletteChannel() {
  static int channel = palette::kRed;
  return channel;
}

std::array<int, 3> ChannelTextColour(int channel) {
  std::array<int, 3> rgb{0, 0, 0};
  // An out-of-range channel takes the nearest colour: 5 becomes 2 and gives (0, 0, 128).
  rgb[std::clamp(channel, 0, kChannels - 1)] = 128;
  return rgb;
}

PalettePageLogic::PalettePageLogic(PageHost& host) : host_(host) {}

palette::PaletteRecord* PalettePageLogic::Record() const { return settings::DisplayPalette(); }

// Ignores a number outside the channels, so Channel() can index the record's arrays without a
// check.
void PalettePageLogic::SetChannel(int channel) {
  if (channel >= 0 && channel < kChannels) ShownPaletteChannel() = channel;
}

// Runs after the setters' writes even if the new value equals the old one, which is why widgets
// must be filled with their signals blocked.
void PalettePageLogic::Changed() {
  host_.MarkChanged();
  host_.ArmPreviewTimer();
}

bool PalettePageLogic::Valid(int control) const {
  return Record() && control >= 0 && control < kPaletteControls;
}

int32_t PalettePageLogic::Effect() const {
  const palette::PaletteRecord* p = Record();
  return p ? p->Effect[Channel()] : palette::kEffectRamp;
}

// An unknown effect is refused, not limited to the nearest one, and leaves the display unmarked.
bool PalettePageLogic::SetEffect(int effect, bool all) {
  palette::PaletteRecord* p = Record();
  if (!p || effect < 0 || effect >= palette::kEffectCount) return false;
  for (int c = 0; c < kChannels; ++c)
    if (all || c == Channel()) settings::StoreField(p->Effect[c], int32_t(effect));
  Changed();
  return true;
}

int32_t PalettePageLogic::Min(int control) const {
  if (control < 0 || control >= kPaletteControls) return 0;
  const palette::PaletteRecord* p = Record();
  return p ? p->Min[control] : palette::DefaultsOf(control).min;
}

int32_t PalettePageLogic::Max(int control) const {
  if (control < 0 || control >= kPaletteControls) return 0;
  const palette::PaletteRecord* p = Record();
  // A record with Min 10 and Max 5 yields 10 here, so callers never get a reversed range.
  return std::max(Min(control), p ? p->Max[control] : palette::DefaultsOf(control).max);
}

bool PalettePageLogic::DynamicAllowed(int control) const {
  if (control < 0 || control >= kPaletteControls) return false;
  const palette::PaletteRecord* p = Record();
  return (p ? p->DynamicAllowed[control] : palette::DefaultsOf(control).dynamicAllowed) != 0;
}

int32_t PalettePageLogic::Source(int control) const {
  if (!Valid(control)) return control >= 0 && control < kPaletteControls ? palette::DefaultsOf(control).source : 0;
  return Record()->Source[Slot(control, Channel())];
}

bool PalettePageLogic::Ranged(int control) const { return Source(control) != engine::kSourceSet; }

// Returns a reference into the record, so callers can read or assign through it. Call it only
// after Valid has passed, as neither the record nor the indexes are checked here.
int32_t& PalettePageLogic::FieldOf(int control, int channel, Field field) const {
  palette::PaletteRecord& p = *Record();
  const int s = Slot(control, channel);
  switch (field) {
    case Field::RangeLo: return p.RangeLo[s];
    case Field::RangeHi: return p.RangeHi[s];
    case Field::Value: break;
  }
  return p.Value[s];
}

int32_t PalettePageLogic::FieldValue(int control, Field field) const {
  if (!Valid(control)) {
    if (control < 0 || control >= kPaletteControls) return 0;
    const auto& d = palette::DefaultsOf(control);
    return field == Field::Value ? d.value : field == Field::RangeLo ? d.rangeLo : d.rangeHi;
  }
  return FieldOf(control, Channel(), field);
}

// Limits only the result: a stored 300 with a range of 0 to 255 is returned as 255, and the record
// keeps 300.
int32_t PalettePageLogic::ShownValue(int control, Field field) const {
  return Limit(FieldValue(control, field), Min(control), Max(control));
}

int32_t PalettePageLogic::Sense(int control) const {
  if (!Valid(control)) return control >= 0 && control < kPaletteControls ? palette::DefaultsOf(control).sense : 1;
  return Record()->Sense[Slot(control, Channel())];
}

bool PalettePageLogic::SetSource(int control, int source, bool all) {
  if (!Valid(control)) return false;
  // A control without dynamic sources accepts only numbers below kSourceOscillate, so this relies
  // on the dynamic sources being numbered from there upwards.
  const int offered = DynamicAllowed(control) ? engine::kSourceCount : engine::kSourceOscillate;
  if (source < 0 || source >= offered) return false;
  palette::PaletteRecord& p = *Record();
  for (int c = 0; c < kChannels; ++c)
    if (all || c == Channel()) p.Source[Slot(control, c)] = source;
  Changed();
  return true;
}

bool PalettePageLogic::MoveSlider(int control, Field field, int32_t position, bool all) {
  if (!Valid(control)) return false;
  const int32_t v = Limit(position, Min(control), Max(control));
  // Must come before the reads below, so that ShownValue returns the new position for the field
  // that moved.
  FieldOf(control, Channel(), field) = v;
  if (all) {
    // The row's three sliders as they stand, shown values for the other two.
    const int32_t value = ShownValue(control, Field::Value), lo = ShownValue(control, Field::RangeLo),
                  hi = ShownValue(control, Field::RangeHi);
    // With Ctrl, moving the low slider to 20 in a row with value 50 and high 80 gives every
    // channel 50, 20 and 80. The shown channel is written too, so its other two fields are stored
    // as limited.
    for (int c = 0; c < kChannels; ++c) {
      FieldOf(control, c, Field::Value) = value;
      FieldOf(control, c, Field::RangeLo) = lo;
      FieldOf(control, c, Field::RangeHi) = hi;
    }
  }
  Changed();
  return true;
}

// Reads the text against the stored number, not the limited one. A result that only asks for a
// rewrite leaves the record alone; the caller redraws the box.
NumberRead PalettePageLogic::EnterNumber(int control, Field field, std::string_view text, bool finished) {
  if (!Valid(control)) return {};
  const int32_t current = FieldValue(control, field);
  NumberRead read = finished ? ReadEnteredNumber(text, Min(control), Max(control), current)
                             : ReadTypedNumber(text, Min(control), Max(control), current);
  if (read.changed) {
    FieldOf(control, Channel(), field) = read.value;
    Changed();
  }
  return read;
}

bool PalettePageLogic::SetSense(int control, int32_t sense, bool all) {
  if (!Valid(control)) return false;
  // Unlike a source or an effect, a sense out of range is limited and stored: 12 becomes 10.
  const int32_t v = std::clamp(sense, kSenseLow, kSenseHigh);
  palette::PaletteRecord& p = *Record();
  for (int c = 0; c < kChannels; ++c)
    if (all || c == Channel()) p.Sense[Slot(control, c)] = v;
  Changed();
  return true;
}

void PalettePageLogic::Reset() {
  Changed();
  palette::PaletteRecord* p = Record();
  if (!p) return;
  // PaletteDefaults also clears the channels' Custom flags; the Custom
  // effect chosen stays and sets them again at the next restart.
  palette::PaletteDefaults(*p);
}

void PalettePageLogic::Test() { host_.TestSettings(); }
void PalettePageLogic::Help() { host_.ShowHelp(HelpTopic::Palette); }

}  // namespace morva::config
