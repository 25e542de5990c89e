// The palette window on a real X server, with each presenter (the CPU one
// through Qt's shared-memory backing store, the GPU one): what reaches the screen before the first
// frame, after a whole present, after presents of a changed part only, and
// after the colours moved, read back from the server pixel by pixel.
#include "platform/saverhost/palette_window.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/present.h"
#include "platform/saverhost/private_xvfb.h"

namespace morva::saverhost {
namespace {

constexpr int32_t kW = 40, kH = 36;  // bands of 16 rows: three, the last cut

QGuiApplication* App() { return testing::AppOnPrivateXvfb("palette_window_x11_test"); }

// What the server shows in the window, top row first, 0xFFRRGGBB.
std::vector<uint32_t> Shown(const QWindow& w) {
  const QImage image = w.screen()->grabWindow(w.winId(), 0, 0, kW, kH).toImage().convertToFormat(
      QImage::Format_RGB32);
  std::vector<uint32_t> out;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) out.push_back(image.pixel(x, y) | 0xFF000000u);
  return out;
}

// What the CPU conversion makes of the surface with the device's colours.
std::vector<uint32_t> Expected(const gfx::Surface& s, const gfx::DevicePalette& device) {
  gfx::DeviceTableSnapshot table;
  (void)device.SnapshotIfChanged(0, &table);
  std::vector<uint32_t> out(size_t(kW) * kH);
  gfx::ConvertToArgb(s, table, out.data(), kW, kH, kW * 4);
  for (uint32_t& p : out) p |= 0xFF000000u;
  return out;
}

// Each presenter: the CPU one, and the GPU one on Mesa's software GL.
class PaletteWindowX11Test : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(App()) << "Xvfb did not start";
    ::setenv("MORVA_PRESENTER", GetParam(), 1);
    // The saver's place in a settings page: a foreign window of our size.
    host_ = std::make_unique<QWindow>();
    host_->setGeometry(0, 0, kW, kH);
    host_->show();
    window_ = std::make_unique<PaletteWindow>(&device_);
    ASSERT_TRUE(window_->Start(PaletteWindow::Mode::Embedded, host_->winId()));
    surface_ = gfx::Surface::Create(kW, kH);
    window_->SetSurface(surface_);
    QElapsedTimer t;
    t.start();
    while (!window_->isExposed() && t.elapsed() < 5000) QCoreApplication::processEvents();
    ASSERT_TRUE(window_->isExposed());
  }
  void TearDown() override {
    window_.reset();
    host_.reset();
    ::unsetenv("MORVA_PRESENTER");
  }

  // Lets the window present until it has made `n` more presents.
  void PresentsMore(int n) {
    const int target = window_->Presents() + n;
    QElapsedTimer t;
    t.start();
    while (window_->Presents() < target && t.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_GE(window_->Presents(), target);
  }

  void Paint(const gfx::Rect& r, uint8_t index) {
    auto lock = window_->LockSurface();
    for (int32_t y = r.top; y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x) surface_->Row(y)[x] = index;
    surface_->MarkChanged(r);
  }

  gfx::DevicePalette device_;
  std::unique_ptr<QWindow> host_;
  std::unique_ptr<PaletteWindow> window_;
  std::shared_ptr<gfx::Surface> surface_;
};

TEST_P(PaletteWindowX11Test, TheServersBlackShowsUntilTheFirstFrameThenEveryChangedPartArrives) {
  // Nothing drawn yet: the server's own black, and no present of ours.
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(window_->Presents(), 0);
  EXPECT_EQ(Shown(*window_), std::vector<uint32_t>(size_t(kW) * kH, 0xFF000000u));

  // A whole first frame of static colours (the system's fixed entries).
  {
    auto lock = window_->LockSurface();
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) surface_->Row(y)[x] = uint8_t((x + y) % 10);
    surface_->MarkChanged(surface_->Bounds());
  }
  window_->PresentSoon();
  ASSERT_EQ(window_->Presents(), 1);
  EXPECT_EQ(Shown(*window_), Expected(*surface_, device_));

  // Parts in one band, across two bands and in the last, cut band, with
  // the colours standing still: each arrives, and nothing else moves.
  const gfx::Rect parts[] = {{3, 2, 9, 5}, {30, 12, 33, 20}, {0, 34, kW, kH}};
  uint8_t index = 246;
  for (const gfx::Rect& r : parts) {
    SCOPED_TRACE(r.top);
    Paint(r, index++);
    PresentsMore(1);
    EXPECT_EQ(Shown(*window_), Expected(*surface_, device_));
  }

  // New colours for the animated entries: every pixel that uses them.
  Paint({5, 5, 25, 25}, 10);
  PresentsMore(1);
  device_.SetAnimated(0, std::vector<gfx::Rgb>{{0x12, 0x34, 0x56}});
  PresentsMore(1);
  const std::vector<uint32_t> shown = Shown(*window_);
  EXPECT_EQ(shown, Expected(*surface_, device_));
  EXPECT_EQ(shown[size_t(10) * kW + 10], 0xFF123456u);
}

INSTANTIATE_TEST_SUITE_P(Presenters, PaletteWindowX11Test, ::testing::Values("cpu", "gl"),
                         [](const auto& p) { return std::string(p.param); });

}  // namespace
}  // namespace morva::saverhost
