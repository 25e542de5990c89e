// Tiling and symmetry shared by the drawing modules: a picture shrunk into a
// grid of mirrored tiles, some tiles left out in a checkerboard, and vector
// pictures repeated as rotated copies about a centre.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/gfx/dc.h"
#include "platform/gfx/types.h"

namespace morva::draw {

// The tile grid of a surface: XT columns, YT rows of TW x TH pixels. The
// strip of up to XT-1 (YT-1) pixels at the right (bottom) is never covered.
struct TileGrid {
  int32_t xt = 1;
  int32_t yt = 1;
  int32_t tw = 0;
  int32_t th = 0;
  friend bool operator==(const TileGrid&, const TileGrid&) = default;
};

// Counts below 1 are taken as 1 so a bad control value cannot divide by zero.
TileGrid MakeTileGrid(int32_t width, int32_t height, int32_t xTiling, int32_t yTiling);

// 1 when tile (column, row) is drawn: type 1 keeps tiles with column + row
// odd, type 2 those with it even, any other type keeps every tile.
int32_t TileSelected(int32_t column, int32_t row, int32_t tileType);

// The ring modules paint the tile at (0, 0) and copy it to the others. When
// the tile type leaves that tile out, the ring `r` moves one tile right (or,
// with a single column, one tile down). False when there is no other tile.
[[nodiscard]] bool MoveIntoFirstSelectedTile(gfx::Rect& r, int32_t xt, int32_t yt, int32_t tw,
                                             int32_t th, int32_t tileType);

// Rotates a point given relative to the centre by `angle` radians
// (counter-clockwise on the screen), truncating toward zero.
gfx::Point RotatePoint(gfx::Point p, float angle);

// Rotates every point about `centre` into `out` (resized to match).
void RotatePointsAbout(std::span<const gfx::Point> points, gfx::Point centre, float angle,
                       std::vector<gfx::Point>& out);

// Angle between neighbouring rotated copies: sweep degrees spread over n.
float SymmetryStep(int32_t sweep, int32_t symmetry);

// The rotation centre of the modules with X Center / Y Center controls.
gfx::Point SymmetryCentre(int32_t xCenterPercent, int32_t yCenterPercent, int32_t width,
                          int32_t height);

// Divisor for sizes that are not coordinates (shape diameters): the
// integer mean of the two tile counts, at least 1.
int32_t TileSizeDivisor(int32_t xTiling, int32_t yTiling);

// The point already divided by the tile counts, placed in tile (c, r) with
// odd columns and rows mirrored.
inline gfx::Point PlaceShrunkInTile(const TileGrid& g, gfx::Point shrunk, int32_t c, int32_t r) {
  return {(c & 1) == 0 ? c * g.tw + shrunk.x : (c + 1) * g.tw - shrunk.x,
          (r & 1) == 0 ? r * g.th + shrunk.y : (r + 1) * g.th - shrunk.y};
}

inline gfx::Point ShrinkForTiles(const TileGrid& g, gfx::Point p) {
  return {p.x / g.xt, p.y / g.yt};
}

// The image of a full-surface point in tile (c, r).
inline gfx::Point TilePoint(const TileGrid& g, gfx::Point p, int32_t c, int32_t r) {
  return PlaceShrunkInTile(g, ShrinkForTiles(g, p), c, r);
}

inline gfx::Rect TileRect(const TileGrid& g, int32_t c, int32_t r) {
  return {c * g.tw, r * g.th, (c + 1) * g.tw, (r + 1) * g.th};
}

// Calls draw(placed points) once per selected tile, columns outer, rows
// inner. `scratch` is reused between calls to avoid allocating per primitive.
template <typename Draw>
void DrawTiled(const TileGrid& g, int32_t tileType, std::span<const gfx::Point> points,
               std::vector<gfx::Point>& scratch, Draw&& draw) {
  const size_t n = points.size();
  if (n == 0) return;
  scratch.resize(2 * n);
  gfx::Point* shrunk = scratch.data();
  gfx::Point* placed = scratch.data() + n;
  for (size_t i = 0; i < n; ++i) shrunk[i] = ShrinkForTiles(g, points[i]);
  for (int32_t c = 0; c < g.xt; ++c) {
    for (int32_t r = 0; r < g.yt; ++r) {
      if (!TileSelected(c, r, tileType)) continue;
      for (size_t i = 0; i < n; ++i) placed[i] = PlaceShrunkInTile(g, shrunk[i], c, r);
      draw(std::span<const gfx::Point>(placed, n));
    }
  }
}

// Takes the visible overlay boxes out of the clip region; empty when there
// are none to keep clear.
using ExcludeBoxesHook = std::function<void(gfx::Dc&)>;

// DrawTiled with drawing clipped to each tile: per selected tile the clip is
// intersected with the tile rectangle, the boxes are excluded, the points
// drawn and the clip removed; the boxes are excluded once more at the end.
template <typename Draw>
void DrawTiledClipped(gfx::Dc& dc, const TileGrid& g, int32_t tileType,
                      std::span<const gfx::Point> points, std::vector<gfx::Point>& scratch,
                      const ExcludeBoxesHook& excludeBoxes, Draw&& draw) {
  const size_t n = points.size();
  if (n > 0) {
    scratch.resize(2 * n);
    gfx::Point* shrunk = scratch.data();
    gfx::Point* placed = scratch.data() + n;
    for (size_t i = 0; i < n; ++i) shrunk[i] = ShrinkForTiles(g, points[i]);
    for (int32_t c = 0; c < g.xt; ++c) {
      for (int32_t r = 0; r < g.yt; ++r) {
        if (!TileSelected(c, r, tileType)) continue;
        dc.IntersectClipRect(TileRect(g, c, r));
        if (excludeBoxes) excludeBoxes(dc);
        for (size_t i = 0; i < n; ++i) placed[i] = PlaceShrunkInTile(g, shrunk[i], c, r);
        draw(std::span<const gfx::Point>(placed, n));
        dc.RemoveClip();
      }
    }
  }
  if (excludeBoxes) excludeBoxes(dc);
}

// Calls draw(points) for each of the `symmetry` rotated copies about
// `centre` (copy 0 unrotated), with the angle starting at `firstAngle`;
// returns the angle after the last copy so callers whose angle runs on from
// one primitive to the next can pass it back in. Symmetry 1 (or less) draws
// the points once, ignoring sweep and centre.
template <typename Draw>
float DrawSymmetric(int32_t symmetry, int32_t sweep, gfx::Point centre,
                    std::span<const gfx::Point> points, std::vector<gfx::Point>& rotated,
                    Draw&& draw, float firstAngle = 0.0f) {
  if (symmetry <= 1) {
    draw(points);
    return firstAngle;
  }
  const float step = SymmetryStep(sweep, symmetry);
  for (int32_t k = 0; k < symmetry; ++k) {
    // k * step rather than a running sum, so late copies do not drift.
    RotatePointsAbout(points, centre, firstAngle + float(k) * step, rotated);
    draw(std::span<const gfx::Point>(rotated));
  }
  return firstAngle + float(symmetry) * step;
}

// Ring painting (Pattern, Ray, Stain, Wave): copies the four one-pixel edges
// of the ring painted at src* in the source tile to every other selected
// tile, where base* is the same ring in tile (0, 0). Mirrored tiles get the
// edges swapped and reversed. Does nothing on a context without a surface.
void ReplicateRing(gfx::Dc& dc, int32_t xt, int32_t yt, int32_t tw, int32_t th, int32_t tileType,
                   int32_t ringW, int32_t ringH, int32_t srcL, int32_t srcT, int32_t srcR,
                   int32_t srcB, int32_t baseL, int32_t baseT, int32_t baseR, int32_t baseB);

// Whole-tile painting (Plasma): copies the painted source tile ((0, 0), or
// (1, 0) for tile type 1) mirrored to every other selected tile.
void ReplicateTile(gfx::Dc& dc, int32_t xt, int32_t yt, int32_t tw, int32_t th, int32_t tileType);

}  // namespace morva::draw
