// The GPU presenter at 1080p and 4K on a real X server (a desktop, or
// xvfb-run -s "-screen 0 3840x2160x24", where GL is Mesa's llvmpipe and
// slow): each frame's upload and draw into a framebuffer object, and whole
// presents to a window (begin, take, finish with its swap), beside the CPU
// conversion of the same frame in the same run. The label names the GL
// renderer. "cpu" times are this thread's, "process_cpu" every thread's
// (a software rasteriser's workers included). Needs DISPLAY; without one it
// says so and measures nothing.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <QWindow>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/gfx/palette.h"
#include "platform/gfx/present.h"
#include "platform/saverhost/gl_presenter.h"

namespace morva::saverhost {
namespace {

using Clock = std::chrono::steady_clock;

// Wall time from a to b in milliseconds, fraction kept, so 2500 us gives 2.5; the earlier point
// goes first, or the result is negative.
double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Reads a CPU-time clock as milliseconds: 2 s and 500000 ns give 2000.5. The callers use only the
// difference of two readings of the same clock.
double CpuMs(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The fixed seed gives the same pixels for the same size on each run, so results stay comparable.
std::unique_ptr<gfx::Surface> Noise(int w, int h) {
  auto surface = gfx::Surface::Create(w, h);
  std::mt19937 rng(1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) surface->Row(y)[x] = uint8_t(rng());
  return surface;
}

// The CPU presenter's share of the same frame: the conversion alone.
double ConvertMs(const gfx::Surface& surface, const gfx::DeviceTableSnapshot& table, int rounds) {
  // Allocated and zeroed before the clock starts, so neither is timed. Widening the width first
  // makes the product a size_t.
  std::vector<uint32_t> out(size_t(surface.Width()) * surface.Height());
  const auto t0 = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    gfx::ConvertToArgb(surface, table, out.data(), surface.Width(), surface.Height(),
                       ptrdiff_t(surface.Width()) * 4);
    // The output is never read, so these two keep the compiler from dropping its writes.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Mean of one round in wall time; rounds must be above zero.
  return Ms(t0, Clock::now()) / rounds;
}

QSurfaceFormat NoVsync() {
  QSurfaceFormat format = QSurfaceFormat::defaultFormat();
  format.setSwapInterval(0);  // presents as fast as they go, not at the refresh
  return format;
}

void BM_GlUploadDraw(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  QOffscreenSurface offscreen;
  offscreen.create();
  QOpenGLContext context;
  // The context must be current before the renderer is created or any GL function is called on
  // this thread.
  if (!context.create() || !context.makeCurrent(&offscreen)) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  GlIndexedRenderer renderer;
  if (!renderer.Create()) {
    state.SkipWithError(renderer.Error().c_str());
    return;
  }
  state.SetLabel(reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER)));
  // Drawing into an object of exactly w x h makes the test independent of the offscreen surface's
  // own size and involves no swap.
  QOpenGLFramebufferObject fbo(w, h, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D,
                               GL_RGBA8);
  fbo.bind();
  auto surface = Noise(w, h);
  gfx::DevicePalette device;
  gfx::DeviceTableSnapshot table;
  (void)device.SnapshotIfChanged(0, &table);
  // Sent once ahead of the loop, so upload_ms covers the surface alone.
  renderer.UploadTable(table);
  auto* gl = context.functions();

