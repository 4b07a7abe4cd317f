// The floor checks measure a triangle's area over a region through the region's own
// triangles: on every shared fixture the tiled measure agrees with one overlay against the
// whole region, and the region is really tiled (not measured whole as a fallback).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "conversion/driver_stages.hpp"
#include "model/model_files.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

namespace fs = std::filesystem;

class TiledFloor : public ::testing::TestWithParam<std::string> {};

TEST_P(TiledFloor, MeasuresWhatTheWholeRegionMeasures) {
  const fs::path source = fs::path(test::fixtures_folder()) / GetParam();
  if (!fs::exists(source)) GTEST_SKIP() << "fixture missing: " << source;
  const Mesh mesh = load(source).mesh;
  const SourceAnalysis x = extract(mesh);
  const Polygon core = buffer(x.source_floor, -selection_tolerance(mesh));
  for (const Polygon& region : {x.source_floor, core}) {
    const driver::TiledRegion tiled(region);
    EXPECT_GT(tiled.tiles(), polygon_parts(region).size()) << GetParam();
    // The source's own faces as they are (sharing edges with the floor's pieces) and shifted so
    // that they straddle the floor's edges; at most 40 of each.
    const std::size_t every = std::max<std::size_t>(1, mesh.faces.size() / 40);
    double total = 0.0;
    for (const Point2 shift : {Point2{0.0, 0.0}, Point2{0.37, -0.21}})
      for (std::size_t f = 0; f < mesh.faces.size(); f += every) {
        Triangle2 t;
        for (int k = 0; k < 3; ++k) {
          const Vec3& v = mesh.vertices[mesh.faces[f][k]];
          t[k] = {v[0] + shift.x, v[1] + shift.y};
        }
        const Geometry shape = polygon(Ring{t[0], t[1], t[2], t[0]});
        if (area(shape) < 1e-12) continue;
        const double whole = area(intersection(shape, region));
        EXPECT_NEAR(tiled.shared_area(t), whole, 1e-9 * area(shape) + 1e-12)
            << GetParam() << " face " << f;
        total += whole;
      }
    EXPECT_GT(total, 0.0) << GetParam();
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TiledFloor,
                         ::testing::Values("plate_text.stl", "plate_shapes.stl", "plate_shapes.3mf",
                                           "coaster.stl", "coaster.3mf",
                                           "thin_plate_small_text.stl", "sign_serif.stl"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
}  // namespace brilled
