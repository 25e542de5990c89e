// Step time of the Pattern module on a full-HD surface. A step paints three
// rings; with Duration 0 the next picture is prepared as soon as one is
// complete, so the figures include that work spread over its steps. The
// "of_16.7ms" counter is the step time as a share of one 60 Hz frame.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/module.h"
#include "engine/rand.h"
#include "engine/render.h"
#include "platform/gfx/dc.h"

namespace {

using namespace morva;

struct Settings {
  int32_t type = 0;
  int32_t parametric = 0;
  int32_t turbulence = 0;
  int32_t turbulenceType = 1;
  int32_t waves = 2;
  int32_t folding = 0;
  int32_t diffuse = 0;
  int32_t tiling = 1;
};

enum Slot { kWaves = 0, kTurbulence = 1, kType = 2, kParametric = 3, kTurbulenceType = 4,
            kFolding = 7, kDuration = 8, kXTiling = 10, kYTiling = 11, kDiffuse = 14 };

struct Run {
  std::unique_ptr<gfx::Surface> surface = gfx::Surface::Create(1920, 1080);
  std::unique_ptr<gfx::Dc> dc;
  engine::ModuleRecord* rec = nullptr;

  bool Start(const Settings& s) {
    const engine::ModuleEntries* e = engine::BuiltinModule(engine::ModuleId::Pattern);
    if (!surface || !e) return false;
    dc = std::make_unique<gfx::Dc>(surface.get());
    engine::ResetModuleTable(1920, 1080, dc.get());
    engine::RegisterModule(engine::ModuleId::Pattern, *e);
    rec = &engine::Module(engine::ModuleId::Pattern);
    rec->Value[kType] = s.type;
    rec->Value[kParametric] = s.parametric;
    rec->Value[kTurbulence] = s.turbulence;
    rec->Value[kTurbulenceType] = s.turbulenceType;
    rec->Value[kWaves] = s.waves;
    rec->Value[kFolding] = s.folding;
    rec->Value[kDiffuse] = s.diffuse;
    rec->Value[kXTiling] = rec->Value[kYTiling] = s.tiling;
    rec->Value[kDuration] = 0;
    engine::SeedRand(1);
    rec->DoPreInitialize(rec);
    rec->DoInitialize(rec);
    return true;
  }
  ~Run() {
    if (rec) rec->DoClose(rec);
  }
};

void SetCounter(benchmark::State& state) {
  state.counters["of_16.7ms"] = benchmark::Counter(
      0.0167, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void RunSteps(benchmark::State& state, const Settings& s) {
  Run run;
  if (!run.Start(s)) {
    state.SkipWithError("no surface or no Pattern module");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(run.rec->DoDrawFrame(run.rec));
  SetCounter(state);
}

// Plain profile sums; the direct 2-D wave sum with 30 waves (the costliest
// per pixel); layered mirrors through both warps; folded and diffused edges;
// a 4 x 4 tile grid copied by ReplicateRing.
void BM_PatternSum(benchmark::State& state) { RunSteps(state, {}); }
void BM_PatternDirectWaves30(benchmark::State& state) {
  RunSteps(state, {.type = 6, .waves = 30});
}
void BM_PatternLayeredWarped(benchmark::State& state) {
  RunSteps(state, {.type = 19, .parametric = 1, .turbulence = 50, .turbulenceType = 4});
}
void BM_PatternFoldedDiffused(benchmark::State& state) {
  RunSteps(state, {.type = 12, .folding = 5, .diffuse = 32});
}
void BM_PatternTiled4x4(benchmark::State& state) { RunSteps(state, {.type = 9, .tiling = 4}); }

// Preparing one picture alone (profiles and wave table; 30 waves).
void BM_PatternNewPicture(benchmark::State& state) {
  Run run;
  if (!run.Start({.waves = 30})) {
    state.SkipWithError("no surface or no Pattern module");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(run.rec->DoInitialize(run.rec));
  SetCounter(state);
}

BENCHMARK(BM_PatternSum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PatternDirectWaves30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PatternLayeredWarped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PatternFoldedDiffused)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PatternTiled4x4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PatternNewPicture)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
