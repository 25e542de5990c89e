/*
 * Sizes a grid of mirrored tiles, decides which tiles are drawn, and fills them by copying pixels
 * already painted in a source tile of the same surface. The source must therefore be painted
 * before the copying starts, and the same tile type must be used for placing and copying. Separate
 * helpers rotate points about a centre, with the arithmetic widened or saturated so that extreme
 * coordinates do not overflow.
 */
#include "draw/tiling.h"

#include <algorithm>
#include <cmath>

namespace morva::draw {

namespace {

// Truncation toward zero that cannot overflow on absurd coordinates.
int32_t TruncateCoordinate(float v) {
  // Only NaN differs from itself. It would fail both range tests below and reach the cast, which
  // is undefined for it.
  if (!(v == v)) return 0;
  // This is the largest float below 2^31; INT32_MAX itself has no exact float, so the limit cannot
  // be written as that value.
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

TileGrid MakeTileGrid(int32_t width, int32_t height, int32_t xTiling, int32_t yTiling) {
  TileGrid g;
  g.xt = xTiling < 1 ? 1 : xTiling;
  g.yt = yTiling < 1 ? 1 : yTiling;
  g.tw = width / g.xt;
  g.th = height / g.yt;
  return g;
}

int32_t TileSelected(int32_t column, int32_t row, int32_t tileType) {
  // Unsigned sum: parity is the same and huge indices cannot overflow.
  const uint32_t s = uint32_t(column) + uint32_t(row);
  if (tileType == 1) return (s & 1u) ? 1 : 0;
  if (tileType == 2) return (s & 1u) ? 0 : 1;
  return 1;
}

gfx::Point RotatePoint(gfx::Point p, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float x = float(p.x);
  const float y = float(p.y);
  // With y growing downwards this turns counter-clockwise: (10, 0) by a quarter turn becomes (0,
  // -10), which is straight up.
  return {TruncateCoordinate(x * c + y * s), TruncateCoordinate(y * c - x * s)};
}

void RotatePointsAbout(std::span<const gfx::Point> points, gfx::Point centre, float angle,
                       std::vector<gfx::Point>& out) {
  out.resize(points.size());
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  for (size_t i = 0; i < points.size(); ++i) {
    // The offset is taken in 64 bits because a point and a centre at opposite extremes differ by
    // more than 32 bits hold.
    const float x = float(int64_t(points[i].x) - centre.x);
    const float y = float(int64_t(points[i].y) - centre.y);
    const int64_t rx = int64_t(TruncateCoordinate(x * c + y * s)) + centre.x;
    const int64_t ry = int64_t(TruncateCoordinate(y * c - x * s)) + centre.y;
    out[i] = {int32_t(std::clamp<int64_t>(rx, INT32_MIN, INT32_MAX)),
              int32_t(std::clamp<int64_t>(ry, INT32_MIN, INT32_MAX))};
  }
}

float SymmetryStep(int32_t sweep, int32_t symmetry) {
  if (symmetry < 1) symmetry = 1;
  // A sweep of 360 with symmetry 4 gives 6.283 / 4, about 1.571 radians, a quarter turn between
  // copies.
  return float(sweep) * (1.0f / 360.0f) * 6.283f / float(symmetry);
}

gfx::Point SymmetryCentre(int32_t xCenterPercent, int32_t yCenterPercent, int32_t width,
                          int32_t height) {
  return {int32_t(int64_t(xCenterPercent) * width / 100),
          int32_t(int64_t(yCenterPercent) * height / 100)};
}

int32_t TileSizeDivisor(int32_t xTiling, int32_t yTiling) {
  const int64_t d = (int64_t(xTiling) + yTiling) / 2;
  return d < 1 ? 1 : int32_t(std::min<int64_t>(d, INT32_MAX));
}

void ReplicateRing(gfx::Dc& dc, int32_t xt, int32_t yt, int32_t tw, int32_t th, int32_t tileType,
                   int32_t ringW, int32_t ringH, int32_t srcL, int32_t srcT, int32_t srcR,
                   int32_t srcB, int32_t baseL, int32_t baseT, int32_t baseR, int32_t baseB) {
  gfx::Surface* surface = dc.Target();
  if (!surface || ringW <= 0 || ringH <= 0) return;
  const gfx::Surface& src = *surface;
  // The first selected tile visited is the source itself; with srcL 0 it is
  // copied onto itself, which changes nothing.
  bool skip = srcL != 0;
  for (int32_t r = 0; r < yt; ++r) {
    for (int32_t c = 0; c < xt; ++c) {
      if (!TileSelected(c, r, tileType)) continue;
      if (skip) {
        skip = false;
        continue;
      }
      const int32_t dx = c * tw;
      const int32_t dy = r * th;
      const bool oddCol = (c & 1) != 0;
      const bool oddRow = (r & 1) != 0;

      // Top and bottom rows: reversed left-to-right in mirrored columns.
      const auto copyRow = [&](int32_t fromY, int32_t toY) {
        // A negative width writes from the right edge leftwards: with baseL 0, dx 80 and ringW 80
        // it starts at 159. The - 1 keeps that start on the ring's last pixel.
        if (oddCol)
          (void)dc.StretchFrom(baseL + dx + ringW - 1, toY, -ringW, 1, src, srcL, fromY, ringW, 1);
        else
          (void)dc.CopyFrom(baseL + dx, toY, ringW, 1, src, srcL, fromY);
      };
      // Mirroring a row swaps its edges, so an odd row's top line comes from the source's bottom
      // line and the reverse; the columns below follow the same rule.
      copyRow(oddRow ? srcB : srcT, baseT + dy);
      copyRow(oddRow ? srcT : srcB, baseB + dy);

      // Left and right columns: reversed top-to-bottom in mirrored rows.
      const auto copyColumn = [&](int32_t fromX, int32_t toX) {
        if (oddRow)
          (void)dc.StretchFrom(toX, baseT + dy + ringH - 1, 1, -ringH, src, fromX, srcT, 1, ringH);
        else
          (void)dc.CopyFrom(toX, baseT + dy, 1, ringH, src, fromX, srcT);
      };
      copyColumn(oddCol ? srcR : srcL, baseL + dx);
      copyColumn(oddCol ? srcL : srcR, baseR + dx);
    }
  }
}

void ReplicateTile(gfx::Dc& dc, int32_t xt, int32_t yt, int32_t tw, int32_t th, int32_t tileType) {
  gfx::Surface* surface = dc.Target();
  if (!surface || tw <= 0 || th <= 0) return;
  const gfx::Surface& src = *surface;
  // Type 1 leaves out tile (0, 0), so the source is tile (1, 0). With two or more columns the
  // row-by-row loop meets it first, and the flag drops just that visit.
  const int32_t sx = tileType == 1 ? tw : 0;
  bool skip = tileType == 1;
  for (int32_t r = 0; r < yt; ++r) {
    for (int32_t c = 0; c < xt; ++c) {
      if (!TileSelected(c, r, tileType)) continue;
      if (skip) {
        skip = false;
        continue;
      }
      const bool oddCol = (c & 1) != 0;
      const bool oddRow = (r & 1) != 0;
      // For c = 1 and tw = 80 this starts at 159 with width -80, so the tile fills back to 80;
      // rows work likewise.
      const int32_t x = oddCol ? c * tw + tw - 1 : c * tw;
      const int32_t w = oddCol ? -tw : tw;
      const int32_t y = oddRow ? (r + 1) * th - 1 : r * th;
      const int32_t h = oddRow ? -th : th;
      (void)dc.StretchFrom(x, y, w, h, src, sx, 0, tw, th);
    }
  }
}

bool MoveIntoFirstSelectedTile(gfx::Rect& r, int32_t xt, int32_t yt, int32_t tw, int32_t th,
                               int32_t tileType) {
  if (TileSelected(0, 0, tileType)) return true;
  // Right is tried before down because the copying loops go row by row and so reach (1, 0) before
  // (0, 1). When neither exists the rectangle is left unchanged and the caller gets false.
  if (xt >= 2) {
    r.left += tw;
    r.right += tw;
    return true;
  }
  if (yt >= 2) {
    r.top += th;
    r.bottom += th;
    return true;
  }
  return false;
}

}  // namespace morva::draw
