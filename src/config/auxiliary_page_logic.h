// The rules of the Auxiliary Settings page without widgets: blanking,
// password grace period, duration override and capture scale as sliders,
// the CPU usage (priority) and the mouse option. Stored values outside their
// range are shown kept to it and stay as they are until changed here.
#pragma once
#include <cstdint>
#include <string>

#include "config/page_host.h"

namespace morva::config {

enum class AuxOption { BlankTimeout, GracePeriod, DurationMod, CaptureScale };

struct AuxRange {
  int32_t low, high;
};
AuxRange RangeOf(AuxOption option);

// "N/A" for the blank timeout at 241 minutes (never), else the number.
std::string AuxBoxText(AuxOption option, int32_t value);

enum class PriorityChoice { High, Normal, Low, None };

class AuxiliaryPageLogic {
 public:
  explicit AuxiliaryPageLogic(PageHost& host) : host_(host) {}

  int32_t Shown(AuxOption option) const;
  // A slider moved: the option takes the position (kept to its range).
  void Set(AuxOption option, int32_t value);

  // The button to check for the stored "Priority"; None for a value that
  // is none of 128, 32 and 64.
  PriorityChoice ShownPriority() const;
  // None (no button checked) keeps the stored value.
  void SetPriority(PriorityChoice choice);
  bool DisableMouse() const;
  void SetDisableMouse(bool on);

  // Several monitors: 0 the same display on each, 1 one across all, 2 the
  // pointer's monitor only.
  int Monitors() const;
  void SetMonitors(int choice);

  void Test() { host_.TestSettings(); }
  void Help() { host_.ShowHelp(HelpTopic::Auxiliary); }

 private:
  PageHost& host_;
};

}  // namespace morva::config
