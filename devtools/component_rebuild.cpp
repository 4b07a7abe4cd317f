// The roof of one component of the developer test model rebuilt and written on its own, and
// the assembly of the written roofs with the rebuilt plate.

#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>

#include "devtools/developer_paths.hpp"
#include "devtools/rebuild_roofs_v6.hpp"
#include "model/file_bytes.hpp"
#include "model/model_files.hpp"
#include "model/output_files.hpp"
#include "platform/errors.hpp"
#include "platform/skeleton_extrusion.hpp"
#include "primitives/brill_v2.hpp"
#include "roofs/brill_roof_hierarchy.hpp"
#include "surface/rebuild_roofs_v6.hpp"

namespace brilled {

namespace {

// Builds the roof of one footprint component as a solid, writes it as a mesh with a report, and in
// a separate step unites the written roofs with the plate. component cleans and simplifies the
// outline, picks one of three ways to build by method and index, and adds its own measurements to
// the report the builder began. The two analytic variants first read primitive records from the
// pipeline's report, so that report must exist before they run. assemble takes the roofs from
// their STL files, so every component needs its roof written first.
constexpr double SLAB_BELOW = 0.05;  // the CGAL roof stands on a slab this deep under BASE
constexpr double SKELETON_SLOPE_DEGREES = 45.0;
constexpr double ROOF_SIMPLIFY = 0.005;

constexpr const char* CGAL_METHOD = "CGAL_coherent_boundary_roof";
constexpr const char* ENVELOPE_METHOD = "coherent_boundary_roof_limited_by_analytic_feature_roofs";
constexpr const char* PRIMITIVE_UNION_METHOD =
    "analytic_roof_union_without_vertical_outline_clipping";

// The primitive records that REPORT holds for component `ci`.
std::vector<PrimitiveRecord> reported_primitives(const std::filesystem::path& report, int ci) {
  const Json j = parse_json(read_file_bytes(report));
  if (!j.is_object())
    throw TypeError("The pipeline report " + report.string() + " is not an object.");
  const auto list = j.find("components");
  if (list == j.end()) {
    throw KeyError("The pipeline report " + report.string() + " has no 'components'.");
  }
  if (!list->is_array()) {
    throw TypeError("The 'components' of " + report.string() + " are not a list.");
  }
  // The lookup refuses negative indices, whereas component counts them from the end.
  if (ci < 0 || static_cast<std::size_t>(ci) >= list->size()) {
    throw IndexError("The pipeline report " + report.string() + " lists " +
                     std::to_string(list->size()) + " components, not component " +
                     std::to_string(ci) + ".");
  }
  const Json& entry = (*list)[ci];
  if (!entry.is_object() || !entry.contains("primitives")) {
    throw KeyError("Component " + std::to_string(ci) + " of " + report.string() +
                   " has no 'primitives': it was not built from outline primitives.");
  }
  return primitive_records(entry["primitives"]);
}

// Picks out the circles only; in the primitive union build_joined_lines is given the full record
// list as well.
std::vector<Solid> ring_solids(const std::vector<PrimitiveRecord>& records) {
  std::vector<Solid> out;
  for (const PrimitiveRecord& q : records) {
    if (q.type == PrimitiveType::Circle) out.push_back(ring_solid(q.center, q.radius, q.width));
  }
  return out;
}

// What a builder hands back: report holds just the builder's own keys, and component adds those
// common to all methods.
struct Roof {
  Solid solid;
  Json report;
};

Roof cgal_roof(const Polygon& clean, std::optional<std::vector<PrimitiveRecord>> envelope) {
  // The extrusion takes the exterior counter-clockwise and the holes clockwise only.
  const Polygon oriented = orient(clean);
  SkeletonExtrusionInput input;
  input.exterior = xyz(coordinates(exterior_ring(oriented)));
  for (const Geometry& hole : interior_rings(oriented))
    input.holes.push_back(xyz(coordinates(hole)));
  input.use_angles = true;
  // One angle per vertex, counted after xyz has dropped the repeated closing point: a square gets
  // 4 rates, not 5.
  input.rates.push_back(std::vector<double>(input.exterior.size(), SKELETON_SLOPE_DEGREES));
  for (const auto& hole : input.holes) {
    input.rates.push_back(std::vector<double>(hole.size(), SKELETON_SLOPE_DEGREES));
  }
  const SkeletonRoofMesh skeleton = extrude_straight_skeleton_mesh(input);
  Mesh mesh = merge_vertices(skeleton.mesh);
  // The rings went in at z = 0, so the roof is lifted here to meet the slab's top at BASE.
  for (Vec3& v : mesh.vertices) v[2] += BASE;
  Roof roof{solid_mesh(mesh).union_with(poly_solid(clean, BASE - SLAB_BELOW, BASE)),
            Json::object()};
  roof.report["method"] = CGAL_METHOD;
  roof.report["roof_edges"] = skeleton.creases.size();
  if (envelope) {
    const AnalyticEnvelope limit = analytic_envelope(*envelope, clean);
    // The rings join after the intersection, so the envelope does not trim them.
    std::vector<Solid> parts{roof.solid.intersection(limit.solid)};
    for (Solid& ring : ring_solids(*envelope)) parts.push_back(std::move(ring));
    roof.solid = Solid::batch_union(parts);
    roof.report["method"] = ENVELOPE_METHOD;
    Json rows = Json::array();
    for (const SecondaryHeightLimit& row : limit.capped) rows.push_back(to_json(row));
    roof.report["secondary_height_limits"] = std::move(rows);
  }
  return roof;
}

// Builds the roof on an outline scaled by s and turned by angle about the origin, then undoes both
// on the finished solid.
Roof working_frame_roof(const Polygon& clean, double s, double angle) {
  const Polygon working = rotate(scale(clean, s, s, {0.0, 0.0}), angle, {0.0, 0.0});
  const SkeletonRoof skeleton = skeleton_roof(working);
  // Lowering by BASE first keeps the base plane fixed while z is scaled: with s = 2, a point 3
  // above BASE goes to 3, then 1.5, and ends 1.5 above BASE.
  const Solid back = skeleton.solid.translate({0.0, 0.0, -BASE})
                         .scale({1.0 / s, 1.0 / s, 1.0 / s})
                         .rotate(0.0, 0.0, -angle)
                         .translate({0.0, 0.0, BASE});
  return {back, to_json(skeleton.stats)};
}

// The solid's mesh as written: vertices merged, then on the 1e-5 grid.
Mesh export_grid_mesh(const Solid& solid) {
  Mesh mesh = merge_vertices(solid.to_mesh());
  quantize(mesh);
  return mesh;
}

std::string truth(bool value) {
  return value ? "True" : "False";
}

}  // namespace

std::vector<Vec3> xyz(const std::vector<Point2>& ring) {
  std::size_t n = ring.size();
  // The size test keeps a lone point, which is its own front and back.
  if (n >= 2 && ring.front() == ring.back()) --n;
  std::vector<Vec3> out;
  out.reserve(n);
  for (std::size_t k = 0; k < n; ++k) out.push_back({ring[k].x, ring[k].y, 0.0});
  return out;
}

// Rings repeat their first point at the end, hence the minus one: a square with a triangular hole
// gives 4 + 3 = 7.
int outline_edge_count(const Polygon& polygon) {
  int edges = static_cast<int>(coordinates(exterior_ring(polygon)).size()) - 1;
  for (const Geometry& hole : interior_rings(polygon)) {
    edges += static_cast<int>(coordinates(hole).size()) - 1;
  }
  return edges;
}

bool has_corner_miter(const PrimitiveRecord& q) {
  return q.start_miter.has_value() || q.end_miter.has_value();
}

// component writes and assemble reads under this name, so a changed format leaves roofs already in
// the work folder unfound.
std::string coherent_stem(int ci) {
  return "coherent_" + std::to_string(ci);
}

Json component(const TestModel& model, int ci, const ComponentOptions& options,
               const std::filesystem::path& work, const std::filesystem::path& report,
               std::ostream& out) {
  const std::vector<Polygon> components = polygon_parts(model.footprint);
  const auto count = static_cast<int>(components.size());
  // Negative indices count from the end: with 4 components, -1 picks index 3.
  if (ci < -count || ci >= count) {
    throw IndexError("Component " + std::to_string(ci) + " is not one of the footprint's " +
                     std::to_string(count) + " components.");
  }
  // Checked for every method, although only the working frame divides by the scale.
  if (!(std::isfinite(options.scale) && options.scale > 0.0)) {
    throw ValueError("The working frame's scale must be a finite number above 0, not " +
                     float_text(options.scale) + ".");
  }
  const bool cgal = options.method == "cgal" || options.method == "cgal-envelope";
  // For components other than ANALYTIC_COMPONENT, "cgal-envelope" gives the plain CGAL roof and
  // "primitives" the working-frame roof, which also serves any unrecognised method name.
  const bool envelope = ci == ANALYTIC_COMPONENT && options.method == "cgal-envelope";
  const bool primitive_union = ci == ANALYTIC_COMPONENT && options.method == "primitives";
  std::optional<std::vector<PrimitiveRecord>> records;
  // Read before the build, so that a report that cannot be used stops the run before any file in
  // the work folder changes. The dereference of records in the primitive union relies on this
  // condition.
  if (envelope || primitive_union) records = reported_primitives(report, ci);

  const Polygon& poly = components[ci < 0 ? ci + count : ci];
  const Polygon clean = topology_preserving_simplify(clean_boundary(poly), options.tolerance);
  out << "building " << ci << " edges " << outline_edge_count(clean) << std::endl;

  Roof roof;
  if (cgal) {
    roof = cgal_roof(clean, envelope ? records : std::nullopt);
  } else if (primitive_union) {
    std::vector<Solid> solids = build_joined_lines(*records);
    for (Solid& ring : ring_solids(*records)) solids.push_back(std::move(ring));
    roof = {Solid::batch_union(solids), Json::object()};
    roof.report["method"] = PRIMITIVE_UNION_METHOD;
  } else {
    roof = working_frame_roof(clean, options.scale, options.angle);
  }
  const Mesh mesh = export_grid_mesh(roof.solid.simplify(ROOF_SIMPLIFY));

  const std::string stem = coherent_stem(ci);
  // A failure after the mesh must not leave it beside an older run's report.
  remove_if_present(work / (stem + ".json"));
  write_replacing(work / (stem + ".stl"), serialize(mesh, FileKind::Stl));
  Json report_record = std::move(roof.report);
  report_record["component"] = ci;
  // Hausdorff distance between the outlines before and after cleaning and simplifying; the roof
  // itself is not measured.
  report_record["source_error"] = hausdorff_distance(boundary(poly), boundary(clean));
  report_record["triangles"] = mesh.faces.size();
  // An open mesh is recorded here, not refused: both files are written either way.
  report_record["watertight"] = mesh_validation(mesh).watertight;
  write_replacing(work / (stem + ".json"), json_text(report_record));
  out << json_text(report_record, JsonStyle::Compact) << std::endl;
  return report_record;
}

void assemble(const TestModel& model, const std::filesystem::path& work,
              const std::filesystem::path& output, std::ostream& out) {
  const std::vector<Polygon> components = polygon_parts(model.footprint);
  std::vector<Solid> parts{rebuilt_plate(model.source)};
  for (std::size_t ci = 0; ci < components.size(); ++ci) {
    // Roofs are looked up from index 0 for each component of the footprint, so the model must have
    // the same components in the same order as when the roofs were written.
    const std::filesystem::path roof = work / (coherent_stem(static_cast<int>(ci)) + ".stl");
    parts.push_back(solid_mesh(load(roof).mesh));
  }
  const Mesh mesh = export_grid_mesh(Solid::batch_union(parts));
  write_replacing(output, serialize(mesh, file_format(output)));
  // The check runs on the file as read back, so rounding in the written format counts too. When it
  // fails, the summary line has been printed and the output stays on disk before the error is
  // thrown.
  const MeshValidation check = mesh_validation(load(output).mesh);
  out << "assembled " << truth(check.watertight) << " " << truth(check.winding_consistent) << " "
      << check.body_count << " " << check.faces << std::endl;
  if (!is_valid_solid(check)) throw RuntimeError("Serialized STL failed topology checks");
}

}  // namespace brilled
