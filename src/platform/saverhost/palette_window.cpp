#include "platform/saverhost/palette_window.h"

#include <QCursor>
#include <QExposeEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>
#include <QScreen>
#include <algorithm>
#include <optional>
#include <utility>

// Xlib last: its macros (None, Bool, KeyPress, ...) collide with Qt names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/saverhost/x11_display.h"

namespace morva::saverhost {

namespace {

constexpr int kTickMs = 16;            // about 60 presents a second at most
constexpr int kForeignCheckTicks = 15;  // about 4 size checks a second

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

bool Is32BitImage(const QImage& img) {
  switch (img.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
      return true;
    default:
      return false;
  }
}

}  // namespace

PaletteWindow::PaletteWindow(const gfx::DevicePalette* device, std::shared_ptr<std::mutex> lock)
    : device_(device), surface_mutex_(lock ? std::move(lock) : std::make_shared<std::mutex>()) {
  setSurfaceType(QSurface::RasterSurface);
  store_ = std::make_unique<QBackingStore>(this);
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kTickMs);
  connect(&timer_, &QTimer::timeout, this, &PaletteWindow::Tick);
  connect(this, &QWindow::activeChanged, this, [this] {
    if (isActive()) was_active_ = true;
  });
}

PaletteWindow::~PaletteWindow() { timer_.stop(); }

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
      create();
      SetClassHint();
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
      create();
      SetClassHint();
      show();
      break;
    }
    case Mode::Normal:
      resize(640, 480);
      setTitle(QStringLiteral("Morva"));
      create();
      SetClassHint();
      show();
      break;
  }
  timer_.start();
  // Without a window manager the first expose may never bring a paint.
  requestUpdate();
  return true;
}

void PaletteWindow::SetClassHint() {
  auto* d = static_cast<Display*>(display_);
  if (!d) return;
  XClassHint hint;
  char name[] = "morva";
  char cls[] = "WindowsScreenSaverClass";
  hint.res_name = name;
  hint.res_class = cls;
  XSetClassHint(d, ::Window(winId()), &hint);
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

void PaletteWindow::Tick() {
  if (mode_ == Mode::Embedded && ++ticks_ % kForeignCheckTicks == 0) FollowForeignSize();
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
  if (!isExposed() || !device_) return;
  // Never wait for the drawing side: it may itself be waiting for this
  // thread. A frame being drawn shows at a later tick.
  std::unique_lock lock(*surface_mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    if (force) need_full_ = true;
    return;
  }
  const gfx::Surface* surface = surface_.get();
  const bool replaced = std::exchange(surface_replaced_, false);
  if (!force && !replaced && !need_full_ && surface == shown_surface_ &&
      (!surface || surface->ChangeCount() == shown_changes_) &&
      device_->Version() == shown_version_)
    return;

  const QRect rect(QPoint(0, 0), size());
  store_->beginPaint(QRegion(rect));
  QPaintDevice* pd = store_->paintDevice();
  QImage* img = pd && pd->devType() == QInternal::Image ? static_cast<QImage*>(pd) : nullptr;
  const bool full = need_full_ || replaced || force;
  if (full) presenter_.Invalidate();
  shown_surface_ = surface;
  shown_changes_ = surface ? surface->ChangeCount() : 0;
  shown_version_ = device_->Version();
  const int32_t out_w = img ? img->width() : rect.width();
  const int32_t out_h = img ? img->height() : rect.height();
  const gfx::OutputRect fit = surface && scaled_
                                  ? gfx::FitInside(surface->Width(), surface->Height(), out_w, out_h)
                                  : gfx::OutputRect{};
  if (img && Is32BitImage(*img)) {
    if (surface && scaled_) {
      presenter_.PresentScaled(*surface, *device_, reinterpret_cast<uint32_t*>(img->bits()),
                               img->width(), img->height(), img->bytesPerLine(), fit);
    } else {
      const int32_t sx = source_offset_.x(), sy = source_offset_.y();
      if (full && (!surface || surface->Width() - sx < img->width() ||
                   surface->Height() - sy < img->height()))
        img->fill(Qt::black);
      if (surface)
        presenter_.Present(*surface, *device_, reinterpret_cast<uint32_t*>(img->bits()),
                           img->width(), img->height(), img->bytesPerLine(), sx, sy);
    }
  } else if (pd) {
    // A backing store that is not a 32-bit image: convert aside and paint.
    QPainter p(pd);
    p.fillRect(rect, Qt::black);
    if (surface) {
      QImage tmp(surface->Width(), surface->Height(), QImage::Format_RGB32);
      if (!tmp.isNull()) {
        gfx::DeviceTableSnapshot table;
        (void)device_->SnapshotIfChanged(0, &table);
        gfx::ConvertToArgb(*surface, table, reinterpret_cast<uint32_t*>(tmp.bits()),
                           tmp.width(), tmp.height(), tmp.bytesPerLine());
        if (scaled_)
          p.drawImage(QRect(fit.x, fit.y, fit.width, fit.height), tmp);
        else
          p.drawImage(0, 0, tmp);
      }
    }
  }
  need_full_ = false;
  lock.unlock();
  store_->endPaint();
  store_->flush(QRegion(rect));
}

bool PaletteWindow::event(QEvent* e) {
  if (e->type() == QEvent::UpdateRequest) {
    PresentNow(true);
    return true;
  }
  return QWindow::event(e);
}

void PaletteWindow::exposeEvent(QExposeEvent*) {
  if (!isExposed()) return;
  need_full_ = true;
  PresentNow(true);
}

void PaletteWindow::resizeEvent(QResizeEvent* e) {
  store_->resize(e->size());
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
