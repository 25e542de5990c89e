// The saver program. Until the display engine takes over, the window shows
// a demonstration of the palette device: shapes drawn by a render thread,
// colours cycled by a palette thread, presented by the window thread.
#include <QCursor>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/demo.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/palette.h"
#include "platform/gfx/surface.h"
#include "platform/saverhost/command_line.h"
#include "platform/saverhost/palette_window.h"
#include "platform/saverhost/qt_font.h"

namespace {

using morva::saverhost::PaletteWindow;
using morva::saverhost::SaverCommand;
namespace gfx = morva::gfx;

// The nominal pace: the same animation speed on every screen.
constexpr std::chrono::microseconds kFramePeriod(16667);
// Pointer travel (in pixels, either axis) that still counts as resting.
constexpr int kMouseSlack = 4;

// Sleeps to the next frame boundary; after a stall it starts afresh instead
// of racing through the missed frames.
class Pacer {
 public:
  void Wait() {
    next_ += kFramePeriod;
    const auto now = std::chrono::steady_clock::now();
    if (next_ < now - kFramePeriod) next_ = now;
    std::this_thread::sleep_until(next_);
  }

 private:
  std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now();
};

// The render and palette threads of the demonstration.
class DemoThreads {
 public:
  DemoThreads(PaletteWindow& window, gfx::DevicePalette& device, gfx::LogicalPalette& palette)
      : window_(window), device_(device), palette_(palette) {}
  ~DemoThreads() { Stop(); }

  // Any thread: the window's new size in pixels.
  void RequestSize(int width, int height) {
    size_.store((uint64_t(uint32_t(width)) << 32) | uint32_t(height), std::memory_order_release);
  }

  void Start() {
    running_ = true;
    render_ = std::thread([this] { RenderLoop(); });
    animate_ = std::thread([this] { PaletteLoop(); });
  }

  void Stop() {
    running_ = false;
    if (render_.joinable()) render_.join();
    if (animate_.joinable()) animate_.join();
  }

 private:
  void RenderLoop() {
    std::shared_ptr<gfx::Surface> surface;
    std::optional<morva::app::Demo> demo;
    uint32_t seed = uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
    Pacer pacer;
    while (running_) {
      const uint64_t packed = size_.load(std::memory_order_acquire);
      const auto w = int32_t(packed >> 32), h = int32_t(uint32_t(packed));
      if (w > 0 && h > 0 && (!surface || surface->Width() != w || surface->Height() != h)) {
        if (auto s = gfx::Surface::Create(w, h)) {
          surface = std::move(s);
          demo.emplace(seed++);
          window_.SetSurface(surface);
        }
      }
      if (surface && demo) {
        auto lock = window_.LockSurface();
        gfx::Dc dc(surface.get(), &device_);
        dc.SelectPalette(&palette_);
        demo->DrawFrame(dc);
      }
      pacer.Wait();
    }
  }

  void PaletteLoop() {
    Pacer pacer;
    for (uint32_t phase = 1; running_; ++phase) {
      palette_.Animate(device_, 0, morva::app::Demo::PaletteAt(phase));
      pacer.Wait();
    }
  }

  PaletteWindow& window_;
  gfx::DevicePalette& device_;
  gfx::LogicalPalette& palette_;
  std::atomic<uint64_t> size_{0};
  std::atomic<bool> running_{false};
  std::thread render_;
  std::thread animate_;
};

// SIGTERM and friends end the event loop through a socket, the one thing a
// signal handler may safely touch.
int g_signal_fd = -1;

extern "C" void OnTerminateSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = write(g_signal_fd, &c, 1);
}

[[nodiscard]] bool InstallTerminationHandler(QGuiApplication& app) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  g_signal_fd = fds[0];
  auto* notifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  struct sigaction sa {};
  sa.sa_handler = OnTerminateSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    if (sigaction(sig, &sa, nullptr) != 0) return false;
  return true;
}

// Full screen ends on a key, a button, the pointer moving beyond a few
// pixels, or losing activation once it had it.
void CloseOnInput(PaletteWindow& window, QGuiApplication& app) {
  const QPoint anchor = window.mapFromGlobal(QCursor::pos());
  QObject::connect(&window, &PaletteWindow::keyPressed, &app, &QCoreApplication::quit);
  QObject::connect(&window, &PaletteWindow::mouseButtonPressed, &app, &QCoreApplication::quit);
  QObject::connect(&window, &PaletteWindow::mouseMoved, &app, [anchor, &app](QPoint p) {
    if (std::abs(p.x() - anchor.x()) > kMouseSlack || std::abs(p.y() - anchor.y()) > kMouseSlack)
      app.quit();
  });
  QObject::connect(&window, &PaletteWindow::focusLost, &app, [&window, &app] {
    if (window.WasActive()) app.quit();
  });
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const SaverCommand cmd = morva::saverhost::ParseCommandLine(args);
  if (cmd.kind == SaverCommand::Kind::Invalid) return -1;

  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("morva"));
  if (!InstallTerminationHandler(app)) std::fputs("morva: no signal handler\n", stderr);
  morva::saverhost::InstallQtFontEngine();

  gfx::DevicePalette device;
  gfx::LogicalPalette palette(morva::app::Demo::PaletteAt(0));
  palette.Realise(device);

  PaletteWindow window(&device);
  DemoThreads threads(window, device, palette);
  QObject::connect(&window, &PaletteWindow::resized, &app,
                   [&threads](QSize s) { threads.RequestSize(s.width(), s.height()); });
  QObject::connect(&window, &PaletteWindow::parentGone, &app, &QCoreApplication::quit);

  PaletteWindow::Mode mode = PaletteWindow::Mode::Normal;
  uint64_t parent = 0;
  switch (cmd.kind) {
    case SaverCommand::Kind::FullScreen:
      mode = PaletteWindow::Mode::FullScreen;
      break;
    case SaverCommand::Kind::Preview:
      mode = PaletteWindow::Mode::Embedded;
      parent = cmd.window_id;
      break;
    case SaverCommand::Kind::Hack:
      mode = PaletteWindow::Mode::Embedded;
      parent = cmd.window_id;
      if (!parent) {
        // -root: xscreensaver's window when it gave one, else the root (0).
        const char* env = std::getenv("XSCREENSAVER_WINDOW");
        parent = env ? morva::saverhost::ParseWindowId(env).value_or(0) : 0;
      }
      break;
    default:
      break;  // the settings forms: a plain window until settings exist
  }
  if (!window.Start(mode, parent)) {
    std::fputs("morva: cannot show the saver window\n", stderr);
    return 1;
  }
  if (mode == PaletteWindow::Mode::FullScreen) CloseOnInput(window, app);
  const QSize initial = window.PixelSize();
  threads.RequestSize(initial.width(), initial.height());
  threads.Start();
  const int rc = app.exec();
  threads.Stop();
  return rc;
}
