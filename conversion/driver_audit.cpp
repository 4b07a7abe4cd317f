// The roof-surface audit of the written mesh and the two floor checks.
#include <algorithm>
#include <chrono>

#include "conversion/driver_stages.hpp"
#include "surface/roof_surface.hpp"

namespace brilled::driver {

namespace {

// A region cut into triangles under a tree, so that the area a small shape shares with it
// costs a few triangle overlays instead of one overlay with the whole region.
class TiledRegion {
 public:
  explicit TiledRegion(const Polygon& region) : tree_(pieces(region)) {}
  double shared_area(const Geometry& shape) const {
    double a = 0.0;
    for (std::size_t i : tree_.query(shape, TreePredicate::Intersects))
      a += area(intersection(shape, tree_.item(i)));
    return a;
  }

 private:
  static std::vector<Geometry> pieces(const Polygon& region) {
    std::vector<Geometry> out;
    if (region.is_empty()) return out;
    // A region the triangulation refuses is measured whole, polygon by polygon.
    try {
      for (const Triangle2& t : constrained_delaunay_triangles(region))
        out.push_back(polygon(Ring{t[0], t[1], t[2], t[0]}));
    } catch (const RuntimeError&) {
      out = polygon_parts(region);
    }
    return out;
  }
  GeometryTree tree_;
};

}  // namespace

void audit(Conversion& c) {
  const SourceAnalysis& x = c.x;
  const ConvertOptions& o = *c.options;
  const Mesh& mesh = c.winner_mesh;
  const auto started = std::chrono::steady_clock::now();
  const std::string precision = c.validation["export_precision"].get<std::string>();
  if (precision.rfind("source_floor_strip", 0) == 0)
    c.backing_repair = {
        {"method", "source_lower_mesh_and_measured_floor_strip"},
        {"cut_z", x.base_z - 10.0 * x.step},
        {"top_z", x.base_z},
        {"reason", "Exact coplanar source trim could not survive STL coordinate serialization"}};

  Json surface = to_json(surface_minima(mesh, x.base_z, minima_tolerance(mesh)));
  std::int64_t undrained = 0;
  try {
    undrained = fill_surface_depressions(mesh, x.base_z, 1e-05).second.raised_bowl_vertices;
  } catch (const DrainageError& e) {
    // A part that cannot drain at all is a finding for a person, not a reason to stop.
    undrained = e.unreached_vertices();
  }
  surface["remaining_undrained_vertices"] = undrained;
  surface["status"] = (surface["strict_interior_minima"].get<std::int64_t>() != 0 || undrained != 0)
                          ? "REVIEW"
                          : "PASS";
  if (o.chamfer == "down") {
    surface["expected_chamfer_down_valleys"] = true;
    surface["status"] = "PASS";
  }
  if (o.emboss) {
    surface["expected_emboss_pockets"] = true;
    surface["status"] = "PASS";
  }
  c.validation["roof_surface"] = surface;

  const double surface_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (c.settings->timings) c.settings->timings->emplace_back("audit_surface", surface_seconds);
  const PlanBounds b = plan_bounds(c.source);
  const double roundoff = selection_tolerance(x.tolerance, b);
  Polygon allowed = buffer(x.footprint, roundoff);
  if (o.preserve_unselected) {
    const std::vector<Vec3> normals = face_normals(c.source);
    const std::vector<Vec3> centres = face_centroids(c.source);
    std::vector<Geometry> raised = {x.footprint};
    for (std::size_t f = 0; f < c.source.faces.size(); ++f) {
      if (!(normals[f][2] > 1e-09) || !(centres[f][2] > x.base_z + 2.0 * x.tolerance)) continue;
      Ring ring;
      for (int k = 0; k < 3; ++k) {
        const Vec3& v = c.source.vertices[c.source.faces[f][k]];
        ring.push_back({v[0], v[1]});
      }
      ring.push_back(ring.front());
      const Geometry t = polygon(ring);
      if (area(t) > 1e-15) raised.push_back(t);
    }
    allowed = buffer(unary_union(raised), roundoff);
  }
  Polygon floor_core = buffer(x.source_floor, -roundoff);
  // Chamfer flares and FDM bands may lie over the floor: allowed, and out of the floor core.
  std::vector<Geometry> extra;
  if (!c.feet.empty()) {
    std::vector<Geometry> feet;
    for (const auto& [i, f] : c.feet) feet.push_back(f);
    extra.push_back(difference(unary_union(feet), x.footprint));
  }
  if (c.fdm_added) extra.push_back(*c.fdm_added);
  for (const Geometry& region : extra) {
    if (region.is_empty()) continue;
    const Geometry grown = buffer(region, roundoff);
    allowed = unite(allowed, grown);
    floor_core = difference(floor_core, grown);
  }
  const PreparedGeometry allowed_p(allowed);
  const TiledRegion floor_t(x.source_floor), core_t(floor_core);

  double floor_overlap = 0.0, floor_error = 0.0, outside = 0.0;
  const std::vector<Vec3> normals = face_normals(mesh);
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    if (normals[f][2] <= 1e-09) continue;
    const Vec3& a = mesh.vertices[mesh.faces[f][0]];
    const Vec3& b2 = mesh.vertices[mesh.faces[f][1]];
    const Vec3& d = mesh.vertices[mesh.faces[f][2]];
    if (std::max({a[2], b2[2], d[2]}) <= x.base_z + 2.0 * x.tolerance) continue;
    const Geometry shape = polygon(Ring{{a[0], a[1]}, {b2[0], b2[1]}, {d[0], d[1]}, {a[0], a[1]}});
    if (area(shape) < 1e-12) continue;
    floor_overlap += floor_t.shared_area(shape);
    floor_error += core_t.shared_area(shape);
    if (!allowed_p.covers(shape)) outside += area(difference(shape, allowed));
  }
  c.validation["source_floor_intrusion_area"] = floor_overlap;
  c.validation["roof_outside_source_top_area"] = outside;
  c.validation["source_floor_core_intrusion_area"] = floor_error;
  c.validation["source_boundary_roundoff_tolerance"] = roundoff;

  const double footprint_area = area(x.footprint);
  if (outside > std::max(1e-05, 1e-05 * footprint_area))
    throw RuntimeError(
        "Roof surfaces extend outside the original raised top-face mask: " + float_text(outside),
        origin::BUILD_GENERAL);
  if (floor_error > std::max(1e-06, 1e-06 * footprint_area))
    throw RuntimeError("A roof intrudes into an original floor region", origin::BUILD_GENERAL);
}

}  // namespace brilled::driver
