#include "engine/checkpoint.h"

namespace morva::engine {

namespace {
thread_local char checkpoint[kCheckpointChars] = "";

std::size_t Append(std::size_t at, const char* text) noexcept {
  for (; text && *text && at + 1 < kCheckpointChars; ++text) checkpoint[at++] = *text;
  checkpoint[at] = '\0';
  return at;
}
}  // namespace

void SetCheckpoint(const char* text) noexcept { Append(0, text); }

void SetCheckpoint2(const char* prefix, const char* text) noexcept { Append(Append(0, prefix), text); }

const char* CurrentCheckpoint() noexcept { return checkpoint; }

}  // namespace morva::engine
