// The brill test pipeline: one roof per component of the test model, the model reassembled on
// its rebuilt plate, written, read back and checked, with retries on sturdier stroke solids.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <ostream>
#include <string>

#include "devtools/brill_v2.hpp"
#include "devtools/developer_paths.hpp"
#include "model/model_files.hpp"
#include "model/output_files.hpp"
#include "platform/errors.hpp"
#include "primitives/brill_v2.hpp"
#include "surface/rebuild_roofs_v6.hpp"

namespace brilled {

namespace {

constexpr double CLIP_BELOW = 0.06;  // every roof is cut to its outline from BASE - 0.06 ...
constexpr double CLIP_ABOVE = 5.0;   // ... to BASE + 5
// The slab under a fallback cone reaches from 0.05 below BASE to just above it, so cone and slab
// share some volume instead of only touching in the plane at BASE.
constexpr double CONE_SLAB_BELOW = 0.05;
constexpr double CONE_SLAB_ABOVE = 0.0001;
constexpr int CONE_SEGMENTS = 128;
constexpr double RESULT_TOLERANCE = 0.001;

std::string truth(bool value) {
  return value ? "True" : "False";
}

// Indices 3 and 7 give "[3, 7]"; an empty list gives "[]".
std::string index_list(const std::vector<int>& indices) {
  std::string out = "[";
  for (std::size_t k = 0; k < indices.size(); ++k) {
    if (k > 0) out += ", ";
    out += std::to_string(indices[k]);
  }
  return out + "]";
}

// Appends the members of `more` to `entry`; a key that is there already is a fault of the
// records that feed the entry.
void append_keys(Json& entry, const Json& more) {
  // Members copied before a clash stay in `entry`; the exception leaves component_roof, which
  // drops the entry as a whole.
  for (const auto& [key, value] : more.items()) {
    if (entry.contains(key)) {
      throw RuntimeError("The component entry would hold the key '" + key + "' twice.");
    }
    entry[key] = value;
  }
}

// The same record serves as the report's validation, the text of the export error and the
// pipeline's result. The bounds are the lowest corner followed by the highest.
Json validation_record(const Mesh& mesh) {
  const MeshValidation v = mesh_validation(mesh);
  const MeshBounds box = bounding_box(mesh);
  Json j = Json::object();
  j["watertight"] = v.watertight;
  j["winding_consistent"] = v.winding_consistent;
  j["body_count"] = v.body_count;
  j["boundary_edges"] = v.boundary_edges;
  j["nonmanifold_edges"] = v.nonmanifold_edges;
  j["faces"] = v.faces;
  j["bounds"] = Json::array({Json::array({box.min[0], box.min[1], box.min[2]}),
                             Json::array({box.max[0], box.max[1], box.max[2]})});
  return j;
}

// The solid rebuilt from its mesh in doubles; the solid itself when that mesh bounds none.
Solid in_doubles(const Solid& solid) {
  const Solid rounded = Solid::from_mesh(solid.to_mesh());
  // A mesh that comes back with an error or empty would lose the roof from the final union, so the
  // original solid is used then.
  return rounded.status() == SolidStatus::NoError && !rounded.is_empty() ? rounded : solid;
}

// `solids` counts the parts before their union, for the progress line only.
struct ComponentRoof {
  Solid roof;
  Json entry;
  std::size_t solids = 0;
};

// Steps of one traced component: the strokes' solids (none when none survives), the paths
// they add and the detail record.
struct TracedParts {
  std::vector<Solid> solids;
  Json detail;
};

// Traces the component, lets small strokes be refitted, then builds either one roof for the whole
// outline or one solid per stroke. `offset` and `paths` run on across components and are updated
// in place.
TracedParts traced_parts(const PipelineServices& s, const Polygon& poly, int ci,
                         const std::vector<OutlineCandidate>& candidates, bool robust, int& offset,
                         std::vector<std::vector<Point2>>& paths) {
  TraceResult traced = s.trace_component(poly, ci, offset);
  offset = traced.next_node;
  std::vector<Stroke> strokes = std::move(traced.strokes);
  // Takes the strokes by mutable reference, so everything after it works on the strokes as this
  // call leaves them.
  const std::vector<RefitRecord> records = s.straighten_small(strokes, candidates, poly);
  TracedParts parts;
  // This branch does not look at `robust`, so a retry builds such a component the same way again,
  // and the refit records do not enter its detail.
  if (s.planar_symbol(poly)) {
    HierarchyRoof roof = s.build(poly, strokes);
    parts.solids.push_back(roof.solid);
    parts.detail = to_json(roof.stats);
    // Copied only after build, which may change the strokes it is given.
    for (const Stroke& stroke : strokes) paths.push_back(stroke.points);
    return parts;
  }
  const FlatEndResolution resolution = s.resolve_flat_ends(strokes, poly);
  for (const ResolvedStroke& entry : resolution.resolved) {
    const Stroke& stroke = *entry.stroke;
    Solid solid;
    // The sturdier construction skips the watertight check on the sweep mesh that the other branch
    // makes.
    if (robust) {
      solid = s.curve_solid(stroke);
    } else {
      const std::optional<Mesh> mesh = s.sweep_mesh(stroke, BASE);
      // The mesh serves only as a check here, as sweep_solid builds its own. The exception ends
      // the whole pipeline: retries answer faults in the written model, not errors thrown on the
      // way.
      if (!mesh || !mesh_validation(*mesh).watertight) {
        throw RuntimeError("Invalid stroke " + std::to_string(ci));
      }
      solid = s.sweep_solid(stroke, BASE);
    }
    parts.solids.push_back(s.cap_solid(solid, entry.caps, BASE));
    paths.push_back(stroke.points);
  }
  // Covers both a trace without strokes and one whose strokes were all dropped by the flat-end
  // step, so the component still gets a roof.
  if (parts.solids.empty()) parts.solids.push_back(fallback_cone(poly));
  Json refitted = Json::array();
  for (const RefitRecord& r : records) refitted.push_back(to_json(r));
  Json repairs = Json::array();
  for (const FlatEndReport& r : resolution.reports) repairs.push_back(to_json(r));
  parts.detail = Json::object();
  parts.detail["method"] = TRACED_METHOD;
  parts.detail["strokes"] = strokes.size();
  parts.detail["refitted"] = std::move(refitted);
  parts.detail["flat_end_repairs"] = std::move(repairs);
  return parts;
}

// Chooses the construction by area, joins its solids and cuts the result to the outline. `robust`
// and `offset` matter only for traced components.
ComponentRoof component_roof(const PipelineServices& s, const Polygon& poly, int ci, bool robust,
                             int& offset, std::vector<std::vector<Point2>>& paths) {
  const Discovery discovery = s.discover(poly);
  const double poly_area = area(poly);
  std::vector<Solid> solids;
  Json detail;
  // An area exactly at the limit is traced; affected_components draws the line the same way and
  // must stay in step with it.
  if (poly_area > TRACED_MAX_AREA) {
    ConstructedPrimitives built = s.construct_primitives(poly, discovery.candidates);
    solids = std::move(built.solids);
    for (std::vector<Point2>& path : built.paths) paths.push_back(std::move(path));
    Json records = Json::array();
    for (const PrimitiveRecord& q : built.records) records.push_back(to_json(q));
    detail = Json::object();
    detail["method"] = PRIMITIVES_METHOD;
    detail["primitives"] = std::move(records);
  } else {
    TracedParts parts = traced_parts(s, poly, ci, discovery.candidates, robust, offset, paths);
    solids = std::move(parts.solids);
    detail = std::move(parts.detail);
  }
  ComponentRoof out;
  out.solids = solids.size();
  // A detail without a method reads as an empty string here and is clipped by the plain outline.
  const bool skeleton = detail.value("method", std::string()) == HIERARCHY_ROOF_METHOD;
  const Polygon clip_poly = skeleton ? s.clean_boundary(poly) : poly;
  const Solid clip = poly_solid(clip_poly, BASE - CLIP_BELOW, BASE + CLIP_ABOVE);
  // The union may reach past the outline, since swept strokes have width and caps; the cut also
  // limits the height to between BASE - 0.06 and BASE + 5.
  out.roof = Solid::batch_union(solids).intersection(clip);
  // Stops the run rather than write a model that lacks one of its features.
  if (out.roof.is_empty()) throw RuntimeError("Empty component " + std::to_string(ci));
  out.entry = Json::object();
  out.entry["component"] = ci;
  out.entry["area"] = poly_area;
  append_keys(out.entry, to_json(discovery.stats));
  append_keys(out.entry, detail);
  return out;
}

// What one run leaves for the checks and the report.
struct PipelineRun {
  // `components`, `entries` and the indices in the robust set all follow one order, that of
  // polygon_parts.
  TestModel model;
  std::vector<Polygon> components;
  std::vector<std::vector<Point2>> paths;
  Json entries = Json::array();
  Mesh reload;  // the written model as read back
  Json validation;
  MeshValidation checks;
};

// Every roof built afresh, the model reassembled, written as OUT and read back.
PipelineRun run_once(const PipelineServices& services, const std::filesystem::path& outputs,
                     const std::set<int>& robust, std::ostream& out) {
  // A failing run must not leave an earlier run's report and drawing beside its model.
  remove_if_present(outputs / REPORT);
  remove_if_present(outputs / CENTERLINES_PNG);

  PipelineRun run;
  // The model is extracted again on each run, so a retry depends on the footprint splitting into
  // the same components in the same order: the robust set knows them only by index.
  run.model = services.extract();
  run.components = polygon_parts(run.model.footprint);
  std::vector<Solid> feature_solids;
  // Running node number: each traced component starts where the one before it stopped.
  int offset = 0;
  for (std::size_t k = 0; k < run.components.size(); ++k) {
    const int ci = static_cast<int>(k);
    ComponentRoof roof =
        component_roof(services, run.components[k], ci, robust.contains(ci), offset, run.paths);
    out << "component " << ci << " solids " << roof.solids << " triangles "
        << roof.roof.num_triangles() << std::endl;
    feature_solids.push_back(std::move(roof.roof));
    run.entries.push_back(std::move(roof.entry));
  }

  // Each roof enters the final union rebuilt from its coordinates rounded to doubles: the
  // union then works on plain coordinates instead of the exact ones its clip left (2.7 s
  // instead of 7 s on the fixture plate).
  std::vector<Solid> parts{rebuilt_plate(run.model.source)};
  for (const Solid& roof : feature_solids) parts.push_back(in_doubles(roof));
  const Solid result = Solid::batch_union(parts).set_tolerance(RESULT_TOLERANCE);
  Mesh mesh = services.export_mesh(result);
  // Taken before the coordinates are quantized, so the log shows whether a fault was already in
  // the union or came with the export.
  const MeshValidation united = mesh_validation(mesh);
  out << "Before export " << truth(united.watertight) << " " << united.body_count << " degenerate "
      << solid_validity(mesh).degenerate_faces << std::endl;
  quantize(mesh);
  const std::filesystem::path out_path = outputs / OUT;
  // The file is replaced before it is checked. A run that fails validation therefore leaves its
  // model in place, with no report beside it.
  write_replacing(out_path, serialize(mesh, FileKind::Stl));
  // The checks below judge what a reader of the file gets, including the effects of quantizing and
  // of the STL format, not the mesh in memory.
  run.reload = load(out_path).mesh;
  run.validation = validation_record(run.reload);
  run.checks = mesh_validation(run.reload);
  return run;
}

}  // namespace

// Binds each step to its real function; the pipeline reaches these steps only through the returned
// struct, so a caller can swap one out. The path and floor are captured by copy, so the struct may
// outlive the arguments.
PipelineServices pipeline_services(const std::filesystem::path& model, double floor) {
  PipelineServices s;
  s.extract = [model, floor] { return extract(load_test_model(model, floor)); };
  s.discover = [](const Polygon& poly) { return discover(poly); };
  s.construct_primitives = [](const Polygon& poly, const std::vector<OutlineCandidate>& c) {
    return construct_primitives(poly, c);
  };
  s.trace_component = [](const Polygon& poly, int ci, int offset) {
    return trace_component(poly, ci, offset);
  };
  s.straighten_small = [](std::vector<Stroke>& strokes, const std::vector<OutlineCandidate>& c,
                          const Polygon& poly) { return straighten_small(strokes, c, poly); };
  s.planar_symbol = [](const Polygon& poly) { return planar_symbol(poly); };
  s.build = [](const Polygon& poly, std::vector<Stroke>& strokes) { return build(poly, strokes); };
  s.clean_boundary = [](const Polygon& poly) { return clean_boundary(poly); };
  s.resolve_flat_ends = [](std::vector<Stroke>& strokes, const Polygon& poly) {
    return resolve_flat_ends(strokes, poly);
  };
  s.sweep_mesh = [](const Stroke& stroke, double z) { return sweep_mesh(stroke, z); };
  s.sweep_solid = [](const Stroke& stroke, double z) { return sweep_solid(stroke, z); };
  s.curve_solid = [](const Stroke& stroke) { return curve_solid(stroke); };
  s.cap_solid = [](const Solid& solid, const std::vector<FlatEndCap>& caps, double z) {
    return cap_solid(solid, caps, z);
  };
  s.export_mesh = [](const Solid& solid) { return solid.to_mesh(); };
  return s;
}

// An edge used once borders a hole, and one used three times or more joins too many faces; both
// count. Height is dropped because the components are matched in plan: (0, 0, 1) and (2, 4, 3)
// give (1, 2).
std::vector<Point2> faulty_edge_midpoints(const Mesh& mesh) {
  const EdgeUses uses = unique_edges(mesh);
  std::vector<Point2> out;
  for (std::size_t k = 0; k < uses.edges.size(); ++k) {
    if (uses.counts[k] == 2) continue;
    const Vec3& a = mesh.vertices[uses.edges[k][0]];
    const Vec3& b = mesh.vertices[uses.edges[k][1]];
    out.push_back({(a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0});
  }
  return out;
}

// Finds the components that a retry could build differently. The indices come out ascending and
// without repeats, since the first fault in reach settles a component.
std::vector<int> affected_components(const std::vector<Polygon>& components,
                                     const std::vector<Point2>& midpoints) {
  std::vector<Geometry> points;
  points.reserve(midpoints.size());
  for (const Point2& m : midpoints) points.push_back(point(m));
  std::vector<int> out;
  for (std::size_t ci = 0; ci < components.size(); ++ci) {
    const Polygon& poly = components[ci];
    // Larger components are built from primitives, where the robust setting changes nothing.
    if (area(poly) > TRACED_MAX_AREA) continue;
    const Bounds b = bounds(poly);
    for (std::size_t k = 0; k < points.size(); ++k) {
      const Point2& m = midpoints[k];
      // A cheap test ahead of the exact distance. The box grown by FAULT_REACH cannot exclude a
      // point that lies closer than that to the outline.
      if (m.x < b.min_x - FAULT_REACH || m.x > b.max_x + FAULT_REACH ||
          m.y < b.min_y - FAULT_REACH || m.y > b.max_y + FAULT_REACH) {
        continue;
      }
      // The distance is zero inside the outline, so faults within the roof count as well as those
      // near its edge.
      if (distance(poly, points[k]) < FAULT_REACH) {
        out.push_back(static_cast<int>(ci));
        break;
      }
    }
  }
  return out;
}

// A cone as high as its radius, so its side rises at 45 degrees: r = 2 puts the tip at BASE + 2. A
// thin slab of the whole outline is joined to it.
Solid fallback_cone(const Polygon& poly) {
  const Geometry centroid_point = centroid(poly);
  Point2 center;
  double r = 0.0;
  if (!centroid_point.is_empty() && contains(poly, centroid_point)) {
    center = point_xy(centroid_point);
    // The distance to the nearest edge, holes included, keeps the base circle within the outline.
    r = distance(centroid_point, boundary(poly));
  } else {
    // A centroid outside the outline (a C, a ring) would stand the cone off the feature.
    const Bounds b = bounds(poly);
    // The search tolerance scales with the outline: an extent of 50 gives 0.005. The floor of 1e-6
    // keeps it above zero for tiny outlines.
    const double extent = std::max(b.max_x - b.min_x, b.max_y - b.min_y);
    const InscribedCircle circle = maximum_inscribed_circle(poly, std::max(1e-6, 1e-4 * extent));
    center = circle.centre;
    r = circle.radius;
  }
  std::vector<Vec3> points;
  points.reserve(CONE_SEGMENTS + 1);
  for (int k = 0; k < CONE_SEGMENTS; ++k) {
    // k = 32 gives a quarter turn. The corners lie on the circle, so the polygon between them does
    // not reach outside it.
    const double a = 2.0 * std::numbers::pi * k / CONE_SEGMENTS;
    points.push_back({center.x + r * std::cos(a), center.y + r * std::sin(a), BASE});
  }
  points.push_back({center.x, center.y, BASE + r});
  // Covers the parts of the outline that the cone does not reach.
  const Solid support = poly_solid(poly, BASE - CONE_SLAB_BELOW, BASE + CONE_SLAB_ABOVE);
  return Solid::hull(points).union_with(support);
}

// Runs the pipeline until the written model is watertight or no retry is left to try, then
// validates it and writes the report and drawing. `attempt` is the number of the first run:
// starting at MAX_PIPELINE_RETRIES allows no retry.
Json test_pipeline(const PipelineServices& services, const std::filesystem::path& outputs,
                   std::string_view source_text, const std::set<int>& robust, std::ostream& out,
                   int attempt) {
  // A copy that only grows: a component once switched to the sturdier solids keeps them in later
  // runs.
  std::set<int> robust_now = robust;
  for (;; ++attempt) {
    PipelineRun run = run_once(services, outputs, robust_now, out);
    // Only a leak leads to a retry; other faults go straight to the validation below.
    if (!run.checks.watertight && attempt < MAX_PIPELINE_RETRIES) {
      const std::vector<int> affected =
          affected_components(run.components, faulty_edge_midpoints(run.reload));
      // At least one affected component must be new to the set, as otherwise the next run would
      // repeat this one with the same settings.
      if (std::any_of(affected.begin(), affected.end(),
                      [&](int ci) { return !robust_now.contains(ci); })) {
        out << "Retrying tightly curled components with intersecting prisms: "
            << index_list(affected) << std::endl;
        robust_now.insert(affected.begin(), affected.end());
        continue;
      }
    }
    // Comes before the report is written, so a report exists only for a model that passed.
    if (!is_valid_solid(run.checks)) {
      throw RuntimeError("Export validation failed: " +
                         json_text(run.validation, JsonStyle::Compact));
    }
    Json report = Json::object();
    report["source"] = std::string(source_text);
    report["base_z"] = BASE;
    report["restored_xy_translation"] =
        Json::array({run.model.transform[0][3], run.model.transform[1][3]});
    // The set as it stood for the accepted run, in ascending order: the caller's choice plus
    // whatever the retries added.
    report["robust_curve_components"] = std::vector<int>(robust_now.begin(), robust_now.end());
    report["components"] = std::move(run.entries);
    report["validation"] = run.validation;
    write_replacing(outputs / REPORT, json_text(report));
    draw_paths(run.model.footprint, run.paths, outputs);
    out << json_text(run.validation) << std::endl;
    return run.validation;
  }
}

}  // namespace brilled
