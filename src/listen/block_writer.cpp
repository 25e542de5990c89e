/*
 * Carries out the player's half of the shared block as separate stores to its fields. Start must
 * come before the first Check, since it sets the moment from which a missing user is timed.
 * WriteTrack compares each track with a remembered copy under a lock; the sound fields take none.
 */
#include "listen/block_writer.h"

#include "link/player_link.h"

namespace morva::listen {

void BlockWriter::Start() {
  link::Store(block_.PlayerMajorVersion, link::kListenerMajorVersion);
  link::Store(block_.PlayerMinorVersion, link::kListenerMinorVersion);
  const uint32_t adjust = link::Load(block_.AdjustLevel);
  if (adjust < 1 || adjust > 20) link::Store(block_.AdjustLevel, kUnityAdjustLevel);
  link::Store(block_.PlayerCloseRequest, 0);
  WriteSound(SoundLevels{});
  last_user_seen_ = clock_.Now();
  link::Store(block_.PlayerRunning, 1);
}

void BlockWriter::WriteSound(const SoundLevels& l) {
  // Read anew on each call, so a changed AdjustLevel reaches the scales with the next write.
  const Scales s = ScalesFor(link::Load(block_.AdjustLevel));
  link::Store(block_.LevelScale, s.LevelScale);
  link::Store(block_.GainDivisor, s.GainDivisor);
  link::Store(block_.BandScale, s.BandScale);
  link::Store(block_.LeftLevel, l.left);
  link::Store(block_.RightLevel, l.right);
  for (int c = 0; c < kChannels; ++c)
    for (int b = 0; b < kBandCount; ++b)
      link::Store(block_.ChannelBands[c][b], l.bands[std::size_t(c)][std::size_t(b)]);
}

bool BlockWriter::WriteTrack(const TrackInfo& given) {
  // Cutting to one byte less than the field first means the comparison below sees the text as
  // stored.
  constexpr std::size_t kField = sizeof(block_.InfoLine1.chars) - 1;
  TrackInfo t{FitText(given.title, kField), FitText(given.artist, kField), FitText(given.album, kField)};
  // Without a title, artist and album are dropped too.
  if (t.title.empty()) t = TrackInfo{};
  std::lock_guard lock(track_lock_);
  if (t == track_) return false;
  track_ = t;
  // Every text fits, so none of these cuts.
  (void)link::StoreText(block_.InfoLine1, t.title);
  (void)link::StoreText(block_.InfoLine2, t.artist);
  (void)link::StoreText(block_.InfoLine3, t.album);
  // Raised after the texts, and only when one differs.
  link::AddTo(block_.InfoSerial, uint32_t{1});
  return true;
}

Verdict BlockWriter::Check() {
  if (link::IsSet(block_.PlayerCloseRequest)) {
    link::Store(block_.PlayerCloseRequest, 0);
    return Verdict::kCloseRequested;
  }
  const uint32_t now = clock_.Now();
  const bool counted = link::Load(block_.UserCount) > 0 || link::Load(block_.SaverWindowCount) > 0;
  if (counted && (!others_mapping_ || others_mapping_())) last_user_seen_ = now;
  // Last seen at 5000, the verdict is still kRun at 64999 and kNoSaverUser at 65000.
  if (platform::TicksSince(now, last_user_seen_) >= kNoUserExitMs) return Verdict::kNoSaverUser;
  return Verdict::kRun;
}

void BlockWriter::Stop() {
  WriteSound(SoundLevels{});
  // The serial moves here only if a track was showing.
  WriteTrack(TrackInfo{});
  link::Store(block_.PlayerRunning, 0);
}

}  // namespace morva::listen
