#pragma once
// Feature outlines of the shared fixture plates: the canonical outlines of the flat tops above
// the plate, and the stroke records that primitive construction builds for them before any
// junction search.

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/mesh.hpp"
#include "platform/polygons.hpp"
#include "primitives/brill_primitives.hpp"
#include "primitives/brill_v2.hpp"
#include "support/top_outlines.hpp"

namespace brilled::test {

// The canonical outlines of every flat top above the lowest one (the plate's top).
inline std::vector<Geometry> fixture_outlines(const std::string& path) {
  const Mesh mesh = read_stl(path);
  std::set<double> levels;
  for (const Tri& t : mesh.faces) {
    if (flat_up(mesh, t)) levels.insert(mesh.vertices[t[0]][2]);
  }
  std::vector<Geometry> out;
  for (auto it = levels.begin(); it != levels.end(); ++it) {
    if (it == levels.begin()) continue;
    for (const Geometry& g : top_outlines(mesh, *it)) out.push_back(canonical_outline(g));
  }
  return out;
}

// Per outline, the records as primitive construction hands them to its junction search.
inline std::vector<std::vector<PrimitiveRecord>> fixture_records(const std::string& path) {
  std::vector<std::vector<PrimitiveRecord>> out;
  for (const Geometry& g : fixture_outlines(path)) {
    ConstructOptions options;
    options.solve_junctions = [&](std::vector<PrimitiveRecord>& r, const Polygon&) {
      out.push_back(r);
    };
    construct_primitives(g, discover(g).candidates, options);
  }
  return out;
}

}  // namespace brilled::test
