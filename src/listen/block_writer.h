// The player's side of the shared block, as morva-listen plays it: sound
// levels, bands and scales, track texts with their serial, the player
// running flag and version words; and what the saver asks of a player (the
// close request, AdjustLevel, whether any saver still uses the block).
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "block/shared_block.h"
#include "listen/analysis.h"
#include "listen/track_text.h"
#include "platform/clock.h"

namespace morva::listen {

// With no saver window and no settings dialog on the block for this long,
// the listener ends.
inline constexpr uint32_t kNoUserExitMs = 60000;

enum class Verdict { kRun, kCloseRequested, kNoSaverUser };

class BlockWriter {
 public:
  BlockWriter(link::SharedBlock& block, platform::Clock& clock) : block_(block), clock_(clock) {}

  // Asked when the block's counts say a saver or settings dialog uses it:
  // whether anyone but the listener maps the block at all. A saver that
  // crashed never takes its count back; with no other mapper the count is
  // stale and the listener still ends. Unset: the counts are believed.
  void SetOthersMapping(std::function<bool()> others) { others_mapping_ = std::move(others); }

  // Player running, the listener's version words, AdjustLevel brought into
  // 1..20 (10 when the saver never set it), an old close request dropped:
  // it was meant for a player that is gone.
  void Start();
  // Levels and bands as measured, scales from the current AdjustLevel.
  void WriteSound(const SoundLevels& levels);
  // The three info lines (title, artist, album) and a new serial when they
  // changed; an empty title clears the box. Safe beside WriteSound on
  // another thread. True when the block changed.
  bool WriteTrack(const TrackInfo& track);
  // Whether to go on: a close request is taken (and cleared); a block
  // without a saver user for kNoUserExitMs ends the listener.
  Verdict Check();
  // Player not running, levels, bands and info lines cleared.
  void Stop();

 private:
  link::SharedBlock& block_;
  platform::Clock& clock_;
  uint32_t last_user_seen_ = 0;
  std::function<bool()> others_mapping_;
  std::mutex track_lock_;
  TrackInfo track_;
};

}  // namespace morva::listen
