// The GPU presenter against the CPU conversion, pixel for pixel, on a
// private Xvfb whose GLX is Mesa's software rasteriser (as on any machine
// without a graphics card); and the rule that chooses between the two.
#include "platform/saverhost/gl_presenter.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPixmap>
#include <QScreen>
#include <QSurfaceFormat>
#include <QWindow>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/gfx/present.h"
#include "platform/saverhost/private_xvfb.h"

namespace morva::saverhost {
namespace {

using Clock = std::chrono::steady_clock;

QGuiApplication* App() { return testing::AppOnPrivateXvfb("gl_presenter_test"); }

// A current context on an offscreen surface, for drawing into an FBO: the
// default one, and a core profile, where nothing draws without a vertex
// array and no fixed-function state is left to lean on.
class GlFixture : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(App()) << "Xvfb did not start";
    surface_ = std::make_unique<QOffscreenSurface>();
    surface_->create();
    context_ = std::make_unique<QOpenGLContext>();
    if (GetParam()) {
      QSurfaceFormat core;
      core.setVersion(3, 3);
      core.setProfile(QSurfaceFormat::CoreProfile);
      context_->setFormat(core);
    }
    ASSERT_TRUE(context_->create()) << "no OpenGL context on Xvfb";
    ASSERT_TRUE(context_->makeCurrent(surface_.get()));
    ASSERT_TRUE(renderer_.Create()) << renderer_.Error();
  }
  void TearDown() override {
    if (context_ && QOpenGLContext::currentContext() == context_.get()) {
      renderer_.Release();
      context_->doneCurrent();
    }
  }

  // What the renderer draws into a width × height target, top row first,
  // each pixel 0xAARRGGBB.
  std::vector<uint32_t> Drawn(int32_t width, int32_t height, const GlPlacement& placement) {
    QOpenGLFramebufferObject fbo(width, height, QOpenGLFramebufferObject::NoAttachment,
                                 GL_TEXTURE_2D, GL_RGBA8);
    EXPECT_TRUE(fbo.bind());
    // Something the renderer must paint over everywhere.
    auto* gl = context_->functions();
    gl->glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    renderer_.Draw(width, height, placement);
    const QImage image = fbo.toImage().convertToFormat(QImage::Format_ARGB32);
    fbo.release();
    std::vector<uint32_t> out;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) out.push_back(image.pixel(x, y));
    return out;
  }

  // Made once the application is.
  std::unique_ptr<QOffscreenSurface> surface_;
  std::unique_ptr<QOpenGLContext> context_;
  GlIndexedRenderer renderer_;
};

// Every entry a colour of its own (red is the index), so a wrong index shows.
gfx::DeviceTableSnapshot DistinctTable() {
  gfx::DeviceTableSnapshot t;
  for (uint32_t i = 0; i < 256; ++i)
    t.argb[i] = 0xFF000000u | (i << 16) | ((255 - i) << 8) | ((i * 37 + 11) & 0xFF);
  t.version = 1;
  return t;
}

// Random indices in every byte, the padding at the end of each row too, so a
// wrong stride shows.
std::unique_ptr<gfx::Surface> Noise(int32_t w, int32_t h, uint32_t seed) {
  auto s = gfx::Surface::Create(w, h);
  std::mt19937 rng(seed);
  for (ptrdiff_t i = 0; i < s->Stride() * h; ++i) s->Data()[i] = uint8_t(rng());
  return s;
}

constexpr uint32_t kBlack = 0xFF000000u;

std::vector<uint32_t> CpuOwnSize(const gfx::Surface& s, const gfx::DeviceTableSnapshot& t,
                                 int32_t w, int32_t h, int32_t sx, int32_t sy) {
  std::vector<uint32_t> out(size_t(w) * h, kBlack);
  gfx::ConvertToArgb(s, t, out.data(), w, h, ptrdiff_t(w) * 4, sx, sy);
  return out;
}

