// morva-listen as a program, against a real PulseAudio server of the test's
// own: a tone played into the null sink shows in the block.
#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/mman.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>

#include "engine/controls.h"
#include "engine/module.h"
#include "link/player_link.h"
#include "listen/analysis.h"
#include "listen/test_servers.h"
#include "platform/sharedmem.h"
#include "settings/display_state.h"
#include "settings/registry.h"

namespace morva::listen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Child;
using testing::WaitFor;

// Plays a 1 kHz sine into the server's default sink on its own thread until
// stopped. The stream first plays 300 ms of silence, so the tone starts in a
// running stream as music does; `Started` is when its first samples were
// handed over.
class Tone {
 public:
  Tone(float left, float right) : thread_([this, left, right] { Play(left, right); }) {}
  ~Tone() {
    stop_ = true;
    thread_.join();
  }
  std::chrono::steady_clock::time_point Started() const { return started_.load(); }
  bool Failed() const { return failed_; }

 private:
  void Play(float left, float right) {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    pa_buffer_attr attr{};
    attr.maxlength = attr.minreq = attr.fragsize = uint32_t(-1);
    attr.tlength = attr.prebuf = 480 * 8 * 2;  // 20 ms queued: the tone starts at once
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "tone", PA_STREAM_PLAYBACK, nullptr, "tone", &spec, nullptr, &attr, &error);
    if (!s) {
      failed_ = true;
      return;
    }
    std::vector<float> hop(480 * 2);
    long frame = 0;
    for (int hops = 0; !stop_; ++hops) {
      const bool silent = hops < 30;
      for (std::size_t i = 0; i < 480; ++i, ++frame) {
        const float v = silent ? 0.0f : float(std::sin(2 * M_PI * 1000.0 * double(frame) / 48000.0));
        hop[2 * i] = left * v;
        hop[2 * i + 1] = right * v;
      }
      if (hops == 30) started_ = std::chrono::steady_clock::now();
      if (pa_simple_write(s, hop.data(), hop.size() * sizeof(float), &error) < 0) {
        failed_ = true;
        break;
      }
    }
    pa_simple_free(s);
  }
  std::atomic<bool> stop_{false}, failed_{false};
  std::atomic<std::chrono::steady_clock::time_point> started_{};
  std::thread thread_;
};

// CPU seconds the process has used so far.
double CpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), {});
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

class ListenerProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string tag = std::to_string(::getpid()) + "-" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::temp_directory_path() / ("morva-listen-prog-" + tag);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    shm_ = "/morva-listen-prog-" + tag;
    ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    ::setenv("MORVA_SHM_NAME", shm_.c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + testing::PulseSocket(dir_ / "run")).c_str(), 1);
    env_ = {{"MORVA_CONFIG_DIR", (dir_ / "config").string()},
            {"HOME", (dir_ / "home").string()},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}};
  }
  void TearDown() override {
    listener_.reset();
    pulse_.reset();
    mapped_.reset();
    ::unsetenv("MORVA_SHM_NAME");
    ::unsetenv("PULSE_SERVER");
    fs::remove_all(dir_);
  }
  void StartPulse(int rate = 48000, int channels = 2) {
    pulse_ = testing::StartPulse(dir_ / "run", dir_ / "home", rate, channels);
    ASSERT_TRUE(testing::WaitForPulse()) << "the test's PulseAudio server did not start";
  }
  // Maps the block as a saver would (one user) before the listener comes.
  void MapBlock() {
    std::string why;
    mapped_ = link::MapSaverBlock(&why);
    ASSERT_TRUE(mapped_) << why;
    b = mapped_->Block();
    link::Store(b->UserCount, 1);
  }
  std::unique_ptr<Child> StartListener() {
    return std::make_unique<Child>(std::vector<std::string>{MORVA_LISTEN_EXE, "/PPLAY"}, env_,
                                   (dir_ / "listen.log").string());
  }
  std::string Log() {
    std::ifstream f(dir_ / "listen.log");
    return std::string((std::istreambuf_iterator<char>(f)), {});
  }
  bool Lit(int channel) { return link::Load(b->ChannelBands[channel][4]) > 0.2f; }

  fs::path dir_;
  std::string shm_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<Child> pulse_, listener_;
  std::unique_ptr<link::MappedBlock> mapped_;
  link::SharedBlock* b = nullptr;
};

