// The chordal-axis seed graph of an outline's triangulation, and the dual-graph roof on it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <unordered_map>
#include <utility>

#include "fixed_height/constrained_dual_roof.hpp"
#include "fixed_height/dual_triangles.hpp"
#include "fixed_height/junction_continuity.hpp"
#include "platform/errors.hpp"

namespace brilled {
namespace {

using fixed_height_detail::OutlineTriangles;

// The ring sides of an outline bucketed in a uniform grid, for the distance from a point to the
// nearest side: a search that widens round the point until the nearest side found lies within
// the searched square.
class SideIndex {
 public:
  // Each side is entered in every cell its bounding box touches, so no cell the side passes
  // through is missed. A long diagonal also lands in cells it never crosses, which costs time but
  // does not change a result.
  explicit SideIndex(const Polygon& oriented) {
    if (oriented.is_empty()) return;
    for (const PolygonRings& rings : polygons_rings(oriented)) {
      auto add = [this](const Ring& ring) {
        for (std::size_t i = 0; i < ring.size(); ++i) {
          sides_.push_back({ring[i], ring[(i + 1) % ring.size()]});
        }
      };
      add(rings.exterior);
      for (const Ring& hole : rings.holes) add(hole);
    }
    if (sides_.empty()) return;
    double total = 0.0;
    origin_ = sides_[0][0];
    for (const auto& [a, b] : sides_) {
      total += std::hypot(b.x - a.x, b.y - a.y);
      // The origin ends as the lowest x and y of all sides, so stored cell numbers start at 0 and
      // only query points can give negative ones.
      origin_ = {std::min({origin_.x, a.x, b.x}), std::min({origin_.y, a.y, b.y})};
    }
    // The mean side length scales the grid to the outline. The floor of 1e-9 keeps the division in
    // cell() defined when every side has zero length.
    cell_ = std::max(total / static_cast<double>(sides_.size()), 1e-9);
    for (std::size_t i = 0; i < sides_.size(); ++i) {
      const auto& [a, b] = sides_[i];
      for (std::int64_t x = cell(std::min(a.x, b.x), origin_.x);
           x <= cell(std::max(a.x, b.x), origin_.x); ++x) {
        for (std::int64_t y = cell(std::min(a.y, b.y), origin_.y);
             y <= cell(std::max(a.y, b.y), origin_.y); ++y) {
          cells_[key(x, y)].push_back(static_cast<std::int32_t>(i));
        }
      }
    }
  }

  // The distance from p to the nearest side; `bound` is known not to be exceeded.
  double distance(Point2 p, double bound) const {
    if (sides_.empty()) return std::numeric_limits<double>::infinity();
    const std::int64_t cx = cell(p.x, origin_.x), cy = cell(p.y, origin_.y);
    double best = std::numeric_limits<double>::infinity();
    for (std::int64_t r = 0;; ++r) {
      // The cells at Chebyshev index distance r from the point's cell.
      for (std::int64_t x = cx - r; x <= cx + r; ++x) {
        const bool side = x == cx - r || x == cx + r;
        // The two outer columns are walked cell by cell, the inner ones only at their lowest and
        // highest cell, so cells of a smaller r are not visited again. For r = 2 that makes 5 + 5
        // + 3 * 2 = 16 cells.
        for (std::int64_t y = cy - r; y <= cy + r; y += side || r == 0 ? 1 : 2 * r) {
          const auto it = cells_.find(key(x, y));
          if (it == cells_.end()) continue;
          for (const std::int32_t i : it->second) {
            best = std::min(best, side_distance(p, sides_[i][0], sides_[i][1]));
          }
        }
      }
      // Every side nearer than r cells has been met.
      const double covered = static_cast<double>(r) * cell_;
      // A side met early cannot be returned at once, since a cell further out may hold a nearer
      // one. With cells 2 wide and the nearest side 3 away, r = 1 covers only 2 and goes on, while
      // r = 2 covers 4 and returns 3.
      if (best <= covered || covered > bound + cell_) return best;
    }
  }

