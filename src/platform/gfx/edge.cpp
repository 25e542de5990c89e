#include <algorithm>

#include "platform/gfx/dc.h"
#include "platform/gfx/raster_internal.h"

namespace morva::gfx {

namespace {

// The classic 3-D colours as static device indices.
constexpr uint8_t kFace = kLightGreyIndex;
constexpr uint8_t kLight = kLightGreyIndex;
constexpr uint8_t kHighlight = kWhiteIndex;
constexpr uint8_t kShadow = kGreyIndex;
constexpr uint8_t kDarkShadow = kBlackIndex;

struct RingColours {
  uint8_t top_left;
  uint8_t bottom_right;
};

void FillRectRows(const Dc& dc, int64_t left, int64_t top, int64_t right, int64_t bottom,
                  uint8_t index) {
  // Rows off the surface are skipped here, so a huge rectangle costs nothing.
  top = std::max<int64_t>(top, 0);
  bottom = std::min<int64_t>(bottom, dc.Target()->Height());
  for (int64_t y = top; y < bottom; ++y) internal::PaintSpan(dc, y, left, right, index, Mix::Copy);
}

// One ring of pixels just inside [left, right) × [top, bottom). The
// bottom/right lines go last, so they own the top-right and bottom-left
// corners.
void PaintRing(const Dc& dc, int64_t left, int64_t top, int64_t right, int64_t bottom,
               RingColours c) {
  if (right <= left || bottom <= top) return;
  FillRectRows(dc, left, top, right, top + 1, c.top_left);
  FillRectRows(dc, left, top, left + 1, bottom, c.top_left);
  FillRectRows(dc, left, bottom - 1, right, bottom, c.bottom_right);
  FillRectRows(dc, right - 1, top, right, bottom, c.bottom_right);
}

}  // namespace

void Dc::DrawEdge(const Rect& r, Edge edge, bool fill_middle) {
  if (!target_ || r.IsEmpty()) return;
  RingColours outer{}, inner{};
  switch (edge) {
    case Edge::Raised:
      outer = {kLight, kDarkShadow};
      inner = {kHighlight, kShadow};
      break;
    case Edge::Sunken:
      outer = {kShadow, kHighlight};
      inner = {kDarkShadow, kLight};
      break;
    case Edge::Etched:
      outer = {kShadow, kHighlight};
      inner = {kHighlight, kShadow};
      break;
  }
  const int64_t l = r.left, t = r.top, rt = r.right, b = r.bottom;
  PaintRing(*this, l, t, rt, b, outer);
  PaintRing(*this, l + 1, t + 1, rt - 1, b - 1, inner);
  if (fill_middle) FillRectRows(*this, l + 2, t + 2, rt - 2, b - 2, kFace);
  target_->MarkChanged();
}

}  // namespace morva::gfx
