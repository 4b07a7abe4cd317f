#pragma once
// Private to the solid facade (no library types): removal of the triangles that are degenerate
// once the coordinates are doubles, keeping the surface closed and its shape.

#include <array>
#include <optional>
#include <vector>

#include "platform/mesh.hpp"

namespace brilled::solid_detail {

// True when the triangle repeats a vertex, two of its corners share a position, or its cross
// product is zero in doubles (what `solid_validity` counts as degenerate).
bool degenerate_face(const std::vector<Vec3>& coords, const Tri& face);
// Also counting faces thinner than `thinnest` (their least height, model units) when it is
// positive.
bool has_degenerate_face(const std::vector<Vec3>& coords, const std::vector<Tri>& faces,
                         double thinnest = 0.0);

// The least height of the triangle (its area over its longest side, doubled); 0 when flat.
double face_height(const std::vector<Vec3>& coords, const Tri& face);

// The soup with vertices that lie within `tolerance` of each other welded into the lowest of
// them (which keeps its place), the faces that then repeat a vertex dropped, and faces over the
// same corners both ways dropped in pairs (they bound nothing). A closed soup stays closed.
// Vertices of changed faces are flagged in `moved` (sized to the vertices).
std::vector<Tri> weld_close_vertices(const std::vector<Vec3>& coords, const std::vector<Tri>& faces,
                                     double tolerance, std::vector<char>& moved);

// The faces of a closed, consistently wound, edge-manifold mesh with its degenerate faces
// gone: an edge whose ends share a position collapses into its first end, and a flat triangle
// gives its longest edge to the neighbour across it (which is split at the third corner, so
// the shape stays). No vertex moves; vertices that end up unused are left in `coords`.
// nullopt when a degenerate face cannot be removed without breaking the surface. With
// `thinnest` positive, faces thinner than it count as flat too (the flip then moves the
// surface by less than that).
std::optional<std::vector<Tri>> collapse_degenerate_faces(const std::vector<Vec3>& coords,
                                                          const std::vector<Tri>& faces,
                                                          double thinnest = 0.0);

// The faces of a closed, consistently wound, edge-manifold mesh with every edge shorter than
// `tolerance` collapsed where the simplification's rules allow it (no face folds over or moves
// by more than the tolerance, the surface stays a closed manifold). Vertex indices stay;
// vertices that end up unused are left in `coords`. Every vertex whose faces changed is
// flagged in `changed` (sized to the vertices).
std::vector<Tri> collapse_short_edges(const std::vector<Vec3>& coords,
                                      const std::vector<Tri>& faces, double tolerance,
                                      std::vector<char>& changed);

// The faces of a closed, edge-manifold mesh with every patch of faces that lie in one plane
// across an axis and hold a `trouble` face (flagged per face) triangulated anew from the patch's
// border, so folds and flat slivers inside it go. Patches whose border does not bound a region
// covered once stay as they are; nullopt when none changed.
std::optional<std::vector<Tri>> retriangulated_planes(const std::vector<Vec3>& coords,
                                                      const std::vector<Tri>& faces,
                                                      const std::vector<char>& trouble);

// The points (with `only`, those it flags) moved to the nearest corner of a grid `grid` wide,
// except for each coordinate of a corner of a face lying in a plane across that axis (all three
// corners share it): a floor or a wall's top stays where it was, flat, and flush with what
// other solids meet there.
void snap_to_grid(std::vector<Vec3>& points, const std::vector<Tri>& faces, double grid,
                  const std::vector<char>* only = nullptr);

}  // namespace brilled::solid_detail
