/*
 * Builds a roof solid over one polygon by extruding its straight skeleton, setting the raised
 * nodes to one height and triangulating the faces above a slab. The entry point picks the route:
 * outlines with many holes and points go to a graph service, others try the face triangulation,
 * and a RuntimeError there leads to a rebuild from ridge constraints. Both routes built here
 * collapse short skeleton edges before junctions are merged and events regularized, since face
 * indices must keep matching the vertex list. An optional continuity report is filled along the
 * way.
 */
#include <cmath>
#include <string>
#include <vector>

#include "platform/errors.hpp"
#include "primitives/brill_primitives.hpp"
#include "primitives/brill_v2.hpp"
#include "roofs/fixed_roofs.hpp"
#include "roofs/junction_continuity.hpp"

namespace brilled {
namespace {

// Checks a service at the moment of use, so a missing one matters only on a route that calls it.
// Inside fixed_skeleton_faces the throw is caught by fixed_skeleton and selects the graph route.
template <typename F>
const F& service(const F& f, const char* name) {
  if (!f) {
    throw RuntimeError(std::string("Fixed-height roof needs the ") + name +
                       " operation, which is not available.");
  }
  return f;
}

// Type and emptiness are tested on the result of orient, so callers can take its rings without
// checking again.
Polygon oriented_polygon(const Polygon& poly) {
  const Polygon oriented = orient(poly);
  if (oriented.type() != GeometryType::Polygon || oriented.is_empty()) {
    throw RuntimeError("Fixed-height skeleton roof needs one polygon, not a " +
                       std::string(to_string(oriented.type())) + ".");
  }
  return oriented;
}

}  // namespace

PolygonFaces outline_extrusion(const Polygon& oriented) {
  const PolygonRings rings = polygon_rings(oriented);
  std::vector<std::vector<Vec3>> contours;
  auto add = [&contours](const Ring& ring) {
    contours.emplace_back();
    for (const Point2& p : ring) contours.back().push_back({p.x, p.y, 0.0});
  };
  add(rings.exterior);
  for (const Ring& hole : rings.holes) add(hole);
  return extrude_straight_skeleton(unit_speed_input(contours));
}

// Takes the faces by value because it overwrites heights and moves the vertices into the mesh.
// Input z is measured from 0, and BASE is added at the end.
Mesh fixed_face_mesh(PolygonFaces faces, double height) {
  std::vector<bool> high(faces.vertices.size());
  for (std::size_t v = 0; v < faces.vertices.size(); ++v) {
    // The flag is stored before z is overwritten. With height 2, nodes at 0.3 and 1.7 both end at
    // 2, while outline nodes stay at 0.
    high[v] = faces.vertices[v][2] > 1e-9;
    if (high[v]) faces.vertices[v][2] = height;
  }
  std::vector<Tri> triangles;
  for (std::vector<std::int32_t> ids : faces.faces) {
    // A closed face such as 4, 7, 9, 4 becomes 4, 7, 9 and takes the triangle shortcut below.
    if (ids.size() > 1 && ids.front() == ids.back()) ids.pop_back();
    if (ids.size() == 3) {
      if (high[ids[0]] && high[ids[1]] && high[ids[2]]) {
        throw RuntimeError("Unexpected all-ridge skeleton face");
      }
      triangles.push_back({ids[0], ids[1], ids[2]});
      continue;
    }
    std::vector<Point2> xy;
    std::vector<bool> face_high;
    for (std::int32_t v : ids) {
      xy.push_back({faces.vertices[v][0], faces.vertices[v][1]});
      face_high.push_back(high[v]);
    }
    std::vector<std::array<int, 3>> local;
    // A failure on a face without raised corners passes on unchanged; with raised corners it gets
    // a message about concave roofs. Both are RuntimeErrors, so fixed_skeleton falls back either
    // way.
    if (std::none_of(face_high.begin(), face_high.end(), [](bool h) { return h; })) {
      local = sloping_triangulation(xy, face_high);
    } else {
      try {
        local = sloping_triangulation(xy, face_high);
      } catch (const RuntimeError&) {
        throw RuntimeError("Concave fixed roof needs peak-ear graph cleanup");
      }
    }
    for (const auto& t : local) triangles.push_back({ids[t[0]], ids[t[1]], ids[t[2]]});
  }

  const std::vector<Vec3>& p = faces.vertices;
  for (Tri& t : triangles) {
    // Twice the signed area in plan, positive for counter-clockwise. Corners (0,0), (1,0), (0,1)
    // give 1: kept on the roof, but reversed on the underside so that the triangle faces down.
    const double c = (p[t[1]][0] - p[t[0]][0]) * (p[t[2]][1] - p[t[0]][1]) -
                     (p[t[1]][1] - p[t[0]][1]) * (p[t[2]][0] - p[t[0]][0]);
    const bool underside = p[t[0]][2] <= 1e-9 && p[t[1]][2] <= 1e-9 && p[t[2]][2] <= 1e-9;
    if ((underside && c > 0) || (!underside && c < 0)) std::swap(t[0], t[2]);
  }
  Mesh mesh{std::move(faces.vertices), std::move(triangles)};
  // Lifting must follow the winding step, whose underside test compares z with 0.
  for (Vec3& v : mesh.vertices) v[2] += BASE;
  return mesh;
}

Solid fixed_skeleton_faces(const Polygon& poly, double height, const FixedRoofServices& services,
                           const FixedSkeletonOptions& options) {
  const Polygon oriented = oriented_polygon(poly);
  const std::vector<PathModel>& models = options.models;
  // Without path models the tolerance is small enough to join just nearly coincident nodes; with
  // models, clusters up to 0.002 wide per edge are merged.
  PolygonFaces skeleton =
      collapse_short_events(outline_extrusion(oriented), models.empty() ? 1e-7 : 0.002);
  std::vector<ContinuitySite> sites;
  if (!models.empty()) {
    skeleton = service(services.merge_continuation_junctions, "merge_continuation_junctions")(
        skeleton, models, oriented, options.curve_only);
    RegularizedEvents events = service(services.regularize_events, "regularize_events")(
        skeleton, models, oriented, options.curve_only);
    // The faces stay as they are, so the regularized vertices must keep the same count and order.
    skeleton.vertices = std::move(events.vertices);
    sites = std::move(events.sites);
    if (options.continuity_report) {
      options.continuity_report->merge(events.counts);
      options.continuity_report->set_sites(sites);
    }
  }

  const Mesh mesh = fixed_face_mesh(skeleton, height);
  const Solid roof = solid_mesh(mesh);
  if (options.continuity_report) {
    options.continuity_report->merge(
        service(services.check_mesh, "check_mesh")(mesh, models, sites, BASE + height));
    options.continuity_report->set_sites(sites);
  }
  // An empty mesh from roof_on_slab means the slab could not be joined at mesh level; the slab is
  // then added by a solid union.
  const Mesh whole = roof_on_slab(mesh);
  if (!whole.faces.empty()) return solid_mesh(whole);
  return roof.union_with(poly_solid(oriented, BASE - SKIRT_DEPTH, BASE));
}

Solid fixed_skeleton(const Polygon& poly, double height, const FixedRoofServices& services,
                     const FixedSkeletonOptions& options) {
  const PolygonRings rings = polygon_rings(oriented_polygon(poly));
  std::size_t count = rings.exterior.size();
  for (const Ring& hole : rings.holes) count += hole.size();
  // Both limits must be exceeded: 9 holes with 257 points go to the dual graph, while 9 holes with
  // 200 points go on and reach the ridge graph through the 128 point limit.
  if (rings.holes.size() > 8 && count > 256) {
    return service(services.graph_dual_roof, "graph_dual_roof")(
        poly, height, options.models, options.continuity_report, options.curve_only);
  }
  // The throws inside this block act as jumps to the ridge-graph route. Exceptions of unrelated
  // types still reach the caller.
  try {
    if (count > 128) {
      throw RuntimeError("Dense outlines need the constrained graph, not cubic face triangulation");
    }
    for (const PathModel& model : options.models) {
      if (model.has_spans()) {
        throw RuntimeError("Finite arcs need explicit continuous ridge constraints");
      }
    }
    return fixed_skeleton_faces(poly, height, services, options);
  } catch (const RuntimeError&) {
    // Any failure of the face triangulation only selects the ridge-graph roof.
  }

  const Polygon oriented = oriented_polygon(poly);
  const std::vector<PathModel>& models = options.models;
  const PolygonFaces merged =
      service(services.merge_continuation_junctions, "merge_continuation_junctions")(
          collapse_short_events(outline_extrusion(oriented)), models, oriented, options.curve_only);
  const RegularizedEvents events = service(services.regularize_events, "regularize_events")(
      merged, models, oriented, options.curve_only);
  const GraphRoof built = service(services.graph_roof, "graph_roof")(
      oriented, height, PolygonFaces{events.vertices, merged.faces}, models);
  if (options.continuity_report) {
    ContinuityReport& report = *options.continuity_report;
    // The face attempt may have merged counts and sites before it threw, so its entries are
    // dropped first.
    report.clear();
    report.merge(events.counts);
    report.merge(service(services.check_mesh, "check_mesh")(built.mesh, models, events.sites,
                                                            BASE + height));
    report.set_sites(events.sites);
    report.set("topology_rebuild", "planar_ridge_constraints");
  }
  return built.roof;
}

}  // namespace brilled
