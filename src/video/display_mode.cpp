/*
 * Converts display modes to and from a fixed binary record, words them for a list, builds the list
 * to offer and keeps one chosen mode in the user's settings. StoreMode passes its mode through
 * EncodeMode before writing; StoredMode reads the bytes back and lets DecodeMode accept or reject
 * them. SwitchToStoredMode and PreferCurrent256ColourMode both build on StoredMode. Nothing is
 * cached here, so each query reads the settings store again.
 */
#include "video/display_mode.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "platform/store.h"
#include "settings/registry.h"

namespace morva::video {

namespace {

constexpr std::string_view kDisplayModeValue = "DisplayMode";

// Writes the low byte first whatever the host's byte order, and drops the bits above 16: 156
// becomes 9C 00.
void Put16(ModeRecordBytes& b, std::size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(ModeRecordBytes& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
uint32_t Get16(std::span<const uint8_t> b, std::size_t at) { return b[at] | uint32_t(b[at + 1]) << 8; }
// Each byte is widened to uint32_t before its shift, because a plain byte promotes to int and a
// high byte of 0x80 or more would reach the sign bit. There is no bounds check, so callers check
// the length first.
uint32_t Get32(std::span<const uint8_t> b, std::size_t at) {
  return b[at] | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

constexpr uint32_t kDepths[] = {8, 16, 32};
constexpr MonitorModes::Size kClassic[] = {{640, 480, 0}, {800, 600, 0}, {1024, 768, 0}};

}  // namespace

ModeRecordBytes EncodeMode(const DisplayMode& mode) {
  ModeRecordBytes b{};
  Put16(b, kRecordSizeAt, kModeRecordSize);
  Put16(b, kDriverExtraAt, 0);
  Put32(b, kBitsPerPixelAt, mode.bitsPerPixel);
  Put32(b, kWidthAt, mode.width);
  Put32(b, kHeightAt, mode.height);
  Put32(b, kRefreshAt, mode.refresh);
  return b;
}

std::optional<DisplayMode> DecodeMode(std::span<const std::uint8_t> record) {
  // The length test must come first: Get16 would read past the end of a short record.
  if (record.size() != kModeRecordSize || Get16(record, kRecordSizeAt) != kModeRecordSize)
    return std::nullopt;
  DisplayMode m;
  m.bitsPerPixel = Get32(record, kBitsPerPixelAt);
  m.width = Get32(record, kWidthAt);
  m.height = Get32(record, kHeightAt);
  m.refresh = Get32(record, kRefreshAt);
  // Any depth from 1 to 32 passes, so 15 or 24 is accepted although OfferedModes never lists it.
  if (m.bitsPerPixel == 0 || m.bitsPerPixel > 32) return std::nullopt;
  if (m.width == 0 || m.height == 0 || m.width > kMaxModeSide || m.height > kMaxModeSide)
    return std::nullopt;
  return m;
}

std::string ModeText(const DisplayMode& mode) {
  const uint32_t b = mode.bitsPerPixel;
  // Depth 32 is handled apart because 2^32 does not fit a 32-bit unsigned long, and shifting by
  // the full width is undefined. Depth 16 gives 65536.
  const unsigned long colours = b >= 32 ? 4294967295ul : (1ul << b);
  const char* pad = "";
  switch (b) {
    case 8: pad = "     "; break;
    case 15: pad = "    "; break;
    case 16: pad = "   "; break;
    case 24: pad = "  "; break;
    case 32: pad = " "; break;
    default: break;
  }
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s%lu colors at %ux%u", pad, colours, mode.width, mode.height);
  std::string text = buf;
  if (mode.refresh != 0 && mode.refresh != 1) {
    std::snprintf(buf, sizeof buf, " %uHz", mode.refresh);
    text += buf;
  } else {
    text += " (default refresh)";
  }
  return text;
}

std::vector<DisplayMode> OfferedModes(const std::vector<MonitorModes>& monitors) {
  std::vector<MonitorModes::Size> sizes;
  // The two maxima are independent: monitors of 1280x1024 and 1080x1920 give limits of 1280 and
  // 1920.
  uint32_t max_w = 0, max_h = 0;
  for (const MonitorModes& m : monitors) {
    max_w = std::max(max_w, m.width);
    max_h = std::max(max_h, m.height);
    for (const auto& s : m.modes)
      if (s.width && s.height && s.width <= kMaxModeSide && s.height <= kMaxModeSide)
        sizes.push_back(s);
  }
  for (const auto& c : kClassic)
    if (c.width <= max_w && c.height <= max_h) sizes.push_back(c);

  std::vector<DisplayMode> out;
  for (const auto& s : sizes)
    for (uint32_t d : kDepths) out.push_back({d, s.width, s.height, s.refresh});
  // Largest first; within a size by depth, then refresh.
  std::sort(out.begin(), out.end(), [](const DisplayMode& a, const DisplayMode& b) {
    // Swapping a and b in the first two members sorts area and width downwards, while depth and
    // refresh rise. Equal areas go by width, so 1600x900 precedes 1200x1200.
    return std::tuple(uint64_t(b.width) * b.height, b.width, a.bitsPerPixel, a.refresh) <
           std::tuple(uint64_t(a.width) * a.height, a.width, b.bitsPerPixel, b.refresh);
  });
  // unique drops only neighbouring duplicates, so it relies on the sort above having compared
  // every field.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<DisplayMode> StoredMode() {
  // Read whole, whatever its length: a short or long value is damaged.
  platform::SettingsStore& store = settings::UserStore();
  platform::Key key;
  if (store.OpenKey(platform::Root::CurrentUser, settings::SettingsKeyPath(), key) !=
      platform::Status::Ok)
    return std::nullopt;
  platform::Value value;
  if (store.GetValue(key, kDisplayModeValue, value) != platform::Status::Ok) return std::nullopt;
  return DecodeMode(value.data);
}

bool StoreMode(const DisplayMode& mode) {
  const ModeRecordBytes b = EncodeMode(mode);
  return settings::WriteSettingBinary(kDisplayModeValue, b);
}

bool ClearStoredMode() { return settings::DeleteSetting(kDisplayModeValue); }

std::optional<DisplayMode> SwitchToStoredMode(bool full_screen, bool modes_available) {
  if (!full_screen || !modes_available) return std::nullopt;
  return StoredMode();
}

// False means either that nothing needed storing or that the write failed. A stored 8-bit mode of
// any size is kept, while one of another depth is overwritten.
bool PreferCurrent256ColourMode(uint32_t screen_width, uint32_t screen_height,
                                uint32_t screen_depth) {
  if (screen_depth == 8) return false;
  if (const auto stored = StoredMode(); stored && stored->bitsPerPixel == 8) return false;
  if (!screen_width || !screen_height) return false;
  return StoreMode({8, screen_width, screen_height, 0});
}

}  // namespace morva::video
