#pragma once
// Clean-up of fixed-height roof triangulations (a triangulation in xy whose vertices carry
// heights between the base plane and the peak plane): the triangle adjacency index, the
// collapse of flat peak ears and the flips of edges between peak-plane and slope triangles.
// Vertices never move or change their numbers; only the triangle list changes.

#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/json.hpp"
#include "platform/mesh.hpp"
#include "platform/rings.hpp"

namespace brilled {

// The undirected edge (a, b) as one key, lower id first.
using EdgeKey = std::uint64_t;
EdgeKey edge_key(std::int32_t a, std::int32_t b);
std::array<std::int32_t, 2> edge_ends(EdgeKey key);  // (lower, higher)

// Adjacency of a triangulated surface: which live triangles use an edge or a vertex. A
// triangle lives in a slot (its row of `tri`); the slot count stays m, and a changed triangle
// goes back into a slot that was removed. Broken preconditions (ids out of range, removing a
// slot that is not live, adding to a live one, a triangle repeating a vertex) raise RuntimeError
// naming the slot and ids.
class Triangles {
 public:
  // `points`: n vertices (x and y are used); `triangles`: m x 3 vertex ids, all slots live.
  Triangles(const std::vector<Vec3>& points, const std::vector<Tri>& triangles);

  // Writes t into the removed slot i and registers it under its vertices and edges.
  void add(std::int32_t i, const Tri& t);
  // Takes the live slot i out of every set; its row keeps the old triangle.
  void remove(std::int32_t i);

  // Vertices joined to v by an edge of a live triangle, ascending (empty for an unused id).
  std::vector<std::int32_t> neighbors(std::int32_t v) const;
  // Twice the signed xy area of (a, b, c): positive counter-clockwise seen from +z, exactly 0
  // when two ids are equal.
  double area(const Tri& t) const;

  const std::vector<Point2>& xy() const { return xy_; }
  const std::vector<Tri>& tri() const { return tri_; }
  const std::vector<bool>& active() const { return active_; }
  // Live slots on each edge present (a key is present while a live triangle has the edge).
  const std::unordered_map<EdgeKey, std::vector<std::int32_t>>& edges() const { return edges_; }
  // Live slots on an edge; empty when no live triangle has it.
  const std::vector<std::int32_t>& edge_slots(EdgeKey key) const;
  // Live slots using vertex v, in no particular order; empty for an unused id.
  const std::vector<std::int32_t>& vertex_slots(std::int32_t v) const;
  // The live rows in slot order.
  std::vector<Tri> live() const;

 private:
  void check_slot(std::int32_t i, const char* operation) const;

  std::vector<Point2> xy_;
  std::vector<Tri> tri_;
  std::vector<bool> active_;
  std::unordered_map<EdgeKey, std::vector<std::int32_t>> edges_;
  std::vector<std::vector<std::int32_t>> vertices_;
};

struct PeakEarCollapseStats {
  std::int64_t collapsed_peak_ears = 0;
  std::int64_t remaining_all_peak_triangles = 0;
  friend bool operator==(const PeakEarCollapseStats&, const PeakEarCollapseStats&) = default;
};

struct SlopeFlipStats {
  std::int64_t edge_flips = 0;
  std::int64_t remaining_all_peak_triangles = 0;
  friend bool operator==(const SlopeFlipStats&, const SlopeFlipStats&) = default;
};

Json to_json(const PeakEarCollapseStats& stats);
Json to_json(const SlopeFlipStats& stats);

// A vertex is a peak vertex when |(z - base) - height| < 1e-8; a triangle of three is all-peak.
std::vector<bool> peak_vertices(const std::vector<Vec3>& points, double height, double base);
std::int64_t all_peak_count(const std::vector<bool>& peak, const std::vector<Tri>& triangles);

// Collapses edges between peak vertices of all-peak triangles, shortest in xy first (ties to
// the lower ids), while the two ends share exactly two neighbours and no rewritten triangle
// would get twice its signed xy area <= 1e-12. The kept end is the pinned one, else the lower id
// when that is valid. Every id in `protected_groups` is pinned. Returns the live triangles in
// slot order (rewritten ones in their slots, vanished ones left out) with the counts. The
// triangles are expected counter-clockwise; the arguments are not changed.
std::pair<std::vector<Tri>, PeakEarCollapseStats> collapse_peak_ears(
    const std::vector<Vec3>& points, const std::vector<Tri>& triangles,
    const std::vector<std::vector<std::int32_t>>& protected_groups, double height, double base);

// Flips each non-constraint edge shared by one all-peak and one slope triangle to the other
// diagonal of their quadrilateral, lowest edge key first, when the quadrilateral is strictly
// convex across it, the new diagonal is no edge yet and both new triangles have |twice area|
// >= 1e-12; the new triangles are written counter-clockwise into the two slots. Returns all m
// rows with the counts; flips + remaining equals the all-peak triangles of the input.
std::pair<std::vector<Tri>, SlopeFlipStats> slope_edge_flips(
    const std::vector<Vec3>& points, const std::vector<Tri>& triangles,
    const std::vector<std::array<std::int32_t, 2>>& constraints, double height, double base);

}  // namespace brilled
