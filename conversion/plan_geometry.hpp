#pragma once
// Meshes, plan polygons and solids together. platform/mesh.hpp and platform/polygons.hpp each
// declare a `brilled::Bounds`; this header lets one translation unit see both by reading the
// mesh's box under the name `MeshBounds`. Include it before any other platform header.

#define Bounds MeshBounds
#include "platform/mesh.hpp"
#undef Bounds
#include "platform/polygons.hpp"
#include "platform/solid.hpp"
