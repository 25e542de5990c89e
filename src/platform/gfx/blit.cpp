// Copies, stretched copies, index-image painting, pattern fills and pixels.
//
// Geometry of a copy, per axis. Each rectangle is an origin and a signed
// extent. When the signs of destination and source differ the axis is
// mirrored. A positive extent covers [o, o + e). A negative extent covers
// [o + e, o) when no axis is mirrored, and [o + e + 1, o + 1) (the origin
// pixel and |e| - 1 before it) as soon as either axis is mirrored.
//
// Scaling drops or repeats whole rows and columns, never blends: destination
// pixel k of D (counted in source order) takes source pixel
// floor((k + 1/2) * S / D), the one under its centre. So a mirrored copy is
// exactly the reverse of the plain one, and a 2x enlargement repeats each
// source pixel twice, a 1/2 reduction keeps the odd ones (1, 3, 5, ...).
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/gfx/dc.h"
#include "platform/gfx/raster_internal.h"

namespace morva::gfx {

namespace {

struct Interval {
  int64_t lo = 0;
  int64_t hi = 0;  // exclusive
  int64_t Size() const { return hi - lo; }
};

struct AxisSpec {
  Interval dst;
  Interval src;
  bool mirrored = false;
};

Interval SpanOf(int64_t origin, int64_t extent, bool any_mirrored) {
  if (extent > 0) return {origin, origin + extent};
  if (any_mirrored) return {origin + extent + 1, origin + 1};
  return {origin + extent, origin};
}

AxisSpec MakeAxis(int32_t d, int32_t dw, int32_t s, int32_t sw, bool any_mirrored) {
  return {SpanOf(d, dw, any_mirrored), SpanOf(s, sw, any_mirrored), (dw < 0) != (sw < 0)};
}

// For destination coordinates [d0, d0 + src.size()), the source coordinate
// each one samples. Only the part that lands on the destination window and
// samples inside the source is kept.
struct AxisMap {
  int32_t d0 = 0;
  std::vector<int32_t> src;
  bool unit = false;      // src[i] == src[0] + i
  bool reversed = false;  // src[i] == src[0] - i
  int32_t Size() const { return int32_t(src.size()); }
  int32_t d1() const { return d0 + Size(); }
  int32_t MinSrc() const { return std::min(src.front(), src.back()); }
  int32_t MaxSrc() const { return std::max(src.front(), src.back()); }
};

// `window` is the part of the destination that can be drawn on (the surface
// and the clip box), `src_limit` the source's extent; both already bounded by
// a surface side, so the map stays small whatever the extents are.
AxisMap BuildAxisClipped(const AxisSpec& a, Interval window, int64_t src_limit) {
  AxisMap m;
  const int64_t lo = std::max(a.dst.lo, window.lo);
  const int64_t hi = std::min(a.dst.hi, window.hi);
  if (lo >= hi || a.src.Size() <= 0 || src_limit <= 0) return m;
  // D, S <= 2^32 and k < D, so (2k + 1) * S stays below 2^64.
  const uint64_t D = uint64_t(a.dst.Size());
  const uint64_t S = uint64_t(a.src.Size());
  int64_t first = -1;
  m.src.reserve(size_t(hi - lo));
  for (int64_t d = lo; d < hi; ++d) {
    const uint64_t k = uint64_t(a.mirrored ? a.dst.hi - 1 - d : d - a.dst.lo);
    const int64_t s = a.src.lo + int64_t(((2 * k + 1) * S) / (2 * D));
    if (s < 0 || s >= src_limit) {
      if (first >= 0) break;  // the map is monotonic: nothing valid follows
      continue;
    }
    if (first < 0) first = d;
    m.src.push_back(int32_t(s));
  }
  if (first < 0) return m;
  m.d0 = int32_t(first);
  const bool equal = S == D;
  m.unit = equal && !a.mirrored;
  m.reversed = equal && a.mirrored;
  return m;
}

// Where the pixels of a copy come from: source row r starts at
// base + (r - row0) * stride.
struct SourceView {
  const uint8_t* base = nullptr;
  ptrdiff_t stride = 0;
  int32_t row0 = 0;
  const uint8_t* Row(int32_t r) const { return base + ptrdiff_t(r - row0) * stride; }
};

template <CopyOp kOp>
inline uint8_t Combine(uint8_t d, uint8_t s) {
  if constexpr (kOp == CopyOp::SrcCopy) return s;
  if constexpr (kOp == CopyOp::SrcInvert) return uint8_t(d ^ s);
  if constexpr (kOp == CopyOp::SrcAnd) return uint8_t(d & s);
  if constexpr (kOp == CopyOp::SrcPaint) return uint8_t(d | s);
  if constexpr (kOp == CopyOp::NotSrcCopy) return uint8_t(~s);
}

enum class XMode { Unit, Reversed, Gather };

// One clipped run of destination pixels; `map` holds the source column of
// each. `lut` translates source values (index images) and implies SrcCopy.
template <CopyOp kOp, bool kLut, XMode kMode>
void RunClipped(uint8_t* __restrict dst, const uint8_t* __restrict srow,
                const int32_t* __restrict map, int32_t n, const uint8_t* __restrict lut) {
  if constexpr (kMode == XMode::Unit) {
    const uint8_t* s = srow + map[0];
    if constexpr (!kLut && kOp == CopyOp::SrcCopy) {
      std::memcpy(dst, s, size_t(n));
    } else {
      for (int32_t i = 0; i < n; ++i) {
        if constexpr (kLut)
          dst[i] = lut[s[i]];
        else
          dst[i] = Combine<kOp>(dst[i], s[i]);
      }
    }
  } else if constexpr (kMode == XMode::Reversed) {
    const uint8_t* s = srow + map[0];
    for (int32_t i = 0; i < n; ++i) {
      if constexpr (kLut)
        dst[i] = lut[*(s - i)];
      else
        dst[i] = Combine<kOp>(dst[i], *(s - i));
    }
  } else {
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t v = srow[map[i]];
      if constexpr (kLut)
        dst[i] = lut[v];
      else
        dst[i] = Combine<kOp>(dst[i], v);
    }
  }
}

using RunFn = void (*)(uint8_t*, const uint8_t*, const int32_t*, int32_t, const uint8_t*);

template <CopyOp kOp, bool kLut>
RunFn PickMode(XMode mode) {
  switch (mode) {
    case XMode::Unit:
      return &RunClipped<kOp, kLut, XMode::Unit>;
    case XMode::Reversed:
      return &RunClipped<kOp, kLut, XMode::Reversed>;
    case XMode::Gather:
      break;
  }
  return &RunClipped<kOp, kLut, XMode::Gather>;
}

RunFn PickRun(CopyOp op, bool lut, XMode mode) {
  if (lut) return PickMode<CopyOp::SrcCopy, true>(mode);
  switch (op) {
    case CopyOp::SrcCopy:
      return PickMode<CopyOp::SrcCopy, false>(mode);
    case CopyOp::SrcInvert:
      return PickMode<CopyOp::SrcInvert, false>(mode);
    case CopyOp::SrcAnd:
      return PickMode<CopyOp::SrcAnd, false>(mode);
    case CopyOp::SrcPaint:
      return PickMode<CopyOp::SrcPaint, false>(mode);
    case CopyOp::NotSrcCopy:
      break;
  }
  return PickMode<CopyOp::NotSrcCopy, false>(mode);
}

struct CopyJob {
  AxisSpec x;
  AxisSpec y;
  SourceView view;        // reads of the whole source
  int32_t src_width = 0;  // source bounds: nothing outside is ever read
  int32_t src_height = 0;
  const Surface* src_surface = nullptr;  // to detect copies within one surface
  const uint8_t* lut = nullptr;
  CopyOp op = CopyOp::SrcCopy;
};

bool Intersects(int32_t a0, int32_t a1, int32_t b0, int32_t b1) { return a0 < b1 && b0 < a1; }

void RunCopy(const Dc& dc, const CopyJob& job) {
  Surface* target = dc.Target();
  Interval wx{0, target->Width()};
  Interval wy{0, target->Height()};
  if (const auto& clip = dc.Clip()) {
    if (clip->IsEmpty()) return;
    const Rect b = clip->Bounds();
    wx = {std::max<int64_t>(wx.lo, b.left), std::min<int64_t>(wx.hi, b.right)};
    wy = {std::max<int64_t>(wy.lo, b.top), std::min<int64_t>(wy.hi, b.bottom)};
  }
  AxisMap xm = BuildAxisClipped(job.x, wx, job.src_width);
  if (xm.src.empty()) return;
  const AxisMap ym = BuildAxisClipped(job.y, wy, job.src_height);
  if (ym.src.empty()) return;

  SourceView view = job.view;
  std::vector<uint8_t> scratch;
  bool row_buffered = false;  // each source row is copied out before its row is written
  bool bottom_up = false;
  if (job.src_surface == target && Intersects(xm.d0, xm.d1(), xm.MinSrc(), xm.MaxSrc() + 1) &&
      Intersects(ym.d0, ym.d1(), ym.MinSrc(), ym.MaxSrc() + 1)) {
    if (xm.unit && ym.unit) {
      // A plain shift: walking rows away from the direction of travel means a
      // source row is always read before anything overwrites it.
      row_buffered = true;
      bottom_up = ym.d0 > ym.src.front();
      scratch.resize(size_t(xm.Size()));
    } else {
      // Anything else reads the whole source area from a copy.
      const int32_t c0 = xm.MinSrc(), c1 = xm.MaxSrc() + 1;
      const int32_t r0 = ym.MinSrc(), r1 = ym.MaxSrc() + 1;
      const ptrdiff_t w = c1 - c0;
      scratch.resize(size_t(w) * size_t(r1 - r0));
      for (int32_t r = r0; r < r1; ++r)
        std::memcpy(scratch.data() + ptrdiff_t(r - r0) * w, job.view.Row(r) + c0, size_t(w));
      view = {scratch.data(), w, r0};
      for (int32_t& c : xm.src) c -= c0;
    }
  }

  XMode mode = XMode::Gather;
  if (xm.unit) mode = XMode::Unit;
  if (xm.reversed) mode = XMode::Reversed;
  const RunFn run = PickRun(job.op, job.lut != nullptr, mode);
  // Rows that repeat a source row are copied from the row above when nothing
  // else (clip shapes, destination-dependent ops) can make them differ.
  const bool can_repeat = !dc.Clip() && (job.lut || job.op == CopyOp::SrcCopy) && !row_buffered;

  const int32_t n = ym.Size();
  for (int32_t i = 0; i < n; ++i) {
    const int32_t yi = bottom_up ? n - 1 - i : i;
    const int32_t y = ym.d0 + yi;
    const int32_t sr = ym.src[size_t(yi)];
    uint8_t* drow = target->Row(y);
    if (can_repeat && yi > 0 && ym.src[size_t(yi - 1)] == sr) {
      std::memcpy(drow + xm.d0, target->Row(y - 1) + xm.d0, size_t(xm.Size()));
      continue;
    }
    const uint8_t* srow = view.Row(sr);
    const int32_t* map = xm.src.data();
    if (row_buffered) {
      std::memcpy(scratch.data(), srow + xm.src.front(), size_t(xm.Size()));
      srow = scratch.data();
    }
    internal::ForEachVisibleSpan(dc, y, xm.d0, xm.d1(), [&](int32_t a, int32_t b) {
      const int32_t off = a - xm.d0;
      if (row_buffered) {
        // The buffer holds the row from the map's first column on.
        run(drow + a, srow, &off, b - a, job.lut);
      } else {
        run(drow + a, srow, map + off, b - a, job.lut);
      }
    });
  }
  target->MarkChanged();
}

// The device index an index image's value v shows as, for every v.
std::array<uint8_t, 256> IndexImageLut(const Dc& dc, const IndexImage& image) {
  std::array<uint8_t, 256> lut{};
  if (image.table == IndexImage::Table::PaletteIndices) {
    for (uint32_t v = 0; v < 256; ++v) lut[v] = dc.ResolveColour(PaletteIndexColour(v));
    return lut;
  }
  // A run of one colour (unused entries are all black) costs one lookup.
  Rgb last{};
  uint8_t last_index = dc.ResolveColour(kBlackColour);
  for (size_t v = 0; v < 256; ++v) {
    const Rgb c = image.rgb_table[v];
    if (!(c == last)) {
      last = c;
      last_index = dc.ResolveColour(RgbColour(c.r, c.g, c.b));
    }
    lut[v] = last_index;
  }
  return lut;
}

}  // namespace

