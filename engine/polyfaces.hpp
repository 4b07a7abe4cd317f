#pragma once
// The roof hand-off to the add-in: roof meshes welded, split into planar polygon faces with
// their boundary loops, and measured for how well a CAD program can rebuild them. All three
// are pure functions; errors carry no origin (their texts are technical).

#include <cstdint>
#include <vector>

#include "platform/json.hpp"
#include "platform/mesh.hpp"

namespace brilled {

struct Welded {
  std::vector<Vec3> vertices;
  std::vector<Tri> faces;
};

// Merges every cluster of vertices that lie within `distance` of each other (a chain of
// close vertices is one cluster) into its lowest-index vertex, at that vertex's own input
// position. Triangles are re-indexed in order; those with two corners in one cluster are
// dropped (identical triangles all stay); vertices no kept triangle uses are dropped, the
// rest keep their relative order. n x 3 vertices and m x 3 triangles in, model units.
// ValueError when `distance` is negative or not finite, when a vertex is not finite or a
// triangle indexes no vertex.
Welded weld(const std::vector<Vec3>& vertices, const std::vector<Tri>& faces, double distance);

// `welded` without the pairs of triangles over the same three vertices wound in opposite
// senses: the two walls of a slit narrower than the welding distance, which the weld laid onto
// each other and which bound nothing. Such walls would leave their edges used four times. Of
// k triangles one way and l the other over the same vertices, min(k, l) pairs go, the first
// ones of each sense. Vertices that no triangle then uses are dropped; the others keep their
// order. A mesh without such pairs comes back unchanged.
Welded without_opposite_pairs(const Welded& welded);

// One planar polygon face: its unit normal and its boundary loops of vertex indices (the
// first index is not repeated at the end), sorted by signed area about the normal, largest
// first, so the outer boundary comes first and holes follow from the smallest.
struct PlanarFace {
  Vec3 normal;
  std::vector<std::vector<std::int64_t>> loops;
};

// Radians within which the unit normals of two adjacent triangles of one face agree.
inline constexpr double ANGLE = 1e-06;

// Joins edge-adjacent triangles that run along their common edge in opposite directions,
// whose unit normals agree within ANGLE (strict) and whose plane offsets differ by at most
// `distance` (inclusive), into faces; one PlanarFace per face, in the order of each face's
// lowest triangle. A triangle of zero area has no normal of its own: it joins the face of
// the triangle across its longest edge, which closes the T-junction it usually stands for.
// KeyError (text: the vertex index) when a face's boundary enters a vertex more often than
// it leaves it (overlapping or non-manifold triangles); ValueError when a triangle indexes
// no vertex.
std::vector<PlanarFace> planar_faces(const std::vector<Vec3>& vertices,
                                     const std::vector<Tri>& faces, double distance = 1e-09);

// Every triangle as a face of its own (its unit normal, one loop of its three corners in
// winding order), in triangle order; a triangle of zero area joins the triangle across its
// longest edge as in planar_faces, so that every face has a normal (where the two cannot be
// traced as one face, each is a face of its own on that normal). The faces a roof falls back
// to when its planar faces are not ready for CAD; never a KeyError. ValueError when a triangle
// indexes no vertex.
std::vector<PlanarFace> triangle_faces(const std::vector<Vec3>& vertices,
                                       const std::vector<Tri>& faces);

// How well the faces rebuild as a CAD body.
struct FaceQuality {
  double shortest_edge;  // shortest loop edge, closing edges included; +inf without loops
  double planarity;      // largest distance along a face's normal of a loop vertex from its
                         // loop's first vertex (model units)
  bool closed;           // every directed loop edge occurs once and so does its reverse
  std::int64_t faces;    // the number of faces given
  // Edges that the loops of more than two faces run along, vertices at one position taken as
  // one: where the body touches itself. Not part of the record handed to the add-in.
  std::int64_t shared_edges = 0;
};

// Measures `faces` over `vertices`. Loop figures that are not a number never replace the
// running figures; a loop without indices is skipped. ValueError when a loop indexes no
// vertex.
FaceQuality check(const std::vector<Vec3>& vertices, const std::vector<PlanarFace>& faces);

// {"normal": [x, y, z], "loops": [[i, ...], ...]}
Json to_json(const PlanarFace& face);
// {"shortest_edge": s, "planarity": p, "closed": c, "faces": n}: the four figures the add-in reads
Json to_json(const FaceQuality& quality);

}  // namespace brilled
