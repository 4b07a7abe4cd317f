#pragma once
// The polygon and solid facades together. Both platform/polygons.hpp and platform/mesh.hpp
// declare a box record named `Bounds`; until one of them is renamed, the polygon facade's box
// is seen here as `PolygonBounds` so that one unit can use both (same layout, and only the
// return type of `bounds` carries it). Include the polygon facade through this header.

#define Bounds PolygonBounds
#include "platform/polygons.hpp"
#undef Bounds
#include "platform/mesh.hpp"
#include "platform/solid.hpp"
