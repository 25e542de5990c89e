// The Plasma module on a full-HD surface: one growth frame (512 subdivisions,
// the diagonal walk and now and then the zoomed corner shown), and a whole cloud from start to its finished,
// shown and tiled picture. "of_16.7ms" is the time as a share of one 60 Hz
// frame; "frames" is how many frames a cloud takes to grow.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/module.h"
#include "engine/rand.h"
#include "modules/plasma.h"
#include "platform/clock.h"
#include "platform/gfx/dc.h"

namespace {

using namespace morva;

enum Slot { kEffect = 2, kXTiling = 10, kYTiling = 11 };

// Frames at the nominal pace, so the growing corner is shown every 5 s.
constexpr uint32_t kFrameMs = 17;

struct Run {
  platform::VirtualClock clock{100000};
  platform::ScopedClock useClock{&clock};
  std::unique_ptr<gfx::Surface> surface = gfx::Surface::Create(1920, 1080);
  std::unique_ptr<gfx::Dc> dc;
  engine::ModuleRecord* rec = nullptr;

  bool Start(int32_t effect, int32_t tiling) {
    const engine::ModuleEntries* e = engine::BuiltinModule(engine::ModuleId::Plasma);
    if (!surface || !e) return false;
    dc = std::make_unique<gfx::Dc>(surface.get());
    engine::ResetModuleTable(1920, 1080, dc.get());
    engine::RegisterModule(engine::ModuleId::Plasma, *e);
    rec = &engine::Module(engine::ModuleId::Plasma);
    rec->Source[kEffect] = 0;
    rec->Value[kEffect] = effect;
    rec->Value[kXTiling] = rec->Value[kYTiling] = tiling;
    engine::SeedRand(1);
    rec->DoPreInitialize(rec);
    rec->DoInitialize(rec);
    return true;
  }
  ~Run() {
    if (rec) rec->DoClose(rec);
  }
};

void BM_PlasmaGrowthFrame(benchmark::State& state) {
  Run run;
  if (!run.Start(1, 1)) {
    state.SkipWithError("no surface or no Plasma module");
    return;
  }
  for (auto _ : state) {
    if (modules::PlasmaCurrentCloud().pendingRects == 0) {
      state.PauseTiming();
      run.rec->DoInitialize(run.rec);
      state.ResumeTiming();
    }
    run.clock.Advance(kFrameMs);
    benchmark::DoNotOptimize(run.rec->DoDrawFrame(run.rec));
  }
  state.counters["of_16.7ms"] = benchmark::Counter(
      0.0167, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Effect 15 smooths and mirrors; tiling 4 copies the tile 15 times.
void WholeCloud(benchmark::State& state, int32_t effect, int32_t tiling) {
  Run run;
  if (!run.Start(effect, tiling)) {
    state.SkipWithError("no surface or no Plasma module");
    return;
  }
  int64_t frames = 0;
  for (auto _ : state) {
    run.rec->DoInitialize(run.rec);
    while (!modules::PlasmaCurrentCloud().holding) {
      run.clock.Advance(kFrameMs);
      benchmark::DoNotOptimize(run.rec->DoDrawFrame(run.rec));
      ++frames;
    }
  }
  state.counters["frames"] =
      benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
}

void BM_PlasmaWholeCloud(benchmark::State& st) { WholeCloud(st, 1, 1); }
void BM_PlasmaWholeCloudSmoothedTiled(benchmark::State& st) { WholeCloud(st, 15, 4); }

}  // namespace

BENCHMARK(BM_PlasmaGrowthFrame);
BENCHMARK(BM_PlasmaWholeCloud)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlasmaWholeCloudSmoothedTiled)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
