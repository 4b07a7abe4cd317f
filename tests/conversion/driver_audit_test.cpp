// The floor checks measure a triangle's area over a region through the region's own
// triangles: on every shared fixture the tiled measure agrees with one overlay against the
// whole region, and the region is really tiled (not measured whole as a fallback). On a pool of
// threads the checks give the files of one thread, also where flares, FDM bands or the faces of
// an earlier conversion widen what the roofs may cover.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "conversion/driver_stages.hpp"
#include "model/file_bytes.hpp"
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

fs::path scratch(const std::string& name) {
  const fs::path p =
      fs::path(::testing::TempDir()) / ("audit_" + std::to_string(::getpid()) + "_" + name);
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

struct Written {
  std::string stl, report;
};

// The files of one conversion on `threads` threads; the report's own file name made alike.
Written written(ConvertOptions o, const fs::path& folder, int threads) {
  o.output = folder / ("out_" + std::to_string(threads) + ".stl");
  DriverSettings s;
  s.threads = threads;
  s.progress = [](const std::string&) {};
  convert_once(o, s);
  Written out{read_file_bytes(o.output), read_file_bytes(report_path(o.output))};
  const std::string name = o.output.stem().string() + ".";
  for (std::size_t at; (at = out.report.find(name)) != std::string::npos;)
    out.report.replace(at, name.size(), "out.");
  return out;
}

struct AuditVariant {
  std::string name;
  std::string file;
  void (*set)(ConvertOptions&);
  // Converted first at one feature only, then the rest with the earlier roofs kept.
  bool converted_before = false;
};

class ThreadedFloorChecks : public ::testing::TestWithParam<AuditVariant> {};

TEST_P(ThreadedFloorChecks, GiveTheFilesOfOneThread) {
  const AuditVariant& v = GetParam();
  fs::path source = fs::path(test::fixtures_folder()) / v.file;
  if (!fs::exists(source)) GTEST_SKIP() << "fixture missing: " << source;
  const fs::path folder = scratch(v.name);
  ConvertOptions o;
  if (v.converted_before) {
    const Polygon first = extract(load(source).mesh).polygons.front();
    o.source_path = source;
    o.output = folder / "first.stl";
    o.include_points = std::vector<Point2>{point_xy(representative_point(first))};
    DriverSettings s;
    s.progress = [](const std::string&) {};
    convert_once(o, s);
    source = o.output;
    o = ConvertOptions{};
    o.preserve_unselected = true;
  }
  o.source_path = source;
  if (v.set) v.set(o);
  const Written one = written(o, folder, 1);
  const Written eight = written(o, folder, 8);
  EXPECT_TRUE(one.stl == eight.stl) << v.name << ": the STL files differ";
  EXPECT_EQ(one.report, eight.report) << v.name;
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ThreadedFloorChecks,
    ::testing::Values(AuditVariant{"plate_shapes_fdm", "plate_shapes.stl",
                                   [](ConvertOptions& o) {
                                     o.fdm_layer_height = 0.2;
                                     o.fdm_line_width = 0.4;
                                   }},
                      AuditVariant{"coaster_chamfer_down_fdm", "coaster.stl",
                                   [](ConvertOptions& o) {
                                     o.chamfer = "down";
                                     o.fdm_layer_height = 0.2;
                                     o.fdm_line_width = 0.4;
                                   }},
                      AuditVariant{"plate_text_converted_before", "plate_text.stl", nullptr, true},
                      AuditVariant{"thin_plate_small_text_converted_before",
                                   "thin_plate_small_text.stl",
                                   [](ConvertOptions& o) { o.chamfer = "down"; }, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brilled
