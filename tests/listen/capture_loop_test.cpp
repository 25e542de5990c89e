/*
 * Tests RunCaptureLoop with no sound server and no real waiting: a scripted source supplies the
 * samples, a virtual clock supplies the time, and the results are read back from a shared block
 * mapped for the test. Each test fills a queue of hops and passes a connector whose sources play
 * from it. The loop pulls hops through Read, and the `after` callback runs inside Read, where a
 * test can set the stop flag, advance the clock, change the block or refill the queue. The return
 * value and the block then show what the loop did.
 */
#include "listen/capture_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <sstream>
#include <thread>

#include "link/player_link.h"

namespace morva::listen {
namespace {

namespace fs = std::filesystem;

// A sound source that plays a script: hops of a tone (or silence), then
// perhaps a failure, and calls back after each hop so the test can act.
struct ScriptedSource final : SoundSource {
  struct Hop { float hz, left, right; bool fail; };
  // Borrowed from the test and shared by successive sources, so a source made after a reconnection
  // goes on where the failed one left off.
  std::deque<Hop>* hops;
  std::function<void()> after;
  // Counts frames across hops, so the sine runs on without a jump in phase at a hop's edge.
  long frame = 0;
  bool Read(std::span<float> out, std::string* why) override {
    // An empty queue fails just like a scripted failure, so a test that wants a plain stop must
    // set `stop` before its hops run out. The failure entry is removed, which lets the next source
    // read what follows it.
    if (hops->empty() || hops->front().fail) {
      if (!hops->empty()) hops->pop_front();
      *why = "lost the test server";
      return false;
    }
    const Hop h = hops->front();
    hops->pop_front();
    for (std::size_t i = 0; i < out.size() / 2; ++i, ++frame) {
      const float s = float(std::sin(2 * M_PI * h.hz * double(frame) / kSampleRate));
      out[2 * i] = h.left * s;
      out[2 * i + 1] = h.right * s;
    }
    // Runs before Read returns, so the loop has not yet seen this hop: a level the callback reads
    // from the block comes from earlier ones.
    if (after) after();
    return true;
  }
};

class CaptureLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string tag = std::to_string(::getpid()) + "-" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::temp_directory_path() / ("morva-loop-" + tag);
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    ::setenv("MORVA_SHM_NAME", ("/morva-loop-" + tag).c_str(), 1);
    std::string why;
    mapped_ = link::MapSharedBlock(&why);
    ASSERT_TRUE(mapped_) << why;
    b = mapped_->Block();
    link::Store(b->UserCount, 1);
  }
  void TearDown() override {
    mapped_.reset();
    ::unsetenv("MORVA_SHM_NAME");
    fs::remove_all(dir_);
  }
  // Connections hand out sources playing `hops`, counting them.
  Connector Connect(std::deque<ScriptedSource::Hop>& hops, std::function<void()> after, int& connections) {
    return [&hops, after, &connections](std::string*) -> std::unique_ptr<SoundSource> {
      ++connections;
      auto s = std::make_unique<ScriptedSource>();
      s->hops = &hops;
      s->after = after;
      return s;
    };
  }
  fs::path dir_;
  std::unique_ptr<link::MappedBlock> mapped_;
  link::SharedBlock* b = nullptr;
  platform::VirtualClock clock;
  std::atomic<bool> stop{false};
  std::ostringstream log;
};

TEST_F(CaptureLoopTest, ALeftToneLightsTheLeftLevelAndItsBand) {
  std::deque<ScriptedSource::Hop> hops(8, {1000, 0.5f, 0, false});
  BlockWriter w(*b, clock);
  w.Start();
  int connections = 0;
  auto after = [&] {
    // Each hop is removed before the callback runs, so of eight queued a size of 1 means seven
    // were played. The eighth is a spare in case the loop reads once more before it looks at
    // `stop`.
    if (hops.size() == 1) stop = true;
  };
  EXPECT_EQ(RunCaptureLoop(w, nullptr, Connect(hops, after, connections), stop, clock, log), LoopEnd::kStopped);
  // Seven hops of 10 ms fill the 21 ms window with tone.
  EXPECT_EQ(connections, 1);
  EXPECT_NEAR(link::Load(b->LeftLevel), 0.5f, 0.01f);
  EXPECT_EQ(link::Load(b->RightLevel), 0.0f);
  EXPECT_NEAR(link::Load(b->ChannelBands[0][4]), 0.5f, 0.05f);
  EXPECT_LT(link::Load(b->ChannelBands[0][7]), 0.005f);
  EXPECT_EQ(link::Load(b->ChannelBands[1][4]), 0.0f);
}

