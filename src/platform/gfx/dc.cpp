/*
 * Keeps a drawing context's state and turns colour values into device indices. Setters that return
 * a value hand back the one they replaced, so a caller can restore it; StateGuard does this for
 * the whole set at scope exit. An unset clip is distinct from an empty one: the first intersect or
 * exclude then starts from the target's bounds.
 */
#include "platform/gfx/dc.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "platform/gfx/raster_internal.h"

namespace morva::gfx {

namespace internal {
// The binary search needs bands in ascending y without overlap. y1 is exclusive: with bands 0 to
// 10 and 20 to 30, y = 10 finds the second band, falls short of its y0 and gives -1.
int FindBand(const Region& region, int32_t y) {
  const auto& bands = region.Bands();
  auto it = std::upper_bound(bands.begin(), bands.end(), y,
                             [](int32_t v, const Region::Band& b) { return v < b.y1; });
  if (it == bands.end() || y < it->y0) return -1;
  return int(it - bands.begin());
}
}  // namespace internal

Dc::Dc(Surface* target, const DevicePalette* device) : target_(target), device_(device) {}

Pen Dc::SetPen(const Pen& pen) { return std::exchange(pen_, pen); }
Brush Dc::SetBrush(const Brush& brush) { return std::exchange(brush_, brush); }
Mix Dc::SetMix(Mix mix) { return std::exchange(mix_, mix); }
FillMode Dc::SetFillMode(FillMode mode) { return std::exchange(fill_mode_, mode); }
StretchMode Dc::SetStretchMode(StretchMode mode) { return std::exchange(stretch_mode_, mode); }
Point Dc::MoveTo(Point p) { return std::exchange(position_, p); }
const LogicalPalette* Dc::SelectPalette(const LogicalPalette* palette) {
  return std::exchange(palette_, palette);
}
Colour Dc::SetTextColour(Colour c) { return std::exchange(text_colour_, c); }

// The top byte picks the route: 1 takes the low 16 bits as a palette entry, 2 goes through the
// nearest entry of the selected palette, and anything else, or 2 without a filled palette, is
// matched as plain RGB.
uint8_t Dc::ResolveColour(Colour c) const {
  const uint32_t kind = c >> 24;
  if (kind == 1) {
    // An entry beyond the palette falls back to entry 0, as the original did.
    uint32_t n = c & 0xFFFFu;
    const int count = palette_ ? palette_->Count() : LogicalPalette::kMaxEntries;
    if (n >= uint32_t(count)) n = 0;
    return DeviceIndexOfEntry(int(n));
  }
  const Rgb rgb{ColourRed(c), ColourGreen(c), ColourBlue(c)};
  if (kind == 2 && palette_ && palette_->Count() > 0)
    return DeviceIndexOfEntry(palette_->NearestEntry(rgb));
  if (device_) return device_->NearestIndex(rgb);
  // Without a device only the static colours are known.
  const auto& st = StaticDeviceColours();
  int best = 0;
  int32_t best_d = INT32_MAX;
  for (int i = 0; i < 256; ++i) {
    if (i >= kFirstAnimatedIndex && i < kFirstAnimatedIndex + kAnimatedCount) continue;
    const int32_t dr = int32_t(st[size_t(i)].r) - rgb.r;
    const int32_t dg = int32_t(st[size_t(i)].g) - rgb.g;
    const int32_t db = int32_t(st[size_t(i)].b) - rgb.b;
    const int32_t d = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lowest index on a tie. The largest possible distance, 3 *
    // 255 * 255 = 195075, fits in int32_t.
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return uint8_t(best);
}

void Dc::SelectClip(const Region* region) {
  if (region)
    clip_ = *region;
  else
    clip_.reset();
}

void Dc::IntersectClipRect(const Rect& r) {
  const Region rect = Region::FromRect(r);
  // With neither clip nor target the base is an empty rectangle.
  clip_ = clip_ ? Region::Combine(*clip_, rect, Region::Op::And)
                : Region::Combine(Region::FromRect(target_ ? target_->Bounds() : Rect{}), rect,
                                  Region::Op::And);
}

void Dc::ExcludeClipRect(const Rect& r) {
  const Region base = clip_ ? *clip_ : Region::FromRect(target_ ? target_->Bounds() : Rect{});
  clip_ = Region::Combine(base, Region::FromRect(r), Region::Op::Diff);
}

// The clip is copied but the palette is held by pointer, so both the palette selected now and the
// Dc must outlive the guard.
Dc::StateGuard::StateGuard(Dc& dc)
    : dc_(dc),
      pen_(dc.pen_),
      brush_(dc.brush_),
      mix_(dc.mix_),
      fill_mode_(dc.fill_mode_),
      stretch_mode_(dc.stretch_mode_),
      position_(dc.position_),
      text_colour_(dc.text_colour_),
      palette_(dc.palette_),
      clip_(dc.clip_) {}

Dc::StateGuard::~StateGuard() {
  dc_.pen_ = pen_;
  dc_.brush_ = brush_;
  dc_.mix_ = mix_;
  dc_.fill_mode_ = fill_mode_;
  dc_.stretch_mode_ = stretch_mode_;
  dc_.position_ = position_;
  dc_.text_colour_ = text_colour_;
  dc_.palette_ = palette_;
  dc_.clip_ = std::move(clip_);
}

}  // namespace morva::gfx