std::vector<uint32_t> CpuScaled(const gfx::Surface& s, const gfx::DeviceTableSnapshot& t,
                                int32_t w, int32_t h) {
  std::vector<uint32_t> out(size_t(w) * h, kBlack);
  gfx::ConvertScaledToArgb(s, t, out.data(), w, h, ptrdiff_t(w) * 4,
                           gfx::FitInside(s.Width(), s.Height(), w, h));
  return out;
}

struct OwnSizeCase {
  int32_t surface_w, surface_h, window_w, window_h, source_x, source_y;
};

TEST_P(GlFixture, AtItsOwnSizeEqualsTheCpuConversion) {
  const gfx::DeviceTableSnapshot table = DistinctTable();
  renderer_.UploadTable(table);
  const OwnSizeCase cases[] = {
      {7, 5, 7, 5, 0, 0},     // exactly covering
      {7, 5, 11, 9, 0, 0},    // black right and below
      {7, 5, 4, 3, 2, 1},     // a window onto the middle
      {7, 5, 6, 6, 5, 4},     // the bottom-right corner, black beyond
      {7, 5, 5, 4, 7, 0},     // nothing reaches: black
      {7, 5, 5, 4, -1, 0},    // a negative offset shows nothing on the CPU either
      {16, 16, 16, 16, 0, 0}, // every index at once
      {33, 3, 29, 7, 3, 0},   // stride wider than the width, odd sizes
  };
  for (const auto& c : cases) {
    auto surface = Noise(c.surface_w, c.surface_h, uint32_t(c.surface_w * 100 + c.source_x));
    if (c.surface_w == 16)
      for (int i = 0; i < 256; ++i) surface->Row(i / 16)[i % 16] = uint8_t(i);
    ASSERT_TRUE(renderer_.UploadSurface(*surface));
    EXPECT_EQ(Drawn(c.window_w, c.window_h, {true, false, c.source_x, c.source_y}),
              CpuOwnSize(*surface, table, c.window_w, c.window_h, c.source_x, c.source_y))
        << c.surface_w << "x" << c.surface_h << " into " << c.window_w << "x" << c.window_h
        << " from " << c.source_x << "," << c.source_y;
  }
}

struct ScaledCase {
  int32_t surface_w, surface_h, window_w, window_h;
};

TEST_P(GlFixture, ScaledEqualsTheCpuConversionWithBlackBars) {
  const gfx::DeviceTableSnapshot table = DistinctTable();
  renderer_.UploadTable(table);
  const ScaledCase cases[] = {
      {7, 5, 7, 5},     // the same size
      {7, 5, 23, 11},   // up, bars left and right
      {7, 5, 10, 41},   // up, bars above and below
      {13, 11, 5, 4},   // down
      {31, 17, 9, 13},  // down, bars above and below
      {5, 7, 64, 48},   // up by a fraction, every column rounding
      {3, 2, 1, 1},     // one pixel
  };
  for (const auto& c : cases) {
    auto surface = Noise(c.surface_w, c.surface_h, uint32_t(c.window_w * 7 + c.window_h));
    ASSERT_TRUE(renderer_.UploadSurface(*surface));
    EXPECT_EQ(Drawn(c.window_w, c.window_h, {true, true, 0, 0}),
              CpuScaled(*surface, table, c.window_w, c.window_h))
        << c.surface_w << "x" << c.surface_h << " into " << c.window_w << "x" << c.window_h;
  }
}

TEST_P(GlFixture, NoSurfaceIsAllBlackWhateverWasUploaded) {
  const std::vector<uint32_t> black(size_t(9) * 4, kBlack);
  // Nothing uploaded yet, then a picture that must no longer show.
  EXPECT_EQ(Drawn(9, 4, {true, false, 0, 0}), black);
  renderer_.UploadTable(DistinctTable());
  auto surface = Noise(9, 4, 3);
  ASSERT_TRUE(renderer_.UploadSurface(*surface));
  for (bool scaled : {false, true}) EXPECT_EQ(Drawn(9, 4, {false, scaled, 0, 0}), black);
}

INSTANTIATE_TEST_SUITE_P(Contexts, GlFixture, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Core" : "Default";
                         });

