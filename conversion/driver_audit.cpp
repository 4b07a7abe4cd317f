// The roof-surface audit of the written mesh and the two floor checks.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>

#include "conversion/box_tree.hpp"
#include "conversion/driver_stages.hpp"
#include "conversion/worker_pool.hpp"
#include "platform/triangulation.hpp"
#include "surface/roof_surface.hpp"

namespace brilled::driver {

namespace {

// A face whose normal rises less than this (steeper than 89.4 degrees) is a wall, not a roof
// surface: a source written with few digits (an ASCII STL at 6 significant digits moves its
// corners by up to half a unit of the last digit) tilts its upright sides by a few
// thousandths, and their shadows would count as roof over the floor and outside the tops.
constexpr double UPRIGHT_NORMAL_Z = 0.01;

// Faces of the written mesh per task of the floor checks on a pool of threads.
constexpr std::size_t FACES_PER_TASK = 256;

// The side of the line a -> b that p lies on: +1 left, -1 right, 0 on it; 0 also when the
// doubles cannot tell (the error bound of the plain determinant), so that only certain
// answers separate.
int certain_side(Point2 a, Point2 b, Point2 p) {
  if ((p.x == a.x && p.y == a.y) || (p.x == b.x && p.y == b.y)) return 0;
  const double left = (b.x - a.x) * (p.y - a.y), right = (b.y - a.y) * (p.x - a.x);
  const double det = left - right;
  const double bound = 3.3306690738754716e-16 * (std::abs(left) + std::abs(right));
  if (det > bound) return 1;
  if (det < -bound) return -1;
  return 0;
}

// Whether an edge of `a` (counter-clockwise) has every corner of `b` on or certainly right of
// its line, away from a's interior: then the two triangles share no interior.
bool edge_separates(const Triangle2& a, const Triangle2& b) {
  for (int e = 0; e < 3; ++e) {
    const Point2 u = a[e], v = a[(e + 1) % 3];
    bool apart = true;
    for (const Point2& q : b) {
      if ((q.x == u.x && q.y == u.y) || (q.x == v.x && q.y == v.y)) continue;
      if (certain_side(u, v, q) >= 0) {
        apart = false;
        break;
      }
    }
    if (apart) return true;
  }
  return false;
}

Triangle2 counter_clockwise(const Triangle2& t) {
  const double twice =
      (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[1].y - t[0].y) * (t[2].x - t[0].x);
  return twice < 0.0 ? Triangle2{t[0], t[2], t[1]} : t;
}

Bounds triangle_bounds(const Triangle2& t) {
  return {std::min({t[0].x, t[1].x, t[2].x}), std::min({t[0].y, t[1].y, t[2].y}),
          std::max({t[0].x, t[1].x, t[2].x}), std::max({t[0].y, t[1].y, t[2].y})};
}

}  // namespace

struct TiledRegion::Tiles {
  std::vector<std::optional<Triangle2>> corners;  // per tile: its corners when a triangle
  std::vector<std::size_t> whole;                 // per tile: its index in wholes_ when whole
  BoxTree tree;                                   // of every tile's box
};

TiledRegion::TiledRegion(std::shared_ptr<const Tiles> tiles, std::vector<PreparedGeometry> wholes)
    : tiles_(std::move(tiles)), wholes_(std::move(wholes)) {}

TiledRegion::TiledRegion(const Polygon& region) {
  auto built = std::make_shared<Tiles>();
  std::vector<Bounds> boxes;
  const auto add_whole = [&](const Polygon& part) {
    built->corners.push_back(std::nullopt);
    built->whole.push_back(wholes_.size());
    wholes_.emplace_back(part);
    boxes.push_back(bounds(part));
  };
  for (const Polygon& part : polygon_parts(region)) {
    if (part.is_empty()) continue;
    // A part the triangulation refuses is measured whole.
    try {
      const PlanarTriangulation t = triangulate_polygon(polygon_rings(part));
      for (const auto& [i, j, k] : t.triangles) {
        const Point2 a = t.vertices[i], b = t.vertices[j], d = t.vertices[k];
        if ((b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x) == 0.0) continue;
        built->corners.push_back(Triangle2{a, b, d});
        built->whole.push_back(0);
        boxes.push_back(triangle_bounds({a, b, d}));
      }
    } catch (const RuntimeError&) {
      add_whole(part);
    } catch (const ValueError&) {
      add_whole(part);
    }
  }
  built->tree = BoxTree(boxes);
  tiles_ = std::move(built);
}

std::size_t TiledRegion::tiles() const {
  return tiles_->corners.size();
}

TiledRegion TiledRegion::own_copy() const {
  std::vector<PreparedGeometry> wholes;
  for (const PreparedGeometry& w : wholes_) wholes.emplace_back(copy(w.geometry()));
  return TiledRegion(tiles_, std::move(wholes));
}

double TiledRegion::shared_area(const Triangle2& triangle) const {
  const Triangle2 t = counter_clockwise(triangle);
  // The triangle as a polygon, built for the first tile that may share more than a boundary.
  std::optional<Geometry> shape;
  const auto polygon_of = [&]() -> const Geometry& {
    if (!shape) shape = polygon(Ring{t[0], t[1], t[2], t[0]});
    return *shape;
  };
  double a = 0.0;
  for (const std::int32_t i : tiles_->tree.meeting(triangle_bounds(t))) {
    if (const auto& tile = tiles_->corners[i]) {
      // Most are roof eaves along the floor's edge: they share only a boundary with the tile,
      // and the overlay would find no area.
      if (edge_separates(*tile, t) || edge_separates(t, *tile)) continue;
      const Geometry tile_shape = polygon(Ring{(*tile)[0], (*tile)[1], (*tile)[2], (*tile)[0]});
      if (!PreparedGeometry(tile_shape).intersects(polygon_of())) continue;
      a += area(intersection(polygon_of(), tile_shape));
    } else {
      const PreparedGeometry& whole = wholes_[tiles_->whole[i]];
      if (!whole.intersects(polygon_of())) continue;
      a += area(intersection(polygon_of(), whole.geometry()));
    }
  }
  return a;
}

namespace {

// What the roofs may cover in plan, and the floor that no roof may reach into.
struct FloorMasks {
  Polygon allowed;     // the raised tops (or faces) grown by the roundoff, flares and bands added
  Polygon floor_core;  // the floor shrunk by the roundoff, flares and bands taken out
};

FloorMasks floor_masks(const Conversion& c, double roundoff) {
  const SourceAnalysis& x = c.x;
  Polygon allowed;
  if (c.options->preserve_unselected) {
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
  } else {
    allowed = buffer(x.footprint, roundoff);
  }
  Polygon floor_core = buffer(x.source_floor, -roundoff);
  // Chamfer flares, FDM bands and the slits that roofs close may lie over the floor: allowed,
  // and out of the floor core.
  std::vector<Geometry> extra;
  if (!c.feet.empty()) {
    std::vector<Geometry> feet;
    for (const auto& [i, f] : c.feet) feet.push_back(f);
    extra.push_back(difference(unary_union(feet), x.footprint));
  }
  if (c.fdm_added) extra.push_back(*c.fdm_added);
  if (!c.slits.empty())
    extra.push_back(unary_union(std::vector<Geometry>(c.slits.begin(), c.slits.end())));
  for (const Geometry& region : extra) {
    if (region.is_empty()) continue;
    const Geometry grown = buffer(region, roundoff);
    allowed = unite(allowed, grown);
    floor_core = difference(floor_core, grown);
  }
  return {allowed, floor_core};
}

// The geometry the floor checks of one thread read.
struct FloorChecks {
  TiledRegion floor;
  TiledRegion core;
  Polygon allowed;
  GeometryTree allowed_parts;  // the polygons of `allowed`
  PreparedGeometry allowed_whole;
};

FloorChecks floor_checks(TiledRegion floor, TiledRegion core, const Polygon& allowed) {
  return {std::move(floor), std::move(core), allowed, GeometryTree(polygon_parts(allowed)),
          PreparedGeometry(allowed)};
}

FloorChecks own_copy(const FloorChecks& in) {
  return floor_checks(in.floor.own_copy(), in.core.own_copy(), copy(in.allowed));
}

// Whether the allowed mask covers `shape`, a triangle. A triangle lies in polygons that meet at
// points only exactly when it lies in one of them, so the polygons whose boxes meet it answer
// first, each through its own few rings instead of every ring of the mask; the whole mask
// answers for a triangle that none of them covers.
bool allowed_covers(const FloorChecks& in, const Geometry& shape) {
  return !in.allowed_parts.query(shape, TreePredicate::CoveredBy).empty() ||
         in.allowed_whole.covers(shape);
}

// What one face of the written mesh adds to the floor checks (model units squared).
struct FaceShares {
  double floor = 0.0;             // its area over the source floor
  double core = 0.0;              // its area over the floor core
  std::optional<double> outside;  // its area outside the allowed mask; absent when covered
};

// The shares of face f; absent for a face that is no roof surface (upright, on the floor or of
// no area).
std::optional<FaceShares> face_shares(const Mesh& mesh, std::size_t f, const Vec3& normal,
                                      double floor_z, const FloorChecks& in) {
  if (normal[2] <= UPRIGHT_NORMAL_Z) return std::nullopt;
  const Vec3& a = mesh.vertices[mesh.faces[f][0]];
  const Vec3& b = mesh.vertices[mesh.faces[f][1]];
  const Vec3& d = mesh.vertices[mesh.faces[f][2]];
  if (std::max({a[2], b[2], d[2]}) <= floor_z) return std::nullopt;
  const Triangle2 corners = {Point2{a[0], a[1]}, Point2{b[0], b[1]}, Point2{d[0], d[1]}};
  const Geometry shape = polygon(Ring{corners[0], corners[1], corners[2], corners[0]});
  if (area(shape) < 1e-12) return std::nullopt;
  FaceShares out;
  out.floor = in.floor.shared_area(corners);
  out.core = in.core.shared_area(corners);
  if (!allowed_covers(in, shape)) out.outside = area(difference(shape, in.allowed));
  return out;
}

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
  const int threads = std::max(c.settings->threads, 1);

