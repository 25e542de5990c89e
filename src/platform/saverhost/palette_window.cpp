#include "platform/saverhost/palette_window.h"

#include <QCursor>
#include <QExposeEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegion>
#include <QResizeEvent>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

// Xlib last: its macros (None, Bool, KeyPress, ...) collide with Qt names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/saverhost/gl_presenter.h"
#include "platform/saverhost/raster_presenter.h"
#include "platform/saverhost/x11_display.h"

namespace morva::saverhost {

namespace {

constexpr double kUnknownRefreshHz = 60;
constexpr int kForeignCheckTicks = 15;  // about 4 size checks a second at 60 Hz

Display* QtDisplay() { return static_cast<Display*>(X11Display()); }

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The size of a foreign window, or nothing when it does not exist. A bad id
// must not end the program, so errors are swallowed for this one request.
std::optional<QSize> ForeignSize(Display* d, uint64_t id) {
  if (!d) return std::nullopt;
  auto* previous = XSetErrorHandler(IgnoreXError);
  XWindowAttributes attr{};
  const Status ok = XGetWindowAttributes(d, ::Window(id), &attr);
  XSetErrorHandler(previous);
  if (!ok) return std::nullopt;
  return QSize(attr.width, attr.height);
}

// Reports for measurements, each switched on by its variable set to 1.
bool Wanted(const char* variable) {
  const char* v = std::getenv(variable);
  return v && v[0] == '1';
}

long long WallClockNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// MORVA_REPORT_FIRST_FRAME: the wall-clock time the first drawn frame was
// handed to the X server, once.
void ReportFirstFrame() {
  static const bool wanted = Wanted("MORVA_REPORT_FIRST_FRAME");
  static bool done = false;
  if (!wanted || done) return;
  done = true;
  std::fprintf(stderr, "morva: first frame %lld\n", WallClockNs());
}

// MORVA_REPORT_PRESENTS: every 30th present says how many there have been
// and when, so a measurement can count presents per second; and, once,
// which presenter the windows use.
void ReportPresents(int presents) {
  static const bool wanted = Wanted("MORVA_REPORT_PRESENTS");
  if (!wanted || presents % 30 != 0) return;
  std::fprintf(stderr, "morva: presents %d %lld\n", presents, WallClockNs());
}

void ReportPresenter(const char* name, const std::string& renderer, const std::string& reason) {
  static bool done = false;
  if (done || !Wanted("MORVA_REPORT_PRESENTS")) return;
  done = true;
  std::fprintf(stderr, "morva: presenter %s (%s%s%s)\n", name, reason.c_str(),
               renderer.empty() ? "" : "; ", renderer.c_str());
}

}  // namespace

std::chrono::microseconds PresentPeriod(double hz) {
  // Below 1 Hz or above 1 kHz is a screen that does not know its rate.
  if (!std::isfinite(hz) || hz < 1 || hz > 1000) hz = kUnknownRefreshHz;
  return std::chrono::microseconds(int64_t(std::ceil(1e6 / hz)));
}

PaletteWindow::PaletteWindow(const gfx::DevicePalette* device, std::shared_ptr<std::mutex> lock)
    : device_(device), surface_mutex_(lock ? std::move(lock) : std::make_shared<std::mutex>()) {
  setSurfaceType(QSurface::RasterSurface);
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &PaletteWindow::Tick);
  connect(this, &QWindow::screenChanged, this, [this] { FollowRefresh(); });
  connect(this, &QWindow::activeChanged, this, [this] {
    if (isActive()) was_active_ = true;
  });
}

PaletteWindow::~PaletteWindow() {
  timer_.stop();
  presenter_.reset();  // a GL context goes before its window
}

void PaletteWindow::CreateWithPresenter() {
  // The presenter decides the kind of native window, so it is chosen first.
  // A GPU presenter that cannot work in the window it got (no context, no
  // OpenGL 3) gives way to the CPU one before anything is shown.
  const PresenterChoice choice = ChoosePresenter();  // probes once a process
  if (choice.kind == PresenterKind::Gl) {
    setSurfaceType(QSurface::OpenGLSurface);
    create();
    auto gl = std::make_unique<GlPresenter>(this);
    if (gl->Begin(PresentFrame{})) gl->Finish(false);
    if (!gl->Failed()) {
      ReportPresenter("gl", gl->Renderer(), choice.reason);
      presenter_ = std::move(gl);
    } else {
      std::fprintf(stderr,
                   "morva: the GPU presenter cannot draw here (%s); converting on the CPU\n",
                   gl->Error().c_str());
      gl.reset();
      destroy();
      setSurfaceType(QSurface::RasterSurface);
    }
  }
  if (!presenter_) {
    create();
    ReportPresenter("qt", choice.renderer, choice.reason);
    presenter_ = std::make_unique<RasterPresenter>(this);
  }
  // Made ready for the first frame while the window is shown and the run
  // starts.
  presenter_->WarmUp();
}

