// Display modes, the Linux way: the monitor's real mode is never changed. A
// stored mode makes the full-screen saver draw on a surface of that size,
// which the window scales to the screen; nothing needs restoring after a
// crash. The mode record keeps the original's 156-byte layout, so a
// "DisplayMode" another installation stored reads the same.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/monitor_modes.h"

namespace morva::video {

inline constexpr std::size_t kModeRecordSize = 156;
using ModeRecordBytes = std::array<std::uint8_t, kModeRecordSize>;

// Byte positions of the fields the record fills (the rest stays zero).
inline constexpr std::size_t kRecordSizeAt = 36;      // 16 bits: 156
inline constexpr std::size_t kDriverExtraAt = 38;     // 16 bits: 0
inline constexpr std::size_t kBitsPerPixelAt = 104;   // 32 bits
inline constexpr std::size_t kWidthAt = 108;          // 32 bits
inline constexpr std::size_t kHeightAt = 112;         // 32 bits
inline constexpr std::size_t kRefreshAt = 120;        // 32 bits; 0 or 1 = default

struct DisplayMode {
  uint32_t bitsPerPixel = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t refresh = 0;  // Hz; 0 or 1 = the device's default
  bool operator==(const DisplayMode&) const = default;
};

// The largest side a stored mode may have; anything beyond is a damaged value.
inline constexpr uint32_t kMaxModeSide = 16384;

ModeRecordBytes EncodeMode(const DisplayMode& mode);
// Nothing for a record of the wrong length or size field, or with a zero or
// absurd width, height or depth: such a value is ignored ("Default").
std::optional<DisplayMode> DecodeMode(std::span<const std::uint8_t> record);

// The mode list's text for a mode: colours, size and refresh, the numbers
// aligned by leading blanks.
std::string ModeText(const DisplayMode& mode);

using platform::MonitorModes;

// The modes offered: every real size of the monitors at the depths 8, 16 and
// 32, plus the classic 640 × 480, 800 × 600 and 1024 × 768 where they fit the
// largest monitor; each once, largest first, then by depth and refresh.
std::vector<DisplayMode> OfferedModes(const std::vector<MonitorModes>& monitors);

// The stored mode ("DisplayMode" under the saver's key); nothing when none is
// stored or the value is damaged.
std::optional<DisplayMode> StoredMode();
[[nodiscard]] bool StoreMode(const DisplayMode& mode);
[[nodiscard]] bool ClearStoredMode();

// The surface size a full-screen saver draws at: the stored mode's, or
// nothing to draw at the screen's own size. A preview never switches, and
// without the mode list (no XRandR) neither does the saver.
std::optional<DisplayMode> SwitchToStoredMode(bool full_screen, bool modes_available);

// Setup's choice: an 8-bit mode at the screen's size when no 8-bit mode is
// stored and the screen's real depth is not 8 already. True when stored.
bool PreferCurrent256ColourMode(uint32_t screen_width, uint32_t screen_height,
                                uint32_t screen_depth);

}  // namespace morva::video