bool Dc::CopyFrom(int32_t dx, int32_t dy, int32_t w, int32_t h, const Surface& src, int32_t sx,
                  int32_t sy, CopyOp op) {
  return StretchFrom(dx, dy, w, h, src, sx, sy, w, h, op);
}

bool Dc::StretchFrom(int32_t dx, int32_t dy, int32_t dw, int32_t dh, const Surface& src, int32_t sx,
                     int32_t sy, int32_t sw, int32_t sh, CopyOp op) {
  if (!target_) return false;
  if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return true;
  const bool any_mirrored = ((dw < 0) != (sw < 0)) || ((dh < 0) != (sh < 0));
  CopyJob job;
  job.x = MakeAxis(dx, dw, sx, sw, any_mirrored);
  job.y = MakeAxis(dy, dh, sy, sh, any_mirrored);
  job.view = {src.Data(), src.Stride(), 0};
  job.src_width = src.Width();
  job.src_height = src.Height();
  job.src_surface = &src;
  job.op = op;
  RunCopy(*this, job);
  return true;
}

// The returned count is the height of the destination rectangle: what the
// call was asked to cover, whatever clipping left of it.
int32_t Dc::PaintIndexImage(int32_t dx, int32_t dy, int32_t dw, int32_t dh, const IndexImage& image,
                            int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  if (!target_ || dw == 0 || dh == 0 || sw == 0 || sh == 0) return 0;
  if (image.width <= 0 || image.height == 0 || image.height == INT32_MIN) return 0;
  const int32_t ih = image.AbsHeight();
  const ptrdiff_t stride = image.Stride();
  if (image.bits.size() / size_t(stride) < size_t(ih)) return 0;

  const bool any_mirrored = ((dw < 0) != (sw < 0)) || ((dh < 0) != (sh < 0));
  CopyJob job;
  job.x = MakeAxis(dx, dw, sx, sw, any_mirrored);
  job.y = MakeAxis(dy, dh, sy, sh, any_mirrored);
  if (image.height > 0) {
    // The source rows are given counted from the bottom; turn them into rows
    // from the top, so the rectangle's top row still lands at the top.
    const Interval bu = job.y.src;
    job.y.src = {int64_t(ih) - bu.hi, int64_t(ih) - bu.lo};
  }
  // Row r from the top, whichever way the rows are stored.
  const uint8_t* top = image.TopRow(0);
  const ptrdiff_t step = image.height > 0 ? -stride : stride;
  job.view = {top, step, 0};
  job.src_width = image.width;
  job.src_height = ih;
  const std::array<uint8_t, 256> lut = IndexImageLut(*this, image);
  job.lut = lut.data();
  RunCopy(*this, job);
  return int32_t(std::min<int64_t>(dh < 0 ? -int64_t(dh) : dh, INT32_MAX));
}

