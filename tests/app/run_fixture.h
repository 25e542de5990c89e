// Runs of the saver with a test module in place of the active display: a
// temporary settings folder, a shared block, and a module whose frames and
// faults the test chooses.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/render_run.h"
#include "engine/module.h"
#include "engine/render.h"
#include "platform/gfx/dc.h"
#include "settings/settings_fixture.h"

namespace morva::app::testing {

// What the test module does on each DoDrawFrame.
struct TestModule {
  std::atomic<int> frame_ms{0};       // time one frame takes
  std::atomic<int> block_ms{0};       // the first frame of a run blocks this long
  std::atomic<bool> throw_once{false};
  std::atomic<int> frames{0};         // frames drawn, over every run
  std::atomic<bool> blocked{false};   // inside the long first frame
  std::atomic<int> calls{0};          // DoDrawFrame calls, drawing or not
  std::atomic<int> draw_limit{-1};    // frames that draw; -1 = every one
};

inline TestModule* g_module = nullptr;

// Waits until `done`; the limit only keeps a broken build from hanging.
template <typename F>
bool WaitFor(F&& done, int limit_ms = 10000) {
  for (int waited = 0; waited < limit_ms; waited += 5) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

inline int32_t TestDraw(engine::ModuleRecord* r) {
  TestModule& m = *g_module;
  if (m.throw_once.exchange(false)) throw std::runtime_error("test fault");
  if (int ms = m.block_ms.exchange(0)) {
    m.blocked = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    m.blocked = false;
  }
  if (int ms = m.frame_ms.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  m.calls.fetch_add(1);
  if (const int limit = m.draw_limit.load(); limit >= 0 && m.frames.load() >= limit) return 0;
  // Each frame paints the whole surface with its own entry.
  const int n = m.frames.fetch_add(1) + 1;
  r->Dc->FillRect(r->Dc->Target()->Bounds(),
                  gfx::Brush::Solid(gfx::PaletteIndexColour(uint32_t(n % 200))));
  return 0;
}

inline int32_t TestNothing(engine::ModuleRecord*) { return 0; }

// A run whose display is the test module alone, on default options.
class TestRun : public RenderRun {
 public:
  using RenderRun::RenderRun;
  void EngineInit() override {
    engine::NameModules(Palette());
    engine::RegisterModule(engine::ModuleId::Bezier,
                           {TestNothing, TestDraw, TestNothing, TestNothing, TestNothing});
    for (auto& a : engine::ActiveModules) a.store(0);
    engine::SetActive(engine::ModuleId::Bezier, true);
  }
  engine::RunOptions Options() override { return {}; }
  bool LaunchPlayer() override { return false; }
};

// Stands for the window: takes the surface and, like its present timer,
// looks at it every few milliseconds under the handover lock.
class WatchingSink : public FrameSink {
 public:
  WatchingSink() : watcher_([this] { Watch(); }) {}
  ~WatchingSink() override {
    stop_ = true;
    watcher_.join();
  }
  void SetSurface(std::shared_ptr<const gfx::Surface> surface) override {
    std::lock_guard lock(mutex_);
    surface_ = std::move(surface);
  }
  std::unique_lock<std::mutex> LockSurface() override { return std::unique_lock(mutex_); }

  // Distinct first-pixel values seen so far, in order.
  std::vector<uint8_t> Seen() {
    std::lock_guard lock(seen_mutex_);
    return seen_;
  }

 private:
  void Watch() {
    while (!stop_) {
      {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (lock.owns_lock() && surface_) {
          const uint8_t v = surface_->Row(0)[0];
          std::lock_guard s(seen_mutex_);
          if (seen_.empty() || seen_.back() != v) seen_.push_back(v);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
  }
  std::mutex mutex_;
  std::shared_ptr<const gfx::Surface> surface_;
  std::mutex seen_mutex_;
  std::vector<uint8_t> seen_;
  std::atomic<bool> stop_{false};
  std::thread watcher_;
};

class RunTest : public settings::testing::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    g_module = &module_;
  }
  void TearDown() override {
    engine::CurrentRun.RunFlag.store(0);
    g_module = nullptr;
    SettingsTest::TearDown();
  }

  RunSetup Setup(FrameSink* sink) {
    RunSetup s;
    s.sink = sink;
    s.device = &device_;
    s.device_rw = &device_;
    s.width = 16;
    s.height = 8;
    s.screen_width = 640;
    s.screen_height = 480;
    return s;
  }

  TestModule module_;
  gfx::DevicePalette device_;
};

}  // namespace morva::app::testing
