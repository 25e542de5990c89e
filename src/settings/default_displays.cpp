#include "settings/default_displays.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/module.h"
#include "palette/palette.h"
#include "platform/file_batch.h"
#include "settings/display_names.h"
#include "settings/display_state.h"
#include "settings/display_text.h"
#include "settings/registry.h"

namespace morva::settings {

namespace fs = std::filesystem;
using engine::ActiveModules;
using engine::kModuleCount;

namespace {

// Calls save(name) with the running state set up as the default display:
// only module `id` active and the palette defaults with its effects. The
// active flags are put back afterwards.
template <class Save>
bool AsDefaultDisplay(int id, std::string_view prefix, Save&& save) {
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
  const bool ok = save(name);

  for (int m = 0; m < kModuleCount; ++m) ActiveModules[m].store(saved[m]);
  return ok;
}

template <class Save>
bool EachDefaultDisplay(Save&& save) {
  bool ok = true;
  for (int id = 0; id < kDefaultDisplayModules; ++id) ok = AsDefaultDisplay(id, kDefaultDisplayPrefix, save) && ok;
  return AsDefaultDisplay(-1, kSoundSettingsDisplayName, save) && ok;
}

}  // namespace

bool CreateDefaultDisplay(int id, std::string_view prefix) {
  return AsDefaultDisplay(id, prefix, [](const std::string& name) { return SaveDisplay(name); });
}

bool CreateDefaultDisplays() {
  // The files SaveDisplay would write, written together: one sync for the
  // series instead of two per file, and "Active" set once at the end.
  std::vector<platform::FileToWrite> files;
  const bool built = EachDefaultDisplay([&](const std::string& name) {
    const auto path = DisplayFilePath(name);
    std::string text = DisplayFileText();
    if (!path || text.empty()) return false;
    files.push_back({*path, std::move(text)});
    return true;
  });
  std::error_code ec;
  for (const platform::FileToWrite& f : files) fs::create_directories(f.path.parent_path(), ec);
  if (built && platform::WriteFilesAtomically(files))
    return WriteSettingText(kActiveValue, CutDisplayName(kSoundSettingsDisplayName));
  // One at a time, so each display that cannot be saved says why.
  return EachDefaultDisplay([](const std::string& name) { return SaveDisplay(name); });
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
