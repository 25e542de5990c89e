// The whole present on a real X server (run it under Xvfb or a desktop):
// the conversion into the backing store's image, the begin and end of the
// paint, the flush, and a round trip so the server's own copy is counted,
// beside a memcpy of the same 32-bit output in the same run. Needs DISPLAY;
// without one it says so and measures nothing.
#include <benchmark/benchmark.h>

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWindow>
#include <qguiapplication_platform.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include <X11/Xlib.h>

#include "platform/gfx/palette.h"
#include "platform/gfx/present.h"

namespace morva::gfx {
namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void SyncServer() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 && x11->display()) XSync(x11->display(), False);
}

void BM_WholePresent(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  QWindow window;
  window.setSurfaceType(QSurface::RasterSurface);
  window.setFlags(Qt::Window | Qt::FramelessWindowHint);
  window.setGeometry(0, 0, w, h);
  QBackingStore store(&window);
  window.show();
  store.resize(QSize(w, h));
  // Without a window manager the first expose can take a while.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!window.isExposed() && Clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    SyncServer();
  }
  if (!window.isExposed()) {
    state.SkipWithError("the window was never shown");
    return;
  }
  auto surface = Surface::Create(w, h);
  std::mt19937 rng(1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) surface->Row(y)[x] = uint8_t(rng());
  DevicePalette device;
  SoftwarePresenter presenter;
  std::unique_ptr<uint32_t[]> from(new uint32_t[size_t(w) * h]());
  std::unique_ptr<uint32_t[]> to(new uint32_t[size_t(w) * h]());
  const QRect rect(0, 0, w, h);

  std::unique_ptr<uint32_t[]> plain(new uint32_t[size_t(w) * h]());
  DeviceTableSnapshot table;
  (void)device.SnapshotIfChanged(0, &table);
  double copy = 0, plain_convert = 0, begin = 0, convert = 0, end = 0, flush = 0, server = 0;
  for (auto _ : state) {
    surface->MarkChanged();  // a new frame each time
    const auto c0 = Clock::now();
    // The conversion benchmark's case: into memory of our own, not the
    // image the server reads.
    ConvertToArgb(*surface, table, plain.get(), w, h, ptrdiff_t(w) * 4);
    benchmark::DoNotOptimize(plain.get());
    benchmark::ClobberMemory();
    const auto t0 = Clock::now();
    std::memcpy(to.get(), from.get(), size_t(w) * h * 4);
    benchmark::DoNotOptimize(to.get());
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    store.beginPaint(rect);
    auto* img = static_cast<QImage*>(store.paintDevice());
    const auto t2 = Clock::now();
    presenter.Present(*surface, device, reinterpret_cast<uint32_t*>(img->bits()), img->width(),
                      img->height(), img->bytesPerLine());
    const auto t3 = Clock::now();
    store.endPaint();
    const auto t4 = Clock::now();
    store.flush(rect);
    const auto t5 = Clock::now();
    SyncServer();
    const auto t6 = Clock::now();
    plain_convert += Ms(c0, t0);
    copy += Ms(t0, t1);
    begin += Ms(t1, t2);
    convert += Ms(t2, t3);
    end += Ms(t3, t4);
    flush += Ms(t4, t5);
    server += Ms(t5, t6);
  }
  const double n = double(state.iterations());
  const double whole = begin + convert + end + flush + server;
  state.counters["memcpy_ms"] = copy / n;
  state.counters["begin_ms"] = begin / n;
  state.counters["convert_ms"] = convert / n;
  state.counters["end_ms"] = end / n;
  state.counters["flush_ms"] = flush / n;
  state.counters["server_ms"] = server / n;
  state.counters["whole_vs_memcpy"] = copy > 0 ? whole / copy : 0;
  state.counters["convert_vs_memcpy"] = copy > 0 ? convert / copy : 0;
  // The window thread's share (all but the server's copy) over converting
  // into memory of our own.
  state.counters["window_vs_plain_convert"] =
      plain_convert > 0 ? (begin + convert + end + flush) / plain_convert : 0;
}
BENCHMARK(BM_WholePresent)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morva::gfx

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::puts("present_flush_bench: no DISPLAY; run it under Xvfb (xvfb-run) or on a desktop");
    return 0;
  }
  ::setenv("QT_QPA_PLATFORM", "xcb", 0);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
