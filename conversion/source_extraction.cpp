// Source extraction: levels, base plane, height regions, floor and feature outlines.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <map>
#include <optional>

#include "conversion/build_general_v7.hpp"
#include "conversion/worker_pool.hpp"
#include "model/orientation.hpp"
#include "platform/errors.hpp"

namespace brilled {
namespace {

// Faces within about 0.08 degrees of +Z count as up-facing.
constexpr double UP_NZ = 0.999999;

// Top outline parts narrower on average than this many tolerances are slivers.
constexpr double SLIVER_WIDTH = 10.0;

struct UpFaces {
  std::vector<std::int32_t> face;  // face index
  std::vector<double> cz;          // z of the triangle centre
  std::vector<double> area;
};

UpFaces up_faces(const Mesh& mesh) {
  const std::vector<Vec3> normals = face_normals(mesh);
  const std::vector<double> areas = face_areas(mesh);
  UpFaces up;
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    if (!(normals[f][2] > UP_NZ)) continue;  // a degenerate face's zero normal fails too
    const Tri& t = mesh.faces[f];
    up.face.push_back(static_cast<std::int32_t>(f));
    // Measured from the first corner, so that a face whose corners share one z has exactly it
    // (z + z + z rounds for some z).
    const double z0 = mesh.vertices[t[0]][2];
    up.cz.push_back(z0 + ((mesh.vertices[t[1]][2] - z0) + (mesh.vertices[t[2]][2] - z0)) / 3.0);
    up.area.push_back(areas[f]);
  }
  return up;
}

// The level key of a centre height; refuses heights whose key does not fit 64 bits.
std::int64_t level_key(double cz, double tolerance) {
  const double q = std::nearbyint(cz / tolerance);  // halves to even in the default mode
  if (!std::isfinite(q) || std::fabs(q) >= 9.2e18) {
    throw ValueError(
        "The model lies too far from the origin for its size to tell its flat levels apart; "
        "move it nearer the origin and try again.",
        origin::BUILD_GENERAL);
  }
  return static_cast<std::int64_t>(q);
}

// One GEOS union over the plan triangles of the selected up-facing faces.
Polygon plan_union(const Mesh& mesh, const UpFaces& up, const std::vector<std::size_t>& picks) {
  if (picks.empty()) return empty_polygon();
  std::vector<Geometry> triangles;
  triangles.reserve(picks.size());
  for (std::size_t k : picks) {
    const Tri& t = mesh.faces[up.face[k]];
    Ring ring;
    for (int c = 0; c < 3; ++c) ring.push_back({mesh.vertices[t[c]][0], mesh.vertices[t[c]][1]});
    triangles.push_back(polygon(ring));
  }
  return unary_union(triangles);
}

std::vector<std::size_t> near_level(const UpFaces& up, double z, double tolerance) {
  std::vector<std::size_t> picks;
  for (std::size_t k = 0; k < up.cz.size(); ++k) {
    if (std::fabs(up.cz[k] - z) < 2.0 * tolerance) picks.push_back(k);
  }
  return picks;
}

// The plan of the faces that look down from within two tolerances of `z`: where one lies over
// a floor face, the two bound a gap of no height (features exported as a body of their own,
// standing on the plate's top a rounding apart), and that floor is covered.
Polygon ceilings_at(const Mesh& mesh, double z, double tolerance) {
  const std::vector<Vec3> normals = face_normals(mesh);
  std::vector<Geometry> triangles;
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    if (!(normals[f][2] < -UP_NZ)) continue;
    const Tri& t = mesh.faces[f];
    const double z0 = mesh.vertices[t[0]][2];
    const double cz = z0 + ((mesh.vertices[t[1]][2] - z0) + (mesh.vertices[t[2]][2] - z0)) / 3.0;
    if (!(std::fabs(cz - z) < 2.0 * tolerance)) continue;
    Ring ring;
    for (int c = 0; c < 3; ++c) ring.push_back({mesh.vertices[t[c]][0], mesh.vertices[t[c]][1]});
    triangles.push_back(polygon(ring));
  }
  return triangles.empty() ? empty_polygon() : unary_union(triangles);
}

