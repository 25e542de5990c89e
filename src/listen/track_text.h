// Track texts as the info lines hold them: valid UTF-8 on one line, cut to
// the field on a character boundary.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace morva::listen {

struct TrackInfo {
  std::string title, artist, album;
  bool operator==(const TrackInfo&) const = default;
};

// At most `max_bytes` bytes of `text`: invalid UTF-8 bytes become "?",
// control characters (line breaks, tabs) a space, and a cut never splits a
// character.
std::string FitText(std::string_view text, std::size_t max_bytes);

}  // namespace morva::listen
