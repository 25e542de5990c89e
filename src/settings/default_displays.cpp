#include "settings/default_displays.h"

#include <array>
#include <string>

#include "engine/module.h"
#include "palette/palette.h"
#include "settings/display_names.h"
#include "settings/display_state.h"
#include "settings/display_text.h"
#include "settings/registry.h"

namespace morva::settings {

using engine::ActiveModules;
using engine::kModuleCount;

bool CreateDefaultDisplay(int id, std::string_view prefix) {
  constexpr int kRandomId = engine::Index(engine::ModuleId::Random);
  std::array<int32_t, kModuleCount> saved{};
  for (int m = 0; m < kModuleCount; ++m) saved[m] = ActiveModules[m].exchange(0);

  std::string name(prefix);
  int b = kRandomId;
  if (engine::IsValidModuleIndex(id)) {
    ActiveModules[id].store(1);
    name += ' ';
    name += engine::ModuleName(id);
    b = id;
  } else {
    ActiveModules[kRandomId].store(1);
  }
  if (palette::PaletteRecord* p = DisplayPalette()) {
    palette::PaletteDefaults(*p);
    for (int c = 0; c < palette::kChannels; ++c) StoreField(p->Effect[c], static_cast<int32_t>((b + c) % 4));
  }
  const bool ok = SaveDisplay(name);

  for (int m = 0; m < kModuleCount; ++m) ActiveModules[m].store(saved[m]);
  return ok;
}

bool CreateDefaultDisplays() {
  bool ok = true;
  for (int id = 0; id < kDefaultDisplayModules; ++id) ok = CreateDefaultDisplay(id, kDefaultDisplayPrefix) && ok;
  return CreateDefaultDisplay(-1, kSoundSettingsDisplayName) && ok;
}

bool CreateDefaultDisplaysIfNeeded() {
  if (CountDisplays() != 0 || !SettingsKeyExisted.load()) return false;
  (void)CreateDefaultDisplays();
  return true;
}

}  // namespace morva::settings
