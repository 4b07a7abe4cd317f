#pragma once
// Meshes, plan polygons and solids together. platform/mesh.hpp and platform/polygons.hpp each
// declare a box record named `Bounds`; until one is renamed, the polygon facade's box is seen
// as `PolygonBounds` (as primitives/geometry_facades.hpp does, so the two headers mix). Include
// the polygon facade through this header.

#define Bounds PolygonBounds
#include "platform/polygons.hpp"
#undef Bounds
#include "platform/mesh.hpp"
#include "platform/solid.hpp"
