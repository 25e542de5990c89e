// One run of the saver on its own thread: every finished frame reaches the
// window however slow it is, colours move meanwhile, and a run after a
// faulted run starts and draws.
#include "app/render_run.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "app/run_fixture.h"
#include "platform/gfx/palette.h"
#include "settings/options.h"
#include "settings/registry.h"

namespace morva::app::testing {
namespace {

// Runs one run on a thread until `until` holds, then stops it.
template <typename F>
std::shared_ptr<TestRun> RunUntil(RunSetup setup, F&& until) {
  auto run = std::make_shared<TestRun>(std::move(setup));
  std::thread t([run] { run->Body(); });
  (void)WaitFor(until);
  engine::CurrentRun.RunFlag.store(0);
  run->SetSuspended(false);
  t.join();
  return run;
}

TEST_F(RunTest, EveryFrameOfASlowDisplayReachesTheWindowAndColoursKeepMoving) {
  WatchingSink sink;
  module_.frame_ms = 100;
  std::vector<uint32_t> versions;
  std::atomic<bool> sampling{true};
  std::thread sampler([&] {
    while (sampling) {
      versions.push_back(device_.Version());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  RunUntil(Setup(&sink), [&] { return module_.frames >= 6; });
  sampling = false;
  sampler.join();

  // Frames 1..5 were finished before the stop: each was shown in turn.
  const std::vector<uint8_t> seen = sink.Seen();
  std::vector<uint8_t> expected;
  for (int n = 1; n <= 5; ++n) expected.push_back(gfx::DeviceIndexOfEntry(uint32_t(n)));
  std::vector<uint8_t> shown_frames;
  for (uint8_t v : seen)
    if (std::find(expected.begin(), expected.end(), v) != expected.end()) shown_frames.push_back(v);
  EXPECT_EQ(shown_frames, expected);

  // The palette thread changed the colours many times in about 600 ms of
  // six-frames-a-second drawing (its pace is its own, about every 30 ms).
  int changes = 0;
  for (size_t i = 1; i < versions.size(); ++i) changes += versions[i] != versions[i - 1];
  EXPECT_GT(changes, 6);
}

TEST_F(RunTest, ARunAfterAFaultedRunStartsAndDraws) {
  WatchingSink sink;
  (void)SettingsKey();
  module_.throw_once = true;
  auto faulted = std::make_shared<TestRun>(Setup(&sink));
  std::thread t([faulted] { faulted->Body(); });
  t.join();  // the fault ends the run by itself
  EXPECT_TRUE(faulted->Finished());
  EXPECT_EQ(module_.frames.load(), 0);
  const auto exception = settings::ReadSettingText("Exception");
  ASSERT_TRUE(exception.has_value());
  EXPECT_NE(exception->find("Bezier"), std::string::npos) << *exception;

  RunUntil(Setup(&sink), [&] { return module_.frames >= 3; });
  EXPECT_GE(module_.frames.load(), 3);
  // What the window was given is that run's drawing.
  const std::vector<uint8_t> seen = sink.Seen();
  const bool drawn = std::any_of(seen.begin(), seen.end(), [](uint8_t v) {
    return v >= gfx::DeviceIndexOfEntry(1) && v <= gfx::DeviceIndexOfEntry(20);
  });
  EXPECT_TRUE(drawn);
}

TEST_F(RunTest, ANewRunDrawsOnThePictureTheLastOneLeftWhenTheSizeIsTheSame) {
  WatchingSink sink;
  auto first = RunUntil(Setup(&sink), [&] { return module_.frames >= 2; });
  const auto left = first->Shown();
  ASSERT_TRUE(left);
  const uint8_t last = left->Row(0)[0];

  // The next run blocks before its first frame: what the window shows until
  // then is the last run's picture, not black.
  module_.block_ms = 300;
  RunSetup s = Setup(&sink);
  s.previous = left;
  auto second = std::make_shared<TestRun>(std::move(s));
  std::thread t([second] { second->Body(); });
  ASSERT_TRUE(WaitFor([&] { return module_.blocked.load(); }));
  {
    auto lock = sink.LockSurface();
    EXPECT_EQ(second->Shown()->Row(3)[5], last);
  }
  engine::CurrentRun.RunFlag.store(0);
  t.join();
}

TEST_F(RunTest, FramesThatDrawNothingHandNothingOver) {
  WatchingSink sink;
  module_.draw_limit = 3;
  auto run = std::make_shared<TestRun>(Setup(&sink));
  std::thread t([run] { run->Body(); });
  ASSERT_TRUE(WaitFor([&] { return module_.calls >= 6; }));
  uint32_t changes = 0;
  {
    auto lock = sink.LockSurface();
    changes = run->Shown()->ChangeCount();
  }
  const int calls = module_.calls.load();
  ASSERT_TRUE(WaitFor([&] { return module_.calls >= calls + 10; }));
  {
    // Ten more frames without drawing: the window's picture is as it was.
    auto lock = sink.LockSurface();
    EXPECT_EQ(run->Shown()->ChangeCount(), changes);
  }
  engine::CurrentRun.RunFlag.store(0);
  t.join();
  EXPECT_EQ(module_.frames.load(), 3);
}

// Counts the run's word that its first drawn frame is there to be shown.
class FirstFrameSink : public WatchingSink {
 public:
  void FirstFrameHandedOver() override { firsts.fetch_add(1); }
  std::atomic<int> firsts{0};
};

TEST_F(RunTest, NothingIsHandedOverBeforeTheFirstDrawnFrameWhichIsShownAtOnce) {
  FirstFrameSink sink;
  module_.draw_limit = 0;
  auto run = std::make_shared<TestRun>(Setup(&sink));
  std::thread t([run] { run->Body(); });
  // The start (the wait for the palette thread included) and frames that
  // draw nothing give the window nothing new to show.
  ASSERT_TRUE(WaitFor([&] { return module_.calls >= 5; }));
  {
    auto lock = sink.LockSurface();
    EXPECT_EQ(run->Shown()->ChangeCount(), 0u);
  }
  EXPECT_EQ(sink.firsts.load(), 0);
  module_.draw_limit = -1;
  ASSERT_TRUE(WaitFor([&] { return module_.frames >= 3; }));
  engine::CurrentRun.RunFlag.store(0);
  t.join();
  EXPECT_GE(run->Shown()->ChangeCount(), 1u);
  EXPECT_EQ(sink.firsts.load(), 1);
}

// Read from /proc, as another program would see it.
int NiceOf(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // Fields after the name in parentheses; nice is the 19th field overall.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 19 && rest >> field; ++i) {}
  return std::stoi(field);
}

TEST_F(RunTest, TheStoredPriorityReachesEveryThreadOfTheSaver) {
  // In a child of its own: a nice value cannot be lowered again.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atomic<pid_t> other{0};
    std::atomic<bool> stop{false};
    std::thread window_like([&] {
      other = pid_t(::gettid());
      while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!other) std::this_thread::yield();
    std::thread([] {
      RunSetup s;
      TestRun(s).SetPriorityClass(settings::kPriorityIdle);
    }).join();
    const bool ok = NiceOf(pid_t(::gettid())) == 19 && NiceOf(other) == 19;
    stop = true;
    window_like.join();
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace morva::app::testing
