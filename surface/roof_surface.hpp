#pragma once
// Whether the roof surface of a finished mesh drains: strict interior minima (bowls) of the
// faces that do not look downward, and the priority flood that fills every depression to its
// spill level from the vertices on the base plane. Also the plain-loop forms of the peak-ear
// collapse and the slope edge flips, kept as the reference of the queue-based ones.

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/errors.hpp"
#include "platform/json.hpp"
#include "platform/mesh.hpp"
#include "surface/roof_surface_fast.hpp"

namespace brilled {

// One strict interior minimum: the vertex and how far its lowest neighbour stands above it.
struct SurfaceMinimum {
  Vec3 point{};        // x, y, z of the vertex (model units)
  double depth = 0.0;  // lowest neighbour z - vertex z (> tolerance)
};

struct SurfaceMinimaReport {
  std::int64_t strict_interior_minima = 0;
  double maximum_bowl_depth = 0.0;       // over all minima; 0.0 without any
  std::vector<SurfaceMinimum> examples;  // the first 20 minima in surface-vertex order
};

struct DepressionFillStats {
  std::int64_t raised_bowl_vertices = 0;  // vertices raised by more than the tolerance
  double maximum_fill_height = 0.0;       // largest such raise; 0.0 without any
};

Json to_json(const SurfaceMinimaReport& report);
Json to_json(const DepressionFillStats& stats);

// A connected part of the roof surface has no vertex in the base band: water on it cannot
// reach the eave. A runtime error of its own so that the driver can tell it apart.
class DrainageError : public RuntimeError {
 public:
  explicit DrainageError(std::int64_t unreached);
  // Surface vertices that the flood from the base band did not reach.
  std::int64_t unreached_vertices() const noexcept { return unreached_; }

 private:
  std::int64_t unreached_;
};

// The roof-surface faces are those whose unit normal has z >= -1e-8 (zero-area faces count);
// their vertices are the surface vertices, in order of first appearance (f0, f1, f2 of each
// face in turn). The base band is z <= base_z + tolerance.

// Surface vertices above the base band whose every neighbour on the surface is higher by more
// than `tolerance`. Reads `mesh` only; no failure of its own.
SurfaceMinimaReport surface_minima(const Mesh& mesh, double base_z, double tolerance = 1e-6);

// A copy of `mesh` in which every surface vertex is raised to the level at which water on it
// would spill towards the base band (a priority flood seeded by the band's surface vertices,
// lower z then lower index first); x, y and all other vertices are unchanged. DrainageError
// "Roof component has no source-eave drainage path" when part of the surface holds no band
// vertex. `mesh` is never changed.
std::pair<Mesh, DepressionFillStats> fill_surface_depressions(const Mesh& mesh, double base_z,
                                                              double tolerance = 1e-6);

// The surface adjacency in compressed rows: `vertices`, the surface vertices in first-appearance
// order; the neighbours of vertex v (each once, ascending; a face with a repeated vertex links it
// to itself) in `neighbors[offsets[v] .. offsets[v + 1])`, an empty row for any other vertex.
struct SurfaceAdjacency {
  std::vector<std::int32_t> vertices;
  std::vector<std::int64_t> offsets;  // n + 1
  std::vector<std::int32_t> neighbors;
};
SurfaceAdjacency surface_adjacency(const Mesh& mesh);

namespace roof_surface {

// The same contracts as the queue-based operations of roof_surface_fast, in plain passes over
// the triangle list (each pass rescans everything and applies one change). They may pick their
// changes in another order; the returned stats keep the same invariants.
std::pair<std::vector<Tri>, PeakEarCollapseStats> collapse_peak_ears(
    const std::vector<Vec3>& points, const std::vector<Tri>& triangles,
    const std::vector<std::vector<std::int32_t>>& protected_groups, double height, double base);
std::pair<std::vector<Tri>, SlopeFlipStats> slope_edge_flips(
    const std::vector<Vec3>& points, const std::vector<Tri>& triangles,
    const std::vector<std::array<std::int32_t, 2>>& constraints, double height, double base);

}  // namespace roof_surface

}  // namespace brilled
