// The saver's side of the shared block and the companion CD player: mapping
// the block with its size and version rules, the version values, starting the
// player, and the compatibility text the Sound page shows.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "block/shared_block.h"
#include "platform/sharedmem.h"

namespace morva::link {

// A mapped block; unmapped when destroyed.
class MappedBlock {
 public:
  SharedBlock* Block() const { return block_; }
  // Whether another process (or handle) maps the block too.
  [[nodiscard]] bool OthersMapping() const { return memory_ && memory_->OthersMapping(); }
  ~MappedBlock() = default;

 private:
  friend std::unique_ptr<MappedBlock> MapSharedBlock(std::string* why);
  std::unique_ptr<platform::SharedMemory> memory_;
  SharedBlock* block_ = nullptr;
};

// Creates or opens the block. Null when it cannot be had or another program
// holds it with another size or version; `why` (may be null) says which.
std::unique_ptr<MappedBlock> MapSharedBlock(std::string* why = nullptr);
// MapSharedBlock, then the saver's version words 4, 0, 1086.
std::unique_ptr<MappedBlock> MapSaverBlock(std::string* why = nullptr);

// Current user "Software\CDTonavel Pro": major × 65536 + minor, 0 if absent.
uint32_t ReadPlayerVersion(uint32_t* build = nullptr);

inline constexpr const char kPlayerKeyPath[] = "Software\\CDTonavel Pro";

// Morva's own companion, morva-listen, signs the player version words (and
// the player's version values) with a major version the original player
// never had, so the settings program can tell the two apart.
inline constexpr uint16_t kListenerMajorVersion = 77;
inline constexpr uint16_t kListenerMinorVersion = 1;
inline constexpr uint32_t kListenerBuild = 1;
inline constexpr bool IsListenerVersion(uint32_t version) { return (version >> 16) == kListenerMajorVersion; }

// Splits a stored command into program and arguments the way the original
// platform's command lines read: blanks separate, double quotes group.
std::vector<std::string> SplitCommandLine(const std::string& command);

// Starts the player from the command stored under local machine. For playing
// it adds "/PPLAY" and starts only when the window reaches the bottom of the
// screen (never from a preview). True when a process was started.
bool LaunchPlayer(bool for_playing, int32_t window_bottom, int32_t screen_height);

// The message of the Sound page about the player's version and state.
std::string PlayerStatusText(bool player_running);
std::string PlayerStatusText(uint32_t player_version, bool player_running);

}  // namespace morva::link