TEST_F(ListenerProgramTest, ALeftToneLightsItsBandAndTheLeftLevelOnly) {
  StartPulse();
  MapBlock();
  listener_ = StartListener();
  ASSERT_TRUE(WaitFor([&] { return link::IsSet(b->PlayerRunning); })) << Log();
  EXPECT_EQ(link::Load(b->PlayerMajorVersion), link::kListenerMajorVersion);
  EXPECT_EQ(link::Load(b->AdjustLevel), kUnityAdjustLevel);
  EXPECT_EQ(link::Load(b->LeftLevel), 0.0f);  // the sink is silent
  // Its version values tell the Sound page who the companion is.
  settings::UseStoreFolder(dir_ / "config");
  EXPECT_TRUE(link::IsListenerVersion(link::ReadPlayerVersion()));
  EXPECT_NE(link::PlayerStatusText(true).find("morva-listen"), std::string::npos);
  std::chrono::milliseconds latency{};
  double cpu_share = 0;
  {
    Tone tone(0.5f, 0);
    ASSERT_TRUE(WaitFor([&] { return Lit(0) || tone.Failed(); })) << Log();
    ASSERT_FALSE(tone.Failed());
    latency = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tone.Started());
    std::this_thread::sleep_for(300ms);  // the window now holds only tone
    EXPECT_NEAR(link::Load(b->LeftLevel), 0.5f, 0.05f);
    EXPECT_LT(link::Load(b->RightLevel), 0.005f);
    EXPECT_NEAR(link::Load(b->ChannelBands[0][4]), 0.5f, 0.06f);
    for (int band : {0, 1, 2, 6, 9, 12, 15}) EXPECT_LT(link::Load(b->ChannelBands[0][band]), 0.01f) << band;
    EXPECT_FALSE(Lit(1));
    const double cpu0 = CpuSeconds(listener_->Pid());
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(3s);
    cpu_share = (CpuSeconds(listener_->Pid()) - cpu0) /
                std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  }
  std::cout << "tone start to lit band in the block: " << latency.count() << " ms; CPU while the tone plays: "
            << cpu_share * 100 << " % of one core\n";
  RecordProperty("latency_ms", int(latency.count()));
  RecordProperty("cpu_percent_x100", int(cpu_share * 10000));
  // Silence reads 0 once the window has passed.
  EXPECT_TRUE(WaitFor([&] { return link::Load(b->LeftLevel) == 0.0f && link::Load(b->ChannelBands[0][4]) == 0.0f; }));
  link::Store(b->PlayerCloseRequest, 1);
  EXPECT_EQ(listener_->Wait(5s), 0) << Log();
  EXPECT_FALSE(link::IsSet(b->PlayerRunning));
  EXPECT_EQ(link::Load(b->PlayerCloseRequest), 0);
}

