#include "settings/engine_init.h"

#include "engine/controls.h"
#include "engine/module.h"
#include "settings/displays.h"
#include "settings/options.h"

namespace morva::settings {

void EngineInit(palette::PaletteRecord* palette) {
  ResetOptions();
  engine::NameModules(palette);
  // Registration clears each module's Path, so it comes before any loading.
  engine::RegisterBuiltinModules();
  (void)CreateDefaultDisplaysIfNeeded();
  (void)LoadActiveDisplay();
  (void)LoadOptions();
  bool any = false;
  for (auto& a : engine::ActiveModules) any = any || a.load() != 0;
  if (!any) engine::SetActive(engine::ModuleId::Random, true);
  for (auto& r : engine::ModuleTable) engine::ClampControls(&r);
}

}  // namespace morva::settings