void PaletteWindow::ResizePresenter() {
  const QSize pixels = PixelSize();
  if (presenter_) presenter_->Resize(pixels.width(), pixels.height());
}

bool PaletteWindow::Start(Mode mode, uint64_t foreign_window, QScreen* on_screen) {
  mode_ = mode;
  display_ = QtDisplay();
  switch (mode) {
    case Mode::FullScreen: {
      setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
               (takes_focus_ ? Qt::WindowFlags() : Qt::WindowDoesNotAcceptFocus));
      setCursor(Qt::BlankCursor);
      QScreen* screen = on_screen ? on_screen : QGuiApplication::screenAt(QCursor::pos());
      if (!screen) screen = QGuiApplication::primaryScreen();
      if (screen) {
        setScreen(screen);
        setGeometry(screen->geometry());
      }
      CreateWithPresenter();
      SetNativeAttributes();
      if (takes_focus_) {
        showFullScreen();
        requestActivate();
      } else {
        // showFullScreen() would ask for the focus too.
        setWindowStates(Qt::WindowFullScreen);
        setVisible(true);
      }
      break;
    }
    case Mode::Embedded: {
      auto* d = static_cast<Display*>(display_);
      if (!d) return false;
      if (!foreign_window) foreign_window = DefaultRootWindow(d);
      const auto size = ForeignSize(d, foreign_window);
      if (!size) return false;
      foreign_ = QWindow::fromWinId(WId(foreign_window));
      if (!foreign_) return false;
      foreign_id_ = foreign_window;
      foreign_size_ = *size;
      setParent(foreign_);
      setGeometry(0, 0, std::max(1, size->width()), std::max(1, size->height()));
      CreateWithPresenter();
      SetNativeAttributes();
      show();
      break;
    }
    case Mode::Normal:
      resize(640, 480);
      setTitle(QStringLiteral("Morva"));
      CreateWithPresenter();
      SetNativeAttributes();
      show();
      break;
  }
  ResizePresenter();
  FollowRefresh();
  next_tick_ = std::chrono::steady_clock::now();
  ScheduleTick();
  // Without a window manager the first expose may never bring a paint.
  requestUpdate();
  return true;
}

void PaletteWindow::SetNativeAttributes() {
  auto* d = static_cast<Display*>(display_);
  if (!d) return;
  XClassHint hint;
  char name[] = "morva";
  char cls[] = "WindowsScreenSaverClass";
  hint.res_name = name;
  hint.res_class = cls;
  XSetClassHint(d, ::Window(winId()), &hint);
  // The server paints the window black itself whenever it is mapped or
  // exposed, so nothing of the desktop shows through before the first frame.
  XSetWindowBackground(d, ::Window(winId()), BlackPixel(d, DefaultScreen(d)));
  black_background_ = true;
  XFlush(d);
}

void PaletteWindow::SetSurface(std::shared_ptr<const gfx::Surface> surface) {
  std::lock_guard lock(*surface_mutex_);
  surface_ = std::move(surface);
  surface_replaced_ = true;
}

void PaletteWindow::SetSourceOffset(QPoint offset) {
  source_offset_ = offset;
  need_full_ = true;
}

void PaletteWindow::SetScaled(bool scaled) {
  scaled_ = scaled;
  need_full_ = true;
}

QSize PaletteWindow::PixelSize() const { return size() * devicePixelRatio(); }

void PaletteWindow::FollowRefresh() {
  QScreen* s = screen();
  period_ = PresentPeriod(s ? s->refreshRate() : 0);
}

void PaletteWindow::ScheduleTick() {
  // Ticks keep to a grid of whole periods, so a period that is not a whole
  // number of milliseconds still gives the refresh rate on average, and
  // never more. (Steady-clock time points do not wrap, unlike the ticks.)
  const auto clock_now = std::chrono::steady_clock::now();
  next_tick_ += period_;
  if (next_tick_ <= clock_now) next_tick_ = clock_now + period_;  // after a stall: afresh
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_tick_ - clock_now);
  timer_.start(int(wait.count()));
}

void PaletteWindow::PresentSoon() {
  if (mode_ == Mode::Embedded && !foreign_id_) return;  // the parent has gone
  const auto clock_now = std::chrono::steady_clock::now();
  // The first drawn frame does not wait for the refresh after the black the
  // window showed while the run started: one early present, once.
  const auto due = presents_ > 0 && shown_drawn_ ? last_present_ + period_ : clock_now;
  // The ticks move so that the next one comes as soon as the refresh allows.
  next_tick_ = std::max(due, clock_now) - period_;
  ScheduleTick();
  if (due <= clock_now) PresentNow(false);
}

