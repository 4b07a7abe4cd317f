// The selection plan: border exclusion, kept rims with attached parts, include points and
// locked features decide what each feature converts and what stays original relief.

#include <map>

#include "conversion/feature_selection.hpp"

namespace brilled {

// Splits the features into those to convert and the relief that stays. The border rows come first
// because only border features can get a rim, and the piece loop needs both to choose the outline
// it tests against the include points. The second loop then turns the roofed set and the rim bands
// into one `excluded` entry per polygon: the whole outline, the band alone, or nothing.
SelectionPlan plan(const std::vector<Polygon>& polygons, const Polygon& /*footprint*/,
                   const Polygon& backing, double tolerance, bool exclude_border,
                   const std::optional<std::vector<Point2>>& include_points,
                   const std::set<int>& locked, bool attached) {
  SelectionPlan out;
  out.runs = border_report(polygons, backing, tolerance);
  std::set<int> border;
  for (const BorderRow& row : out.runs) {
    if (row.border) border.insert(row.component);
  }
  std::map<int, RimSplit> rims;
  if (exclude_border && attached) {
    for (int i : border) {
      RimSplit split = rim(polygons[i], polygons, tolerance);
      // An attached part must exceed 1% of the outline, or the feature stays whole as plain
      // border: for an area of 200, more than 2.
      if (!split.attached.is_empty() && area(split.attached) > 0.01 * area(polygons[i])) {
        rims.emplace(i, std::move(split));
      }
    }
  }

  std::map<int, Polygon> partial;
  std::set<int> roofed;
  for (std::size_t k = 0; k < polygons.size(); ++k) {
    const int i = static_cast<int>(k);
    // A locked feature gets no piece and never enters `roofed`, so its whole outline lands in
    // `excluded`.
    if (locked.count(i)) continue;
    Polygon shape = polygons[k];
    const auto kept_rim = rims.find(i);
    if (exclude_border && border.count(i)) {
      if (kept_rim == rims.end()) continue;
      shape = kept_rim->second.attached;
    }
    // No list selects every piece that gets this far; a list that is present but empty selects
    // none.
    bool selected = !include_points.has_value();
    if (include_points && !include_points->empty()) {
      const PreparedGeometry grown(buffer(shape, tolerance));
      for (const Point2& q : *include_points) {
        if (grown.contains(point(q))) {
          selected = true;
          break;
        }
      }
    }
    SelectionPiece piece;
    piece.component = i;
    piece.polygon = shape;
    if (!shape.is_empty()) {
      const Point2 inside = point_xy(representative_point(shape));
      piece.point = {inside.x, inside.y};
    }
    piece.selected = selected;
    out.pieces.push_back(piece);
    if (selected) roofed.insert(i);
    // Stored even when unselected: the `roofed` test below comes first, so such a feature still
    // stays whole.
    if (kept_rim != rims.end()) partial[i] = kept_rim->second.band;
  }

  for (std::size_t k = 0; k < polygons.size(); ++k) {
    const int i = static_cast<int>(k);
    if (!roofed.count(i)) {
      out.excluded.push_back(polygons[k]);
    } else if (const auto it = partial.find(i); it != partial.end()) {
      out.excluded.push_back(it->second);
    } else {
      out.excluded.push_back(std::nullopt);
    }
  }

  out.band = empty_polygon();
  if (exclude_border && !border.empty()) {
    std::vector<Geometry> kept;
    for (int i : border) {
      const auto it = rims.find(i);
      // Without a stored rim the whole outline joins the band, locked features included.
      kept.push_back(it != rims.end() ? it->second.band : polygons[i]);
    }
    out.band = unary_union(kept);
  }
  out.locked.assign(locked.begin(), locked.end());
  for (const auto& [i, split] : rims) out.attached.push_back(i);
  return out;
}

}  // namespace brilled
