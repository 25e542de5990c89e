// The palette window's present timer on the offscreen platform: it follows
// the monitor's refresh, and frames drawn between two presents make one.
#include "platform/saverhost/palette_window.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>

#include <chrono>
#include <cmath>
#include <memory>

namespace morva::saverhost {
namespace {

using std::chrono::microseconds;

QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "palette_window_test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QGuiApplication(argc, argv);
  return *app;
}

TEST(PresentPeriod, OneRefreshOfTheMonitorAndSixtyHertzWhenUnknown) {
  EXPECT_EQ(PresentPeriod(60), microseconds(16667));
  EXPECT_EQ(PresentPeriod(144), microseconds(6945));
  EXPECT_EQ(PresentPeriod(30), microseconds(33334));
  for (double absurd : {0.0, -5.0, 0.5, 100000.0, std::nan("")})
    EXPECT_EQ(PresentPeriod(absurd), microseconds(16667)) << absurd;
}

TEST(PaletteWindow, FramesFasterThanTheRefreshMergeIntoOnePresentEach) {
  (void)App();
  gfx::DevicePalette device;
  PaletteWindow window(&device);
  ASSERT_TRUE(window.Start(PaletteWindow::Mode::Normal));
  ASSERT_TRUE(window.screen());
  EXPECT_EQ(window.Period(), PresentPeriod(window.screen()->refreshRate()));

  std::shared_ptr<gfx::Surface> surface = gfx::Surface::Create(64, 48);
  window.SetSurface(surface);
  // Wait for the window to show at all, then count from there.
  QElapsedTimer t;
  t.start();
  while (window.Presents() == 0 && t.elapsed() < 5000) QCoreApplication::processEvents();
  ASSERT_GT(window.Presents(), 0);

  const int before = window.Presents();
  int frames = 0;
  t.restart();
  while (t.elapsed() < 500) {
    {
      auto lock = window.LockSurface();
      surface->Data()[frames % 64] = uint8_t(frames);
      surface->MarkChanged();
    }
    ++frames;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  const int presents = window.Presents() - before;
  const auto elapsed = microseconds(t.nsecsElapsed() / 1000);
  // Never more presents than refreshes (give or take the start's own
  // expose and update request).
  EXPECT_LE(presents, elapsed / window.Period() + 2) << frames << " frames";
  EXPECT_GE(presents, 2);
  EXPECT_GT(frames, presents);
}

// The start shows black at once; the run's first drawn frame must not then
// wait a refresh for its turn, but later frames do.
TEST(PaletteWindow, TheFirstDrawnFrameIsPresentedAtOnceAfterTheBlackOfTheStart) {
  (void)App();
  gfx::DevicePalette device;
  PaletteWindow window(&device);
  ASSERT_TRUE(window.Start(PaletteWindow::Mode::Normal));
  std::shared_ptr<gfx::Surface> surface = gfx::Surface::Create(16, 8);
  window.SetSurface(surface);
  QElapsedTimer t;
  t.start();
  while (window.Presents() == 0 && t.elapsed() < 5000) QCoreApplication::processEvents();
  ASSERT_GT(window.Presents(), 0);

  const auto draw = [&](uint8_t v) {
    auto lock = window.LockSurface();
    surface->Data()[0] = v;
    surface->MarkChanged();
  };
  draw(1);
  const int black = window.Presents();
  window.PresentSoon();
  EXPECT_EQ(window.Presents(), black + 1);
  draw(2);
  window.PresentSoon();  // within a refresh of the last: it waits for the tick
  EXPECT_EQ(window.Presents(), black + 1);
}

}  // namespace
}  // namespace morva::saverhost