// The presenter on a real window: the swap shows the picture upright, and
// only a surface marked changed, a new one, a full present or a new table
// version is sent again.
class GlWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(App()) << "Xvfb did not start";
    window_ = std::make_unique<QWindow>();
    window_->setSurfaceType(QSurface::OpenGLSurface);
    window_->setFlags(Qt::Window | Qt::FramelessWindowHint);
    window_->setGeometry(0, 0, kW, kH);
    window_->create();
    window_->show();
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!window_->isExposed() && Clock::now() < end)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(window_->isExposed());
    presenter_ = std::make_unique<GlPresenter>(window_.get());
    presenter_->Resize(kW, kH);
  }
  void TearDown() override {
    presenter_.reset();
    window_.reset();
  }

  void Present(const PresentFrame& frame) {
    ASSERT_TRUE(presenter_->Begin(frame)) << presenter_->Error();
    presenter_->Take(frame);
    presenter_->Finish(true);
  }

  // What the X server shows in the window, top row first.
  std::vector<uint32_t> Shown() {
    if (auto* current = QOpenGLContext::currentContext()) current->functions()->glFinish();
    const QImage image =
        window_->screen()->grabWindow(window_->winId()).toImage().convertToFormat(
            QImage::Format_RGB32);
    std::vector<uint32_t> out;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) out.push_back(0xFF000000u | image.pixel(x, y));
    return out;
  }

  static gfx::DeviceTableSnapshot Table(const gfx::DevicePalette& device) {
    gfx::DeviceTableSnapshot t;
    (void)device.SnapshotIfChanged(0, &t);
    return t;
  }

  static constexpr int32_t kW = 9, kH = 7;
  std::unique_ptr<QWindow> window_;
  std::unique_ptr<GlPresenter> presenter_;
};

TEST_F(GlWindowFixture, ShowsWhatTheCpuWouldAndSendsOnlyWhatChanged) {
  gfx::DevicePalette device;
  // Neighbouring indices differ in colour, so a change of one index shows.
  std::vector<gfx::Rgb> cool(236);
  for (size_t i = 0; i < cool.size(); ++i) cool[i] = {uint8_t(i), uint8_t(255 - i), 77};
  device.SetAnimated(0, cool);
  std::shared_ptr<gfx::Surface> surface = Noise(7, 5, 9);
  PresentFrame frame{surface.get(), &device, false, 0, 0, true};
  Present(frame);
  EXPECT_EQ(Shown(), CpuOwnSize(*surface, Table(device), kW, kH, 0, 0));
  const std::vector<uint32_t> before = Shown();

  // Pixels changed without the mark: not sent, the window keeps its picture.
  frame.full = false;
  surface->Row(0)[0] = uint8_t(surface->Row(0)[0] + 1);
  Present(frame);
  EXPECT_EQ(Shown(), before);
  // Marked: sent.
  surface->MarkChanged();
  Present(frame);
  EXPECT_EQ(Shown(), CpuOwnSize(*surface, Table(device), kW, kH, 0, 0));

  // A new table version alone is sent: pixels change colour with it.
  std::vector<gfx::Rgb> warm(236);
  for (size_t i = 0; i < warm.size(); ++i) warm[i] = {uint8_t(255 - i), uint8_t(i), 40};
  device.SetAnimated(0, warm);
  Present(frame);
  EXPECT_EQ(Shown(), CpuOwnSize(*surface, Table(device), kW, kH, 0, 0));
  // Another surface is sent though its count is the same.
  std::shared_ptr<gfx::Surface> other = Noise(7, 5, 10);
  other->MarkChanged();
  frame.surface = other.get();
  Present(frame);
  EXPECT_EQ(Shown(), CpuOwnSize(*other, Table(device), kW, kH, 0, 0));

  // Unmarked pixels go with a full present; then scaled with bars; then black.
  other->Row(4)[6] = uint8_t(other->Row(4)[6] + 1);
  frame.full = true;
  Present(frame);
  EXPECT_EQ(Shown(), CpuOwnSize(*other, Table(device), kW, kH, 0, 0));
  frame.scaled = true;
  Present(frame);
  EXPECT_EQ(Shown(), CpuScaled(*other, Table(device), kW, kH));
  frame.surface = nullptr;
  Present(frame);
  EXPECT_EQ(Shown(), std::vector<uint32_t>(size_t(kW) * kH, kBlack));
}

