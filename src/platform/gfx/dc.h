// The device context: drawing state (pen, brush, mix mode, fill mode, stretch
// mode, current position, clip region, selected palette) and every drawing
// operation of the 8-bit palette device. Everything it draws is clipped to the
// surface and the clip region; no call ever writes outside them.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/gfx/index_image.h"
#include "platform/gfx/palette.h"
#include "platform/gfx/region.h"
#include "platform/gfx/surface.h"
#include "platform/gfx/text.h"
#include "platform/gfx/types.h"

namespace morva::gfx {

struct Pen {
  enum class Style { Solid, Null };
  Style style = Style::Solid;
  int32_t width = 0;  // 0 and 1: one pixel; wider: round caps and joins, centred
  Colour colour = kBlackColour;
  static Pen Solid(int32_t width, Colour c) { return {Style::Solid, width, c}; }
  static Pen NullPen() { return {Style::Null, 0, kBlackColour}; }
  static Pen StockBlack() { return {Style::Solid, 0, kBlackColour}; }
  static Pen StockWhite() { return {Style::Solid, 0, kWhiteColour}; }
  friend bool operator==(const Pen&, const Pen&) = default;
};

struct Brush {
  enum class Style { Solid, Hollow };
  Style style = Style::Solid;
  Colour colour = kWhiteColour;
  static Brush Solid(Colour c) { return {Style::Solid, c}; }
  static Brush Hollow() { return {Style::Hollow, kBlackColour}; }
  static Brush StockBlack() { return {Style::Solid, kBlackColour}; }
  static Brush StockWhite() { return {Style::Solid, kWhiteColour}; }
  friend bool operator==(const Brush&, const Brush&) = default;
};

// How a pen or brush pixel combines with the destination.
enum class Mix { Copy, Not, Xor };

// Stretched copies: ColourOnColour drops or repeats rows and columns (never
// blends); it is the only mode this device implements, the others behave alike.
enum class StretchMode { ColourOnColour, BlackOnWhite, WhiteOnBlack };

// Rectangle operations with no source.
enum class PatternOp { Blackness, Whiteness, DestInvert, PatCopy, PatInvert };

// Copies from a source.
enum class CopyOp { SrcCopy, SrcInvert /* xor */, SrcAnd, SrcPaint /* or */, NotSrcCopy };

enum class Edge { Raised, Sunken, Etched };

class Dc {
 public:
  // `target` must outlive the context; `device` gives RGB colours their
  // nearest entries and answers pixel queries (the static colours alone
  // when null).
  explicit Dc(Surface* target, const DevicePalette* device = nullptr);

  Surface* Target() const { return target_; }
  const DevicePalette* Device() const { return device_; }

  // --- state; each setter returns what it replaced ---
  Pen SetPen(const Pen& pen);
  Brush SetBrush(const Brush& brush);
  Mix SetMix(Mix mix);
  FillMode SetFillMode(FillMode mode);
  StretchMode SetStretchMode(StretchMode mode);
  Point MoveTo(Point p);
  const LogicalPalette* SelectPalette(const LogicalPalette* palette);
  Colour SetTextColour(Colour c);
  const Pen& CurrentPen() const { return pen_; }
  const Brush& CurrentBrush() const { return brush_; }
  Mix CurrentMix() const { return mix_; }
  FillMode CurrentFillMode() const { return fill_mode_; }
  StretchMode CurrentStretchMode() const { return stretch_mode_; }
  Point CurrentPosition() const { return position_; }
  const LogicalPalette* SelectedPalette() const { return palette_; }

  // The device index a colour draws with under the current palette.
  uint8_t ResolveColour(Colour c) const;

  // --- clipping ---
  // Replaces the clip region with a copy of `region`; null removes clipping.
  void SelectClip(const Region* region);
  void RemoveClip() { SelectClip(nullptr); }
  void IntersectClipRect(const Rect& r);
  void ExcludeClipRect(const Rect& r);
  // The clip region, if one is selected.
  const std::optional<Region>& Clip() const { return clip_; }

