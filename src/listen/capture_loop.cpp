/*
 * Drives capture from connection to shared block on the calling thread. Each pass first asks the
 * writer whether to go on, then connects if there is no source, reads one hop and analyses the
 * sliding window. A failed read drops the source, so the next pass reconnects.
 */
#include "listen/capture_loop.h"

#include <algorithm>
#include <vector>

#include "listen/analysis.h"

namespace morva::listen {

namespace {
LoopEnd EndFor(Verdict v) {
  return v == Verdict::kCloseRequested ? LoopEnd::kCloseRequested : LoopEnd::kNoSaverUser;
}
}  // namespace

LoopEnd RunCaptureLoop(BlockWriter& writer, std::unique_ptr<SoundSource> source, const Connector& connect,
                       const std::atomic<bool>& stop, platform::Clock& clock, std::ostream& log) {
  Analyser analyser;
  // The last window of sound; each read shifts in one hop.
  std::vector<float> window(kWindowFrames * kChannels, 0.0f);
  std::vector<float> hop(kHopFrames * kChannels);
  bool told_lost = false;
  while (!stop.load(std::memory_order_relaxed)) {
    if (const Verdict v = writer.Check(); v != Verdict::kRun) return EndFor(v);
    if (!source) {
      std::string why;
      source = connect(&why);
      if (!source) {
        if (!told_lost) log << "morva-listen: " << why << "; trying again\n" << std::flush;
        // Set here and after a failed read, so an outage is logged once and not at each retry.
        told_lost = true;
        clock.Sleep(kReconnectMs);
        continue;
      }
      if (told_lost) log << "morva-listen: the sound server is back\n" << std::flush;
      told_lost = false;
    }
    std::string why;
    if (!source->Read(hop, &why)) {
      log << "morva-listen: " << why << "; reconnecting\n" << std::flush;
      told_lost = true;
      source.reset();
      // Sound from before the break must not mix with the first hops after it.
      std::fill(window.begin(), window.end(), 0.0f);
      writer.WriteSound(SoundLevels{});
      continue;
    }
    // The oldest hop falls out at the front and the new one goes in at the end, so successive
    // windows overlap.
    std::move(window.begin() + long(hop.size()), window.end(), window.begin());
    std::copy(hop.begin(), hop.end(), window.end() - long(hop.size()));
    writer.WriteSound(analyser.Analyse(window));
  }
  return LoopEnd::kStopped;
}

}  // namespace morva::listen
