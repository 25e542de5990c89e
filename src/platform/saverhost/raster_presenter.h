// The CPU presenter: converts straight into Qt's backing store image, which
// on an X server with MIT-SHM is the shared segment the server reads, so a
// present is one conversion and one put of that image.
#pragma once
#include <QBackingStore>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <thread>
#include <vector>

#include "platform/gfx/present.h"
#include "platform/saverhost/window_presenter.h"

namespace morva::saverhost {

class RasterPresenter : public WindowPresenter {
 public:
  explicit RasterPresenter(QWindow* window);
  ~RasterPresenter() override;

  void Resize(int32_t width, int32_t height) override;
  [[nodiscard]] bool Begin(const PresentFrame& frame) override;
  void Take(const PresentFrame& frame) override;
  void Finish(bool took) override;
  void WarmUp() override;
  const char* Name() const override { return "qt"; }

 private:
  void WaitForWarmUp();

  QWindow* window_;
  QBackingStore store_;
  gfx::SoftwarePresenter converter_;
  QRect rect_;
  QRegion written_;  // what Take rewrote, the only part flushed
  std::vector<gfx::OutputRect> parts_;
  std::thread warming_;  // touching the new image's pages (WarmUp)
  QImage* image_ = nullptr;      // the backing store's, between Begin and Finish
  QPaintDevice* device_ = nullptr;
};

}  // namespace morva::saverhost
