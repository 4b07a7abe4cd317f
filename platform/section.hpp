#pragma once
// Horizontal cross-sections of closed meshes as plan polygons.

#include "platform/mesh.hpp"
#include "platform/polygons.hpp"

namespace brilled {

// The cut of the closed `mesh` by the plane z = `z`, as filled polygons in world XY (nested
// loops alternate between shells and holes); an empty geometry when the cut closes no loop.
// RuntimeError "No cross section at the requested feature elevation" when the plane meets no
// face; RuntimeError "Manifold conversion: ..." when the mesh does not bound a solid.
Polygon section(const Mesh& mesh, double z);

}  // namespace brilled
