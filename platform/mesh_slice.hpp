#pragma once
// Plane slices of triangle meshes that need not be closed, with the cut capped.

#include "platform/mesh.hpp"

namespace brilled {

// The part of `mesh` at or below the plane z = `z`, with the cut closed by flat cap faces whose
// normals point up (+Z). Triangles crossing the plane are split there (one new vertex per cut
// edge, exactly at `z`, shared by both sides of the edge); faces lying in the plane are dropped.
// The open edges of the kept part that lie in the plane are chained into loops, nested by
// containment (even depth a shell, odd depth its hole) and triangulated without new points.
// Vertices are then merged on the 1e-8 grid and unused ones dropped. An open source stays open
// where it was open below the plane: callers check the result (`mesh_validation`).
// A plane below the whole mesh gives an empty mesh; ValueError for a non-finite `z`.
Mesh capped_slice_below(const Mesh& mesh, double z);

}  // namespace brilled
