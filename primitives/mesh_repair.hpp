#pragma once
// Winding repair for the meshes that the brill builders assemble from pieces.

#include "platform/mesh.hpp"

namespace brilled {

// The mesh with every face oriented like its first face across each body (faces joined through
// edges used exactly twice), and each body whose signed volume is negative turned inside out.
Mesh outward_wound(const Mesh& mesh);

}  // namespace brilled
