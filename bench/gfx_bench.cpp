// Stretched copies and the present conversion at common screen sizes, with a
// memcpy of the same 32-bit output in the same run as the yardstick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>

#include "platform/gfx/dc.h"
#include "platform/gfx/present.h"

namespace morva::gfx {
namespace {

std::unique_ptr<Surface> RandomSurface(int32_t w, int32_t h) {
  auto s = Surface::Create(w, h);
  std::mt19937 rng(1);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) s->Row(y)[x] = uint8_t(rng());
  return s;
}

// Plain arrays: GCC 12 at -O3 warns falsely about vectors of this shape.
struct Pixels32 {
  explicit Pixels32(size_t n, uint32_t v = 0) : size(n), data(new uint32_t[n]) {
    std::fill(data.get(), data.get() + n, v);
  }
  size_t size;
  std::unique_ptr<uint32_t[]> data;
};

void SetBytes(benchmark::State& state, int64_t per_iteration) {
  state.SetBytesProcessed(int64_t(state.iterations()) * per_iteration);
}

// Runs `convert` and a memcpy of the same output in turn, and reports the
// conversion's time over the copy's as the counter "vs_memcpy".
template <typename F>
void RatioToMemcpy(benchmark::State& state, Pixels32& out, F&& convert) {
  Pixels32 from(out.size, 7u);
  double convert_s = 0, copy_s = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    convert();
    benchmark::DoNotOptimize(out.data.get());
    benchmark::ClobberMemory();
    auto t1 = std::chrono::steady_clock::now();
    std::memcpy(out.data.get(), from.data.get(), out.size * 4);
    benchmark::DoNotOptimize(out.data.get());
    benchmark::ClobberMemory();
    auto t2 = std::chrono::steady_clock::now();
    convert_s += std::chrono::duration<double>(t1 - t0).count();
    copy_s += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["vs_memcpy"] = copy_s > 0 ? convert_s / copy_s : 0;
}

void BM_Memcpy32(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  Pixels32 from(size_t(w) * size_t(h), 0x12345678u), to(from.size);
  for (auto _ : state) {
    std::memcpy(to.data.get(), from.data.get(), to.size * 4);
    benchmark::DoNotOptimize(to.data.get());
    benchmark::ClobberMemory();
  }
  SetBytes(state, int64_t(to.size) * 4);
}

void BM_ConvertToArgb(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  auto s = RandomSurface(w, h);
  DevicePalette device;
  DeviceTableSnapshot table;
  (void)device.SnapshotIfChanged(0, &table);
  Pixels32 out(size_t(w) * size_t(h));
  for (auto _ : state) {
    ConvertToArgb(*s, table, out.data.get(), w, h, ptrdiff_t(w) * 4);
    benchmark::DoNotOptimize(out.data.get());
    benchmark::ClobberMemory();
  }
  SetBytes(state, int64_t(out.size) * 4);
}

// Conversion time over memcpy time for the same output, both measured here,
// reported as the counter "vs_memcpy" on the conversion's row.
void BM_ConvertVsMemcpy(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  auto s = RandomSurface(w, h);
  DevicePalette device;
  DeviceTableSnapshot table;
  (void)device.SnapshotIfChanged(0, &table);
  Pixels32 out(size_t(w) * size_t(h));
  RatioToMemcpy(state, out, [&] { ConvertToArgb(*s, table, out.data.get(), w, h, ptrdiff_t(w) * 4); });
}

// A stored 640 × 480 mode shown on a whole screen (scaled into the middle,
// the bars left alone), over a memcpy of the whole 32-bit output.
void BM_ScaledPresentVsMemcpy(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  auto s = RandomSurface(640, 480);
  DevicePalette device;
  DeviceTableSnapshot table;
  (void)device.SnapshotIfChanged(0, &table);
  Pixels32 out(size_t(w) * size_t(h));
  const int32_t sw = h * 4 / 3;
  const OutputRect at{(w - sw) / 2, 0, sw, h};
  RatioToMemcpy(state, out,
                [&] { ConvertScaledToArgb(*s, table, out.data.get(), w, h, ptrdiff_t(w) * 4, at); });
}

// A full-screen upscale from a half-size surface: the stretch a lower stored
// display mode costs, and a mirrored one that takes the per-pixel path.
// "vs_memcpy8" is its time over a memcpy of the same 8-bit output.
void BM_StretchUp2x(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  auto src = RandomSurface(w / 2, h / 2);
  auto dst = Surface::Create(w, h);
  auto plain = RandomSurface(w, h);
  Dc dc(dst.get());
  double stretch_s = 0, copy_s = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(dc.StretchFrom(0, 0, w, h, *src, 0, 0, w / 2, h / 2));
    benchmark::ClobberMemory();
    auto t1 = std::chrono::steady_clock::now();
    std::memcpy(dst->Data(), plain->Data(), size_t(dst->Stride()) * size_t(h));
    benchmark::ClobberMemory();
    auto t2 = std::chrono::steady_clock::now();
    stretch_s += std::chrono::duration<double>(t1 - t0).count();
    copy_s += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["vs_memcpy8"] = copy_s > 0 ? stretch_s / copy_s : 0;
}

void BM_StretchMirroredOdd(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  auto src = RandomSurface(w * 2 / 3, h * 2 / 3);
  auto dst = Surface::Create(w, h);
  Dc dc(dst.get());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        dc.StretchFrom(w - 1, 0, -w, h, *src, 0, 0, src->Width(), src->Height()));
    benchmark::ClobberMemory();
  }
  SetBytes(state, int64_t(w) * h);
}

