#pragma once
// Skeleton and primitive roof builders of one outline in the canonical frame (width units,
// floor at BASE): the natural 45-degree roof on the straight-skeleton extrusion, and the
// fixed ridge-height builders that the engine itself never selects.

#include <string>

#include "platform/mesh.hpp"
#include "platform/polygons.hpp"
#include "platform/skeleton_extrusion.hpp"
#include "platform/solid.hpp"

namespace brilled {

// Environment variable naming a new file that receives the open roof mesh as JSON arrays
// "vertices" and "faces" when the natural roof cannot be closed.
inline constexpr const char* ROOF_NATIVE_DEBUG = "ROOF_NATIVE_DEBUG";

// The natural roof of `poly` (one polygon, canonical units): every exterior and hole edge
// rises inward at slope 1 until the faces meet; the roof stands at BASE on a slab reaching
// BASE - 0.05. `complete_faces` also caps open planar faces when the triangulated roof is not
// closed (the last of the kernel's attempts). Fails only with RuntimeError: "Native boundary
// roof triangulation is not closed", "Cannot interpolate an intersection in a nonplanar
// native face", the extrusion's and the solid conversion's own errors.
Solid natural_skeleton(const Polygon& poly, bool complete_faces = false);

// The closed, consistently wound roof mesh (floor at BASE, no slab) that `natural_skeleton`
// builds from an extrusion result of the oriented outline `oriented` (exterior
// counter-clockwise, holes clockwise): short events collapsed at 1e-7, every face
// re-triangulated on its own projection, floor faces down and roof faces up, repaired when
// open. Raises the RuntimeErrors of `natural_skeleton`; a failed closure first writes the
// debug dump when ROOF_NATIVE_DEBUG names a path.
Mesh natural_roof_mesh(const Polygon& oriented, const PolygonFaces& extrusion,
                       bool complete_faces = false);

// The roof mesh united with the slab prism of `oriented` from BASE - 0.05 to BASE by the solid
// boolean; `natural_skeleton` builds the same solid directly and keeps this for a roof whose
// floor is not one clean sheet.
Solid natural_roof_on_slab_union(const Mesh& roof, const Polygon& oriented);

// The triangles of polygon faces (no repair): each face's projection made valid and
// triangulated on its own corners, crossings of its projected edges added on the face's
// least-squares plane (RuntimeError "Cannot interpolate an intersection in a nonplanar native
// face" when the face is not planar within 1e-7 x max(1, its height range)), faces of projected
// area below 1e-12 skipped, floor triangles (z <= 1e-9) facing down and the others up, lifted
// by BASE, vertices merged at 8 decimals, repeated-vertex and repeated faces and unused vertices
// dropped. Vertex keys are coordinates on the 1e-12 grid.
Mesh native_face_triangles(const PolygonFaces& faces);

// Writes `mesh` as JSON {"vertices": [[x, y, z], ...], "faces": [[a, b, c], ...]} into a new
// file at `path`; never over an existing file or through a link. False when the file cannot be
// created or written (nothing is raised).
bool write_native_debug_dump(const std::string& path, const Mesh& mesh);

}  // namespace brilled