  // The masks with the core's tiles, and the floor's tiles beside them on a second thread.
  std::optional<FloorMasks> masks;
  std::optional<TiledRegion> core_t, floor_t;
  const Polygon floor = threads > 1 ? copy(x.source_floor) : x.source_floor;
  for_each_index(threads, 2, [&](int, std::size_t i) {
    if (i == 0) {
      masks = floor_masks(c, roundoff);
      core_t.emplace(masks->floor_core);
    } else {
      floor_t.emplace(floor);
    }
  });

  const std::vector<Vec3> normals = face_normals(mesh);
  const double floor_z = x.base_z + 2.0 * x.tolerance;
  const std::size_t tasks = (mesh.faces.size() + FACES_PER_TASK - 1) / FACES_PER_TASK;
  std::vector<FloorChecks> inputs;
  inputs.push_back(floor_checks(std::move(*floor_t), std::move(*core_t), masks->allowed));
  for (int w = 1; w < worker_count(threads, tasks); ++w) inputs.push_back(own_copy(inputs[0]));
  std::vector<std::optional<FaceShares>> shares(mesh.faces.size());
  for_each_index(threads, tasks, [&](int w, std::size_t task) {
    const std::size_t end = std::min(mesh.faces.size(), (task + 1) * FACES_PER_TASK);
    for (std::size_t f = task * FACES_PER_TASK; f < end; ++f)
      shares[f] = face_shares(mesh, f, normals[f], floor_z, inputs[w]);
  });
  // Summed in face order, as one thread would sum them.
  double floor_overlap = 0.0, floor_error = 0.0, outside = 0.0;
  for (const std::optional<FaceShares>& s : shares) {
    if (!s) continue;
    floor_overlap += s->floor;
    floor_error += s->core;
    if (s->outside) outside += *s->outside;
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
