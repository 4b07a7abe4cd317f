#pragma once
// Clean-up of raw straight-skeleton extrusions before they are triangulated: skeleton events
// that happen almost at one place leave clusters of nodes joined by very short raised edges,
// which would become slivers and near-duplicate vertices in a roof mesh.

#include "platform/skeleton_extrusion.hpp"

namespace brilled {

// Merges every group of raised vertices (z > 1e-9) joined by face edges of x, y length at most
// `tolerance` into one vertex at the group's mean position (x, y and z), numbered where the
// group's root was; faces are rewritten on the merged vertices, adjacent repeats and a closing
// repeat dropped, faces left with fewer than three indices dropped, and the vertices that no
// kept face uses removed (the others keep their order). Outline vertices never merge. Faces may
// be given closed (first index repeated). Raises nothing; `tolerance` in the vertices' units.
PolygonFaces collapse_short_events(const PolygonFaces& extrusion, double tolerance = 0.002);

}  // namespace brilled
