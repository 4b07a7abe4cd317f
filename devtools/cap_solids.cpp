// Stroke solids sloped down to their flat end caps.

#include <cmath>

#include "devtools/brill_endpoints.hpp"
#include "platform/errors.hpp"
#include "primitives/brill_v2.hpp"

namespace brilled {

namespace {

constexpr double BLOCK_OUTSIDE_WIDTHS = 0.2;
constexpr double BLOCK_INSIDE_WIDTHS = 0.8;
constexpr double BLOCK_SPAN = 0.75;  // half the block's length, of the larger of width and edge
constexpr double BLOCK_FOOT = 0.06;
constexpr double BLOCK_TOP_WIDTHS = 2.0;

}  // namespace

Solid cap_solid(const Solid& solid, const std::vector<FlatEndCap>& caps, double base_z) {
  Solid s = solid;
  for (const FlatEndCap& cap : caps) {
    const Point2 n = cap.inward, a = cap.edge_start, b = cap.edge_end;
    const double w = cap.stroke_width;
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    if (!(length > 0.0)) throw ValueError("A flat end cap needs an edge of non-zero length");
    // Under the plane through the edge at base_z rising at 45 degrees into the outline.
    const double scale = std::sqrt(n.x * n.x + n.y * n.y + 1.0);
    const Solid clipped = s.trim_by_plane({n.x / scale, n.y / scale, -1.0 / scale},
                                          (n.x * a.x + n.y * a.y - base_z) / scale);
    const Point2 mid{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
    const Point2 t{(b.x - a.x) / length, (b.y - a.y) / length};
    const double span = BLOCK_SPAN * std::max(w, length);
    Ring corners;
    for (const auto& [u, v] :
         {std::pair{-BLOCK_OUTSIDE_WIDTHS * w, -span}, std::pair{-BLOCK_OUTSIDE_WIDTHS * w, span},
          std::pair{BLOCK_INSIDE_WIDTHS * w, span}, std::pair{BLOCK_INSIDE_WIDTHS * w, -span}}) {
      corners.push_back({mid.x + u * n.x + v * t.x, mid.y + u * n.y + v * t.y});
    }
    const Solid region =
        poly_solid(polygon(corners), base_z - BLOCK_FOOT, base_z + BLOCK_TOP_WIDTHS * w);
    s = s.difference(region.difference(clipped));
  }
  return s;
}

}  // namespace brilled
