// Frame time of the Wave module on a full-HD surface. A frame paints two
// outlines; with Duration 0 the next pass is set up as soon as one ends, so
// the figures include that work spread over its frames. The "of_16.7ms"
// counter is the frame time as a share of one 60 Hz frame.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/module.h"
#include "engine/rand.h"
#include "platform/gfx/dc.h"

namespace {

using namespace morva;

struct Settings {
  int32_t typeI = 0;
  int32_t typeII = 0;
  int32_t textureType = 0;
  int32_t parametric = 0;
  int32_t turbulence = 0;
  int32_t symmetry = 0;
  int32_t tiling = 1;
};

enum Slot { kTypeI = 0, kTypeII = 1, kTextureType = 2, kTurbulence = 5, kTurbulenceType = 6,
            kParametric = 7, kDuration = 8, kXTiling = 10, kYTiling = 11, kSymmetry = 14 };

struct Run {
  std::unique_ptr<gfx::Surface> surface = gfx::Surface::Create(1920, 1080);
  std::unique_ptr<gfx::Dc> dc;
  engine::ModuleRecord* rec = nullptr;

  bool Start(const Settings& s) {
    const engine::ModuleEntries* e = engine::BuiltinModule(engine::ModuleId::Wave);
    if (!surface || !e) return false;
    dc = std::make_unique<gfx::Dc>(surface.get());
    engine::ResetModuleTable(1920, 1080, dc.get());
    engine::RegisterModule(engine::ModuleId::Wave, *e);
    rec = &engine::Module(engine::ModuleId::Wave);
    rec->Value[kTypeI] = s.typeI;
    rec->Value[kTypeII] = s.typeII;
    rec->Value[kTextureType] = s.textureType;
    rec->Value[kParametric] = s.parametric;
    rec->Value[kTurbulence] = s.turbulence;
    rec->Value[kTurbulenceType] = 1;
    rec->Value[kSymmetry] = s.symmetry;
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

void RunFrames(benchmark::State& state, const Settings& s) {
  Run run;
  if (!run.Start(s)) {
    state.SkipWithError("no surface or no Wave module");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(run.rec->DoDrawFrame(run.rec));
  state.counters["of_16.7ms"] = benchmark::Counter(
      0.0167, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Cosine sums; lattice noise (27 basis reads a sample); noise that
// samples twice through both warps (function 6); edges repeated by
// symmetry; a 4 x 4 tile grid copied by ReplicateRing.
void BM_WaveCosine(benchmark::State& st) { RunFrames(st, {}); }
void BM_WaveNoise(benchmark::State& st) { RunFrames(st, {.textureType = 1}); }
void BM_WaveNoiseWarpedTwice(benchmark::State& st) {
  RunFrames(st, {.typeI = 6, .typeII = 6, .textureType = 1, .parametric = 1, .turbulence = 50});
}
void BM_WaveSymmetric(benchmark::State& st) { RunFrames(st, {.textureType = 1, .symmetry = 4}); }
void BM_WaveTiled4x4(benchmark::State& st) { RunFrames(st, {.textureType = 1, .tiling = 4}); }

BENCHMARK(BM_WaveCosine);
BENCHMARK(BM_WaveNoise);
BENCHMARK(BM_WaveNoiseWarpedTwice);
BENCHMARK(BM_WaveSymmetric);
BENCHMARK(BM_WaveTiled4x4);

}  // namespace

BENCHMARK_MAIN();