// An OpenGL ES context (Mesa makes one when asked) is not what the shaders
// are written for: the presenter says so once and for all.
TEST(GlPresenter, FailsForGoodWithoutDesktopOpenGl3) {
  ASSERT_TRUE(App()) << "Xvfb did not start";
  QWindow window;
  QSurfaceFormat es;
  es.setRenderableType(QSurfaceFormat::OpenGLES);
  es.setVersion(2, 0);
  window.setFormat(es);
  window.setSurfaceType(QSurface::OpenGLSurface);
  window.setGeometry(0, 0, 8, 8);
  window.create();
  GlPresenter presenter(&window);
  presenter.Resize(8, 8);
  const PresentFrame frame;
  EXPECT_FALSE(presenter.Begin(frame));
  EXPECT_TRUE(presenter.Failed());
  // A context was made and refused, rather than none made at all.
  EXPECT_FALSE(presenter.Renderer().empty());
  EXPECT_FALSE(presenter.Error().empty());
  EXPECT_FALSE(presenter.Begin(frame));
}

TEST(ForcedPresenter, OnlyTheTwoNamesForce) {
  struct Case {
    const char* value;
    std::optional<PresenterKind> forced;
  };
  const Case cases[] = {{"gl", PresenterKind::Gl},  {"cpu", PresenterKind::Cpu},
                        {nullptr, std::nullopt},    {"", std::nullopt},
                        {"GL", std::nullopt},       {"gpu", std::nullopt},
                        {"gl ", std::nullopt}};
  for (const auto& c : cases)
    EXPECT_EQ(ForcedPresenter(c.value), c.forced) << (c.value ? c.value : "(unset)");
}

TEST(IsSoftwareRenderer, CpuRasterisersAndNoNameAreSoftware) {
  struct Case {
    const char* renderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa DRI swrast", true},
      {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", true},
      {"Mesa X11", true},
      {"", true},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
      {"D3D12 (NVIDIA GeForce RTX 3070)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSoftwareRenderer(c.renderer), c.software) << c.renderer;
}

// The environment is read at every call; only the probe is kept.
TEST(ChoosePresenter, TheEnvironmentForcesAndXvfbsSoftwareGlMeansCpu) {
  ASSERT_TRUE(App()) << "Xvfb did not start";
  ::setenv("MORVA_PRESENTER", "gl", 1);
  EXPECT_EQ(ChoosePresenter().kind, PresenterKind::Gl);
  ::setenv("MORVA_PRESENTER", "cpu", 1);
  EXPECT_EQ(ChoosePresenter().kind, PresenterKind::Cpu);
  // Xvfb offers no direct rendering: no driver is loaded to ask.
  ::setenv("MORVA_PRESENTER", "neither", 1);
  EXPECT_EQ(ServerOffersDirectRendering(), std::optional<bool>(false));
  const PresenterChoice unasked = ChoosePresenter();
  EXPECT_EQ(unasked.kind, PresenterKind::Cpu);
  EXPECT_TRUE(unasked.renderer.empty()) << unasked.renderer;
  // Asked all the same, its GL is Mesa's software rasteriser.
  ::setenv("MORVA_PRESENTER", "probe", 1);
  const PresenterChoice probed = ChoosePresenter();
  EXPECT_EQ(probed.kind, PresenterKind::Cpu) << probed.renderer << ": " << probed.reason;
  EXPECT_FALSE(probed.renderer.empty()) << probed.reason;
  EXPECT_TRUE(IsSoftwareRenderer(probed.renderer)) << probed.renderer;
  EXPECT_EQ(ChoosePresenter().renderer, probed.renderer);
  ::unsetenv("MORVA_PRESENTER");
}

}  // namespace
}  // namespace morva::saverhost