 private:
  std::int64_t cell(double v, double o) const {
    return static_cast<std::int64_t>(std::floor((v - o) / cell_));
  }
  static std::uint64_t key(std::int64_t x, std::int64_t y) {
    // Masking y to its low 32 bits keeps a negative row from spreading its sign bits into the half
    // that holds x. Cells whose numbers agree in those bits share a bucket, which adds sides to
    // measure but loses none.
    return (static_cast<std::uint64_t>(x) << 32) ^ static_cast<std::uint64_t>(y & 0xffffffff);
  }
  static double side_distance(Point2 p, Point2 a, Point2 b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.0;
    // Clamping makes the distance run to the nearer end when the foot of the perpendicular falls
    // outside the side. A side of zero length is measured as its point a.
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
  }

  std::vector<std::array<Point2, 2>> sides_;
  std::unordered_map<std::uint64_t, std::vector<std::int32_t>> cells_;
  Point2 origin_;
  double cell_ = 1.0;
};

// Whether a model's path runs within 1.05 half widths of p at an in-domain parameter.
bool covered(const std::vector<PathModel>& models, Point2 p) {
  for (const PathModel& m : models) {
    const auto [q, u] = project(m, p);
    // Both tests must hold for the same model, so a point close to a path but past its domain does
    // not count. With a half width of 2 the reach is 2.1.
    if (in_domain(m, u) && std::hypot(q.x - p.x, q.y - p.y) <= 1.05 * m.half_width) return true;
  }
  return false;
}

}  // namespace

// Builds a graph of vertices and links. The triangulation's corners come first at height 0 and the
// seeds follow, so the seed at position i is vertex N + i; the links are written with these
// numbers before the seed vertices are appended.
PolygonFaces dual_seed(const Polygon& poly) {
  const Polygon oriented = orient(poly);
  std::size_t count = 0;
  for (const PolygonRings& rings : polygons_rings(oriented)) {
    count += rings.exterior.size();
    for (const Ring& hole : rings.holes) count += hole.size();
  }
  std::cout << "Dual seed triangulation " << count << " vertices; valid source "
            << (is_valid(oriented) ? "True" : "False") << std::endl;

  const OutlineTriangles t = fixed_height_detail::outline_triangles(oriented);
  PolygonFaces out;
  for (const Point2& p : t.points) out.vertices.push_back({p.x, p.y, 0.0});

  // Seed positions first (midpoints, then incentres as the links reach them), then their
  // heights from the distances to the boundary.
  std::vector<Point2> seeds;
  std::vector<double> bounds;  // distance to a corner of the seed's triangle
  std::vector<std::int32_t> midpoints(t.edge_faces.size(), -1);  // vertex per interior edge
  const auto N = static_cast<std::int32_t>(t.points.size());
  for (std::size_t e = 0; e < t.edge_faces.size(); ++e) {
    const auto& [key, count] = t.edge_faces[e];
    if (count != 2) continue;
    const Point2 a = t.points[key[0]], b = t.points[key[1]];
    midpoints[e] = N + static_cast<std::int32_t>(seeds.size());
    seeds.push_back({(a.x + b.x) / 2.0, (a.y + b.y) / 2.0});
    // Half the edge length is the distance to either end. It limits the search further down,
    // provided the triangle corners lie on the outline.
    bounds.push_back(std::hypot(b.x - a.x, b.y - a.y) / 2.0);
  }
  std::vector<std::array<std::int32_t, 2>> links;
  std::vector<std::int32_t> mids;
  for (std::size_t i = 0; i < t.triangles.size(); ++i) {
    const Tri& tri = t.triangles[i];
    mids.clear();
    for (int k = 0; k < 3; ++k) {
      if (midpoints[t.side_edges[i][k]] >= 0) mids.push_back(midpoints[t.side_edges[i][k]]);
    }
    // A triangle with two interior sides is a passage and joins its midpoints directly. One
    // interior side makes a dead end and three a branching; both get an incentre linked to each
    // midpoint. A triangle with none adds no seed and no link.
    if (mids.size() == 2) {
      links.push_back({mids[0], mids[1]});
    } else if (mids.size() == 1 || mids.size() == 3) {
      const std::int32_t centre = N + static_cast<std::int32_t>(seeds.size());
      const Point2 c =
          fixed_height_detail::incentre(t.points[tri[0]], t.points[tri[1]], t.points[tri[2]]);
      seeds.push_back(c);
      double bound = std::numeric_limits<double>::infinity();
      for (const std::int32_t k : tri) {
        bound = std::min(bound, std::hypot(t.points[k].x - c.x, t.points[k].y - c.y));
      }
      bounds.push_back(bound);
      for (const std::int32_t m : mids) links.push_back({m, centre});
    }
  }
  const SideIndex sides(oriented);
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    const double d = sides.distance(seeds[i], bounds[i]);
    // The floor keeps a seed above the corners at height 0 even where its measured distance is 0.
    out.vertices.push_back({seeds[i].x, seeds[i].y, d > 1e-08 ? d : 1e-08});
  }
  // A link is stored as a three-entry face whose last entry is a filler; graph_dual_roof reads
  // just the first two.
  for (const auto& [a, b] : links) out.faces.push_back({a, b, 0});
  return out;
}

