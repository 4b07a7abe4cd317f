#pragma once
// Checks of a computed straight skeleton: against CGAL's skeleton of the same polygon, and the
// invariants of its faces.

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/straight_skeleton.hpp"
#include "skeleton/algorithm.hpp"
#include "skeleton_cases.hpp"

namespace brilled::skeleton::testing {

inline constexpr double ORACLE_TOLERANCE = 1e-6;

// Empty when both skeletons have the same event nodes (position and time within the tolerance)
// and the same arcs between them; otherwise the first difference found.
inline std::string difference_from_cgal(const PolygonRings& polygon, Skeleton& ours,
                                        double tolerance = ORACLE_TOLERANCE) {
  const StraightSkeletonGraph cgal = interior_straight_skeleton(polygon);
  struct Point3 {
    double x, y, t;
  };
  std::vector<Point3> points;
  for (const auto& n : ours.nodes()) points.push_back({n.position.x, n.position.y, n.time});
  const std::size_t offset = points.size();
  for (const auto& n : cgal.nodes) points.push_back({n.x, n.y, n.time});
  // Cluster coincident nodes: CGAL keeps several nodes where events coincide.
  std::vector<std::size_t> cluster(points.size());
  std::iota(cluster.begin(), cluster.end(), 0);
  auto close = [tolerance](const Point3& a, const Point3& b) {
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance &&
           std::abs(a.t - b.t) <= tolerance;
  };
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (close(points[i], points[j])) {
        cluster[i] = cluster[j];
        break;
      }
    }
  }
  std::set<std::size_t> ours_clusters, cgal_clusters;
  for (std::size_t i = 0; i < offset; ++i) ours_clusters.insert(cluster[i]);
  for (std::size_t i = offset; i < points.size(); ++i) cgal_clusters.insert(cluster[i]);
  auto describe = [&](std::size_t i) {
    char text[160];
    std::snprintf(text, sizeof(text), "(%.9g, %.9g) at time %.9g", points[i].x, points[i].y,
                  points[i].t);
    return std::string(text);
  };
  for (std::size_t i = offset; i < points.size(); ++i) {
    if (!ours_clusters.count(cluster[i])) return "CGAL node " + describe(i) + " is missing";
  }
  for (std::size_t i = 0; i < offset; ++i) {
    if (!cgal_clusters.count(cluster[i])) return "node " + describe(i) + " is not in CGAL's";
  }
  std::set<std::pair<std::size_t, std::size_t>> ours_arcs, cgal_arcs;
  auto key = [](std::size_t a, std::size_t b) {
    return std::make_pair(std::min(a, b), std::max(a, b));
  };
  for (const auto& [a, b] : ours.arcs()) {
    if (cluster[a] != cluster[b]) ours_arcs.insert(key(cluster[a], cluster[b]));
  }
  for (const auto& arc : cgal.arcs) {
    const std::size_t a = cluster[offset + arc.from];
    const std::size_t b = cluster[offset + arc.to];
    if (a != b) cgal_arcs.insert(key(a, b));
  }
  if (ours_arcs != cgal_arcs) {
    return "the arcs differ: " + std::to_string(ours_arcs.size()) + " against CGAL's " +
           std::to_string(cgal_arcs.size());
  }
  return {};
}

// Height of the roof that `faces` (node lists round each input edge's region) put over the point
// (x, y): the distance from the edge's line of a face holding the point within `tolerance`; no
// value when no face holds it.
template <typename NodeXY>
std::optional<double> roof_height_at(double x, double y, const std::vector<std::vector<int>>& faces,
                                     const std::vector<std::pair<int, int>>& face_edges,
                                     NodeXY node_xy, double tolerance) {
  for (std::size_t k = 0; k < faces.size(); ++k) {
    const std::vector<int>& face = faces[k];
    bool inside = false, on_boundary = false;
    for (std::size_t i = 0, j = face.size() - 1; i < face.size(); j = i++) {
      const auto [ax, ay] = node_xy(face[i]);
      const auto [bx, by] = node_xy(face[j]);
      const double ex = bx - ax, ey = by - ay, len2 = ex * ex + ey * ey;
      const double u = len2 > 0 ? std::clamp(((x - ax) * ex + (y - ay) * ey) / len2, 0.0, 1.0) : 0;
      if (std::hypot(ax + u * ex - x, ay + u * ey - y) <= tolerance) on_boundary = true;
      if ((ay > y) != (by > y) && x < (bx - ax) * (y - ay) / (by - ay) + ax) inside = !inside;
    }
    if (!inside && !on_boundary) continue;
    const auto [sx, sy] = node_xy(face_edges[k].first);
    const auto [tx, ty] = node_xy(face_edges[k].second);
    const double len = std::hypot(tx - sx, ty - sy);
    return ((tx - sx) * (y - sy) - (ty - sy) * (x - sx)) / len;
  }
  return std::nullopt;
}

