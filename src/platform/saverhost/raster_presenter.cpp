#include "platform/saverhost/raster_presenter.h"

#include <QPainter>
#include <QRegion>
#include <QWindow>
#include <algorithm>
#include <system_error>

namespace morva::saverhost {

namespace {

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

// The backing store's paint device as a 32-bit image, when it is one.
QImage* ImageOf(QPaintDevice* pd) {
  auto* img = pd && pd->devType() == QInternal::Image ? static_cast<QImage*>(pd) : nullptr;
  return img && Is32BitImage(*img) ? img : nullptr;
}

}  // namespace

RasterPresenter::RasterPresenter(QWindow* window) : window_(window), store_(window) {}

void RasterPresenter::WaitForWarmUp() {
  if (warming_.joinable()) warming_.join();
}

void RasterPresenter::Resize(int32_t, int32_t) {
  // A new size can free the image the warm-up thread is writing.
  WaitForWarmUp();
  // The backing store counts in the window's own (device-independent) size.
  store_.resize(window_->size());
}

bool RasterPresenter::Begin(const PresentFrame& frame) {
  WaitForWarmUp();
  rect_ = QRect(QPoint(0, 0), window_->size());
  // Beginning can wait for the X server (the last put still reading the
  // image): this is why it comes before the surface lock.
  store_.beginPaint(QRegion(rect_));
  device_ = store_.paintDevice();
  image_ = ImageOf(device_);
  // The black around a surface smaller than the window (or instead of none)
  // is painted here too: a first fill touches every page. A surface's size
  // never changes, so reading it without the lock is safe.
  const gfx::Surface* s = frame.surface;
  if (image_ && frame.full && !(s && frame.scaled) &&
      (!s || s->Width() - frame.source_x < image_->width() ||
       s->Height() - frame.source_y < image_->height()))
    image_->fill(Qt::black);
  return true;
}

void RasterPresenter::Take(const PresentFrame& frame) {
  const gfx::Surface* surface = frame.surface;
  if (frame.full) converter_.Invalidate();
  // Black painted in Begin, a scaled picture and a painted one go out whole.
  written_ = frame.full ? QRegion(rect_) : QRegion();
  if (image_) {
    auto* out = reinterpret_cast<uint32_t*>(image_->bits());
    if (surface && frame.scaled) {
      const gfx::OutputRect fit = gfx::FitInside(surface->Width(), surface->Height(),
                                                 image_->width(), image_->height());
      if (converter_.PresentScaled(*surface, *frame.device, out, image_->width(),
                                   image_->height(), image_->bytesPerLine(), fit))
        written_ = QRegion(rect_);
    } else if (surface) {
      converter_.PresentPart(
          *surface, *frame.device, out, image_->width(), image_->height(), image_->bytesPerLine(),
          frame.source_x, frame.source_y,
          frame.ChangedKnown() ? frame.changed
                               : gfx::ChangeBands::All(surface->Width(), surface->Height()),
          parts_);
      // The image counts device pixels, the flush the window's own units.
      if (image_->devicePixelRatio() != 1 && !parts_.empty()) {
        written_ = QRegion(rect_);
      } else {
        for (const gfx::OutputRect& p : parts_) written_ += QRect(p.x, p.y, p.width, p.height);
      }
    }
    return;
  }
  written_ = QRegion(rect_);
  if (!device_) return;
  // A backing store that is not a 32-bit image: convert aside and paint.
  QPainter p(device_);
  p.fillRect(rect_, Qt::black);
  if (!surface) return;
  QImage tmp(surface->Width(), surface->Height(), QImage::Format_RGB32);
  if (tmp.isNull()) return;
  gfx::DeviceTableSnapshot table;
  (void)frame.device->SnapshotIfChanged(0, &table);
  gfx::ConvertToArgb(*surface, table, reinterpret_cast<uint32_t*>(tmp.bits()), tmp.width(),
                     tmp.height(), tmp.bytesPerLine());
  if (frame.scaled) {
    const gfx::OutputRect fit =
        gfx::FitInside(surface->Width(), surface->Height(), rect_.width(), rect_.height());
    p.drawImage(QRect(fit.x, fit.y, fit.width, fit.height), tmp);
  } else {
    p.drawImage(-frame.source_x, -frame.source_y, tmp);
  }
}

RasterPresenter::~RasterPresenter() { WaitForWarmUp(); }

void RasterPresenter::WarmUp() {
  if (warming_.joinable()) return;
  // The image is made now and every page of it touched on a thread of its
  // own, while the window is shown and the run starts, rather than by the
  // first frame's conversion. Nothing reads it before the next Begin, which
  // waits for the thread.
  store_.resize(window_->size());
  const QRect whole(QPoint(0, 0), window_->size());
  store_.beginPaint(QRegion(whole));
  QImage* img = ImageOf(store_.paintDevice());
  uchar* bits = img ? img->bits() : nullptr;
  const size_t pixels = img ? size_t(img->sizeInBytes()) / 4 : 0;
  store_.endPaint();
  if (!bits || pixels == 0) return;
  try {
    warming_ = std::thread([bits, pixels] {
      std::fill_n(reinterpret_cast<uint32_t*>(bits), pixels, 0xFF000000u);
    });
  } catch (const std::system_error&) {
    // No thread: the first frame touches the pages itself.
  }
}

void RasterPresenter::Finish(bool took) {
  image_ = nullptr;
  device_ = nullptr;
  store_.endPaint();
  if (took && !written_.isEmpty()) store_.flush(written_);
}

}  // namespace morva::saverhost
