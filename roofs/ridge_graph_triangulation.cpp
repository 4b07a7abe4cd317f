// The ridge-graph roof's constraint graph and its triangulation: outline and ridges noded on
// the grid into one planar graph with heights, short peak pieces merged, peak chords across
// arcs split, the constrained triangulation lifted to 3-D and the reference edges marked.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <set>

#include "platform/errors.hpp"
#include "primitives/brill_v2.hpp"
#include "roofs/ridge_graph_roof.hpp"

namespace brilled {
namespace {

// A height counts as peak when it lies within this margin below `roof.height`. Both users test the
// lower of the two end heights, so a piece sloping down from the ridge never qualifies.
constexpr double PEAK = 1e-08;

double gap(Point2 a, Point2 b) {
  return std::hypot(b.x - a.x, b.y - a.y);
}

Point2 middle(Point2 a, Point2 b) {
  return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
}

// Whether the edge between two peak points cuts across a circle model's path: both ends on the
// path (within the tolerance, inside its domain) and the midpoint off it.
bool crosses_an_arc(const RidgeGraphRoof& roof, Point2 a, Point2 b) {
  const Point2 m = middle(a, b);
  for (const PathModel& model : roof.models) {
    if (model.type != PathType::Circle) continue;
    const auto [pa, ta] = project(model, a);
    const auto [pb, tb] = project(model, b);
    if (!in_domain(model, ta) || !in_domain(model, tb)) continue;
    // Both ends must lie on the same model. A chord whose ends sit on two different circles is
    // passed over here.
    if (std::max(gap(pa, a), gap(pb, b)) > roof.predicate_tolerance) continue;
    const Point2 pm = project(model, m).first;
    // The limit scales with the model's width but never drops below three grid cells. With grid
    // 1e-05 and half width 0.5 it is 0.0005. A chord of length 0.1 on a circle of radius 1 bows
    // about 0.00125 from the path, so it counts, while one of length 0.02 bows about 0.00005 and
    // does not.
    if (gap(pm, m) > std::max(3.0 * roof.grid, 0.001 * model.half_width)) return true;
  }
  return false;
}

// The triangulator's answer as `graph_roof` relies on it: the input vertices first and
// unchanged, indices in range, one finite attribute per vertex.
void check_answer(const PlanarGraph& data, const PlanarTriangulation& t) {
  // The size test comes first because `std::equal` reads as many output vertices as there are
  // input ones. The comparison is exact: a vertex moved by rounding alone is refused, since later
  // stages use the input ids as they stand.
  bool ok = t.vertices.size() >= data.vertices.size() &&
            t.vertex_attributes.size() == t.vertices.size() &&
            std::equal(data.vertices.begin(), data.vertices.end(), t.vertices.begin());
  for (std::size_t i = 0; ok && i < t.vertex_attributes.size(); ++i) {
    ok = std::isfinite(t.vertex_attributes[i]) && std::isfinite(t.vertices[i].x) &&
         std::isfinite(t.vertices[i].y);
  }
  const auto n = static_cast<std::int64_t>(t.vertices.size());
  for (std::size_t f = 0; ok && f < t.triangles.size(); ++f) {
    for (const std::int32_t v : t.triangles[f]) ok = ok && v >= 0 && v < n;
  }
  if (!ok) throw RuntimeError("Constraint triangulator returned an invalid triangulation");
}

}  // namespace

void constraint_graph(RidgeGraphRoof& roof) {
  const double tol = roof.predicate_tolerance;
  // Noding splits the lines wherever outline and ridge meet, so that pieces share end vertices
  // instead of crossing, as a planar graph requires.
  const Geometry arranged = unary_union(collection({boundary(roof.poly), roof.ridge}), roof.grid);
  const std::vector<Geometry> segments = arranged.size() > 1 ||
                                                 arranged.type() == GeometryType::MultiLineString ||
                                                 arranged.type() == GeometryType::GeometryCollection
                                             ? members(arranged)
                                             : std::vector<Geometry>{arranged};

  RidgeGraphPoints points;
  points.grid = roof.grid;
  points.predicate_tolerance = tol;
  points.poly = roof.poly;
  points.height = roof.height;
  points.ridge_distance = roof.ridge_distance;
  points.boundary_distance = roof.outline_distance;
  std::vector<Edge> pieces;
  for (const Geometry& line : segments) {
    if (line.type() != GeometryType::LineString) continue;
    const std::vector<Point2> coords = coordinates(line);
    for (std::size_t k = 0; k + 1 < coords.size(); ++k) {
      const Point2 a = coords[k], b = coords[k + 1];
      // A piece this short has no usable direction and would only link a vertex with itself or a
      // near copy.
      if (gap(a, b) < 1e-10) continue;
      // Testing the whole piece, not just its ends, catches a ridge that spans a hole between two
      // valid points.
      if (!roof.coverage_envelope->covers(line_string({a, b}))) {
        throw RuntimeError("Corrected ridge crosses a source opening");
      }
      const int ia = points.add(a);
      const int ib = points.add(b);
      pieces.push_back({ia, ib});
    }
  }

  // Peak pieces of at most three grid cells collapse into one vertex.
  const std::size_t count = points.xy.size();
  std::vector<int> parent(count);
  for (std::size_t i = 0; i < count; ++i) parent[i] = static_cast<int>(i);
  for (const Edge& e : pieces) {
    // Pieces with an end below the peak keep their vertices however short they are, so no slope or
    // eave vertex is averaged into the ridge.
    if (std::min(points.heights[e[0]], points.heights[e[1]]) < roof.height - PEAK) continue;
    // With grid 1e-05 the limit is 3e-05. Merging is transitive: a chain of short pieces becomes
    // one group even when its two ends lie further apart than the limit.
    if (gap(points.xy[e[0]], points.xy[e[1]]) <= 3.0 * roof.grid) {
      const int keep = root(parent, e[0]);
      parent[root(parent, e[1])] = keep;
    }
  }
  // The map runs in ascending root order, so the new vertex ids depend only on the order in which
  // points were added.
  std::map<int, std::vector<int>> groups;
  for (std::size_t i = 0; i < count; ++i) {
    groups[root(parent, static_cast<int>(i))].push_back(static_cast<int>(i));
  }
  std::vector<int> mapping(count);
  roof.xy.clear();
  roof.heights.clear();
  for (const auto& [group_root, members_of] : groups) {
    // A group is placed at the mean of its members' positions and heights. A group of one keeps
    // its own values.
    Point2 sum{};
    double z = 0.0;
    for (const int m : members_of) {
      mapping[m] = static_cast<int>(roof.xy.size());
      sum.x += points.xy[m].x;
      sum.y += points.xy[m].y;
      z += points.heights[m];
    }
    const auto k = static_cast<double>(members_of.size());
    roof.xy.push_back({sum.x / k, sum.y / k});
    roof.heights.push_back(z / k);
  }
  std::set<Edge> merged;
  for (const Edge& e : pieces) {
    const int a = mapping[e[0]], b = mapping[e[1]];
    // Pieces inside a group shrink to a single vertex and drop out. Pieces that now join the same
    // two groups become one: if 4 and 5 merge, 4-9 and 5-9 leave a single constraint.
    if (a != b) merged.insert({std::min(a, b), std::max(a, b)});
  }
  roof.constraints.assign(merged.begin(), merged.end());

  // This covers the reference lines only, not the retained ones. It must be set before the loop
  // below and stays in use for marking protected edges in `triangulated_surface`.
  roof.primary_distance = indexed_distance(unary_union(roof.references));

  // Peak chords that cut across an arc get a vertex at their midpoint, below the peak.
  roof.revised.clear();
  for (const Edge& e : roof.constraints) {
    const Point2 a = roof.xy[e[0]], b = roof.xy[e[1]];
    const Point2 m = middle(a, b);
    // A chord whose midpoint lies on a reference line is a true ridge piece and stays whole, even
    // when it also cuts across some other circle.
    const bool chord = std::min(roof.heights[e[0]], roof.heights[e[1]]) >= roof.height - PEAK &&
                       roof.primary_distance(m) > tol && crosses_an_arc(roof, a, b);
    if (!chord) {
      roof.revised.push_back(e);
      continue;
    }
    const double eave = roof.outline_distance(m);
    const double distance = roof.primary_distance(m);
    const auto index = static_cast<std::int32_t>(roof.xy.size());
    roof.xy.push_back(m);
    // The height falls with the distance from the reference lines relative to the eave. With 0.3
    // to the outline and 0.1 to the reference, the vertex sits at 0.75 of the peak. The divisor
    // cannot be zero, because a chord's distance already exceeds the tolerance.
    roof.heights.push_back(roof.height * eave / (eave + distance));
    // Midpoints are appended after the merged vertices, so existing ids stay valid. `constraints`
    // keeps the unsplit chord and only `revised` holds its halves.
    roof.revised.push_back({e[0], index});
    roof.revised.push_back({index, e[1]});
  }

  roof.data = PlanarGraph{};
  roof.data.vertices = roof.xy;
  for (const Edge& e : roof.revised) roof.data.segments.push_back({e[0], e[1]});
  roof.data.vertex_attributes = roof.heights;
  // Each hole is marked by a point inside it. A representative point lies in the interior even for
  // a concave hole, where the centroid might not.
  for (const Geometry& hole : interior_rings(roof.poly)) {
    roof.data.holes.push_back(point_xy(representative_point(polygon(hole, {}))));
  }
}

void triangulated_surface(RidgeGraphRoof& roof) {
  PlanarTriangulation t;
  if (roof.triangulator) {
    t = roof.triangulator(roof.data, roof.poly, roof.height, roof.ridge, roof.grid);
    std::cout << "Constrained cells triangulated " << t.triangles.size() << std::endl;
    check_answer(roof.data, t);
  } else {
    t = triangulate_planar_graph(roof.data);
    // Each triangle from its lowest corner, rows sorted: the library's face order never matters.
    for (auto& tri : t.triangles) {
      // Rotation keeps the winding, which a plain sort of the corners could reverse: (7, 2, 5)
      // becomes (2, 5, 7).
      std::rotate(tri.begin(), std::min_element(tri.begin(), tri.end()), tri.end());
    }
    std::sort(t.triangles.begin(), t.triangles.end());
  }
  roof.p.clear();
  for (std::size_t i = 0; i < t.vertices.size(); ++i) {
    // The attributes are heights above BASE. Clamping keeps any overshoot at added vertices from
    // rising above the peak or dipping below the eaves.
    const double z = std::min(std::max(t.vertex_attributes[i], 0.0), roof.height);
    roof.p.push_back({t.vertices[i].x, t.vertices[i].y, BASE + z});
  }
  roof.top.assign(t.triangles.begin(), t.triangles.end());

  std::set<Edge> edges;
  for (const Tri& tri : roof.top) {
    for (int k = 0; k < 3; ++k) {
      const std::int32_t a = tri[k], b = tri[(k + 1) % 3];
      edges.insert({std::min(a, b), std::max(a, b)});
    }
  }
  roof.protected_edges.clear();
  const double tol = roof.predicate_tolerance;
  for (const Edge& e : edges) {
    const Point2 a{roof.p[e[0]][0], roof.p[e[0]][1]}, b{roof.p[e[1]][0], roof.p[e[1]][1]};
    // The midpoint is tested as well, because an edge can have both ends on a reference line and
    // still cut across its bend. Such an edge is left unprotected.
    const double far = std::max(
        {roof.primary_distance(a), roof.primary_distance(b), roof.primary_distance(middle(a, b))});
    if (far <= tol) roof.protected_edges.push_back(e);
  }
}

}  // namespace brilled
