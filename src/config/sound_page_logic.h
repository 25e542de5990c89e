// The rules of the Sound page without widgets: the options about the
// companion CD player, the player's status text and its launch. Boxes show
// stored values as the page can (any non-zero as checked, the homing rate
// kept to 0..1000); only what the user changes is written back.
#pragma once
#include <cstdint>
#include <string>

#include "config/page_host.h"

namespace morva::config {

inline constexpr int32_t kHomingStrong = 0;
inline constexpr int32_t kHomingWeak = 1000;

struct SoundSettings {
  bool turbo = true;      // "SlowCPU" (shared block)
  bool autoRun = false;   // "AutoRun"
  bool showInfo = false;  // "ShowInfo"
  bool autoGain = true;   // "AutoGain" (shared block)
  int32_t homing = kHomingWeak;
  friend bool operator==(const SoundSettings&, const SoundSettings&) = default;
};

class SoundPageLogic {
 public:
  explicit SoundPageLogic(PageHost& host) : host_(host) {}

  // What the widgets show for the options now.
  SoundSettings Show() const;
  // The widgets into the options: each one that differs from what Show gives.
  void Read(const SoundSettings& shown);
  // Leaving the page: Read, then every option is saved.
  void Leave(const SoundSettings& shown);
  std::string StatusText() const;
  // "Launch CD Tonavel Pro"; says so when there is no player to start.
  bool Launch();
  void Test(const SoundSettings& shown);
  void Help() { host_.ShowHelp(HelpTopic::Sound); }

 private:
  PageHost& host_;
};

}  // namespace morva::config