// Whether the floor candidate `floor` is too small beside the levels above it to be the face
// the features stand on: smaller than a strip one tolerance wide along the side of a square as
// large as those levels. Such a level is a rounding sliver of the model (a downward sliver
// seen from the underside, say), far below anything the tolerance resolves; a real floor, even
// a narrow gap between features, is orders of magnitude larger.
bool negligible_floor(const std::vector<HorizontalLevel>& levels, const HorizontalLevel& floor,
                      double tolerance) {
  double above = 0.0;
  for (const HorizontalLevel& level : levels) {
    if (level.z > floor.z + 10.0 * tolerance) above += level.area;
  }
  return floor.area < tolerance * std::sqrt(above);
}

}  // namespace

Json to_json(const HorizontalLevel& level) {
  Json j = Json::object();
  j["z"] = level.z;
  j["area"] = level.area;
  return j;
}

Json to_json(const FeatureExtraction& e) {
  Json j = Json::object();
  j["method"] = e.method;
  j["source_mesh_watertight"] = e.source_mesh_watertight;
  j["original_top_area"] = e.original_top_area;
  j["original_floor_area"] = e.original_floor_area;
  j["ambiguous_top_floor_overlap"] = e.ambiguous_top_floor_overlap;
  j["raised_footprint_area"] = e.raised_footprint_area;
  j["point_contact_components"] = e.point_contact_components;
  j["point_contact_offset"] = e.point_contact_offset;
  j["point_contact_snap_grid"] = e.point_contact_snap_grid;
  j["point_contact_area_reduction"] = e.point_contact_area_reduction;
  return j;
}

PlanBounds plan_bounds(const Mesh& mesh) {
  if (mesh.vertices.empty()) return {0.0, 0.0, 0.0, 0.0};
  PlanBounds b = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity()};
  for (const Vec3& v : mesh.vertices) {
    b[0] = std::min(b[0], v[0]);
    b[1] = std::min(b[1], v[1]);
    b[2] = std::max(b[2], v[0]);
    b[3] = std::max(b[3], v[1]);
  }
  return b;
}

double plan_float32_spacing(const PlanBounds& bounds) {
  double s = 0.0;
  for (double v : bounds) s = std::max(s, float32_spacing(v));
  return s;
}

double selection_tolerance(double tolerance, const PlanBounds& bounds) {
  return std::max(2.0 * tolerance, 8.0 * plan_float32_spacing(bounds));
}

double selection_tolerance(const Mesh& mesh) {
  return selection_tolerance(tolerances(mesh).tolerance, plan_bounds(mesh));
}

namespace {

// The parts of a top outline wider on average than a few tolerances: where the floor still
// covers the tops (two objects that could not be united), what the floor leaves of them are
// slivers a rounding wide, which are no features at all.
Polygon without_slivers(const Polygon& outline, double tol) {
  std::vector<Geometry> kept;
  bool dropped = false;
  for (const Geometry& part : polygon_parts(outline)) {
    if (area(part) >= SLIVER_WIDTH * tol * 0.5 * length(part)) {
      kept.push_back(part);
    } else {
      dropped = true;
    }
  }
  if (!dropped) return outline;
  return kept.empty() ? empty_polygon() : multi_polygon(kept);
}

// The feature outlines without the parts of the foot that hold no top face (a fragment a
// rounding thin that the cut around the floor split off a feature's foot, touching it at a
// point): no raised feature with a flat top. RuntimeError "No raised feature outline at the
// base" when every part is one.
std::vector<Polygon> with_tops(std::vector<Polygon> polygons, const Polygon& top_footprint,
                               double tol) {
  const std::size_t before = polygons.size();
  std::erase_if(polygons, [&](const Polygon& p) {
    return area(intersection(p, top_footprint)) <= tol * tol;
  });
  if (polygons.empty() && before > 0) {
    throw RuntimeError("No raised feature outline at the base", origin::BUILD_GENERAL);
  }
  return polygons;
}

}  // namespace

