// morva-listen: the companion player's side of the shared block, fed from
// whatever the desktop plays. Started by the saver (with "/PPLAY") or by the
// desktop's autostart; ends when the saver asks it to close, when no saver
// has used the block for a minute, or on SIGTERM.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QMetaObject>

#include <array>
#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <thread>

#include "link/player_link.h"
#include "listen/block_writer.h"
#include "listen/capture_loop.h"
#include "listen/instance_lock.h"
#include "listen/qt/mpris_watcher.h"
#include "listen/pulse_capture.h"
#include "settings/registry.h"

namespace {

using namespace morva;

// Exit statuses, also in the usage text.
constexpr int kExitUsage = 1, kExitNoBlock = 2, kExitNoSoundServer = 3, kExitAlreadyRunning = 4;

std::atomic<bool> StopRequested{false};
void OnSignal(int) { StopRequested.store(true, std::memory_order_relaxed); }

constexpr const char kUsage[] =
    "usage: morva-listen [/PPLAY]\n"
    "Feeds Morva's shared block with the levels, frequency bands and track titles of\n"
    "whatever the desktop plays (PulseAudio or PipeWire; MPRIS players on the session bus).\n"
    "Exit status: 0 done, 1 usage, 2 shared block unavailable, 3 no sound server,\n"
    "4 another morva-listen already serves this block.\n";

int Fail(int status, const std::string& why) {
  std::cerr << "morva-listen: " << why << "\n";
  return status;
}

// The player's version values, as the settings program reads them.
void WriteListenerVersion() {
  auto number = [](uint32_t v) {
    return std::array<uint8_t, 4>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  };
  const auto version = number(uint32_t(link::kListenerMajorVersion) << 16 | link::kListenerMinorVersion);
  const auto build = number(link::kListenerBuild);
  if (!settings::SetKeyValue(platform::Root::CurrentUser, link::kPlayerKeyPath, "Current Version",
                             platform::ValueType::Number, version) ||
      !settings::SetKeyValue(platform::Root::CurrentUser, link::kPlayerKeyPath, "Build",
                             platform::ValueType::Number, build))
    std::cerr << "morva-listen: cannot record its version in the settings store\n";
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "/PPLAY" || a == "-PPLAY") continue;  // what the saver adds when it starts the player
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
    std::cerr << "morva-listen: unknown argument \"" << a << "\"\n" << kUsage;
    return kExitUsage;
  }

  // Nothing is touched before all three are had: the lock, the block, the server.
  listen::InstanceLock::Result locked;
  std::string why;
  auto lock = listen::InstanceLock::Acquire(&locked, &why);
  if (!lock)
    return Fail(locked == listen::InstanceLock::Result::kHeldByAnother ? kExitAlreadyRunning : kExitNoBlock,
                why);
  auto source = listen::PulseCapture::Connect(&why);
  if (!source) return Fail(kExitNoSoundServer, why + " (is PulseAudio or PipeWire running?)");
  auto mapped = link::MapSharedBlock(&why);
  if (!mapped) return Fail(kExitNoBlock, why);

  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);

  QCoreApplication app(argc, argv);
  WriteListenerVersion();
  platform::SteadyClock clock;
  listen::BlockWriter writer(*mapped->Block(), clock);
  writer.SetOthersMapping([&mapped] { return mapped->OthersMapping(); });
  writer.Start();

  listen::MprisWatcher watcher(QDBusConnection::sessionBus(),
                               [&writer](const listen::TrackInfo& t) { writer.WriteTrack(t); });
  if (!watcher.Connected())
    std::cerr << "morva-listen: no session bus; track titles will not be shown\n";

  listen::LoopEnd end = listen::LoopEnd::kStopped;
  std::thread capture([&] {
    end = listen::RunCaptureLoop(
        writer, std::move(source),
        [](std::string* w) -> std::unique_ptr<listen::SoundSource> { return listen::PulseCapture::Connect(w); },
        StopRequested, clock, std::cerr);
    QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  });
  app.exec();
  capture.join();
  watcher.Stop();
  writer.Stop();
  if (end == listen::LoopEnd::kNoSaverUser) std::cerr << "morva-listen: no saver for a minute; ending\n";
  return 0;
}
