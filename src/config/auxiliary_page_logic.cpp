/*
 * Translates between the page's controls and the global atomic settings. Reads convert a stored
 * value into something a control can show and never write it back, so an odd stored value survives
 * being displayed. Writes bring slider values into range and drop choices that have no meaning.
 * The sliders share one path, in which Variable picks the setting and RangeOf its limits.
 */
#include "config/auxiliary_page_logic.h"

#include <algorithm>
#include <atomic>

#include "engine/render.h"
#include "settings/options.h"

namespace morva::config {

namespace {

// BlankTimeout leaves the switch for the final return, which gives the function a valid reference
// on every path.
std::atomic<int32_t>& Variable(AuxOption option) {
  switch (option) {
    case AuxOption::GracePeriod: return settings::GracePeriod;
    case AuxOption::DurationMod: return settings::DurationMod;
    case AuxOption::CaptureScale: return settings::CaptureScale;
    case AuxOption::BlankTimeout: break;
  }
  return settings::BlankTimeout;
}

}  // namespace

// Both ends are inclusive. Shown, Set and the page's sliders take their limits from here, so a
// range is changed in this one place.
AuxRange RangeOf(AuxOption option) {
  switch (option) {
    case AuxOption::BlankTimeout: return {0, engine::kBlankNever};
    case AuxOption::GracePeriod: return {0, 900};
    case AuxOption::DurationMod: return {-100, 100};
    case AuxOption::CaptureScale: return {1, 100};
  }
  return {0, 0};
}

std::string AuxBoxText(AuxOption option, int32_t value) {
  // Only the blank timeout has a "never" position, at the top of its range; the same number for
  // another option is printed as a number.
  if (option == AuxOption::BlankTimeout && value == engine::kBlankNever) return "N/A";
  return std::to_string(value);
}

int32_t AuxiliaryPageLogic::Shown(AuxOption option) const {
  const AuxRange r = RangeOf(option);
  // A stored grace period of 1200 is shown as 900, while the setting itself stays 1200 until Set
  // is called.
  return std::clamp(Variable(option).load(), r.low, r.high);
}

void AuxiliaryPageLogic::Set(AuxOption option, int32_t value) {
  const AuxRange r = RangeOf(option);
  Variable(option).store(std::clamp(value, r.low, r.high));
}

PriorityChoice AuxiliaryPageLogic::ShownPriority() const {
  switch (settings::Priority.load()) {
    case settings::kPriorityHigh: return PriorityChoice::High;
    case settings::kPriorityNormal: return PriorityChoice::Normal;
    case settings::kPriorityIdle: return PriorityChoice::Low;
    default: return PriorityChoice::None;
  }
}

void AuxiliaryPageLogic::SetPriority(PriorityChoice choice) {
  switch (choice) {
    case PriorityChoice::High: settings::Priority.store(settings::kPriorityHigh); break;
    case PriorityChoice::Normal: settings::Priority.store(settings::kPriorityNormal); break;
    case PriorityChoice::Low: settings::Priority.store(settings::kPriorityIdle); break;
    case PriorityChoice::None: break;
  }
}

// Any non-zero value counts as on.
bool AuxiliaryPageLogic::DisableMouse() const { return settings::DisableMouse.load() != 0; }

void AuxiliaryPageLogic::SetDisableMouse(bool on) {
  // A stored non-zero other than 1 stays while the box stays checked.
  if (on != DisableMouse()) settings::DisableMouse.store(on ? 1 : 0);
}

int AuxiliaryPageLogic::Monitors() const {
  const int32_t m = settings::Monitors.load();
  // A number the list has no item for is shown as choice 0 without being stored.
  return m >= 0 && m <= 2 ? m : 0;
}

void AuxiliaryPageLogic::SetMonitors(int choice) {
  // Also drops the -1 a combo box reports when nothing is selected.
  if (choice >= 0 && choice <= 2) settings::Monitors.store(choice);
}

}  // namespace morva::config
