// The C drawing interface plug-ins get, over the palette device. Plug-in
// code is C: nothing may throw back into it, and every handle may be null.
#include <morva_plugin.h>

#include <algorithm>
#include <climits>
#include <span>

#include "link/plugin_host.h"
#include "platform/gfx/dc.h"

namespace morva::link {

namespace {

// The handle a plug-in holds is the address of a gfx::Dc under another type name, as handed out by
// the host's CbGetModuleDC. Nothing is looked up or checked, so a handle from elsewhere is not
// detected.
gfx::Dc* AsDc(MorvaDc* dc) { return reinterpret_cast<gfx::Dc*>(dc); }
gfx::Rect AsRect(MorvaRect r) { return {r.left, r.top, r.right, r.bottom}; }

// An edge difference can exceed 32 bits: from -2147483648 to 2147483647 it is 4294967295, which
// becomes 2147483647 here instead of wrapping to -1.
int32_t ClampToInt(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Runs a drawing call; out of memory inside the device drops that call.
template <typename F>
void Safely(F&& f) noexcept {
  // Callers that report success preset their result to false, so a call that throws reads as a
  // failure.
  try {
    f();
  } catch (...) {
  }
}

std::span<const gfx::Point> AsPoints(const MorvaPoint* points, int32_t count) {
  // The plug-in's array is viewed in place as device points, without a copy. That holds only while
  // both types have the same size and field positions, so a change to either stops the build here.
  static_assert(sizeof(MorvaPoint) == sizeof(gfx::Point));
  static_assert(offsetof(MorvaPoint, y) == offsetof(gfx::Point, y));
  // A negative count must not reach the size_t cast, where it would turn into a huge length.
  if (!points || count <= 0) return {};
  return {reinterpret_cast<const gfx::Point*>(points), size_t(count)};
}

// Returns 0 and leaves the pen alone for a null handle or an unknown style. A negative width is
// taken as 0.
int32_t SetPen(MorvaDc* dc, int32_t style, int32_t width, MorvaColour colour) {
  if (!dc || (style != MORVA_PEN_SOLID && style != MORVA_PEN_NULL)) return 0;
  AsDc(dc)->SetPen(style == MORVA_PEN_NULL ? gfx::Pen::NullPen()
                                           : gfx::Pen::Solid(std::max(width, 0), colour));
  return 1;
}

// As with SetPen, an unknown style changes nothing and returns 0; the colour is ignored for a
// hollow brush.
int32_t SetBrush(MorvaDc* dc, int32_t style, MorvaColour colour) {
  if (!dc || (style != MORVA_BRUSH_SOLID && style != MORVA_BRUSH_HOLLOW)) return 0;
  AsDc(dc)->SetBrush(style == MORVA_BRUSH_HOLLOW ? gfx::Brush::Hollow()
                                                 : gfx::Brush::Solid(colour));
  return 1;
}

int32_t SetMix(MorvaDc* dc, int32_t mix) {
  // The number is cast straight to the device's enum, so it must be in range first, and both enums
  // must keep the same numbering. The same goes for the fill mode, pattern and copy codes.
  if (!dc || mix < MORVA_MIX_COPY || mix > MORVA_MIX_XOR) return -1;
  return int32_t(AsDc(dc)->SetMix(gfx::Mix(mix)));
}

int32_t SetFillMode(MorvaDc* dc, int32_t mode) {
  if (!dc || (mode != MORVA_FILL_ALTERNATE && mode != MORVA_FILL_WINDING)) return -1;
  return int32_t(AsDc(dc)->SetFillMode(gfx::FillMode(mode)));
}

void MoveTo(MorvaDc* dc, int32_t x, int32_t y) {
  if (dc) AsDc(dc)->MoveTo({x, y});
}

void LineTo(MorvaDc* dc, int32_t x, int32_t y) {
  if (dc) Safely([&] { AsDc(dc)->LineTo({x, y}); });
}

// The device method is a template argument, so each instance is a plain function with the
// signature the C table needs; polyline, polygon and Bezier entries share this body.
template <bool (gfx::Dc::*Op)(std::span<const gfx::Point>)>
int32_t PointsOp(MorvaDc* dc, const MorvaPoint* points, int32_t count) {
  if (!dc) return 0;
  bool ok = false;
  Safely([&] { ok = (AsDc(dc)->*Op)(AsPoints(points, count)); });
  return ok ? 1 : 0;
}

void Rectangle(MorvaDc* dc, MorvaRect r) {
  if (dc) Safely([&] { AsDc(dc)->Rectangle(AsRect(r)); });
}

void Ellipse(MorvaDc* dc, MorvaRect r) {
  if (dc) Safely([&] { AsDc(dc)->Ellipse(AsRect(r)); });
}

void FillRect(MorvaDc* dc, MorvaRect r, MorvaColour colour) {
  // The brush is made for this call, so the colour does not depend on what SetBrush selected.
  if (dc) Safely([&] { AsDc(dc)->FillRect(AsRect(r), gfx::Brush::Solid(colour)); });
}

void PatternBlt(MorvaDc* dc, MorvaRect r, int32_t op) {
  if (!dc || op < MORVA_PATTERN_BLACKNESS || op > MORVA_PATTERN_INVERT) return;
  const gfx::Rect g = AsRect(r);
  Safely([&] {
    AsDc(dc)->PatternBlt(g.left, g.top, ClampToInt(g.Width()), ClampToInt(g.Height()),
                         gfx::PatternOp(op));
  });
}

void InvertRect(MorvaDc* dc, MorvaRect r) {
  if (dc) Safely([&] { AsDc(dc)->InvertRect(AsRect(r)); });
}

bool ValidCopyOp(int32_t op) { return op >= MORVA_COPY_SRC && op <= MORVA_COPY_NOT_SRC; }

int32_t CopyArea(MorvaDc* dc, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t sx,
                 int32_t sy, int32_t op) {
  // Source and destination are the same surface, the device's own target, so without a target
  // there is nothing to copy.
  if (!dc || !ValidCopyOp(op) || !AsDc(dc)->Target()) return 0;
  bool ok = false;
  Safely([&] {
    gfx::Dc& d = *AsDc(dc);
    ok = d.CopyFrom(dx, dy, w, h, *d.Target(), sx, sy, gfx::CopyOp(op));
  });
  return ok ? 1 : 0;
}

int32_t StretchArea(MorvaDc* dc, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                    int32_t sy, int32_t sw, int32_t sh, int32_t op) {
  // The same rules as CopyArea, but the source and destination sizes may differ.
  if (!dc || !ValidCopyOp(op) || !AsDc(dc)->Target()) return 0;
  bool ok = false;
  Safely([&] {
    gfx::Dc& d = *AsDc(dc);
    ok = d.StretchFrom(dx, dy, dw, dh, *d.Target(), sx, sy, sw, sh, gfx::CopyOp(op));
  });
  return ok ? 1 : 0;
}

void SetPixel(MorvaDc* dc, int32_t x, int32_t y, MorvaColour colour) {
  if (dc) AsDc(dc)->SetPixel(x, y, colour);
}

MorvaColour GetPixel(MorvaDc* dc, int32_t x, int32_t y) {
  return dc ? AsDc(dc)->GetPixel(x, y) : MORVA_INVALID_COLOUR;
}

// Gives a position within the animated range: kFirstAnimatedIndex + 5 yields 5. A readable pixel
// outside that range yields -1, and one that cannot be read yields -2.
int32_t GetPaletteIndex(MorvaDc* dc, int32_t x, int32_t y) {
  if (!dc) return -2;
  const gfx::Dc& d = *AsDc(dc);
  const gfx::Surface* s = d.Target();
  // Must come before Row(y)[x], which indexes raw memory. Both ends are tested: in a surface 640
  // wide, x may be 0 to 639.
  if (!s || x < 0 || y < 0 || x >= s->Width() || y >= s->Height()) return -2;
  // No clip at all means that the whole surface is visible.
  if (d.Clip() && !d.Clip()->Contains({x, y})) return -2;
  const int index = s->Row(y)[x];
  if (index < gfx::kFirstAnimatedIndex || index >= gfx::kFirstAnimatedIndex + gfx::kAnimatedCount)
    return -1;
  return index - gfx::kFirstAnimatedIndex;
}

void IntersectClipRect(MorvaDc* dc, MorvaRect r) {
  if (dc) Safely([&] { AsDc(dc)->IntersectClipRect(AsRect(r)); });
}

void RemoveClip(MorvaDc* dc) {
  if (dc) Safely([&] { AsDc(dc)->RemoveClip(); });
}

// The initialisers go by position, so their order must follow the fields of the C structure. Its
// first field carries the structure's size.
constexpr MorvaDrawInterface kDrawInterface = {
    sizeof(MorvaDrawInterface),
    SetPen,
    SetBrush,
    SetMix,
    SetFillMode,
    MoveTo,
    LineTo,
    PointsOp<&gfx::Dc::Polyline>,
    PointsOp<&gfx::Dc::Polygon>,
    PointsOp<&gfx::Dc::PolyBezier>,
    Rectangle,
    Ellipse,
    FillRect,
    PatternBlt,
    InvertRect,
    CopyArea,
    StretchArea,
    SetPixel,
    GetPixel,
    GetPaletteIndex,
    IntersectClipRect,
    RemoveClip,
};

}  // namespace

// The table is a constant that lasts as long as the program, so a plug-in may keep the pointer it
// gets at registration.
const MorvaDrawInterface& DrawInterface() { return kDrawInterface; }

}  // namespace morva::link
