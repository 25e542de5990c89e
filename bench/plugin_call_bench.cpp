// What containing a plug-in's faults costs per call: the example plug-in's
// DoDrawFrame on a full-HD surface, called directly and through the
// trampoline the frame loop uses, and a contained call doing nothing.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstring>
#include <memory>

#include "engine/module.h"
#include "link/plugin_host.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/surface.h"

namespace {

using morva::engine::ModuleRecord;

struct Loaded {
  // Declared before dc, which is built from its pointer and must be destroyed first.
  std::unique_ptr<morva::gfx::Surface> surface = morva::gfx::Surface::Create(1920, 1080);
  std::unique_ptr<morva::gfx::Dc> dc = std::make_unique<morva::gfx::Dc>(surface.get());
  ModuleRecord record{};
  // Stays null when the load fails, and the two drawing benchmarks test it before they touch the
  // record.
  morva::engine::ModuleEntry raw = nullptr;

  Loaded() {
    const char* path = MORVA_PLUGIN_BUILD_DIR "/mystify.so";
    record.Name = "PlugIn";
    record.Width = 1920;
    record.Height = 1080;
    record.Dc = dc.get();
    if (!morva::link::LoadPluginFile(record, path).ok) return;
    // RTLD_NOLOAD maps nothing new: it yields a handle only if the library is already resident, so
    // the direct call reaches the same loaded copy as the record.
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    void* sym = handle ? ::dlsym(handle, "DoDrawFrame") : nullptr;
    // Copies the bits of the pointer, since dlsym returns an object pointer and the entry is a
    // function pointer.
    std::memcpy(&raw, &sym, sizeof raw);
    record.DoPreInitialize(&record);
    record.DoInitialize(&record);
  }
};

// Shared by both drawing benchmarks, so the plug-in is initialised once and the second one
// continues from the state the first left.
Loaded& Plugin() {
  static Loaded loaded;
  return loaded;
}

void BM_DrawFrameDirect(benchmark::State& state) {
  Loaded& p = Plugin();
  if (!p.raw) return state.SkipWithError("plug-in not loaded");
  for (auto _ : state) benchmark::DoNotOptimize(p.raw(&p.record));
}
BENCHMARK(BM_DrawFrameDirect);

void BM_DrawFrameContained(benchmark::State& state) {
  Loaded& p = Plugin();
  if (!p.raw) return state.SkipWithError("plug-in not loaded");
  for (auto _ : state) benchmark::DoNotOptimize(p.record.DoDrawFrame(&p.record));
}
BENCHMARK(BM_DrawFrameContained);

// Needs no plug-in, so it still gives a figure when loading failed.
void BM_EmptyContainedCall(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(morva::link::CallContained([](void*) {}, nullptr));
}
BENCHMARK(BM_EmptyContainedCall);

}  // namespace

BENCHMARK_MAIN();
