// The listener's working loop: read the sound, measure it, write it into the
// block, and see whether the saver still wants a player. When the sound
// server goes away it writes silence and reconnects.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "listen/block_writer.h"
#include "listen/pulse_capture.h"

namespace morva::listen {

using Connector = std::function<std::unique_ptr<SoundSource>(std::string* why)>;

enum class LoopEnd { kStopped, kCloseRequested, kNoSaverUser };

// Runs until `stop` is set or the writer's Check says to end. `source` may
// be null (connects first). Waits between reconnection tries on `clock`.
// Messages about the server go to `log`.
LoopEnd RunCaptureLoop(BlockWriter& writer, std::unique_ptr<SoundSource> source, const Connector& connect,
                       const std::atomic<bool>& stop, platform::Clock& clock, std::ostream& log);

inline constexpr uint32_t kReconnectMs = 500;

}  // namespace morva::listen
