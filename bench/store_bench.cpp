// What a settings read and a settings write cost: a read only checks that the
// file did not change, a write rewrites the file and syncs it to disk, an
// unchanged write takes the lock but writes nothing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/store.h"

namespace morva::platform {
namespace {

namespace fs = std::filesystem;

struct Fixture {
  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "morva-store-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) dir = tmpl;
    store.emplace(dir);
    if (store->CreateKey(Root::CurrentUser, "Control Panel\\Screen Saver.Morva", key) != Status::Ok) ok = false;
    // About as many values as the settings key holds.
    for (int i = 0; ok && i < 30; ++i)
      ok = store->SetNumber(key, "Option" + std::to_string(i), static_cast<std::uint32_t>(i)) == Status::Ok;
  }
  ~Fixture() {
    store.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
  std::optional<SettingsStore> store;
  Key key;
  bool ok = true;
};

void BM_GetNumber(benchmark::State& state) {
  Fixture f;
  std::uint32_t n = 0;
  for (auto _ : state) {
    if (f.store->GetNumber(f.key, "Option7", n) != Status::Ok) f.ok = false;
    benchmark::DoNotOptimize(n);
  }
  if (!f.ok) state.SkipWithError("store failed");
}
BENCHMARK(BM_GetNumber);

void BM_SetNumberChanged(benchmark::State& state) {
  Fixture f;
  std::uint32_t n = 0;
  for (auto _ : state)
    if (f.store->SetNumber(f.key, "Speed", ++n) != Status::Ok) f.ok = false;
  if (!f.ok) state.SkipWithError("store failed");
}
BENCHMARK(BM_SetNumberChanged)->Unit(benchmark::kMicrosecond);

void BM_SetNumberUnchanged(benchmark::State& state) {
  Fixture f;
  for (auto _ : state)
    if (f.store->SetNumber(f.key, "Speed", 5) != Status::Ok) f.ok = false;
  if (!f.ok) state.SkipWithError("store failed");
}
BENCHMARK(BM_SetNumberUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morva::platform

BENCHMARK_MAIN();
