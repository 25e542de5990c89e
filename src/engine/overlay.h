// Framed text boxes over the animation: track information from the player,
// the display name, and the one-time slogan. While a box shows, its
// rectangle is cut out of the drawing surface's clip region.
#pragma once
#include <cstdint>
#include <string>

#include "platform/gfx/dc.h"

namespace morva::engine {

inline constexpr uint32_t kBoxHidden = 0xFFFFFFFFu;
inline constexpr uint32_t kInfoShowMs = 4221;
inline constexpr uint32_t kSloganShowMs = 6213;
inline constexpr uint32_t kSloganForeverMs = 16777215;

struct OverlayBox {
  gfx::Rect rect{};
  uint32_t hide_time = kBoxHidden;
  bool Visible() const { return hide_time != kBoxHidden; }
};

struct OverlayOptions {
  int32_t ShowInfo = 0;
  int32_t ShowName = 0;  // seconds; 0 never
};

// One per process; reset at every run by Setup.
struct Overlay {
  gfx::Dc* dc = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  bool full_screen = false;
  OverlayBox info, name, slogan;
  uint32_t last_info_serial = 0xFFFFFFFFu;
  std::string last_name;
  // Slogan, read at window creation.
  std::string slogan_text;
  bool slogan_pending = false;
  uint32_t slogan_show_time = 0;
  uint32_t slogan_duration = kSloganShowMs;
};
extern Overlay TheOverlay;

// Reads the slogan as stored (at most 80 bytes); `exists` says whether the
// value was there. A trailing "~" keeps the box up for the whole run.
void ReadSlogan(bool exists, const std::string& stored);

// Run start: remembers the context and size; full screen when the client area
// is the screen's size (then the shared block's full-screen count goes up,
// once per window however many runs it has).
// The window's destruction: takes back what OverlaySetup counted.
void OverlayWindowGone();

void OverlaySetup(gfx::Dc* dc, int32_t width, int32_t height, int32_t screen_width,
                  int32_t screen_height);

void TrackInfoStep(uint32_t now, const OverlayOptions& options);
void DisplayNameStep(uint32_t now, const OverlayOptions& options, const std::string& current_name);
void SloganStep(uint32_t now);

void DrawBox(const gfx::Rect& r, const std::string& text);
void ExcludeVisibleBoxes();
// For modules that set their own clip region: cut the boxes out of it.
void ExcludeVisibleBoxes(gfx::Dc& dc);

}  // namespace morva::engine
