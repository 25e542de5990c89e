/*
 * Passes the label of the current step to the platform layer, turning null into empty text and
 * joining two parts on the stack without allocating.
 */
#include "engine/checkpoint.h"

#include <algorithm>
#include <cstring>

#include "platform/faultguard.h"

namespace morva::engine {

void SetCheckpoint(const char* text) noexcept { platform::SetCheckpoint(text ? text : ""); }

void SetCheckpoint2(const char* prefix, const char* text) noexcept {
  char buffer[platform::kCheckpointSize];
  // The prefix takes its room first and the text is cut to what remains.
  const size_t a = prefix ? std::min(std::strlen(prefix), sizeof buffer - 1) : 0;
  if (a) std::memcpy(buffer, prefix, a);
  const size_t b = text ? std::min(std::strlen(text), sizeof buffer - 1 - a) : 0;
  if (b) std::memcpy(buffer + a, text, b);
  platform::SetCheckpoint(std::string_view(buffer, a + b));
}

std::string CurrentCheckpoint() { return platform::CurrentCheckpoint(); }

}  // namespace morva::engine
