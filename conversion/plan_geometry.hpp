#pragma once
// Meshes, plan polygons and solids together: the facades the analysis works with.

#include "platform/mesh.hpp"
#include "platform/polygons.hpp"
#include "platform/solid.hpp"
