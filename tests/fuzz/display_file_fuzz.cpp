// Display files, in the text form and the older binary form: loaded into the
// real modules' controls, evaluated as a run would, then written out; what
// is written loads back to the same text.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "block/shared_block.h"
#include "engine/controls.h"
#include "engine/module.h"
#include "fuzz/fuzz_check.h"
#include "palette/palette.h"
#include "platform/profile.h"
#include "settings/display_import.h"
#include "settings/displays.h"
#include "settings/registry.h"
#include "settings/sequencer.h"

namespace fs = std::filesystem;
using namespace morva;

namespace {

fs::path folder;
link::SharedBlock block{};
std::unique_ptr<palette::PaletteRecord> palette_record;

void WriteFile(const fs::path& path, const char* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, std::streamsize(size));
}

void Deactivate() {
  for (auto& flag : engine::ActiveModules) flag.store(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // tmpfs when there is one: the store syncs every save.
  std::string pattern = (fs::exists("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/morva-fuzz-XXXXXX");
  if (!::mkdtemp(pattern.data())) std::abort();
  const fs::path root = pattern;
  folder = root / "displays";
  fs::create_directories(folder);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  settings::UseStoreFolder(root / "config");
  if (!settings::CreateControlPanelKey() || !settings::WriteSettingText("MorvaSav", folder.string())) std::abort();
  // A player that runs, so sound sources stay sound sources and evaluate.
  link::Store(block.PlayerRunning, 1);
  link::Store(block.ModuleSoundAllowed, 1);
  link::Store(block.PaletteSoundAllowed, 1);
  link::Store(block.AutoGain, 1);
  link::Store(block.LeftLevel, 0.5f);
  link::Store(block.RightLevel, 0.25f);
  engine::SetSharedBlock(&block);
  palette_record = palette::CreatePaletteRecord(nullptr, nullptr, 1);
  engine::ResetModuleTable(64, 48, nullptr);
  engine::NameModules(palette_record.get());
  if (engine::RegisterBuiltinModules() == 0) std::abort();
  settings::SetPluginLoader(nullptr);
  // The temporary folder goes when the run ends.
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(folder.parent_path(), ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Deactivate();
  settings::Sequence = settings::SequenceList{};
  WriteFile(folder / "Fuzz.MRV", reinterpret_cast<const char*>(data), size);
  const int loaded = settings::LoadDisplay("Fuzz");
  for (int m = 0; m < engine::kModuleCount; ++m) {
    if (!engine::ActiveModules[m].load()) continue;
    engine::ModuleRecord& record = engine::ModuleTable[m];
    engine::RandomizeControls(&record);
    engine::EvaluateControls(&record);
    engine::ClampControls(&record);
  }
  if (loaded != 1) return 0;
  // A file that is neither form loads nothing and still counts as loaded;
  // what is written of the state then marks no module.
  bool any = false;
  for (const auto& flag : engine::ActiveModules) any = any || flag.load();
  const std::string written = settings::DisplayFileText();
  // A state that cannot be stored (a play-list name with a line break from
  // an older binary file) is refused whole, with a message: nothing to read.
  if (written.empty()) return 0;
  WriteFile(folder / "Again.MRV", written.data(), written.size());
  Deactivate();
  FUZZ_CHECK(settings::LoadDisplay("Again") == (any ? 1 : 0));
  const std::string again = settings::DisplayFileText();
  if (again != written) {
    // Where they part, for whoever reads the report.
    size_t at = 0;
    while (at < again.size() && at < written.size() && again[at] == written[at]) ++at;
    const size_t from = written.rfind('\n', at) == std::string::npos ? 0 : written.rfind('\n', at) + 1;
    std::fprintf(stderr, "written: %.120s\nread back: %.120s\n", written.c_str() + from,
                 again.c_str() + std::min(from, again.size()));
  }
  FUZZ_CHECK(again == written);
  return 0;
}