  // --- lines and shapes: the current pen outlines, the current brush fills ---
  // Draws from the current position up to, not including, `p`; moves there.
  void LineTo(Point p);
  // Joined segments; the final vertex stays unlit. Does not use or move the
  // current position. False for fewer than 2 points.
  bool Polyline(std::span<const Point> points);
  // Closed, filled with the brush under the fill mode, outlined with the pen.
  // False for fewer than 2 points.
  bool Polygon(std::span<const Point> points);
  // Cubic Bezier curves through 3n+1 points; false for any other count.
  bool PolyBezier(std::span<const Point> points);
  void Rectangle(const Rect& r);
  void Ellipse(const Rect& r);
  // Fills with `brush` (no pen, no mix mode), left/top in, right/bottom out.
  void FillRect(const Rect& r, const Brush& brush);
  void FillRegion(const Region& region, const Brush& brush);
  void InvertRect(const Rect& r);
  void PatternBlt(int32_t x, int32_t y, int32_t w, int32_t h, PatternOp op);

  // --- pixels ---
  // The colour of a pixel as RGB; kInvalidColour outside the surface or clip.
  Colour GetPixel(int32_t x, int32_t y) const;
  void SetPixel(int32_t x, int32_t y, Colour c);

  // --- copies; source and destination may be the same surface and overlap ---
  bool CopyFrom(int32_t dx, int32_t dy, int32_t w, int32_t h, const Surface& src,
                int32_t sx, int32_t sy, CopyOp op = CopyOp::SrcCopy);
  // Negative extents mirror, as the original device did.
  bool StretchFrom(int32_t dx, int32_t dy, int32_t dw, int32_t dh, const Surface& src,
                   int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                   CopyOp op = CopyOp::SrcCopy);
  // Paints part of an index image; `sy` counts from the picture's bottom row
  // for bottom-up images, as the original call did. Returns the number of
  // rows painted (0 on failure).
  int32_t PaintIndexImage(int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                          const IndexImage& image, int32_t sx, int32_t sy, int32_t sw,
                          int32_t sh);

  // --- text (transparent background, current text colour) ---
  Size TextExtent(std::string_view text) const;
  void TextOut(int32_t x, int32_t y, std::string_view text);
  // Centred horizontally and vertically in `r`; with `multi_line` the text is
  // broken at '\n' and each line centred. Clipped to `r`.
  void DrawTextCentred(const Rect& r, std::string_view text, bool multi_line);
  void DrawEdge(const Rect& r, Edge edge, bool fill_middle);

  // Restores the state it saw at construction when it goes out of scope.
  class StateGuard {
   public:
    explicit StateGuard(Dc& dc);
    ~StateGuard();
    StateGuard(const StateGuard&) = delete;
    StateGuard& operator=(const StateGuard&) = delete;

   private:
    Dc& dc_;
    Pen pen_;
    Brush brush_;
    Mix mix_;
    FillMode fill_mode_;
    StretchMode stretch_mode_;
    Point position_;
    Colour text_colour_;
    const LogicalPalette* palette_;
    std::optional<Region> clip_;
  };

 private:
  Surface* target_;
  const DevicePalette* device_;
  const LogicalPalette* palette_ = nullptr;
  Pen pen_ = Pen::StockBlack();
  Brush brush_ = Brush::StockWhite();
  Mix mix_ = Mix::Copy;
  FillMode fill_mode_ = FillMode::Alternate;
  StretchMode stretch_mode_ = StretchMode::BlackOnWhite;
  Point position_{};
  Colour text_colour_ = kBlackColour;
  std::optional<Region> clip_;
};

// The pixels a line walk visits: every point from `from` towards `to`
// without `to` itself; nothing for a zero-length line.
template <typename F>
void WalkLine(Point from, Point to, F&& visit);

}  // namespace morva::gfx

#include "platform/gfx/linewalk_impl.h"
