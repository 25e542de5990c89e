/*
 * Shows three text boxes over the running picture: track info at the bottom left, the display name
 * at the top centre and a slogan at the bottom right. OverlaySetup supplies the device context and
 * window size, without which the step functions do nothing. A step draws its box once, when its
 * content or time calls for it, and erases it when its time is up. In between, the box survives
 * because it is cut out of the clip region that later drawing goes through.
 */
#include "engine/overlay.h"

#include <algorithm>
#include <atomic>

#include "engine/controls.h"
#include "block/shared_block.h"
#include "platform/clock.h"

namespace morva::engine {

Overlay TheOverlay;
// Whether this window's full-screen count is in the shared block.
std::atomic<bool> FullScreenCounted{false};

namespace {

// DrawBox insets the frame by 8 + 6 + 8 = 22 on each side, 44 in all, so the text keeps its full
// height and 14 spare units of width.
constexpr int32_t kBoxPadX = 58;
constexpr int32_t kBoxPadY = 44;

// The clip has to go first, because it shuts out the very area to be blacked; it is then rebuilt
// for the boxes still showing.
void EraseBox(OverlayBox& box) {
  Overlay& o = TheOverlay;
  if (o.dc) {
    o.dc->RemoveClip();
    o.dc->FillRect(box.rect, gfx::Brush::StockBlack());
  }
  box.hide_time = kBoxHidden;
  ExcludeVisibleBoxes();
}

// Box times hold a tick, or 0 for at once and kBoxHidden for never.
bool Due(uint32_t now, uint32_t at) {
  return at != kBoxHidden && (at == 0 || platform::TickLater(now, at));
}

// Both need a non-null dc; the steps check it before measuring.
int32_t LineWidth(const std::string& s) { return TheOverlay.dc->TextExtent(s).cx; }
int32_t LineHeight(const std::string& s) { return TheOverlay.dc->TextExtent(s).cy; }

}  // namespace

void ReadSlogan(bool exists, const std::string& stored) {
  Overlay& o = TheOverlay;
  o.slogan_pending = exists;
  o.slogan_duration = kSloganShowMs;
  std::string text = stored.substr(0, std::min<size_t>(stored.size(), 80));
  if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  // A trailing '~' is a marker for the long duration, not text. Reading 80 characters before the
  // final cut to 79 lets 79 characters plus the marker through whole.
  if (!text.empty() && text.back() == '~') {
    text.pop_back();
    o.slogan_duration = kSloganForeverMs;
  }
  if (text.size() > 79) text.resize(79);
  o.slogan_text = text;
}

void OverlaySetup(gfx::Dc* dc, int32_t width, int32_t height, int32_t screen_width,
                  int32_t screen_height) {
  Overlay& o = TheOverlay;
  o.dc = dc;
  o.width = width;
  o.height = height;
  o.info = o.name = o.slogan = OverlayBox{};
  o.last_info_serial = 0xFFFFFFFFu;
  o.last_name.clear();
  // 0 counts as due at once, so the first SloganStep after setup can show a pending slogan.
  o.slogan_show_time = 0;
  o.full_screen = width == screen_width && height == screen_height;
  // The exchange makes repeated setups add 1 only once, until OverlayWindowGone takes it back.
  if (o.full_screen && !FullScreenCounted.exchange(true))
    if (link::SharedBlock* b = CurrentSharedBlock()) link::AddTo(b->FullScreenCount, 1);
}

void OverlayWindowGone() {
  if (FullScreenCounted.exchange(false))
    if (link::SharedBlock* b = CurrentSharedBlock()) link::AddTo(b->FullScreenCount, -1);
}

void TrackInfoStep(uint32_t now, const OverlayOptions& options) {
  Overlay& o = TheOverlay;
  link::SharedBlock* b = CurrentSharedBlock();
  if (!o.dc || !b || !link::IsSet(b->PlayerRunning)) return;
  const uint32_t serial = link::Load(b->InfoSerial);
  if (Due(now, o.info.hide_time) || serial != o.last_info_serial) EraseBox(o.info);
  // With ShowInfo 0 the new serial is not recorded, so switching the option on later still shows
  // the current track.
  if (options.ShowInfo == 0 || serial == o.last_info_serial) return;
  o.info.hide_time = now + kInfoShowMs;
  o.last_info_serial = serial;
  const std::string l1 = link::LoadText(b->InfoLine1);
  const std::string l2 = link::LoadText(b->InfoLine2);
  const std::string l3 = link::LoadText(b->InfoLine3);
  // The serial is already recorded, so a track without a first line is not tried again until the
  // serial changes.
  if (l1.empty()) {
    o.info.hide_time = kBoxHidden;
    return;
  }
  const int32_t w = std::max({LineWidth(l1), LineWidth(l2), LineWidth(l3)}) + kBoxPadX;
  // All three lines count at the height of the first: at 16 each, h is 3 * 16 + 44 = 92.
  const int32_t h = 3 * LineHeight(l1) + kBoxPadY;
  o.info.rect = {0, o.height - h, w, o.height};
  if (o.info.rect.top > 50 && o.info.rect.right < o.width - 40)
    DrawBox(o.info.rect, l1 + "\n" + l2 + "\n" + l3);
  else
    o.info.hide_time = kBoxHidden;
}

void DisplayNameStep(uint32_t now, const OverlayOptions& options, const std::string& current) {
  Overlay& o = TheOverlay;
  if (!o.dc || options.ShowName == 0) return;
  if (Due(now, o.name.hide_time) || current != o.last_name) EraseBox(o.name);
  if (current == o.last_name) return;
  // ShowName is in seconds: 5 keeps the name up for 5000 ms.
  o.name.hide_time = now + uint32_t(options.ShowName) * 1000u;
  const gfx::Size ext = o.dc->TextExtent(current);
  const int32_t w = ext.cx + kBoxPadX;
  const int32_t h = ext.cy + kBoxPadY;
  const int32_t left = (o.width - w) / 2;
  o.name.rect = {left, 0, left + w, h};
  o.last_name = current;
  // In a window too small for these margins the name is skipped, and as last_name is already set
  // it waits for the next change.
  if (o.name.rect.left > 50 && o.name.rect.bottom < o.height - 40)
    DrawBox(o.name.rect, current);
  else
    o.name.hide_time = kBoxHidden;
}

void SloganStep(uint32_t now) {
  Overlay& o = TheOverlay;
  if (!o.dc || !o.slogan_pending) return;
  if (Due(now, o.slogan.hide_time)) {
    EraseBox(o.slogan);
    // Ends the slogan for good: later steps return early until ReadSlogan sets the flag again.
    o.slogan_pending = false;
    return;
  }
  if (Due(now, o.slogan_show_time)) {
    // Marks the start as never due again, so the box is drawn once and not at every step.
    o.slogan_show_time = kBoxHidden;
    o.slogan.hide_time = now + o.slogan_duration;
    const gfx::Size ext = o.dc->TextExtent(o.slogan_text);
    const int32_t w = ext.cx + kBoxPadX;
    const int32_t h = ext.cy + kBoxPadY;
    o.slogan.rect = {o.width - w, o.height - h, o.width, o.height};
    if (o.slogan.rect.top > 50 && o.slogan.rect.left > 40)
      DrawBox(o.slogan.rect, o.slogan_text);
    else
      o.slogan.hide_time = kBoxHidden;
  }
}

void DrawBox(const gfx::Rect& r, const std::string& text) {
  gfx::Dc* dc = TheOverlay.dc;
  if (!dc) return;
  dc->RemoveClip();
  gfx::Rect box = r;
  dc->DrawEdge(box, gfx::Edge::Sunken, true);
  auto shrink = [&box](int32_t d) { box = {box.left + d, box.top + d, box.right - d, box.bottom - d}; };
  shrink(8);
  dc->DrawEdge(box, gfx::Edge::Raised, false);
  shrink(6);
  dc->DrawEdge(box, gfx::Edge::Etched, false);
  shrink(8);
  {
    gfx::Dc::StateGuard keep(*dc);
    dc->SetTextColour(gfx::kBlackColour);
    dc->DrawTextCentred(box, text, text.find('\n') != std::string::npos);
  }
  ExcludeVisibleBoxes();
}

void ExcludeVisibleBoxes(gfx::Dc& dc) {
  const Overlay& o = TheOverlay;
  // This only takes areas away from the clip; getting one back needs RemoveClip first, as EraseBox
  // and DrawBox do.
  for (const OverlayBox* b : {&o.info, &o.name, &o.slogan})
    if (b->Visible()) dc.ExcludeClipRect(b->rect);
}

void ExcludeVisibleBoxes() {
  if (TheOverlay.dc) ExcludeVisibleBoxes(*TheOverlay.dc);
}

}  // namespace morva::engine
