#pragma once
// A computed straight skeleton checked against properties every correct skeleton has, so that a
// wrong one never reaches a roof.

#include <string>
#include <vector>

#include "skeleton/polygon_math.hpp"
#include "skeleton/skeleton.hpp"

namespace brilled::skeleton {

struct SkeletonCheckOptions {
  // Allowed gap between a node's time and its distance to a face's edge line; nodes merged at
  // the package's point tolerance may lie this far off.
  double plane_tolerance = 4.0 * DISTANCE_EPSILON;
  // Allowed relative gap between the summed face areas and the polygon's area.
  double area_tolerance = 1e-6;
};

// The first property `skeleton` breaks for the polygon of `original_edges`, empty when none:
// every face runs round its own edge counter-clockwise with positive area, lies in the plane of
// (x, y, time) tilted at 45 degrees over that edge, the face areas add up to the polygon's, and
// every arc lies inside the polygon.
std::string skeleton_fault(Skeleton& skeleton, const std::vector<Edge*>& original_edges,
                           const SkeletonCheckOptions& options = {});

// Raises RuntimeError "The straight skeleton failed its own check: <fault>." when
// skeleton_fault finds one.
void check_skeleton(Skeleton& skeleton, const std::vector<Edge*>& original_edges,
                    const SkeletonCheckOptions& options = {});

}  // namespace brilled::skeleton