Solid graph_dual_roof(const Polygon& poly, double height, const GraphRoofBuilder& graph_roof,
                      const FixedSkeletonOptions& options) {
  if (!graph_roof) throw RuntimeError("The ridge-graph roof is not available in this build.");
  const TrimmedPaths trimmed = trim_terminal_paths(poly, options.models);
  const std::vector<PathModel>& models = trimmed.models;
  std::cout << "Source terminal paths trimmed " << trimmed.trimmed << std::endl;

  const PolygonFaces seed = dual_seed(poly);
  const PolygonFaces merged = merge_continuation_junctions(seed, models, poly, options.curve_only);
  // The links in merged.faces are used below to index events.vertices, so the regularised list
  // must keep the vertex numbering of `merged`.
  const RegularizedEvents events = regularize_events(merged, models, poly, options.curve_only);

  // The whole vertex list is carried over even when links are dropped, so the indices in the
  // remaining links stay valid.
  PolygonFaces retained{events.vertices, {}};
  for (const std::vector<std::int32_t>& face : merged.faces) {
    const Vec3& a = events.vertices[face[0]];
    const Vec3& b = events.vertices[face[1]];
    bool supported = true;
    // Five even samples decide, at 0, 2, 4, 6 and 8 on a link 8 long, and each may be covered by a
    // different model. One uncovered sample is enough to retain the whole link; a link covered at
    // all five is left to the path models.
    for (const double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
      const Point2 p{(1.0 - t) * a[0] + t * b[0], (1.0 - t) * a[1] + t * b[1]};
      if (!covered(models, p)) {
        supported = false;
        break;
      }
    }
    if (!supported) retained.faces.push_back(face);
  }
  const GraphRoof built = graph_roof(poly, height, retained, models);

  if (options.continuity_report != nullptr) {
    // Checked before the report is touched, so that a failure leaves it as it was.
    const ContinuityCheck check = check_mesh(built.mesh, models, events.sites, BASE + height);
    ContinuityReport& report = *options.continuity_report;
    report.clear();
    report.merge(events.counts);
    report.merge(check);
    report.set_sites(events.sites);
    report.set("topology_rebuild", "source_constrained_dual_graph");
    report.set("terminal_paths_trimmed", trimmed.trimmed);
    report.set("unclassified_connectors", UNCLASSIFIED_CONNECTORS);
  }
  return built.roof;
}

}  // namespace brilled
