// Flat stroke ends: forks of two corner branches in front of a straight outline edge, found in
// one component's stroke graph and replaced by the arriving stroke carried to that edge.

#include <cmath>
#include <map>
#include <optional>

#include "devtools/brill_endpoints.hpp"

namespace brilled {

namespace {

constexpr double OUTLINE_TOLERANCE = 0.002;  // simplification of the outline's edges
// The limits ending in WIDTHS are multiples of the arriving stroke's width. The match error and
// the inside probe are absolute lengths in the units of the coordinates.
constexpr double MIN_ARRIVING_WIDTHS = 1.5;
constexpr double MAX_LEAF_LENGTH_WIDTHS = 1.1;
constexpr double MAX_LEAF_WIDTH_WIDTHS = 0.8;
constexpr double MIN_EDGE_WIDTHS = 0.6;
constexpr double MAX_EDGE_WIDTHS = 1.6;
constexpr double MAX_MATCH_ERROR = 0.12;
constexpr double INSIDE_PROBE = 0.02;
constexpr double MIN_DEPTH_WIDTHS = 0.1;
constexpr double MAX_DEPTH_WIDTHS = 1.3;
// A cosine of -0.25 is an angle of about 104 degrees, so the last step may lean up to about 75
// degrees from the outward normal.
constexpr double MAX_HEADING_COSINE = -0.25;  // of the last step against the inward normal

double distance(Point2 a, Point2 b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// Clamping t measures to the nearer end point when p projects beyond the segment. A segment of no
// length is treated as the point a.
double segment_distance(Point2 p, Point2 a, Point2 b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

struct OutlineEdge {
  Point2 a;
  Point2 b;
};

// A ring (open) whose start lies on the straight run between its neighbours starts at the
// next vertex instead, so that the run stays one edge.
std::vector<Point2> start_off_straight_run(std::vector<Point2> ring) {
  // With neighbours (0, 0) and (2, 0), a start at (1, 0) would split one edge into two halves, and
  // each could fail the edge length limits. Stopping at three points keeps a triangle from
  // collapsing.
  while (ring.size() > 3 &&
         segment_distance(ring.front(), ring.back(), ring[1]) <= OUTLINE_TOLERANCE) {
    ring.erase(ring.begin());
  }
  return ring;
}

// The edges of the simplified outline: the exterior ring, then the holes, each closed.
std::vector<OutlineEdge> outline_edges(const Polygon& poly) {
  const Geometry simplified = topology_preserving_simplify(poly, OUTLINE_TOLERANCE);
  std::vector<Geometry> rings{exterior_ring(simplified)};
  for (const Geometry& hole : interior_rings(simplified)) rings.push_back(hole);
  std::vector<OutlineEdge> edges;
  for (const Geometry& ring : rings) {
    std::vector<Point2> pts = coordinates(ring);
    // The repeated closing point goes first, since otherwise the start would be its own neighbour
    // in the straight run test. It is put back below to form the last edge.
    if (pts.size() >= 2 && pts.front() == pts.back()) pts.pop_back();
    pts = start_off_straight_run(std::move(pts));
    if (pts.empty()) continue;
    pts.push_back(pts.front());
    for (std::size_t k = 0; k + 1 < pts.size(); ++k) edges.push_back({pts[k], pts[k + 1]});
  }
  return edges;
}

Json xy(Point2 p) {
  return Json::array({p.x, p.y});
}

}  // namespace

Json to_json(const FlatEndCap& cap) {
  Json j = Json::object();
  j["edge_start"] = xy(cap.edge_start);
  j["edge_end"] = xy(cap.edge_end);
  j["inward"] = xy(cap.inward);
  j["node"] = cap.node;
  j["end"] = cap.end;
  j["terminal"] = xy(cap.terminal);
  j["stroke_width"] = cap.stroke_width;
  return j;
}

Json to_json(const FlatEndReport& report) {
  Json j = Json::object();
  j["stroke"] = report.stroke;
  j["removed_corner_branches"] =
      Json::array({report.removed_corner_branches[0], report.removed_corner_branches[1]});
  j["width_mm"] = report.width_mm;
  j["outline_match_error_mm"] = report.outline_match_error_mm;
  j["extension_method"] = std::string(to_string(report.extension_method));
  const Json cap = to_json(report.cap);
  // The cap's fields are laid flat beside the report's own, so a key used by both would take the
  // cap's value.
  for (const auto& [key, value] : cap.items()) j[key] = value;
  return j;
}

// Changes the arriving strokes in place and leaves the corner branches in `strokes`, merely
// omitting them from the result. The result points into `strokes`, so that vector must outlive it
// and must not be resized meanwhile.
FlatEndResolution resolve_flat_ends(std::vector<Stroke>& strokes, const Polygon& poly) {
  // Stroke ends by node, nodes in order of first appearance.
  std::vector<std::pair<int, std::vector<int>>> adjacency;
  // Maps a node to its index in `adjacency`, which keeps the visiting order independent of node
  // numbers.
  std::map<int, std::size_t> slot;
  const auto add_end = [&](int node, int stroke) {
    const auto [it, fresh] = slot.try_emplace(node, adjacency.size());
    if (fresh) adjacency.push_back({node, {}});
    adjacency[it->second].second.push_back(stroke);
  };
  for (std::size_t i = 0; i < strokes.size(); ++i) {
    // A closed stroke has no free ends. An open stroke that returns to its own node is entered
    // there twice.
    if (strokes[i].closed) continue;
    add_end(strokes[i].start_node, static_cast<int>(i));
    add_end(strokes[i].end_node, static_cast<int>(i));
  }
  const auto ends_at = [&](int node) {
    const auto it = slot.find(node);
    return it == slot.end() ? std::size_t{0} : adjacency[it->second].second.size();
  };
  const std::vector<OutlineEdge> edges = outline_edges(poly);

  std::vector<bool> removed(strokes.size(), false);
  std::map<int, std::vector<FlatEndCap>> caps;
  FlatEndResolution out;
  for (const auto& [node, list] : adjacency) {
    if (list.size() != 3) continue;
    std::vector<std::pair<int, Point2>> leaves;
    std::vector<int> continuations;
    for (const int i : list) {
      const Stroke& s = strokes[i];
      const bool from_here = s.start_node == node;
      const int far = from_here ? s.end_node : s.start_node;
      // A far node holding a single stroke end is a free tip, which makes this stroke a candidate
      // corner branch. Its tip is the point at the end away from the fork.
      if (ends_at(far) == 1) {
        leaves.push_back({i, from_here ? s.points.back() : s.points.front()});
      } else {
        continuations.push_back(i);
      }
    }
    if (leaves.size() != 2 || continuations.size() != 1) continue;
    Stroke& arriving = strokes[continuations[0]];
    const double width = arriving.width();
    // A stroke with a fork at both ends is handled once for each. The second pass sees the points
    // already extended by the first.
    if (arriving.length() < MIN_ARRIVING_WIDTHS * width) continue;
    bool leaves_fit = true;
    for (const auto& [leaf, tip] : leaves) {
      if (strokes[leaf].length() > MAX_LEAF_LENGTH_WIDTHS * width ||
          strokes[leaf].width() > MAX_LEAF_WIDTH_WIDTHS * width) {
        leaves_fit = false;
        break;
      }
    }
    if (!leaves_fit) continue;
    const Point2 tip0 = leaves[0].second, tip1 = leaves[1].second;

    std::optional<std::size_t> chosen;
    double best = 0.0;
    for (std::size_t e = 0; e < edges.size(); ++e) {
      const auto [a, b] = edges[e];
      const double length = distance(a, b);
      // Both comparisons are strict, so a width of zero matches no edge and the chosen edge has a
      // positive length to divide by below.
      if (!(length > MIN_EDGE_WIDTHS * width && length < MAX_EDGE_WIDTHS * width)) continue;
      // The tips may match the edge's ends in either order, and each pairing is rated by its worse
      // corner. For an edge (0, 0) to (1, 0) with tips (1, 0.05) and (0, 0.03), the first pairing
      // gives about 1 and the crossed one 0.05, so the error is 0.05.
      const double error = std::min(std::max(distance(a, tip0), distance(b, tip1)),
                                    std::max(distance(a, tip1), distance(b, tip0)));
      if (error < MAX_MATCH_ERROR && (!chosen || error < best)) {
        chosen = e;
        best = error;
      }
    }
    if (!chosen) continue;
    const auto [a, b] = edges[*chosen];
    const double length = distance(a, b);
    const Point2 mid{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
    const Point2 tangent{(b.x - a.x) / length, (b.y - a.y) / length};
    // The left normal is only a first guess, as the edge's direction does not say which side is
    // filled. A point just off the middle is tested, and the normal is turned round if that point
    // is not inside the polygon.
    Point2 inward{-tangent.y, tangent.x};
    if (!contains(poly,
                  point({mid.x + INSIDE_PROBE * inward.x, mid.y + INSIDE_PROBE * inward.y}))) {
      inward = {-inward.x, -inward.y};
    }
    const int end = arriving.start_node == node ? 0 : -1;
    const std::vector<Point2>& pts = arriving.points;
    const Point2 current = end == 0 ? pts.front() : pts.back();
    const Point2 previous = end == 0 ? pts[1] : pts[pts.size() - 2];
    // Signed distance of the stroke's end from the edge's line, positive on the inner side. At a
    // width of 2 it must lie between 0.2 and 2.6.
    const double depth = (current.x - mid.x) * inward.x + (current.y - mid.y) * inward.y;
    if (!(depth > MIN_DEPTH_WIDTHS * width && depth < MAX_DEPTH_WIDTHS * width)) continue;
    const double step = distance(current, previous);
    // A last step of no length heads nowhere: the end is left as traced.
    if (!(step > 0.0)) continue;
    // Cosine between the last step and the inward normal: -1 when the stroke heads straight at the
    // edge, 0 when it runs parallel to it.
    const double denom =
        ((current.x - previous.x) * inward.x + (current.y - previous.y) * inward.y) / step;
    if (denom > MAX_HEADING_COSINE) continue;

    CapExtension extension = extend_to_cap(arriving.points, end, mid, width);
    arriving.points = std::move(extension.points);
    // The width was read before the points were replaced, so the cap and the report carry the
    // value that the limits were tested with.
    const FlatEndCap cap{a, b, inward, node, end, mid, width};
    caps[continuations[0]].push_back(cap);
    // Branches are marked and not erased, so the stroke indices held in `adjacency`, `caps` and
    // the reports stay valid for the remaining nodes.
    removed[leaves[0].first] = true;
    removed[leaves[1].first] = true;
    out.reports.push_back(
        {continuations[0], {leaves[0].first, leaves[1].first}, width, best, extension.method, cap});
  }
  for (std::size_t i = 0; i < strokes.size(); ++i) {
    if (removed[i]) continue;
    const auto it = caps.find(static_cast<int>(i));
    // Each kept stroke carries its index in the input, so gaps show where branches were dropped. A
    // stroke without flat ends gets an empty list of caps.
    out.resolved.push_back({static_cast<int>(i), &strokes[i],
                            it == caps.end() ? std::vector<FlatEndCap>{} : it->second});
  }
  return out;
}

}  // namespace brilled
