// Frame time of the Cyclic and Star modules on a full-HD surface, unpaced.
// The "of_16.7ms" counter is the frame time as a share of one 60 Hz frame.
#include <benchmark/benchmark.h>

#include <initializer_list>
#include <utility>

#include "engine/module.h"
#include "engine/rand.h"
#include "engine/render.h"
#include "platform/gfx/dc.h"

namespace {

using namespace morva;

using SlotValues = std::initializer_list<std::pair<int, int32_t>>;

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
  for (const auto& [slot, value] : values) rec.Value[slot] = value;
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

// Slots: Cyclic 0 Objects, 2 Trail Length, 14 Symmetry, 20 Type, 21 Diameter,
// 23 Sides; Star 0 Stars, 14 Symmetry, 20 Type, 21 Diameter, 23 Sides.
void BM_CyclicDefaults(benchmark::State& state) { RunModule(state, engine::ModuleId::Cyclic, {}); }
void BM_CyclicThreeLevelTrail(benchmark::State& state) {
  RunModule(state, engine::ModuleId::Cyclic,
            {{0, 20}, {2, 20}, {14, 4}, {20, 8}, {21, 60}, {23, 4}});
}
void BM_StarDefaults(benchmark::State& state) { RunModule(state, engine::ModuleId::Star, {}); }
void BM_StarShapes(benchmark::State& state) {
  RunModule(state, engine::ModuleId::Star, {{0, 99}, {14, 8}, {20, 13}, {21, 12}, {23, 5}});
}

BENCHMARK(BM_CyclicDefaults);
BENCHMARK(BM_CyclicThreeLevelTrail);
BENCHMARK(BM_StarDefaults);
BENCHMARK(BM_StarShapes);

}  // namespace

BENCHMARK_MAIN();
