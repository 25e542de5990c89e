/*
 * Moves the player options between a SoundSettings snapshot and two places: the shared block,
 * which may be absent, and the program's own settings. Read compares the widgets' values with a
 * fresh snapshot from Show and writes the differences; Leave and Test both go through it before
 * they save or start the test.
 */
#include "config/sound_page_logic.h"

#include <algorithm>

#include "config/sheet_controller.h"
#include "engine/controls.h"
#include "link/player_link.h"
#include "settings/options.h"

namespace morva::config {

namespace {

link::SharedBlock* Block() { return engine::CurrentSharedBlock(); }

}  // namespace

// Without a shared block, turbo and autoGain keep their defaults, both true.
SoundSettings SoundPageLogic::Show() const {
  SoundSettings s;
  if (link::SharedBlock* b = Block()) {
    s.turbo = link::IsSet(b->SlowCPU);
    s.autoGain = link::IsSet(b->AutoGain);
  }
  s.autoRun = settings::AutoRun.load() != 0;
  s.showInfo = settings::ShowInfo.load() != 0;
  s.homing = std::clamp(settings::HomingRate.load(), kHomingStrong, kHomingWeak);
  return s;
}

void SoundPageLogic::Read(const SoundSettings& shown) {
  // Comparing with the clamped view protects stored values the slider can't show: a HomingRate of
  // 1500 shows as 1000, and an untouched slider leaves 1500 stored.
  const SoundSettings now = Show();
  if (link::SharedBlock* b = Block()) {
    if (shown.turbo != now.turbo) link::Store(b->SlowCPU, shown.turbo ? 1 : 0);
    if (shown.autoGain != now.autoGain) link::Store(b->AutoGain, shown.autoGain ? 1 : 0);
  }
  if (shown.autoRun != now.autoRun) settings::AutoRun.store(shown.autoRun ? 1 : 0);
  if (shown.showInfo != now.showInfo) settings::ShowInfo.store(shown.showInfo ? 1 : 0);
  if (shown.homing != now.homing) settings::HomingRate.store(std::clamp(shown.homing, kHomingStrong, kHomingWeak));
}

void SoundPageLogic::Leave(const SoundSettings& shown) {
  Read(shown);
  if (!settings::SaveOptions())
    host_.ShowMessage(std::string(kProblemCaption), "The options could not be written to the settings store.");
}

std::string SoundPageLogic::StatusText() const {
  const link::SharedBlock* b = Block();
  // No block counts as a player that is not running.
  return link::PlayerStatusText(b && link::IsSet(b->PlayerRunning));
}

bool SoundPageLogic::Launch() {
  if (link::LaunchPlayer(false, 0, 0)) return true;
  host_.ShowMessage(std::string(kProblemCaption),
                    "CD Tonavel Pro could not be started: it is not installed (no program is named under "
                    "\"" + std::string(link::kPlayerKeyPath) + "\"), or its program could not be run.");
  return false;
}

void SoundPageLogic::Test(const SoundSettings& shown) {
  // Applies the values without SaveOptions, so the test sees them before they are saved.
  Read(shown);
  host_.TestSettings();
}

}  // namespace morva::config
