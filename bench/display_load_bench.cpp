// Loading a display file against reading its bytes, for files of growing
// size whose "Sequencer" section holds a long play list: the load should
// grow like the read, not like items x lines.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/controls.h"
#include "engine/module.h"
#include "palette/palette.h"
#include "platform/profile.h"
#include "settings/display_text.h"
#include "settings/registry.h"
#include "settings/sequencer.h"

namespace {

namespace fs = std::filesystem;
using namespace morva;

// A store, a display folder and a running state to load into, once per run.
struct Setup {
  // The order matters: the store folder is chosen before the two settings are written, so they go
  // into the temporary folder, and NameModules needs the palette and a table that has just been
  // reset.
  Setup() {
    // A writable array, because mkdtemp replaces the six X characters in place with the name it
    // picked.
    char pattern[] = "/tmp/morva-bench-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    root = pattern;
    fs::create_directories(root / "displays");
    settings::UseStoreFolder(root / "config");
    (void)settings::CreateControlPanelKey();
    (void)settings::WriteSettingText("MorvaSav", (root / "displays").string());
    palette = palette::CreatePaletteRecord(nullptr, nullptr, 1);
    // A small 64 x 64 table without a Dc is enough here, as the benchmarks load displays and draw
    // no frames.
    engine::ResetModuleTable(64, 64, nullptr);
    engine::NameModules(palette.get());
  }
  ~Setup() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
  std::unique_ptr<palette::PaletteRecord> palette;
};

// Built on the first call and destroyed at normal program exit, which is when the temporary folder
// goes away.
Setup& TheSetup() {
  static Setup setup;
  return setup;
}

// A display running the Sequencer whose file is about `bytes` long.
std::string WriteSequencerFile(std::size_t bytes) {
  const std::string name = "Seq" + std::to_string(bytes);
  std::string items;
  int n = 0;
  // An item with a one-digit number takes 33 bytes, and each further digit adds 3. For 16384 the
  // loop stops after 429 items at 16401 bytes; the header and palette text come on top.
  while (items.size() < bytes) {
    const std::string i = std::to_string(n++);
    items += i + "=Some saved display " + i + "\r\n" + i + "A=16 1\r\n";
  }
  const std::string text = "[Header]\r\nMagic=1107313153\r\nClearFirst=1\r\n[Sequencer]\r\nUsed=1\r\nSeqItems=" +
                           std::to_string(n) + "\r\nOrderedPlay=1\r\n" + items + "[Palette]\r\nRedEffect=0\r\n";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // its name is returned.
  std::ofstream(TheSetup().root / "displays" / (name + ".MRV"), std::ios::binary) << text;
  return name;
}

void BM_ReadFileBytes(benchmark::State& state) {
  const std::string name = WriteSequencerFile(static_cast<std::size_t>(state.range(0)));
  const fs::path path = TheSetup().root / "displays" / (name + ".MRV");
  for (auto _ : state) {
    // Opening and closing the file are part of the timed work, as they are in the loads it is
    // compared with.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ParseFile(benchmark::State& state) {
  const std::string name = WriteSequencerFile(static_cast<std::size_t>(state.range(0)));
  const fs::path path = TheSetup().root / "displays" / (name + ".MRV");
  for (auto _ : state) {
    // A fresh object per iteration, so no parse starts with the entries of the one before.
    platform::IniFile file;
    benchmark::DoNotOptimize(file.Load(path));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_LoadDisplay(benchmark::State& state) {
  const std::string name = WriteSequencerFile(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(settings::LoadDisplay(name));
  }
  // Read after the loop, so it shows the list left by the last load and reveals a load that
  // dropped items.
  state.counters["items"] = static_cast<double>(settings::Sequence.Items.size());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The multiplier of 4 gives four sizes: 16, 64, 256 and 1024 KiB.
BENCHMARK(BM_ReadFileBytes)->RangeMultiplier(4)->Range(16 << 10, 1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFile)->RangeMultiplier(4)->Range(16 << 10, 1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDisplay)->RangeMultiplier(4)->Range(16 << 10, 1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
