// Step time of the Flow module on a full-HD surface: each step erases the
// old funnel and draws the new one, polygon by polygon. The "of_16.7ms"
// counter is the step time as a share of one 60 Hz frame.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/module.h"
#include "engine/rand.h"
#include "engine/render.h"
#include "platform/gfx/dc.h"

namespace {

using namespace morva;

struct Settings {
  int32_t depth = 32;
  int32_t thickness = 1;
  int32_t tiling = 1;
  int32_t xRotation = 0;
  int32_t trail = 1;
};

enum Slot { kThickness = 1, kDepth = 5, kDuration = 8, kXTiling = 10, kYTiling = 11,
            kTrailLength = 15, kXRotation = 16 };

struct Run {
  std::unique_ptr<gfx::Surface> surface = gfx::Surface::Create(1920, 1080);
  std::unique_ptr<gfx::Dc> dc;
  engine::ModuleRecord* rec = nullptr;

  bool Start(const Settings& s) {
    const engine::ModuleEntries* e = engine::BuiltinModule(engine::ModuleId::Flow);
    if (!surface || !e) return false;
    dc = std::make_unique<gfx::Dc>(surface.get());
    engine::ResetModuleTable(1920, 1080, dc.get());
    engine::RegisterModule(engine::ModuleId::Flow, *e);
    rec = &engine::Module(engine::ModuleId::Flow);
    rec->Value[kDepth] = s.depth;
    rec->Value[kThickness] = s.thickness;
    rec->Value[kXTiling] = rec->Value[kYTiling] = s.tiling;
    rec->Value[kXRotation] = s.xRotation;
    rec->Value[kTrailLength] = s.trail;
    rec->Value[kDuration] = 1000;
    engine::SeedRand(1);
    rec->DoPreInitialize(rec);
    rec->DoInitialize(rec);
    return true;
  }
  ~Run() {
    engine::CurrentRun.RunFlag.store(0);  // leave the last funnel
    if (rec) rec->DoClose(rec);
  }
};

void RunSteps(benchmark::State& state, const Settings& s) {
  Run run;
  if (!run.Start(s)) {
    state.SkipWithError("no surface or no Flow module");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(run.rec->DoDrawFrame(run.rec));
  state.counters["of_16.7ms"] = benchmark::Counter(
      0.0167, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The default funnel; the deepest one with wide pens; through the camera;
// a 4 x 4 tile grid, clipped tile by tile.
void BM_FlowDefault(benchmark::State& st) { RunSteps(st, {}); }
void BM_FlowDeepThick(benchmark::State& st) { RunSteps(st, {.depth = 198, .thickness = 10}); }
void BM_Flow3D(benchmark::State& st) { RunSteps(st, {.xRotation = 20}); }
void BM_FlowTiled4x4(benchmark::State& st) { RunSteps(st, {.tiling = 4}); }

BENCHMARK(BM_FlowDefault);
BENCHMARK(BM_FlowDeepThick);
BENCHMARK(BM_Flow3D);
BENCHMARK(BM_FlowTiled4x4);

}  // namespace

BENCHMARK_MAIN();
