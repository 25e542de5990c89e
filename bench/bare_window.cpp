// A bare full-screen Qt window that paints black once shown, and says on
// stderr the wall-clock time its first full-screen paint was flushed, as the saver does
// with MORVA_REPORT_FIRST_FRAME=1: the yardstick of bench/first-frame.sh.
#include <QBackingStore>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <cstdio>
#include <ctime>

namespace {

class BareWindow : public QWindow {
 public:
  BareWindow() : store_(this) {}

 protected:
  void exposeEvent(QExposeEvent*) override {
    // Only a paint of the whole screen counts, as the saver's first frame
    // covers it.
    if (!isExposed() || !screen() || size() != screen()->size()) return;
    const QRect rect(QPoint(0, 0), size());
    store_.resize(size());
    store_.beginPaint(rect);
    QPainter(store_.paintDevice()).fillRect(rect, Qt::black);
    store_.endPaint();
    store_.flush(rect);
    if (!reported_) {
      reported_ = true;
      timespec ts{};
      ::clock_gettime(CLOCK_REALTIME, &ts);
      std::fprintf(stderr, "bare: first frame %lld\n",
                   (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec);
    }
  }

 private:
  QBackingStore store_;
  bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  BareWindow w;
  w.setSurfaceType(QSurface::RasterSurface);
  // Without a window manager nobody else gives a full-screen window its
  // size: the saver sets it too.
  if (QScreen* screen = QGuiApplication::primaryScreen()) w.setGeometry(screen->geometry());
  w.showFullScreen();
  return app.exec();
}
