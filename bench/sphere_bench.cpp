// Frame time of the Sphere and Wander modules on a full-HD surface, unpaced.
// The "of_16.7ms" counter is the frame time as a share of one 60 Hz frame.
#include <benchmark/benchmark.h>

#include <initializer_list>
#include <utility>

#include "engine/controls.h"
#include "engine/module.h"
#include "engine/rand.h"
#include "engine/render.h"
#include "platform/gfx/dc.h"

namespace {

using namespace morva;

struct SlotValue {
  int slot;
  int32_t value;
};
using SlotValues = std::initializer_list<SlotValue>;

void RunModule(benchmark::State& state, engine::ModuleId id, SlotValues values) {
  auto surface = gfx::Surface::Create(1920, 1080);
  gfx::Dc dc(surface.get());
  engine::ResetModuleTable(1920, 1080, &dc);
  const engine::ModuleEntries* e = engine::BuiltinModule(id);
  if (!surface || !e) {
    state.SkipWithError("no surface or no module");
    return;
  }
  engine::RegisterModule(id, *e);
  engine::ModuleRecord& rec = engine::Module(id);
  // Fixed values, so every run draws the same picture.
  for (const SlotValue& v : values) {
    rec.Source[v.slot] = engine::kSourceSet;
    rec.Value[v.slot] = v.value;
  }
  engine::SeedRand(1);
  engine::CurrentRun.RunFlag.store(1);
  rec.DoPreInitialize(&rec);
  rec.DoInitialize(&rec);
  for (auto _ : state) benchmark::DoNotOptimize(rec.DoDrawFrame(&rec));
  engine::CurrentRun.RunFlag.store(0);
  rec.DoClose(&rec);
  state.counters["of_16.7ms"] = benchmark::Counter(
      0.0167, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Sphere slots: 0 Size, 1 Clip, 2 Reflect, 5 Type, 7 Radius, 10/11 Tiling,
// 14 Symmetry. Wander slots: 10/11 Tiling, 14 Symmetry, 20 Type, 21 Diameter.
void BM_SphereDefaults(benchmark::State& state) {
  RunModule(state, engine::ModuleId::Sphere, {{1, 1}, {2, 0}, {5, 0}, {7, 60}});
}
void BM_SphereLargeReflected(benchmark::State& state) {
  RunModule(state, engine::ModuleId::Sphere,
            {{0, 250}, {1, 1}, {2, 1}, {5, 0}, {7, 60}, {14, 32}});
}
void BM_SphereTiled(benchmark::State& state) {
  RunModule(state, engine::ModuleId::Sphere,
            {{1, 1}, {2, 1}, {5, 1}, {7, 80}, {10, 4}, {11, 4}, {14, 8}});
}
void BM_WanderDefaults(benchmark::State& state) {
  RunModule(state, engine::ModuleId::Wander, {});
}
void BM_WanderManyCopies(benchmark::State& state) {
  RunModule(state, engine::ModuleId::Wander, {{10, 4}, {11, 4}, {14, 32}});
}

BENCHMARK(BM_SphereDefaults);
BENCHMARK(BM_SphereLargeReflected);
BENCHMARK(BM_SphereTiled);
BENCHMARK(BM_WanderDefaults);
BENCHMARK(BM_WanderManyCopies);

}  // namespace

BENCHMARK_MAIN();
