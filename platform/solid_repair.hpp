#pragma once
// Private to the solid facade (no library types): removal of the triangles that are degenerate
// once the coordinates are doubles, keeping the surface closed and its shape.

#include <optional>
#include <vector>

#include "platform/mesh.hpp"

namespace brilled::solid_detail {

// True when the triangle repeats a vertex, two of its corners share a position, or its cross
// product is zero in doubles (what `solid_validity` counts as degenerate).
bool degenerate_face(const std::vector<Vec3>& coords, const Tri& face);
bool has_degenerate_face(const std::vector<Vec3>& coords, const std::vector<Tri>& faces);

// The faces of a closed, consistently wound, edge-manifold mesh with its degenerate faces
// gone: an edge whose ends share a position collapses into its first end, and a flat triangle
// gives its longest edge to the neighbour across it (which is split at the third corner, so
// the shape stays). No vertex moves; vertices that end up unused are left in `coords`.
// nullopt when a degenerate face cannot be removed without breaking the surface.
std::optional<std::vector<Tri>> collapse_degenerate_faces(const std::vector<Vec3>& coords,
                                                          const std::vector<Tri>& faces);

}  // namespace brilled::solid_detail
