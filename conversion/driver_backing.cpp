// The backing solid under the converted features, and the list of roof solids for the roofs
// file.
#include <algorithm>
#include <cmath>

#include "conversion/driver_stages.hpp"
#include "platform/mesh_slice.hpp"
#include "primitives/brill_v2.hpp"

namespace brilled::driver {

namespace {

// Prisms over every part of `outline` from z0 to z1, united at once.
Solid prisms(const Polygon& outline, double z0, double z1) {
  std::vector<Solid> parts;
  // Parts without area are skipped, as they would give a prism without volume.
  for (const Polygon& part : polygon_parts(outline))
    if (area(part) > 0.0) parts.push_back(poly_solid(part, z0, z1));
  return Solid::batch_union(parts);
}

// Where backing prisms start: 20 steps below the floor, but never below the source itself.
double prism_floor(const Conversion& c) {
  // With a floor at 2.0 and a step of 0.01 the prisms start at 1.8; if the source's underside is
  // at 1.9, they start there and do not stick out below.
  return std::max(c.x.base_z - 20.0 * c.x.step, bounding_box(c.source).min[2]);
}

// Tries the flat underside first, extruded up to the floor, and otherwise closes a slice of the
// lower mesh. Either way it sets both `c.base` and `c.backing_repair`, or throws.
void rebuild_open_backing(Conversion& c) {
  const SourceAnalysis& x = c.x;
  const double bottom_z = bounding_box(c.source).min[2];
  const std::vector<Vec3> normals = face_normals(c.source);
  const std::vector<Vec3> centres = face_centroids(c.source);
  std::vector<Geometry> tris;
  for (std::size_t f = 0; f < c.source.faces.size(); ++f) {
    // Takes faces that point almost straight down and whose centre lies within two tolerances of
    // the lowest point.
    if (!(normals[f][2] < -0.999999) || !(std::abs(centres[f][2] - bottom_z) < 2.0 * x.tolerance))
      continue;
    Ring ring;
    for (int k = 0; k < 3; ++k) {
      const Vec3& v = c.source.vertices[c.source.faces[f][k]];
      ring.push_back({v[0], v[1]});
    }
    ring.push_back(ring.front());
    tris.push_back(polygon(ring));
  }
  const Polygon bottom = tris.empty() ? empty_polygon() : unary_union(tris);
  // Counts area that either outline has and the other lacks, so missing and surplus bottom both
  // speak against a match.
  const double difference_area = area(symmetric_difference(bottom, x.backing));
  const double bottom_area = area(bottom);

  // A disagreement of up to 0.1 percent is accepted: 1 mm² on a bottom of 1000 mm².
  if (!bottom.is_empty() && bottom_z < x.base_z && difference_area <= 0.001 * bottom_area) {
    std::int64_t holes = 0;
    for (const Polygon& part : polygon_parts(bottom)) {
      for (const Geometry& ring : interior_rings(part)) {
        ++holes;
        // The hole is shrunk by five tolerances first, so a slightly shifted rim does not count as
        // backing over the hole.
        const Geometry hole = buffer(polygon(coordinates(ring)), -5.0 * x.tolerance);
        // For a shrunken hole of 20 mm² the limit is 0.002 mm²; under 0.1 mm² the fixed 1e-05
        // takes over.
        if (area(intersection(x.backing, hole)) > std::max(1e-05, 0.0001 * area(hole)))
          throw RuntimeError("Backing repair would change a meaningful original through-hole",
                             origin::BUILD_GENERAL);
      }
    }
    c.base = prisms(bottom, bottom_z, x.base_z);
    c.backing_repair = {{"method", "original_bottom_face_prism"},
                        {"bottom_z", bottom_z},
                        {"top_z", x.base_z},
                        {"original_bottom_area", bottom_area},
                        {"upper_lower_footprint_disagreement", difference_area},
                        {"original_through_holes", holes}};
    return;
  }

  // The slice ends 10 steps below the floor while the prisms start up to 20 below, so the two
  // overlap and unite instead of meeting in a shared plane.
  const double cut_z = x.base_z - 10.0 * x.step;
  // Equal corners are merged before validation, which would otherwise take unshared edges for open
  // ones.
  const Mesh lower = merge_vertices(capped_slice_below(c.source, cut_z), 8);
  const MeshValidation v = mesh_validation(lower);
  if (!v.watertight || !v.winding_consistent)
    throw RuntimeError(
        "Non-watertight source has neither a matching flat backing nor an intact "
        "lower backing slice",
        origin::BUILD_GENERAL);
  c.base = solid_mesh(lower) + prisms(x.backing, prism_floor(c), x.base_z);
  c.backing_repair = {{"method", "original_lower_mesh_slice"},
                      {"cut_z", cut_z},
                      {"top_z", x.base_z},
                      {"lower_mesh_watertight", true},
                      {"original_bottom_area", bottom_area},
                      {"upper_lower_footprint_disagreement", difference_area}};
}

}  // namespace

// The fallback plate for the export: the source kept up to 10 steps below the floor, with a fresh
// strip above it. It avoids a cut exactly in the floor plane.
Solid floor_strip_backing(const Conversion& c) {
  const SourceAnalysis& x = c.x;
  const Solid lower =
      solid_mesh(c.source).trim_by_plane({0.0, 0.0, -1.0}, -(x.base_z - 10.0 * x.step));
  return lower + prisms(x.backing, prism_floor(c), x.base_z);
}

// Needs `c.roofed` from the analysis but reads no roofs, which lets it run beside their
// construction.
void plate_backing(Conversion& c) {
  const SourceAnalysis& x = c.x;
  c.backing_repair = nullptr;
  if (!mesh_validation(c.source).watertight) {
    rebuild_open_backing(c);
  } else if (c.options->preserve_unselected) {
    std::vector<int> indices;
    for (std::size_t i = 0; i < c.roofed.size(); ++i)
      if (c.roofed[i]) indices.push_back(static_cast<int>(i));
    const FeatureColumns columns = feature_columns(indices, x.polygons, x, c.selection_tolerance);
    // Only the columns of roofed features are removed; the rest of the source, earlier conversions
    // included, stays in place.
    c.base = solid_mesh(c.source) - columns.solid;
    c.backing_repair = {{"method", "in_place_edit"},
                        {"removed_features", static_cast<std::int64_t>(indices.size())},
                        {"columns_from_conditioned_footprint", columns.conditioned}};
  } else {
    const Solid whole = solid_mesh(c.source);
    try {
      // The downward normal keeps what lies at or below the floor.
      c.base = whole.trim_by_plane({0.0, 0.0, -1.0}, -x.base_z);
    } catch (const RuntimeError&) {
      // A closed source whose own faces cross where no boolean can mend them: the backing
      // comes from its flat bottom or its lower part, as for an open source.
      rebuild_open_backing(c);
    }
    // Compares the volume cut away with area times height over the regions. If 200 mm³ was removed
    // and 40 mm² at 4 mm explains 160, then 40 is unexplained, a fraction of 0.25. The 1e-12 keeps
    // the division defined when nothing is explained.
    const double raised = whole.volume() - c.base.volume();
    double explained = 0.0;
    for (const HeightRegion& r : x.source_height_regions)
      explained += area(intersection(r.region, x.footprint)) * r.height;
    c.unexplained_fraction = std::max(0.0, raised - explained) / std::max(explained, 1e-12);
    c.unexplained_volume = std::max(0.0, raised - explained);
    c.source_volume = whole.volume();
  }
}

// Run once, after the roofs are built: it appends, so a second call would list each solid twice. A
// feature with both a roof and a carving gets its join entry before its cut.
void listed_roof_solids(Conversion& c) {
  for (std::size_t i = 0; i < c.roofed.size(); ++i) {
    if (!c.roofed[i]) continue;
    if (c.roofs[i]) c.roof_solids.push_back({static_cast<int>(i), "join", *c.roofs[i]});
    if (const auto it = c.carves.find(static_cast<int>(i)); it != c.carves.end())
      c.roof_solids.push_back({static_cast<int>(i), "cut", it->second});
  }
}

void backing(Conversion& c) {
  plate_backing(c);
  listed_roof_solids(c);
}

}  // namespace brilled::driver