// What the saver makes of the block while the listener plays: a control on
// "Volume" keeps its source (the display is in sync) and follows the tone.
TEST_F(ListenerProgramTest, AControlOnVolumeFollowsTheToneInSync) {
  StartPulse();
  MapBlock();
  link::Store(b->ModuleSoundAllowed, 1);
  engine::SetSharedBlock(b);
  engine::ModuleRecord& r = engine::ModuleTable[0];
  r.Defined[0] = 1;
  r.Source[0] = engine::kSourceVolume;
  engine::ActiveModules[0] = 1;
  // Without a player the control falls back to Oscillate.
  settings::CheckSoundSources();
  EXPECT_EQ(r.Source[0], engine::kSourceOscillate);
  EXPECT_FALSE(link::IsSet(b->DisplaySoundSync));
  r.Source[0] = engine::kSourceVolume;
  listener_ = StartListener();
  ASSERT_TRUE(WaitFor([&] { return link::IsSet(b->PlayerRunning); })) << Log();
  settings::CheckSoundSources();
  EXPECT_EQ(r.Source[0], engine::kSourceVolume);
  EXPECT_TRUE(link::IsSet(b->DisplaySoundSync));
  EXPECT_TRUE(engine::IsSourceLive(engine::kSourceVolume));
  float phase = 0;
  EXPECT_EQ(int(engine::EvaluateSource(engine::kSourceVolume, phase, 10, 0, 100)), 0);  // silence
  {
    Tone tone(0.5f, 0.5f);
    ASSERT_TRUE(WaitFor([&] { return Lit(0) || tone.Failed(); })) << Log();
    std::this_thread::sleep_for(300ms);
    // Fixed scale 1: the mean level 0.5 of a range 0..100.
    EXPECT_NEAR(engine::EvaluateSource(engine::kSourceVolume, phase, 10, 0, 100), 50, 5);
  }
  engine::ActiveModules[0] = 0;
  engine::SetSharedBlock(nullptr);
}

// The saver's way of starting it: the stored player command plus "/PPLAY";
// the run that launched it asks it to close at its end.
TEST_F(ListenerProgramTest, TheSaverLaunchesItAndAsksItToClose) {
  StartPulse();
  MapBlock();
  std::map<std::string, std::optional<std::string>> saved;
  for (const auto& [k, v] : env_) {
    const char* old = std::getenv(k.c_str());
    saved[k] = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv(k.c_str(), v.c_str(), 1);  // the launched child's environment
  }
  settings::UseStoreFolder(dir_ / "config");
  ASSERT_TRUE(settings::SetKeyText(platform::Root::LocalMachine, link::kPlayerKeyPath, "",
                                   std::string("\"") + MORVA_LISTEN_EXE + "\""));
  EXPECT_FALSE(link::LaunchPlayer(true, 500, 1080));  // never from a preview
  ASSERT_TRUE(link::LaunchPlayer(true, 1080, 1080));
  ASSERT_TRUE(WaitFor([&] { return link::IsSet(b->PlayerRunning); }));
  link::Store(b->PlayerCloseRequest, 1);
  EXPECT_TRUE(WaitFor([&] { return !link::IsSet(b->PlayerRunning); }));
  EXPECT_EQ(link::Load(b->PlayerCloseRequest), 0);
  for (const auto& [k, v] : saved) v ? ::setenv(k.c_str(), v->c_str(), 1) : ::unsetenv(k.c_str());
}

TEST_F(ListenerProgramTest, OtherOutputFormatsReachItAs48kStereo) {
  struct Case { int rate, channels; } cases[] = {{44100, 1}, {48000, 6}, {22050, 2}};
  MapBlock();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    StartPulse(c.rate, c.channels);
    listener_ = StartListener();
    ASSERT_TRUE(WaitFor([&] { return link::IsSet(b->PlayerRunning); })) << Log();
    {
      Tone tone(0.5f, 0.5f);
      EXPECT_TRUE(WaitFor([&] { return (Lit(0) && Lit(1)) || tone.Failed(); })) << Log();
    }
    EXPECT_EQ(listener_->End(), 0) << Log();
    EXPECT_FALSE(link::IsSet(b->PlayerRunning));
    pulse_.reset();
  }
}

TEST_F(ListenerProgramTest, ItReconnectsWhenTheSoundServerRestarts) {
  StartPulse();
  MapBlock();
  listener_ = StartListener();
  ASSERT_TRUE(WaitFor([&] { return link::IsSet(b->PlayerRunning); })) << Log();
  pulse_.reset();
  ASSERT_TRUE(WaitFor([&] { return Log().find("reconnecting") != std::string::npos; })) << Log();
  EXPECT_TRUE(link::IsSet(b->PlayerRunning));
  StartPulse();
  ASSERT_TRUE(WaitFor([&] { return Log().find("the sound server is back") != std::string::npos; })) << Log();
  Tone tone(0.5f, 0.5f);
  EXPECT_TRUE(WaitFor([&] { return Lit(0) || tone.Failed(); })) << Log();
  EXPECT_FALSE(tone.Failed());
}

