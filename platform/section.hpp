#pragma once
// Horizontal cross-sections of closed meshes as plan polygons.

#include "platform/mesh.hpp"
#include "platform/polygons.hpp"

namespace brilled {

// The cut of `mesh` by the plane z = `z`, as filled polygons in world XY: each triangle the
// plane crosses gives a segment, segments chain into loops through the edges they share (by
// vertex index, so the mesh should be merged), and nested loops alternate between shells and
// holes whatever their winding. Vertices on the plane count as above it (the cut just below).
// Curves that do not close form nothing; a cut that closes no loop gives an empty geometry.
// Zero-area and wrongly wound triangles are fine. RuntimeError "No cross section at the
// requested feature elevation" when the cut yields no segment of non-zero length (the plane
// misses the mesh or only touches a vertex).
Polygon section(const Mesh& mesh, double z);

}  // namespace brilled