SourceAnalysis extract(const Mesh& source, std::optional<double> base_z, std::string_view outline,
                       bool hole_contact, int threads) {
  if (outline != "top" && outline != "base") {
    throw ValueError("outline must be 'top' or 'base'", origin::BUILD_GENERAL);
  }
  SourceAnalysis x;
  x.outline = std::string(outline);
  x.tolerance = tolerances(source).tolerance;
  const double tol = x.tolerance;

  const UpFaces up = up_faces(source);
  if (up.face.empty()) {
    throw ValueError(
        "The model has no flat face pointing along the picked direction, so it has no levels to "
        "work from; pick the flat face the features stand on.",
        origin::BUILD_GENERAL);
  }

  // Levels by key, ascending. Each mean is taken about its first face's height, so that faces
  // lying at one z give exactly that z instead of a rounded sum.
  struct LevelSum {
    double reference = 0.0;  // centre z of the level's first face
    double moment = 0.0;     // sum of area x (cz - reference)
    double area = 0.0;
  };
  std::map<std::int64_t, LevelSum> sums;
  for (std::size_t k = 0; k < up.cz.size(); ++k) {
    auto [it, fresh] = sums.try_emplace(level_key(up.cz[k], tol));
    LevelSum& s = it->second;
    if (fresh) s.reference = up.cz[k];
    s.moment += up.area[k] * (up.cz[k] - s.reference);
    s.area += up.area[k];
  }
  for (const auto& [key, s] : sums) {
    x.levels.push_back({s.area > 0.0 ? s.reference + s.moment / s.area : s.reference, s.area});
  }

  // Backing plane.
  if (!base_z) {
    double top = -std::numeric_limits<double>::infinity();
    for (const auto& level : x.levels) top = std::max(top, level.z);
    const HorizontalLevel* best = nullptr;
    for (const auto& level : x.levels) {
      if (level.z < top - 10.0 * tol && (!best || level.area > best->area)) best = &level;
    }
    if (!best) {
      throw RuntimeError("Cannot infer backing surface; specify --base-z", origin::BUILD_GENERAL);
    }
    if (negligible_floor(x.levels, *best, tol)) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "Cannot infer backing surface; specify --base-z (the largest level below the "
                    "top holds %.3g square units, a sliver beside the raised tops)",
                    best->area);
      throw RuntimeError(text, origin::BUILD_GENERAL);
    }
    x.base_z = best->z;
  } else {
    const HorizontalLevel* nearest = nullptr;
    for (const auto& level : x.levels) {
      if (!nearest || std::fabs(level.z - *base_z) < std::fabs(nearest->z - *base_z)) {
        nearest = &level;
      }
    }
    x.base_z = std::fabs(nearest->z - *base_z) <= 10.0 * tol ? nearest->z : *base_z;
  }

  // Raised levels and their regions.
  std::vector<double> raised_z;
  for (const auto& level : x.levels) {
    if (level.z > x.base_z + 10.0 * tol) raised_z.push_back(level.z);
  }
  if (raised_z.empty()) {
    throw RuntimeError("No raised horizontal top faces above the backing", origin::BUILD_GENERAL);
  }
  for (double z : raised_z) x.heights.push_back(z - x.base_z);
  x.step = std::max(10.0 * tol, 0.001 * *std::min_element(x.heights.begin(), x.heights.end()));
  // The plan of every raised level, of the floor and of the ceilings over it: one union each,
  // independent of the others. With one raised level (most plates) the union of all regions,
  // that region's union once more, follows on the level's own thread; a failure of it is
  // raised where the calls one after another would have met it, after the floor's.
  const std::size_t levels = raised_z.size();
  std::vector<Polygon> unions(levels + 1);
  Polygon covered;
  std::optional<Polygon> top;
  std::exception_ptr top_failure;
  for_each_index(threads, levels + 2, [&](int, std::size_t i) {
    if (i < levels) {
      unions[i] = plan_union(source, up, near_level(up, raised_z[i], tol));
      if (levels == 1) {
        try {
          top = unary_union(std::vector<Geometry>{unions[i]});
        } catch (...) {
          top_failure = std::current_exception();
        }
      }
    } else if (i == levels) {
      unions[i] = plan_union(source, up, near_level(up, x.base_z, tol));
    } else {
      // Only feet as wide as features count: slivers of downward faces (fillers at a foot) do
      // not.
      covered = without_slivers(ceilings_at(source, x.base_z, tol), tol);
    }
  });
  std::vector<Geometry> regions;
  for (std::size_t i = 0; i < levels; ++i) {
    x.source_height_regions.push_back({unions[i], x.heights[i]});
    regions.push_back(unions[i]);
  }
  x.source_floor = unions[levels];
  if (!covered.is_empty()) x.source_floor = difference(x.source_floor, covered);
  if (top_failure) std::rethrow_exception(top_failure);
  x.top_footprint = top ? *top : unary_union(regions);

  // The feature outlines, and beside them the figures and the backing that need only the tops
  // and the floor; every thread but this one reads copies of those.
  const auto own = [&](const Polygon& p) { return threads > 1 ? copy(p) : p; };
  const Polygon top_a = own(x.top_footprint), floor_a = own(x.source_floor);
  const Polygon top_b = own(x.top_footprint), floor_b = own(x.source_floor);
  bool raw_is_top = true;
  ConditionedOutline c;
  double overlap = 0.0;
  std::optional<Polygon> backing;
  for_each_index(threads, 4, [&](int, std::size_t i) {
    if (i == 0) {
      const Polygon top_outline = without_slivers(difference(x.top_footprint, x.source_floor), tol);
      if (outline == "top") {
        x.raw_footprint = top_outline;
      } else {
        BaseOutline base = base_outline(source, x.source_floor, top_outline, x.base_z, x.step, tol);
        x.raw_footprint = base.outline;
        raw_is_top = base.unchanged;
      }
      if (x.raw_footprint.is_empty() || !is_valid(x.raw_footprint)) {
        throw RuntimeError("Invalid raised top-face footprint", origin::BUILD_GENERAL);
      }
      c = condition_point_contacts(x.raw_footprint, tol, plan_bounds(source), x.source_floor,
                                   x.top_footprint, hole_contact);
      x.footprint = c.footprint;
      x.polygons = std::move(c.polygons);
      if (!raw_is_top) {
        const std::size_t parts = x.polygons.size();
        x.polygons = with_tops(std::move(x.polygons), x.top_footprint, tol);
        if (x.polygons.size() != parts) x.footprint = multi_polygon(x.polygons);
      }
    } else if (i == 1) {
      x.extraction.source_mesh_watertight = mesh_validation(source).watertight;
    } else if (i == 2) {
      overlap = area(intersection(top_a, floor_a));
    } else if (outline == "top") {
      // The top outline is always the raw one: the backing needs no conditioned outline.
      backing = unary_union({floor_b, top_b});
    }
  });

  FeatureExtraction& e = x.extraction;
  e.method = outline == "top" ? "original_horizontal_face_masks" : "base_outline_at_floor";
  e.original_top_area = area(x.top_footprint);
  e.original_floor_area = area(x.source_floor);
  e.ambiguous_top_floor_overlap = overlap;
  e.raised_footprint_area = area(x.footprint);
  e.point_contact_components = c.contacts_resolved;
  e.point_contact_offset = c.contacts_resolved > 0 ? c.contact_grid : 0.0;
  e.point_contact_snap_grid = c.contacts_resolved > 0 ? c.contact_grid / 4.0 : 0.0;
  e.point_contact_area_reduction = area(x.raw_footprint) - area(x.footprint);

  if (backing) {
    x.backing = *backing;
  } else {
    x.backing = raw_is_top ? unary_union({x.source_floor, x.top_footprint})
                           : unary_union({x.source_floor, x.top_footprint, c.footprint});
  }
  return x;
}

}  // namespace brilled