// Empty when both skeletons give the same roof: every node of each lies on the other's roof at
// its own time. Skeletons of inputs with parallel or collinear edges may split coplanar faces
// differently and still build the same roof.
inline std::string roof_difference_from_cgal(const PolygonRings& polygon, Skeleton& ours,
                                             double tolerance = ORACLE_TOLERANCE) {
  const StraightSkeletonGraph cgal = interior_straight_skeleton(polygon);
  std::vector<std::vector<int>> cgal_faces;
  std::vector<std::pair<int, int>> cgal_edges;
  for (const auto& face : cgal.faces) {
    cgal_faces.push_back(face.nodes);
    cgal_edges.emplace_back(face.nodes[0], face.nodes[1]);
  }
  std::vector<std::vector<int>> our_faces;
  for (const SkeletonFace& face : ours.get_faces()) {
    our_faces.emplace_back(face.begin(), face.end() - 1);
  }
  const auto& nodes = ours.nodes();
  auto cgal_xy = [&](int i) { return std::make_pair(cgal.nodes[i].x, cgal.nodes[i].y); };
  auto our_xy = [&](int i) { return std::make_pair(nodes[i].position.x, nodes[i].position.y); };
  for (const auto& n : nodes) {
    const auto h =
        roof_height_at(n.position.x, n.position.y, cgal_faces, cgal_edges, cgal_xy, tolerance);
    if (!h || std::abs(*h - n.time) > tolerance) return "node " + n.text() + " is off CGAL's roof";
  }
  for (const auto& n : cgal.nodes) {
    const auto h = roof_height_at(n.x, n.y, our_faces, ours.original_edges(), our_xy, tolerance);
    if (!h || std::abs(*h - n.time) > tolerance) {
      return "CGAL node (" + std::to_string(n.x) + ", " + std::to_string(n.y) + ") is off our roof";
    }
  }
  return {};
}

// Empty when every face starts with its original edge, lies in the plane of that edge tilted at
// 45 degrees (node time = distance to the edge's line), and the face areas add up to the
// polygon's area; otherwise the first fault found.
inline std::string face_faults(const PolygonRings& polygon, Skeleton& skeleton,
                               double tolerance = 1e-6) {
  const auto& faces = skeleton.get_faces();
  const auto& nodes = skeleton.nodes();
  if (faces.size() != skeleton.original_edges().size()) return "one face per edge expected";
  double area = 0.0;
  for (std::size_t k = 0; k < faces.size(); ++k) {
    const SkeletonFace& face = faces[k];
    const auto [s, e] = skeleton.original_edges()[k];
    if (face.size() < 4 || face[0] != s || face[1] != e || face.back() != s) {
      return "face " + std::to_string(k) + " does not run round its edge";
    }
    const Vector2 a = nodes[s].position;
    const Vector2 dir = (nodes[e].position - a).normalized();
    double twice = 0.0;
    for (std::size_t i = 0; i + 1 < face.size(); ++i) {
      const SkeletonNode& n = nodes[face[i]];
      const double distance = dir.cross(n.position - a);
      if (std::abs(distance - n.time) > tolerance) {
        return "face " + std::to_string(k) + " is not planar at node " + n.text();
      }
      const Vector2& p = n.position;
      const Vector2& q = nodes[face[i + 1]].position;
      twice += p.x * q.y - p.y * q.x;
    }
    if (twice <= 0.0) return "face " + std::to_string(k) + " is not counter-clockwise";
    area += twice / 2.0;
  }
  const double expected = polygon_area(polygon);
  if (std::abs(area - expected) > tolerance * std::max(1.0, expected)) {
    return "face areas add up to " + std::to_string(area) + ", not " + std::to_string(expected);
  }
  return {};
}

}  // namespace brilled::skeleton::testing