void BM_CopyScrollSelf(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  auto s = RandomSurface(w, h);
  Dc dc(s.get());
  for (auto _ : state) {
    benchmark::DoNotOptimize(dc.CopyFrom(0, 1, w, h - 1, *s, 0, 0));
    benchmark::ClobberMemory();
  }
  SetBytes(state, int64_t(w) * (h - 1));
}

// The frame handover: the work surface into the shown one, writing only what
// differs, over a memcpy of the same 8-bit surface. Range 2 says how much of
// the frame is new: 0 every pixel, 1 a band of a tenth of the rows in the
// middle, 2 one short line every 50 rows (a few curves drawn on a picture).
void BM_HandOverVsMemcpy8(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
  const int64_t kind = state.range(2);
  auto work = RandomSurface(w, h);
  auto shown = Surface::Create(w, h);
  auto plain = Surface::Create(w, h);
  const auto change = [&](uint8_t v) {
    if (kind == 0) {
      for (int32_t y = 0; y < h; ++y) std::memset(work->Row(y), v, size_t(w));
    } else if (kind == 1) {
      for (int32_t y = h * 9 / 20; y < h * 11 / 20; ++y) std::memset(work->Row(y), v, size_t(w));
    } else {
      for (int32_t y = 0; y < h; y += 50) std::memset(work->Row(y) + w / 3, v, 40);
    }
  };
  double hand_s = 0, copy_s = 0;
  uint8_t v = 1;
  for (auto _ : state) {
    state.PauseTiming();
    change(v++);
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(CopyChangedPixels(*work, *shown));
    benchmark::ClobberMemory();
    auto t1 = std::chrono::steady_clock::now();
    std::memcpy(plain->Data(), work->Data(), size_t(work->Stride()) * size_t(h));
    benchmark::ClobberMemory();
    auto t2 = std::chrono::steady_clock::now();
    hand_s += std::chrono::duration<double>(t1 - t0).count();
    copy_s += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["vs_memcpy8"] = copy_s > 0 ? hand_s / copy_s : 0;
}

#define MORVA_SCREENS Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_Memcpy32)->MORVA_SCREENS;
BENCHMARK(BM_ConvertToArgb)->MORVA_SCREENS;
BENCHMARK(BM_ConvertVsMemcpy)->MORVA_SCREENS;
BENCHMARK(BM_ScaledPresentVsMemcpy)->MORVA_SCREENS;
BENCHMARK(BM_StretchUp2x)->MORVA_SCREENS;
BENCHMARK(BM_StretchMirroredOdd)->MORVA_SCREENS;
BENCHMARK(BM_CopyScrollSelf)->MORVA_SCREENS;
BENCHMARK(BM_HandOverVsMemcpy8)
    ->ArgsProduct({{1920}, {1080}, {0, 1, 2}})
    ->Args({3840, 2160, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morva::gfx

BENCHMARK_MAIN();
