// The step in progress on the current thread, so that a fault can be traced
// afterwards (also by the fatal-signal record).
#pragma once
#include <string>

namespace morva::engine {

void SetCheckpoint(const char* text) noexcept;
// "Close.%s" and the like.
void SetCheckpoint2(const char* prefix, const char* text) noexcept;
std::string CurrentCheckpoint();

}  // namespace morva::engine
