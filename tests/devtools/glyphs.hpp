#pragma once
// Glyph outlines of the fixture plates as the stroke tracer sees them: the model moved so that
// its floor lies on the base plane, sectioned just above it.

#include <string>
#include <vector>

#include "devtools/brillize_stroke_graph.hpp"
#include "support/meshes.hpp"
#include "support/stl.hpp"

namespace brilled::test {

// The fixture `name` with its floor (at `floor`) moved onto the base plane.
inline Mesh fixture_on_base(const std::string& name, double floor) {
  Mesh mesh = read_stl(std::string(BRILLED_FIXTURES) + "/" + name);
  for (Vec3& v : mesh.vertices) v[2] += STROKE_GRAPH_BASE_Z - floor;
  return mesh;
}

// The traced components of that fixture, in the pipeline's order.
inline std::vector<Polygon> fixture_glyphs(const std::string& name, double floor) {
  return stroke_components(fixture_on_base(name, floor));
}

}  // namespace brilled::test