namespace {

enum class FillKind { Set, Invert, Xor };

// Fills [x0, x1) × [y0, y1), clipped here.
void FillBox(Dc& dc, int64_t x0, int64_t y0, int64_t x1, int64_t y1, FillKind kind, uint8_t index) {
  Surface* s = dc.Target();
  if (!s) return;
  y0 = std::max<int64_t>(y0, 0);
  y1 = std::min<int64_t>(y1, s->Height());
  x0 = std::max<int64_t>(x0, 0);
  x1 = std::min<int64_t>(x1, s->Width());
  if (x0 >= x1 || y0 >= y1) return;
  const Mix mix = kind == FillKind::Set      ? Mix::Copy
                  : kind == FillKind::Invert ? Mix::Not
                                             : Mix::Xor;
  for (int64_t y = y0; y < y1; ++y) internal::PaintSpan(dc, y, x0, x1, index, mix);
  s->MarkChanged();
}

}  // namespace

void Dc::PatternBlt(int32_t x, int32_t y, int32_t w, int32_t h, PatternOp op) {
  if (!target_ || w == 0 || h == 0) return;
  // A negative extent covers the pixels before the origin, not the origin.
  const int64_t x0 = w > 0 ? x : int64_t(x) + w, x1 = w > 0 ? int64_t(x) + w : x;
  const int64_t y0 = h > 0 ? y : int64_t(y) + h, y1 = h > 0 ? int64_t(y) + h : y;
  switch (op) {
    case PatternOp::Blackness:
      FillBox(*this, x0, y0, x1, y1, FillKind::Set, kBlackIndex);
      return;
    case PatternOp::Whiteness:
      FillBox(*this, x0, y0, x1, y1, FillKind::Set, kWhiteIndex);
      return;
    case PatternOp::DestInvert:
      FillBox(*this, x0, y0, x1, y1, FillKind::Invert, 0);
      return;
    case PatternOp::PatCopy:
    case PatternOp::PatInvert:
      // A hollow brush has no pattern to combine.
      if (brush_.style == Brush::Style::Hollow) return;
      FillBox(*this, x0, y0, x1, y1, op == PatternOp::PatCopy ? FillKind::Set : FillKind::Xor,
              ResolveColour(brush_.colour));
      return;
  }
}

void Dc::InvertRect(const Rect& r) {
  FillBox(*this, std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
          std::max(r.top, r.bottom), FillKind::Invert, 0);
}

// Without a device the animated entries read as a grey ramp from black (entry
// 0) to white (entry 235): distinct, stable and independent of any palette.
Colour Dc::GetPixel(int32_t x, int32_t y) const {
  if (!target_ || !internal::PixelVisible(*this, x, y)) return kInvalidColour;
  const uint8_t index = target_->Row(y)[x];
  Rgb c;
  if (device_) {
    c = device_->Entry(index);
  } else if (index >= kFirstAnimatedIndex && index < kFirstAnimatedIndex + kAnimatedCount) {
    const uint8_t level = uint8_t((index - kFirstAnimatedIndex) * 255 / (kAnimatedCount - 1));
    c = {level, level, level};
  } else {
    c = StaticDeviceColours()[index];
  }
  return RgbColour(c.r, c.g, c.b);
}

// The mix mode does not apply to single pixels.
void Dc::SetPixel(int32_t x, int32_t y, Colour c) {
  if (!target_ || !internal::PixelVisible(*this, x, y)) return;
  target_->Row(y)[x] = ResolveColour(c);
  target_->MarkChanged();
}

}  // namespace morva::gfx
