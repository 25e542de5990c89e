// The saver's command line: the Windows switches ("/S", "/P id", ...) and
// the xscreensaver hack options ("-root", "-window-id ID", ...).
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace morva::saverhost {

struct SaverCommand {
  enum class Kind {
    FullScreen,  // "/S", "-S"
    Preview,     // "/P id": a child of the given window
    Hack,        // "-window-id ID" (window_id set) or "-root" (window_id 0)
    Settings,    // no switch, "/C", "/C:id"
    Password,    // "/A id"
    List,        // "/L" without a window ("/L id" is a preview)
    Invalid,     // an unknown switch, or a missing or bad window id
  };
  Kind kind = Kind::Settings;
  uint64_t window_id = 0;
};

// `args` without the program name. Letters of the Windows switches may be
// either case and start with '/' or '-'; "-fps", "-delay N" and other long
// options the program does not know are ignored, as xscreensaver expects.
SaverCommand ParseCommandLine(std::span<const std::string_view> args);

// A window id in hex ("0x" prefix) or decimal; nothing for anything else,
// for 0 and for values beyond 32 bits.
std::optional<uint64_t> ParseWindowId(std::string_view text);

}  // namespace morva::saverhost
