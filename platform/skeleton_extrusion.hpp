#pragma once
// The interior straight skeleton of a polygon with holes extruded into a roof: every edge rises
// inward at unit speed (45 degrees) until the faces meet, with no height limit. Two forms: the
// polygon faces as the skeleton gives them, and a closed triangle mesh of the same solid.
//
// Input is validated before the skeleton runs, since the library's own precondition checks are
// off in release builds: a ring that runs the wrong way raises ValueError; every other bad
// input (too few points, non-finite coordinates, a ring that is not simple, a hole not strictly
// inside the exterior, rings that touch or cross) and every failure of the skeleton raise
// RuntimeError.

#include <cstdint>
#include <vector>

#include "platform/mesh.hpp"

namespace brilled {

// Vertices with polygon faces: each face lists vertex indices round its boundary, the first
// index not repeated at the end.
struct PolygonFaces {
  std::vector<Vec3> vertices;
  std::vector<std::vector<std::int32_t>> faces;
};

// The extrusion's edge rates: unit speeds, or slope angles in degrees. Only the 45-degree roof
// exists: every value must be 1.0 (speeds) or 45.0 (angles), and no height limit (negative).
struct SkeletonExtrusionInput {
  std::vector<Vec3> exterior;              // counter-clockwise seen from +z, z ignored
  std::vector<std::vector<Vec3>> holes;    // clockwise, z ignored
  std::vector<std::vector<double>> rates;  // per ring (exterior first), one value per given point
  bool use_angles = false;                 // rates are angles in degrees, not speeds
  double max_height = -1.0;                // negative: no limit
};

// The roof as polygon faces: the contour vertices (exterior then holes, in ring order, exact
// repeats of the previous point dropped) at z = 0, then the skeleton nodes at z = their offset
// time. Faces: one polygon per input edge in edge order (exterior edges, then each hole's),
// counter-clockwise seen from above and starting with the edge's start and end vertex; then
// the floor as triangles over the contour vertices, facing down. ValueError for rates other
// than the 45-degree roof or a wrongly oriented ring; RuntimeError as the header says.
PolygonFaces extrude_straight_skeleton(const SkeletonExtrusionInput& input);

// The same solid as a closed, outward-wound triangle mesh (the faces triangulated on their own
// vertices) with its creases: the edges whose two faces' normals differ by more than 1 degree,
// eaves included, as (low, high) index pairs ascending. A face that the library folds over
// itself in plan (near-degenerate outlines) is closed all the same by ears of which some face
// down; `folded_faces` counts such ears, so that a caller can look for a better roof.
struct SkeletonRoofMesh {
  Mesh mesh;
  std::vector<Edge> creases;
  std::int64_t folded_faces = 0;
};
SkeletonRoofMesh extrude_straight_skeleton_mesh(const SkeletonExtrusionInput& input);

// The usual input: rings given as plain 2-D points (exterior counter-clockwise, holes
// clockwise) with unit speeds and no height limit.
SkeletonExtrusionInput unit_speed_input(const std::vector<std::vector<Vec3>>& rings);

}  // namespace brilled
