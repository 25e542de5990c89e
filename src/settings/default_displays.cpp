/*
 * Builds each default display by briefly changing the live module flags and palette, then saving
 * that state under a composed name. The series runs only after the settings key and the folder
 * listing have been checked.
 */
#include "settings/default_displays.h"

#include <array>
#include <cstdio>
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
  // Clears every flag while remembering it, so that just the module chosen below is active during
  // the save.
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
    // Module 5, for example, gets effects 1, 2 and 3. Without a palette record this step is
    // skipped and the display is still saved.
    for (int c = 0; c < palette::kChannels; ++c) StoreField(p->Effect[c], static_cast<int32_t>((b + c) % 4));
  }
  const bool ok = SaveDisplay(name);

  for (int m = 0; m < kModuleCount; ++m) ActiveModules[m].store(saved[m]);
  return ok;
}

bool CreateDefaultDisplays() {
  bool ok = true;
  // The call stands before "&& ok", so one failed save doesn't keep the later displays from being
  // written.
  for (int id = 0; id < kDefaultDisplayModules; ++id) ok = CreateDefaultDisplay(id, kDefaultDisplayPrefix) && ok;
  // -1 is no valid module index, which selects Random and leaves the name without a module suffix.
  return CreateDefaultDisplay(-1, kSoundSettingsDisplayName) && ok;
}

DefaultDisplays CreateDefaultDisplaysIfNeeded() {
  if (!SettingsKeyExisted.load()) return DefaultDisplays::kNotNeeded;
  const DisplayFolderListing listing = ListDisplayFolder();
  if (!listing.problem.empty()) {
    std::fprintf(stderr, "morva: the display folder %s cannot be listed (%s); no default displays are written\n",
                 listing.folder.c_str(), listing.problem.c_str());
    return DefaultDisplays::kFolderUnreadable;
  }
  if (!listing.names.empty()) return DefaultDisplays::kNotNeeded;
  (void)CreateDefaultDisplays();
  return DefaultDisplays::kCreated;
}

}  // namespace morva::settings
