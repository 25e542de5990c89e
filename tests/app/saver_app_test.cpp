// The saver's window side on the offscreen platform: runs started and
// stopped through the window's messages, with a test module for the display.
#include "app/saver_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <unistd.h>

#include <cstdlib>

#include "app/run_fixture.h"
#include "engine/saver_window.h"
#include "session/session.h"
#include "settings/sequencer.h"

#include <fstream>

namespace morva::app::testing {
namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "saver_app_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Lets the event loop run until `done`.
template <typename F>
bool PumpUntil(F&& done, int limit_ms = 15000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < limit_ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

// The bell, counted instead of sounded.
class CountingSaverApp : public SaverApp {
 public:
  using SaverApp::SaverApp;
  void Beep() override { ++beeps; }
  int beeps = 0;
};

class SaverAppTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    ::setenv("MORVA_CONFIG_DIR", (root_ / "config").c_str(), 1);
    const std::string shm = "/morva-app-test-" + std::to_string(::getpid());
    ::setenv("MORVA_SHM_NAME", shm.c_str(), 1);
    engine::SetSharedBlock(nullptr);  // the session maps the real one
    (void)App();
    session_ = std::make_unique<session::Session>(session::Program::Saver);
    SaverLaunch launch;
    launch.mode = saverhost::PaletteWindow::Mode::Normal;
    saver_ = std::make_unique<CountingSaverApp>(App(), *session_, launch, [this](RunSetup s) {
      auto run = std::make_shared<TestRun>(std::move(s));
      runs_.push_back(run);
      return run;
    });
  }
  void TearDown() override {
    saver_->Shutdown();
    saver_.reset();
    session_.reset();
    ::unsetenv("MORVA_CONFIG_DIR");
    ::unsetenv("MORVA_SHM_NAME");
    RunTest::TearDown();
  }

  void Press(engine::Key key) {
    engine::KeyPress k;
    k.key = key;
    (void)saver_->Messages().OnKeyDown(k);
  }

  std::unique_ptr<session::Session> session_;
  std::unique_ptr<CountingSaverApp> saver_;
  std::vector<std::shared_ptr<RenderRun>> runs_;
};

TEST_F(SaverAppTest, DeleteTwiceAfterAFaultedRunStartsARunThatDraws) {
  module_.throw_once = true;
  ASSERT_EQ(saver_->Start(), 0);
  ASSERT_TRUE(PumpUntil([&] { return !runs_.empty() && runs_[0]->Finished(); }));
  EXPECT_EQ(module_.frames.load(), 0);

  Press(engine::Key::Delete);  // stops what is left of the faulted run
  Press(engine::Key::Delete);  // starts a new one
  ASSERT_TRUE(PumpUntil([&] { return module_.frames >= 3; }));
  EXPECT_EQ(saver_->RunsStarted(), 2);
}

TEST_F(SaverAppTest, ARunSlowToStopIsWaitedForAndNeverTouchesTheNextRun) {
  ASSERT_EQ(saver_->Start(), 0);
  ASSERT_TRUE(PumpUntil([&] { return module_.frames >= 2; }));

  // The next frame blocks longer than the stop waits.
  module_.block_ms = int(engine::kStopWaitMs) + 800;
  ASSERT_TRUE(PumpUntil([&] { return module_.blocked.load(); }));
  Press(engine::Key::Delete);  // gives up on it after the wait
  EXPECT_TRUE(module_.blocked.load());
  EXPECT_FALSE(saver_->HasRenderThread());
  Press(engine::Key::Delete);  // asks for a new run: it waits for the old one
  EXPECT_EQ(saver_->RunsStarted(), 1);

  ASSERT_TRUE(PumpUntil([&] { return saver_->RunsStarted() == 2; }));
  EXPECT_TRUE(runs_[0]->Finished());
  const int frames = module_.frames.load();
  ASSERT_TRUE(PumpUntil([&] { return module_.frames >= frames + 3; }));

  // The new run's colours still move: the old run's end stopped only its own
  // palette thread.
  const uint32_t version = saver_->Device().Version();
  EXPECT_TRUE(PumpUntil([&] { return saver_->Device().Version() - version >= 5; }));
  EXPECT_FALSE(runs_[1]->Finished());
}

TEST_F(SaverAppTest, AnEmptyPlayListRingsTheBell) {
  ASSERT_EQ(saver_->Start(), 0);
  const std::filesystem::path file = root_ / "empty.MRV";
  {
    std::ofstream out(file);
    out << "[Sequencer]\nSeqItems=0\n";
  }
  // Read on another thread, as the render thread reads it.
  std::thread([&] { EXPECT_EQ(settings::ReadSequenceFile(file), 0); }).join();
  EXPECT_TRUE(PumpUntil([&] { return saver_->beeps == 1; }));
}

}  // namespace
}  // namespace morva::app::testing