  double upload = 0, draw = 0, thread_cpu = 0, process_cpu = 0;
  for (auto _ : state) {
    // The CPU clocks are read outside t0 to t2, which keeps their own cost out of the upload and
    // draw times.
    const double c0 = CpuMs(CLOCK_THREAD_CPUTIME_ID), p0 = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
    const auto t0 = Clock::now();
    renderer.UploadSurface(*surface);
    // No glFinish at this point: upload work that GL defers is counted in draw_ms, so the sum of
    // the two is the firmer figure.
    const auto t1 = Clock::now();
    renderer.Draw(w, h, {true, false, 0, 0});
    gl->glFinish();  // the frame drawn, not just queued
    const auto t2 = Clock::now();
    thread_cpu += CpuMs(CLOCK_THREAD_CPUTIME_ID) - c0;
    process_cpu += CpuMs(CLOCK_PROCESS_CPUTIME_ID) - p0;
    upload += Ms(t0, t1);
    draw += Ms(t1, t2);
  }
  const double n = double(state.iterations());
  // Measured after the loop, on the same surface and table, so it adds nothing to the benchmark's
  // own time.
  const double convert = ConvertMs(*surface, table, 20);
  state.counters["upload_ms"] = upload / n;
  state.counters["draw_ms"] = draw / n;
  state.counters["cpu_ms"] = thread_cpu / n;
  state.counters["process_cpu_ms"] = process_cpu / n;
  state.counters["convert_ms"] = convert;
  // Mean upload of 1 ms and draw of 2 ms against a 4 ms conversion gives 0.75; below 1 the GPU
  // path takes less wall time.
  state.counters["frame_vs_convert"] = convert > 0 ? (upload + draw) / n / convert : 0;
  state.counters["cpu_vs_convert"] = convert > 0 ? thread_cpu / n / convert : 0;
  // GL objects are released while the context is still current, hence doneCurrent comes last.
  fbo.release();
  renderer.Release();
  context.doneCurrent();
}
BENCHMARK(BM_GlUploadDraw)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

void BM_GlWindowPresent(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  QWindow window;
  window.setSurfaceType(QSurface::OpenGLSurface);
  // The format has to be set before create(), which makes the native window from it.
  window.setFormat(NoVsync());
  window.setFlags(Qt::Window | Qt::FramelessWindowHint);
  window.setGeometry(0, 0, w, h);
  window.create();
  window.show();
  // Benchmarks run without app.exec(), so the expose event arrives only if events are pumped by
  // hand; the deadline keeps a server that never shows the window from hanging the run.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!window.isExposed() && Clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  if (!window.isExposed()) {
    state.SkipWithError("the window was never shown");
    return;
  }
  GlPresenter presenter(&window);
  presenter.Resize(w, h);
  auto surface = Noise(w, h);
  gfx::DevicePalette device;
  // The frame holds plain pointers, so surface and device must outlive each present that uses it.
  PresentFrame frame{surface.get(), &device, false, 0, 0, true};
  // One whole present goes untimed, which keeps first-frame costs out of the averages and lets a
  // failure end the test early.
  if (!presenter.Begin(frame)) {
    state.SkipWithError(presenter.Error().c_str());
    return;
  }
  presenter.Take(frame);
  presenter.Finish(true);
  state.SetLabel(presenter.Renderer());
  frame.full = false;

  double begin = 0, take = 0, finish = 0, thread_cpu = 0;
  for (auto _ : state) {
    surface->MarkChanged();  // a new frame each time
    const double c0 = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    const auto t0 = Clock::now();
    // Take depends on a successful Begin, while Finish runs either way and is told the outcome.
    const bool began = presenter.Begin(frame);
    const auto t1 = Clock::now();
    if (began) presenter.Take(frame);
    const auto t2 = Clock::now();
    presenter.Finish(began);
    const auto t3 = Clock::now();
    thread_cpu += CpuMs(CLOCK_THREAD_CPUTIME_ID) - c0;
    begin += Ms(t0, t1);
    take += Ms(t1, t2);
    finish += Ms(t2, t3);
  }
  const double n = double(state.iterations());
  // Needed only for the conversion below; the presents get the palette through the frame's device
  // pointer.
  gfx::DeviceTableSnapshot table;
  (void)device.SnapshotIfChanged(0, &table);
  const double convert = ConvertMs(*surface, table, 20);
  state.counters["begin_ms"] = begin / n;
  state.counters["take_ms"] = take / n;  // the time the drawing side waits
  state.counters["finish_ms"] = finish / n;
  state.counters["cpu_ms"] = thread_cpu / n;
  state.counters["convert_ms"] = convert;
  // Take alone is compared because it is what holds up drawing: 0.5 ms against a 5 ms conversion
  // gives 0.1.
  state.counters["take_vs_convert"] = convert > 0 ? take / n / convert : 0;
  state.counters["cpu_vs_convert"] = convert > 0 ? thread_cpu / n / convert : 0;
}
BENCHMARK(BM_GlWindowPresent)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morva::saverhost

int main(int argc, char** argv) {
  // Checked before the application object exists, since Qt's xcb platform aborts without a
  // display. Returning 0 keeps a headless run from counting as a failure.
  if (!std::getenv("DISPLAY")) {
    std::puts("gl_present_bench: no DISPLAY; run it under Xvfb (xvfb-run) or on a desktop");
    return 0;
  }
  ::setenv("QT_QPA_PLATFORM", "xcb", 0);
  // Must exist before any window or context is made. It reads QT_QPA_PLATFORM here, and the zero
  // passed to setenv leaves a value already set by the user in place.
  QGuiApplication app(argc, argv);
  // Printed for information only: both benchmarks measure the GL path whatever the choice is.
  const auto choice = morva::saverhost::ChoosePresenter();
  std::printf("gl_present_bench: renderer \"%s\"; the saver would choose %s (%s)\n",
              choice.renderer.c_str(),
              choice.kind == morva::saverhost::PresenterKind::Gl ? "gl" : "cpu",
              choice.reason.c_str());
  // Runs after Qt has taken its own options out of argv, and before the benchmarks so that filters
  // and other flags apply.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
