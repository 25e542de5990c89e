// The step in progress on the current thread, so that a fault can be traced
// afterwards. Kept in a fixed buffer a signal handler may read.
#pragma once
#include <cstddef>

namespace morva::engine {

inline constexpr std::size_t kCheckpointChars = 128;

// Copies at most 127 characters.
void SetCheckpoint(const char* text) noexcept;
// "Close.%s" and the like, cut to fit.
void SetCheckpoint2(const char* prefix, const char* text) noexcept;
const char* CurrentCheckpoint() noexcept;

}  // namespace morva::engine