TEST_F(ListenerProgramTest, ItFollowsTheDefaultOutputWhenItChanges) {
  StartPulse();
  MapBlock();
  const std::string server = std::string("unix:") + testing::PulseSocket(dir_ / "run");
  Child add({"pactl", "-s", server, "load-module", "module-null-sink", "sink_name=morva_other"}, {});
  ASSERT_EQ(add.Wait(10s), 0);
  listener_ = StartListener();
  ASSERT_TRUE(WaitFor([&] { return link::IsSet(b->PlayerRunning); })) << Log();
  Child change({"pactl", "-s", server, "set-default-sink", "morva_other"}, {});
  ASSERT_EQ(change.Wait(10s), 0);
  Tone tone(0.5f, 0.5f);  // plays on the new default output
  EXPECT_TRUE(WaitFor([&] { return Lit(0) || tone.Failed(); })) << Log();
  EXPECT_FALSE(tone.Failed());
}

TEST_F(ListenerProgramTest, AStalledServerHoldsNeitherTheBlockNorTheEnd) {
  StartPulse();
  MapBlock();
  listener_ = StartListener();
  ASSERT_TRUE(WaitFor([&] { return link::IsSet(b->PlayerRunning); })) << Log();
  {
    Tone tone(0.5f, 0.5f);
    ASSERT_TRUE(WaitFor([&] { return Lit(0) || tone.Failed(); })) << Log();
    pulse_->Signal(SIGSTOP);
    // The listener reads silence rather than freezing on the last level...
    EXPECT_TRUE(WaitFor([&] { return link::Load(b->LeftLevel) == 0.0f; })) << Log();
    // ...and still ends when told.
    listener_->Signal(SIGTERM);
    EXPECT_EQ(listener_->Wait(5s), 0) << Log();
    pulse_->Signal(SIGCONT);
  }
  EXPECT_FALSE(link::IsSet(b->PlayerRunning));
}

TEST_F(ListenerProgramTest, RefusalsSayWhyAndTouchNothing) {
  // No sound server: nothing mapped, nothing written.
  {
    auto listener = StartListener();
    EXPECT_EQ(listener->Wait(10s), 3);
    EXPECT_NE(Log().find("cannot reach the sound server"), std::string::npos) << Log();
    EXPECT_FALSE(fs::exists("/dev/shm" + shm_));
  }
  StartPulse();
  // The block held by another program with the wrong size.
  {
    auto foreign = platform::SharedMemory::Open(shm_, 100);
    ASSERT_TRUE(foreign.block) << foreign.error;
    std::memset(foreign.block->Data(), 0xAB, 100);
    auto listener = StartListener();
    EXPECT_EQ(listener->Wait(10s), 2);
    EXPECT_NE(Log().find("another size"), std::string::npos) << Log();
    for (int i = 0; i < 100; ++i) ASSERT_EQ(foreign.block->Data()[i], 0xAB) << i;
  }
  // A second listener for the same block.
  MapBlock();
  listener_ = StartListener();
  ASSERT_TRUE(WaitFor([&] { return link::IsSet(b->PlayerRunning); })) << Log();
  {
    Child second({MORVA_LISTEN_EXE}, env_, (dir_ / "second.log").string());
    EXPECT_EQ(second.Wait(10s), 4);
  }
  std::ifstream f(dir_ / "second.log");
  EXPECT_NE(std::string((std::istreambuf_iterator<char>(f)), {}).find("already serves"), std::string::npos);
  // Unknown arguments.
  Child bad({MORVA_LISTEN_EXE, "--bogus"}, env_, (dir_ / "bad.log").string());
  EXPECT_EQ(bad.Wait(10s), 1);
  EXPECT_TRUE(link::IsSet(b->PlayerRunning));  // the first listener goes on
}

}  // namespace
}  // namespace morva::listen
