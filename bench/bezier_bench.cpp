// Frame time of the Bezier module on a full-HD surface, unpaced. The
// "of_16.7ms" counter is the frame time as a share of one 60 Hz frame.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/module.h"
#include "engine/rand.h"
#include "engine/render.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw_internal.h"

namespace {

using namespace morva;

struct Settings {
  int32_t beziers = 0, width = 0, symmetry = 0, xTiling = 0, yTiling = 0;  // 0: default
};

void RunBezier(benchmark::State& state, Settings s) {
  auto surface = gfx::Surface::Create(1920, 1080);
  gfx::Dc dc(surface.get());
  engine::ResetModuleTable(1920, 1080, &dc);
  const engine::ModuleEntries* e = engine::BuiltinModule(engine::ModuleId::Bezier);
  if (!surface || !e) {
    state.SkipWithError("no surface or no Bezier module");
    return;
  }
  engine::RegisterModule(engine::ModuleId::Bezier, *e);
  engine::ModuleRecord& rec = engine::Module(engine::ModuleId::Bezier);
  if (s.beziers) rec.Value[0] = s.beziers;
  if (s.width) rec.Value[3] = s.width;
  if (s.xTiling) rec.Value[10] = s.xTiling;
  if (s.yTiling) rec.Value[11] = s.yTiling;
  if (s.symmetry) rec.Value[14] = s.symmetry;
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

void BM_BezierDefaults(benchmark::State& state) { RunBezier(state, {}); }
void BM_BezierHeavy(benchmark::State& state) {
  RunBezier(state, {20, 200, 32, 4, 4});
}

// The same frames with wide pens on the exact scan they replaced: the
// ratio against the rows above is the speed-up.
void BM_BezierDefaultsReference(benchmark::State& state) {
  gfx::internal::ScopedWideStrokeReference reference;
  RunBezier(state, {});
}
void BM_BezierHeavyReference(benchmark::State& state) {
  gfx::internal::ScopedWideStrokeReference reference;
  RunBezier(state, {20, 200, 32, 4, 4});
}

BENCHMARK(BM_BezierDefaults)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BezierHeavy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BezierDefaultsReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BezierHeavyReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
