#include "session/session.h"

#include <cstdio>
#include <system_error>

#include "engine/controls.h"
#include "engine/module.h"
#include "link/plugin_host.h"
#include "platform/clock.h"
#include "platform/faultguard.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/palette.h"
#include "platform/gfx/surface.h"
#include "platform/store.h"
#include "settings/displays.h"
#include "settings/engine_init.h"
#include "settings/registry.h"

namespace morva::session {

// The settings program has no window to draw in; its palette record is made
// against a one-pixel surface of its own.
struct Session::Device {
  gfx::DevicePalette palette;
  std::shared_ptr<gfx::Surface> surface;
  std::unique_ptr<gfx::Dc> dc;
};

Session::Session(Program program) : program_(program) {
  const std::filesystem::path config = platform::SettingsStore::DefaultFolder();
  store_report_ = settings::UserStore().CheckAtStart();
  for (const std::string& line : store_report_.Lines())
    std::fprintf(stderr, "morva: %s\n", line.c_str());
  // A fault recorded by the signal handler of an earlier run becomes the
  // "Exception" value now that a normal program can write it.
  if (auto text = platform::TakeFaultRecord(config)) {
    if (settings::EnsureSettingsKey()) (void)settings::WriteSettingText("Exception", *text);
  }
  std::error_code ec;
  std::filesystem::create_directories(config, ec);
  if (!platform::InstallFaultRecorder(config))
    std::fputs("morva: faults will not be recorded\n", stderr);
  if (!settings::EnsureSettingsKey())
    std::fputs("morva: the settings cannot be written; running on defaults\n", stderr);
  key_existed_ = settings::SettingsKeyExisted.load();
  // A display using the plug-in module loads its plug-in through this.
  link::InstallPluginLoader();
}

Session::~Session() {
  if (palette_) palette::FreePaletteRecord(std::move(palette_));
  if (program_ == Program::Settings) settings::InSettingsProgram.store(false);
  UnmapBlock();
}

bool Session::MapBlock(std::string* why) {
  if (block_) return true;
  block_ = link::MapSaverBlock(why);
  if (!block_) return false;
  engine::SetSharedBlock(block_->Block());
  (void)settings::WriteSaverVersion();
  return true;
}

void Session::UnmapBlock() {
  if (!block_) return;
  engine::SetSharedBlock(nullptr);
  block_.reset();
}

const char* Session::MakePalette() {
  if (palette_) return nullptr;
  device_ = std::make_unique<Device>();
  device_->surface = gfx::Surface::Create(1, 1);
  if (!device_->surface) return "no drawing surface";
  device_->dc = std::make_unique<gfx::Dc>(device_->surface.get(), &device_->palette);
  engine::ResetModuleTable(1, 1, device_->dc.get());
  palette_ = palette::CreatePaletteRecord(device_->dc.get(), &device_->palette,
                                          platform::TickCount());
  return palette_ ? nullptr : "no palette";
}

bool Session::RegisterModules() {
  // A display read now is read in full: controls and palette.
  if (MakePalette()) return false;
  engine::NameModules(palette_.get());
  engine::RegisterBuiltinModules();
  return true;
}

bool Session::OpenRunningState(std::string* why) {
  if (!block_) {
    if (why) *why = "the shared block is not mapped";
    return false;
  }
  if (const char* failed = MakePalette()) {
    if (why) *why = failed;
    return false;
  }
  if (program_ == Program::Settings) settings::InSettingsProgram.store(true);
  settings::EngineInit(palette_.get());
  return true;
}

}  // namespace morva::session
