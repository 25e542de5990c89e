// One palette frame (restarts, morphs, cycling and sending the 236 entries to
// the device), to compare with the 30 ms between frames at the default cycle
// rate; and a whole channel restart.
#include <benchmark/benchmark.h>

#include "palette/palette.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/palette.h"

namespace {

using namespace morva;

void PaletteFrame(benchmark::State& state) {
  auto surface = gfx::Surface::Create(64, 64);
  gfx::DevicePalette device;
  gfx::Dc dc(surface.get(), &device);
  auto record = palette::CreatePaletteRecord(&dc, &device, 1);
  if (!record) {
    state.SkipWithError("no palette");
    return;
  }
  uint32_t now = 1000;
  palette::RestartAllChannels(*record, now);
  for (auto _ : state) {
    now += 30;
    palette::PaletteStep(*record, now);
    benchmark::DoNotOptimize(device.Version());
  }
  palette::FreePaletteRecord(std::move(record));
}
BENCHMARK(PaletteFrame);

void ChannelRestart(benchmark::State& state) {
  auto surface = gfx::Surface::Create(64, 64);
  gfx::DevicePalette device;
  gfx::Dc dc(surface.get(), &device);
  auto record = palette::CreatePaletteRecord(&dc, &device, 1);
  if (!record) {
    state.SkipWithError("no palette");
    return;
  }
  uint32_t now = 1000;
  for (auto _ : state) palette::RestartChannel(*record, 0, now += 30);
  palette::FreePaletteRecord(std::move(record));
}
BENCHMARK(ChannelRestart);

}  // namespace

BENCHMARK_MAIN();
