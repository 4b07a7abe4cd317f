#pragma once
// The export grid of the roof rebuild: meshes snapped to 1e-5 model units and cleaned of what
// the snapping makes redundant.

#include "platform/mesh.hpp"

namespace brilled {

// Snaps every coordinate to the 1e-5 grid (x * 100000 rounded half to even, then / 100000),
// merges the used vertices that land on one grid point (the first in vertex order stays), drops
// faces that repeat a vertex and duplicate faces in either winding (the first stays), and
// removes vertices that no face uses. Faces keep their order and winding. Edits `mesh` in place
// and returns it; callers that keep the original pass a copy.
Mesh& quantize(Mesh& mesh);

}  // namespace brilled