void PaletteWindow::Tick() {
  if (mode_ == Mode::Embedded && ++ticks_ % kForeignCheckTicks == 0) FollowForeignSize();
  // The timer is rearmed first: a parent gone stops it for good.
  if (foreign_id_ || mode_ != Mode::Embedded) ScheduleTick();
  PresentNow(false);
}

void PaletteWindow::FollowForeignSize() {
  if (!foreign_id_) return;
  const auto size = ForeignSize(static_cast<Display*>(display_), foreign_id_);
  if (!size) {
    foreign_id_ = 0;
    timer_.stop();
    emit parentGone();
    return;
  }
  if (*size != foreign_size_) {
    foreign_size_ = *size;
    setGeometry(0, 0, std::max(1, size->width()), std::max(1, size->height()));
  }
}

void PaletteWindow::PresentNow(bool force) {
  if (!isExposed() || !device_ || !presenter_) return;
  // Never wait for the drawing side: it may itself be waiting for this
  // thread. A frame being drawn shows at a later tick.
  std::unique_lock lock(*surface_mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    if (force) need_full_ = true;
    return;
  }
  const std::shared_ptr<const gfx::Surface> held = surface_;
  const gfx::Surface* surface = held.get();
  // Something was drawn into it: not the black of a run still starting.
  const bool drawn = surface && surface->ChangeCount() != 0;
  // Until the first drawn frame the server's black background is the
  // picture: presenting black too would only make that frame wait for it.
  if (black_background_ && !shown_drawn_ && !drawn) return;
  // A new surface nothing was drawn into yet holds what the window shows
  // (black, or the picture the run before left): it waits for its first frame.
  if (!force && !need_full_ && surface_replaced_ && surface && !drawn &&
      device_->Version() == shown_version_)
    return;
  const bool replaced = std::exchange(surface_replaced_, false);
  if (!force && !replaced && !need_full_ && surface == shown_surface_ &&
      (!surface || surface->ChangeCount() == shown_changes_) &&
      device_->Version() == shown_version_)
    return;
  PresentFrame frame;
  frame.surface = surface;
  frame.device = device_;
  frame.scaled = scaled_;
  frame.source_x = source_offset_.x();
  frame.source_y = source_offset_.y();
  frame.full = need_full_ || replaced || force;
  // Beginning can wait for the X server or the GPU: the drawing side must
  // not wait with it, so the lock is taken again after.
  lock.unlock();
  if (!presenter_->Begin(frame)) {
    need_full_ = true;
    return;
  }
  if (!lock.try_lock()) {
    need_full_ = true;  // the replacement, if any, is shown at a later tick
    presenter_->Finish(false);
    return;
  }
  if (surface)
    frame.changed = frame.full || surface != shown_surface_
                        ? gfx::ChangeBands::All(surface->Width(), surface->Height())
                        : surface->ChangedSince(shown_changes_);
  shown_surface_ = surface;
  shown_changes_ = surface ? surface->ChangeCount() : 0;
  shown_version_ = device_->Version();
  presenter_->Take(frame);
  need_full_ = false;
  lock.unlock();
  presenter_->Finish(true);
  ReportPresents(++presents_);
  last_present_ = std::chrono::steady_clock::now();
  if (drawn) {
    shown_drawn_ = true;
    ReportFirstFrame();
  }
}

bool PaletteWindow::event(QEvent* e) {
  if (e->type() == QEvent::UpdateRequest) {
    // Only a window not yet painted needs it (an expose usually came first).
    PresentNow(false);
    return true;
  }
  return QWindow::event(e);
}

void PaletteWindow::exposeEvent(QExposeEvent*) {
  if (!isExposed()) return;
  need_full_ = true;
  PresentNow(true);
}

void PaletteWindow::resizeEvent(QResizeEvent*) {
  ResizePresenter();
  need_full_ = true;
  emit resized(PixelSize());
}

void PaletteWindow::keyPressEvent(QKeyEvent* e) {
  emit keyPressed(e->key(), e->nativeScanCode(), e->modifiers().testFlag(Qt::KeypadModifier));
}

void PaletteWindow::keyReleaseEvent(QKeyEvent* e) {
  emit keyReleased(e->key(), e->nativeScanCode(), e->modifiers().testFlag(Qt::KeypadModifier));
}

void PaletteWindow::mousePressEvent(QMouseEvent* e) {
  emit mouseButtonPressed(e->position().toPoint(), e->button());
}

void PaletteWindow::mouseMoveEvent(QMouseEvent* e) { emit mouseMoved(e->position().toPoint()); }

void PaletteWindow::focusOutEvent(QFocusEvent*) { emit focusLost(); }

}  // namespace morva::saverhost