TEST_F(CaptureLoopTest, ALostServerMeansSilenceThenAReconnection) {
  std::deque<ScriptedSource::Hop> hops(4, {1000, 0.5f, 0.5f, false});
  hops.push_back({0, 0, 0, true});
  int connections = 0;
  float level_after_loss = -1;
  BlockWriter w(*b, clock);
  w.Start();
  auto after = [&] {
    // The second source's first hop is filled but not yet handed over, so this samples the level
    // the loss left behind. The initial -1 means that no sample was taken.
    if (connections == 2 && level_after_loss < 0) level_after_loss = link::Load(b->LeftLevel);
    if (connections == 2) stop = true;
  };
  hops.push_back({1000, 0.5f, 0.5f, false});
  // The first try after the loss finds no server.
  bool refuse_once = true;
  auto base = Connect(hops, after, connections);
  Connector flaky = [&](std::string* why) -> std::unique_ptr<SoundSource> {
    // The refusal returns before `base` runs, so it is not counted and the successful retry is
    // connection 2.
    if (connections == 1 && refuse_once) {
      refuse_once = false;
      *why = "no server yet";
      return nullptr;
    }
    return base(why);
  };
  const uint32_t before = clock.Now();
  EXPECT_EQ(RunCaptureLoop(w, nullptr, flaky, stop, clock, log), LoopEnd::kStopped);
  EXPECT_EQ(connections, 2);
  // While the server was away the block read silence.
  EXPECT_EQ(level_after_loss, 0.0f);
  // Nothing in the test advances the virtual clock, so the difference is the loop's own waiting:
  // one interval for a loss followed by one refused try.
  EXPECT_EQ(clock.Now() - before, kReconnectMs);
  EXPECT_NE(log.str().find("lost the test server; reconnecting"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("the sound server is back"), std::string::npos) << log.str();
}

TEST_F(CaptureLoopTest, TheSaversCloseRequestAndAMinuteAloneEndTheLoop) {
  struct Case { bool close; LoopEnd end; } cases[] = {{true, LoopEnd::kCloseRequested}, {false, LoopEnd::kNoSaverUser}};
  for (const auto& c : cases) {
    std::deque<ScriptedSource::Hop> hops(100000, {0, 0, 0, false});
    int connections = 0;
    int reads = 0;
    BlockWriter w(*b, clock);
    link::Store(b->UserCount, c.close ? 1 : 0);
    w.Start();
    auto after = [&] {
      if (++reads == 3 && c.close) link::Store(b->PlayerCloseRequest, 1);
      // Each hop moves the clock by its own 10 ms, so the number of reads measures the time
      // without a user.
      clock.Advance(10);
    };
    EXPECT_EQ(RunCaptureLoop(w, nullptr, Connect(hops, after, connections), stop, clock, log), c.end);
    EXPECT_EQ(reads, c.close ? 3 : int(kNoUserExitMs / 10));
    EXPECT_EQ(link::Load(b->PlayerCloseRequest), 0);
  }
}

// As in the program: the loop on its own thread, track titles written from
// another, the saver reading; nothing torn beyond a cell.
TEST_F(CaptureLoopTest, TracksAreWrittenBesideTheRunningLoop) {
  std::deque<ScriptedSource::Hop> hops(1, {1000, 0.5f, 0.5f, false});
  int connections = 0;
  BlockWriter w(*b, clock);
  w.Start();
  std::atomic<int> reads{0};
  LoopEnd end = LoopEnd::kStopped;
  std::thread loop([&] {
    end = RunCaptureLoop(w, nullptr, Connect(hops, [&] {
      ++reads;
      // Read has just removed a hop, so this brings the queue back to one entry for the next Read.
      // While the loop runs, only its thread touches the queue, so no lock is needed.
      hops.push_back({1000, 0.5f, 0.5f, false});  // sound without end
    }, connections), stop, clock, log);
  });
  const uint32_t serial = link::Load(b->InfoSerial);
  for (int i = 0; i < 200; ++i) {
    // EXPECT rather than ASSERT, because returning from the test while `loop` is still joinable
    // would terminate the process.
    EXPECT_TRUE(w.WriteTrack({"Song " + std::to_string(i), "Band", "Album"}));
    (void)link::Load(b->LeftLevel);
  }
  while (reads < 50) std::this_thread::yield();
  stop = true;
  loop.join();
  EXPECT_EQ(end, LoopEnd::kStopped);
  // One step for each WriteTrack: the loop itself must leave the serial alone.
  EXPECT_EQ(link::Load(b->InfoSerial), serial + 200);
  EXPECT_EQ(link::LoadText(b->InfoLine1), "Song 199");
  EXPECT_NEAR(link::Load(b->LeftLevel), 0.5f, 0.01f);
}

}  // namespace
}  // namespace morva::listen
