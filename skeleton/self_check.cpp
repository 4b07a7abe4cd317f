/*
 * Tests a computed skeleton against geometric properties and returns the first broken one as a
 * text fragment, or an empty string. Edge counts are compared first, because recorded edges, faces
 * and input edges are later indexed by the same k; then the faces are traced and each ring is
 * tested for shape, plane and sense of turning, and after that the area sum and the arcs.
 * check_skeleton sets the fragment inside a sentence and throws it, so fragments carry no full
 * stop of their own.
 */
#include "skeleton/self_check.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brilled::skeleton {
namespace {

std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.9g", value);
  return text;
}

std::string face_name(std::size_t k) {
  return "the face of edge " + std::to_string(k);
}

}  // namespace

std::string skeleton_fault(Skeleton& skeleton, const std::vector<Edge*>& original_edges,
                           const SkeletonCheckOptions& options) {
  const auto& recorded = skeleton.original_edges();
  if (recorded.size() != original_edges.size()) {
    return "it records " + std::to_string(recorded.size()) + " edges of " +
           std::to_string(original_edges.size());
  }
  const std::vector<SkeletonFace>* faces = nullptr;
  try {
    faces = &skeleton.get_faces();
  } catch (const Error& error) {
    // The caller adds its own full stop after the closing bracket, so trailing dots and newlines
    // go: "... within 10 steps." ends up as "... within 10 steps)".
    std::string what = error.what();
    while (!what.empty() && (what.back() == '.' || what.back() == '\n')) what.pop_back();
    return "its faces cannot be traced (" + what + ")";
  }
  const auto& nodes = skeleton.nodes();
  double polygon_twice = 0.0;
  double extent = 0.0;
  const Vector2 origin = original_edges.empty() ? Vector2() : original_edges[0]->start_p();
  for (const Edge* edge : original_edges) {
    // Shoelace sum, twice the signed area and positive for a counter-clockwise ring: a unit square
    // started at (0,0) gives 0 + 1 + 1 + 0 = 2.
    polygon_twice += (edge->start_p() - origin).cross(edge->end_p() - origin);
    extent = std::max(
        {extent, std::abs(edge->start_p().x - origin.x), std::abs(edge->start_p().y - origin.y)});
  }
  // Offsets of the input make the cross products lose digits: scale the area bound with them.
  const double area_slack = options.area_tolerance * (std::abs(polygon_twice) / 2.0 + 1.0) +
                            options.plane_tolerance * extent;
  double faces_twice = 0.0;
  for (std::size_t k = 0; k < faces->size(); ++k) {
    const SkeletonFace& face = (*faces)[k];
    const auto [s, e] = recorded[k];
    // The smallest ring is a triangle, stored as s, e, x, s, hence four ids. The size test must
    // come first, since a face whose walk ended at once holds one id and has no face[1].
    if (face.size() < 4 || face[0] != s || face[1] != e || face.back() != s) {
      return face_name(k) + " does not run round its edge";
    }
    const Edge& edge = *original_edges[k];
    const Vector2 a = edge.start_p();
    const Vector2 dir = edge.direction;
    double twice = 0.0;
    for (std::size_t i = 0; i + 1 < face.size(); ++i) {
      const SkeletonNode& n = nodes[face[i]];
      const double distance = dir.cross(n.position - a);
      // Written as a negated <= so that a NaN distance or time counts as a fault; a plain > would
      // let it pass. For an edge along +x from (0,0), a node at (3,2) with time 2 has a gap of 0.
      if (!(std::abs(distance - n.time) <= options.plane_tolerance)) {
        return face_name(k) + " leaves its plane at node " + std::to_string(n.skn_id) + " by " +
               number(distance - n.time);
      }
      // Relative to the edge's start, so that far offsets keep their digits.
      const Vector2 p = n.position - a;
      const Vector2 q = nodes[face[i + 1]].position - a;
      twice += p.cross(q);
    }
    // Clockwise, zero and NaN areas all fail here.
    if (!(twice > 0.0)) return face_name(k) + " is not counter-clockwise";
    faces_twice += twice;
  }
  // Each face's area was taken about its own edge start: a closed ring's area does not depend on
  // the point it is taken about.
  if (!(std::abs(faces_twice - polygon_twice) / 2.0 <= area_slack)) {
    return "its face areas add up to " + number(faces_twice / 2.0) + ", not " +
           number(polygon_twice / 2.0);
  }
  const PolygonEdgesIndex inside(original_edges);
  for (const auto& [from, to] : skeleton.arcs()) {
    const SkeletonNode& p = nodes[from];
    const SkeletonNode& q = nodes[to];
    // The midpoint stands for the arc because its ends may be polygon corners, which lie on the
    // boundary itself.
    const Vector2 middle = (p.position + q.position) / 2.0;
    if (!inside.contains(middle)) {
      return "its arc from node " + std::to_string(from) + " to node " + std::to_string(to) +
             " leaves the polygon";
    }
    if (!(p.time >= 0.0 && q.time >= 0.0)) return "a node has a negative time";
  }
  return {};
}

void check_skeleton(Skeleton& skeleton, const std::vector<Edge*>& original_edges,
                    const SkeletonCheckOptions& options) {
  const std::string fault = skeleton_fault(skeleton, original_edges, options);
  if (!fault.empty()) {
    throw RuntimeError("The straight skeleton failed its own check: " + fault + ".");
  }
}

}  // namespace brilled::skeleton
