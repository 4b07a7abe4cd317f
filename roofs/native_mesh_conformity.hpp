#pragma once
// Triangle-mesh repairs that close roof and export meshes: T-junction conformity of open
// edges, removal of zero-area triangles with the cracks they leave, removal of open fins, and
// caps on planar openings.
// None changes the mesh it is given.

#include <cstdint>

#include "platform/mesh.hpp"
#include "platform/polygons.hpp"

namespace brilled {

// A repaired mesh with the number of faces the repair removed.
struct MeshRepair {
  Mesh mesh;
  std::int64_t removed = 0;
};

// Closes T-junction cracks: every open edge longer than 2 x `tolerance` is split at the open
// vertices whose foot lies on it more than `tolerance` (along the edge) from both ends and
// which lie within `tolerance` of its line; the owning face is re-fanned from its opposite
// vertex, keeping its winding. The result is rebuilt with vertices merged on the 1e-8 grid,
// repeated faces removed and unused vertices dropped. Returns a copy of `mesh` unchanged when
// no open edge gets a split point. `tolerance` in mesh units.
Mesh conform_edges(const Mesh& mesh, double tolerance = 1e-7);

// Removes the faces whose doubled area (|(b - a) x (c - a)|) is at most 2e-12 and the vertices
// left unused, then conforms the open edges within `tolerance`; accepted only when the result
// has an edge and every edge is used exactly twice: then (result, number of flat faces).
// Otherwise (no flat face, or a result that is not closed) (copy of `mesh`, 0).
MeshRepair conform_flat_triangles(const Mesh& mesh, double tolerance);

// Removes zero-volume fins in at most 8 passes: a fin is a face with exactly two edges used
// only by itself and at least one edge used by more than two faces. Each pass drops its fins
// and the vertices left unused; returns the mesh and the total removed.
MeshRepair remove_open_fins(const Mesh& mesh);

// Repairs the faces that rounding to float32 left without area (`zero_area_in_float32`) and
// whose vertices are distinct, so that the mesh stays closed and keeps its winding. A collinear
// face gives its longest side to the neighbour across it and the two become two faces meeting
// at the middle vertex (made only when both have area and the new edge is new). A face that no
// flip can take has its shortest side collapsed (either end onto the other) when it is at most
// `collapse_limit` long (mesh units; 0 for none) and the mesh stays closed, wound, as many bodies,
// with no face turned over. `removed` counts the flips and collapses; what is left is for the
// caller's validation.
MeshRepair repair_zero_area_faces(const Mesh& mesh, double collapse_limit = 0.0);

// Welds the two corners of every side at most `distance` long (mesh units), shortest first,
// one onto the other at its own position (the higher index onto the lower, else the lower onto
// the higher), each only where that folds no face: the surface round the kept corner stays a
// closed 2-manifold (every edge there used by two faces, once each way, the faces round it one
// fan), no face turns over or loses its area and none comes to repeat another. The two faces
// on the side go; faces that come to lie on the same corners wound both ways (the walls of a
// slit as thin as the side) go in pairs. Where only needles would turn over (faces whose middle
// corner lies within `distance` of their longest side), their longest sides go to the faces
// across them first. Faces under SLIVER_AREA give their longest side to the face across it so
// (both new faces at least SLIVER_AREA, wound like it). Rounds until nothing more is made;
// vertices are kept (unused ones included); `removed` counts the welds and flips.
MeshRepair without_slivers(const Mesh& mesh, double distance);

// Where the solid touches itself (a crack closed along an edge, two walls meeting in a line),
// its sheets share the vertices there once merged, and a file of float32 points cannot keep
// them apart. Each copy after the first of such a vertex moves into its own sheet's material,
// against the sheet's mean normal there, by the fewest float32 steps (two at least) that part
// it from the first once rounded: the file then holds a gap of that width where the solid
// touched itself. The mesh as it stands when nothing touches or no pairing parts the sheets.
Mesh opened_touching_sheets(const Mesh& mesh);

// The opening of `opened_touching_sheets` for a mesh whose sheets already have vertices of
// their own where they touch: each vertex at the position of an earlier one moves into its own
// material, against its faces' mean normal, by the fewest float32 steps (two at least) that
// part it from the first once rounded. A vertex without faces, or without a normal, stays.
Mesh opened_coincident_vertices(const Mesh& mesh);

// Caps the planar openings of `mesh`: every loop of open edges (a cycle basis of the open-edge
// graph) whose projection is a simple ring of area at least 1e-18, lies in `footprint` grown
// by `tolerance` and whose vertices fit one plane within `tolerance` is triangulated on its own
// vertices and wound against the faces round it. A kept loop that contains other kept loops on
// its plane is capped minus the outermost of them, so nested openings are never covered twice.
// Adds faces only; the result is rebuilt (1e-8 vertex merge, repeated faces and unused
// vertices dropped) also when nothing is capped. Raises nothing of its own.
Mesh close_planar_native_faces(const Mesh& mesh, const Polygon& footprint, double tolerance = 1e-6);

}  // namespace brilled
