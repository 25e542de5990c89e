// Drawing throughput of the 8-bit rasteriser at screen sizes.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "platform/gfx/dc.h"
#include "platform/gfx/draw_internal.h"

namespace morva::gfx {
namespace {

// The pen and brush set here are the defaults: BM_Polygon draws with both, while the line, ellipse
// and curve benchmarks replace the pen.
struct Screen {
  Screen(int w, int h) : surface(Surface::Create(w, h)), dc(surface.get()) {
    dc.SetPen(Pen::Solid(0, PaletteIndexColour(3)));
    dc.SetBrush(Brush::Solid(PaletteIndexColour(7)));
  }
  // Must stay ahead of dc: members are initialised in declaration order, and dc takes the
  // surface's pointer.
  std::unique_ptr<Surface> surface;
  Dc dc;
};

// The same seed gives the same points in every run, so timings stay comparable. Coordinates lie in
// 0..w-1 and 0..h-1, so w and h must not be zero.
std::vector<Point> RandomPoints(int n, int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Point> pts(static_cast<size_t>(n));
  for (Point& p : pts) p = {int32_t(rng() % uint32_t(w)), int32_t(rng() % uint32_t(h))};
  return pts;
}

void BM_FillRect(benchmark::State& state) {
  Screen s(int(state.range(0)), int(state.range(1)));
  const Rect all = s.surface->Bounds();
  for (auto _ : state) {
    s.dc.FillRect(all, Brush::Solid(PaletteIndexColour(uint32_t(state.iterations() & 7))));
    benchmark::ClobberMemory();
  }
  // One byte per pixel, so the area is also the byte count.
  state.SetBytesProcessed(state.iterations() * all.Width() * all.Height());
}

void BM_Lines(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  Screen s(w, h);
  s.dc.SetPen(Pen::Solid(int32_t(state.range(2)), PaletteIndexColour(3)));
  const auto pts = RandomPoints(1000, w, h, 1);
  for (auto _ : state) {
    // Steps by two, so the points form separate segments instead of one path: 1000 points make the
    // 500 lines counted below.
    for (size_t i = 0; i + 1 < pts.size(); i += 2) {
      s.dc.MoveTo(pts[i]);
      s.dc.LineTo(pts[i + 1]);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 500);
}

void BM_Polygon(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  Screen s(w, h);
  // The third argument is the number of corners here, not a pen width. Random corners make the
  // outline cross itself.
  const auto pts = RandomPoints(int(state.range(2)), w, h, 2);
  for (auto _ : state) {
    (void)s.dc.Polygon(pts);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Ellipse(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  Screen s(w, h);
  s.dc.SetPen(Pen::Solid(int32_t(state.range(2)), PaletteIndexColour(3)));
  for (auto _ : state) {
    // Leaves an eighth of the screen free on every side: at 1920 x 1080 the box runs from (240,
    // 135) to (1680, 945).
    s.dc.Ellipse({w / 8, h / 8, w - w / 8, h - h / 8});
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Bezier(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  Screen s(w, h);
  s.dc.SetPen(Pen::Solid(int32_t(state.range(2)), PaletteIndexColour(3)));
  // One start point, then three more per curve: 151 points for 50 joined curves, the number the
  // item count uses.
  const auto pts = RandomPoints(1 + 3 * 50, w, h, 3);
  for (auto _ : state) {
    (void)s.dc.PolyBezier(pts);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 50);
}

// Wide pens against the exact scan they replaced (fourth argument 1): the
// ratio of the two rows of one run is the speed-up.
void BM_WideBezier(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  Screen s(w, h);
  s.dc.SetPen(Pen::Solid(int32_t(state.range(2)), PaletteIndexColour(3)));
  // Holds the switch to the exact scan for the rest of this function. It is filled only when the
  // fourth argument is 1, and its destructor ends the scope on return, before the next row runs.
  std::optional<internal::ScopedWideStrokeReference> reference;
  if (state.range(3)) reference.emplace();
  // A small curve, as the tiled Bezier display draws them.
  std::vector<Point> pts = RandomPoints(1 + 3 * 8, w / 4, h / 4, 4);
  // Moves the curve away from the screen's edges: at 1920 x 1080, x falls in 640..1119 and y in
  // 360..629, so a pen of width 200 still fits.
  for (Point& p : pts) p = {p.x + w / 3, p.y + h / 3};
  for (auto _ : state) {
    (void)s.dc.PolyBezier(pts);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 8);
}

void BM_WideLines(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  Screen s(w, h);
  s.dc.SetPen(Pen::Solid(int32_t(state.range(2)), PaletteIndexColour(3)));
  std::optional<internal::ScopedWideStrokeReference> reference;
  if (state.range(3)) reference.emplace();
  // 200 points taken in pairs give the 100 lines counted below.
  const auto pts = RandomPoints(200, w, h, 5);
  for (auto _ : state) {
    for (size_t i = 0; i + 1 < pts.size(); i += 2) {
      s.dc.MoveTo(pts[i]);
      s.dc.LineTo(pts[i + 1]);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 100);
}

void BM_WidePolygonXor(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  Screen s(w, h);
  s.dc.SetPen(Pen::Solid(int32_t(state.range(2)), PaletteIndexColour(3)));
  // With Xor the result depends on the old pixel, so a pixel covered twice by one stroke would
  // come out differently from one covered once.
  s.dc.SetMix(Mix::Xor);
  std::optional<internal::ScopedWideStrokeReference> reference;
  if (state.range(3)) reference.emplace();
  const auto pts = RandomPoints(12, w, h, 6);
  for (auto _ : state) {
    (void)s.dc.Polygon(pts);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

// Puts the fast row and its reference row next to each other for each width, so {5, 50} registers
// four rows.
void FastAndReference(benchmark::internal::Benchmark* b, std::initializer_list<int64_t> widths) {
  for (int64_t width : widths)
    for (int64_t reference : {0, 1}) b->Args({1920, 1080, width, reference});
}

// Registers each value of the third argument at both screen sizes; its meaning, pen width or
// corner count, is up to the benchmark.
void Sizes(benchmark::internal::Benchmark* b, std::initializer_list<int64_t> third) {
  for (int64_t t : third) {
    b->Args({1920, 1080, t});
    b->Args({3840, 2160, t});
  }
}

BENCHMARK(BM_FillRect)->Args({1920, 1080})->Args({3840, 2160});
// The lambda is there because Apply passes just the benchmark, and the list of values has to be
// supplied as well.
BENCHMARK(BM_Lines)->Apply([](auto* b) { Sizes(b, {1, 5, 20}); });
BENCHMARK(BM_Polygon)->Apply([](auto* b) { Sizes(b, {5, 100}); });
BENCHMARK(BM_Ellipse)->Apply([](auto* b) { Sizes(b, {1, 9}); });
BENCHMARK(BM_Bezier)->Apply([](auto* b) { Sizes(b, {1, 7}); });
BENCHMARK(BM_WideBezier)->Apply([](auto* b) { FastAndReference(b, {7, 50, 200}); });
BENCHMARK(BM_WideLines)->Apply([](auto* b) { FastAndReference(b, {5, 20, 200}); });
BENCHMARK(BM_WidePolygonXor)->Apply([](auto* b) { FastAndReference(b, {5, 50}); });

}  // namespace
}  // namespace morva::gfx

BENCHMARK_MAIN();
