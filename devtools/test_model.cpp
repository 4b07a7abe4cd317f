// The developer test model: loading, the footprint above its floor, the rebuilt plate.

#include <filesystem>

#include "devtools/brill_primitives.hpp"
#include "model/model_files.hpp"
#include "platform/section.hpp"
#include "primitives/brill_v2.hpp"

namespace brilled {

namespace {

// The union of a section's filled regions (already in model XY).
Polygon section_union(const Mesh& source, double z) {
  return unary_union(polygon_parts(section(source, z)));
}

}  // namespace

Mesh load_test_model(const std::filesystem::path& path, double floor) {
  Mesh mesh = load(path).mesh;
  const double lift = BASE - floor;
  for (Vec3& v : mesh.vertices) v[2] += lift;
  return mesh;
}

TestModel extract(const Mesh& source) {
  const double z = BASE + FOOTPRINT_ABOVE;
  TestModel model{source, section_union(source, z), {}};
  model.transform = {
      {{1.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 1.0, z}, {0.0, 0.0, 0.0, 1.0}}};
  return model;
}

Solid rebuilt_plate(const Mesh& source) {
  const Solid lower =
      solid_mesh(source).trim_by_plane({0.0, 0.0, -1.0}, -(BASE - PLATE_TRIM_BELOW));
  const Polygon outline = section_union(source, BASE - PLATE_SECTION_BELOW);
  return lower.union_with(poly_solid(outline, BASE - PLATE_SLAB_BELOW, BASE));
}

}  // namespace brilled
