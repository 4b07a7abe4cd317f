#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/errors.hpp"
#include "platform/json.hpp"
#include "primitives/brill_primitives.hpp"
#include "primitives/brill_v2.hpp"
#include "roofs/fixed_roofs.hpp"
#include "roofs/junction_continuity.hpp"
#include "roofs/native_mesh_conformity.hpp"
#include "roofs/plane_fit.hpp"

namespace brilled {
namespace {

const char* const NOT_CLOSED = "Native boundary roof triangulation is not closed";
const double CLOSE_CORNERS = 1e-6;  // mm
const char* const NONPLANAR = "Cannot interpolate an intersection in a nonplanar native face";

// Coordinates on the 1e-12 grid, halves to even; adding 0.0 makes -0.0 the same as 0.0.
double grid(double v) {
  return std::nearbyint(v * 1e12) + 0.0;
}
using Key2 = std::pair<double, double>;
using Key3 = std::tuple<double, double, double>;
Key2 key2(double x, double y) {
  return {grid(x), grid(y)};
}
Key3 key3(const Vec3& p) {
  return {grid(p[0]), grid(p[1]), grid(p[2])};
}

bool watertight(const Mesh& mesh) {
  // The census counts a side (a, a) as its own edge, so a fan triangle (a, a, b) keeps the
  // mesh open instead of doubling (a, b).
  return mesh_validation(mesh).watertight;
}

Mesh processed(const Mesh& mesh) {
  return remove_unused_vertices(
      remove_duplicate_faces(remove_repeated_vertex_faces(merge_vertices(mesh))));
}

[[noreturn]] void fail_not_closed(const Mesh& mesh) {
  const char* path = std::getenv(ROOF_NATIVE_DEBUG);
  if (path != nullptr && *path != '\0' && !write_native_debug_dump(path, mesh)) {
    std::cout << "Could not write the native roof debug dump to " << path << "." << std::endl;
  }
  throw RuntimeError(NOT_CLOSED);
}

}  // namespace

Mesh roof_on_slab(const Mesh& roof) {
  const std::vector<Vec3> crosses = face_cross_products(roof);
  std::vector<bool> floor(roof.faces.size(), false);
  std::map<std::pair<std::int32_t, std::int32_t>, int> floor_sides;
  for (std::size_t f = 0; f < roof.faces.size(); ++f) {
    const Tri& t = roof.faces[f];
    floor[f] = crosses[f][2] < 0 && roof.vertices[t[0]][2] <= BASE + 1e-9 &&
               roof.vertices[t[1]][2] <= BASE + 1e-9 && roof.vertices[t[2]][2] <= BASE + 1e-9;
    if (!floor[f]) continue;
    for (int k = 0; k < 3; ++k) ++floor_sides[{t[k], t[(k + 1) % 3]}];
  }
  Mesh out;
  out.vertices = roof.vertices;
  std::map<std::int32_t, std::int32_t> below;
  auto lowered = [&](std::int32_t v) {
    const auto [at, added] = below.try_emplace(v, static_cast<std::int32_t>(out.vertices.size()));
    if (added)
      out.vertices.push_back({roof.vertices[v][0], roof.vertices[v][1], BASE - SKIRT_DEPTH});
    return at->second;
  };
  for (std::size_t f = 0; f < roof.faces.size(); ++f) {
    const Tri& t = roof.faces[f];
    if (!floor[f]) {
      out.faces.push_back(t);
      continue;
    }
    out.faces.push_back({lowered(t[0]), lowered(t[1]), lowered(t[2])});
    for (int k = 0; k < 3; ++k) {
      const std::int32_t a = t[k];
      const std::int32_t b = t[(k + 1) % 3];
      if (floor_sides.count({b, a})) continue;  // inside the floor
      // The wall takes the floor's side a -> b at the eave and runs b' -> a' at the bottom.
      out.faces.push_back({a, b, lowered(b)});
      out.faces.push_back({a, lowered(b), lowered(a)});
    }
  }
  if (!is_valid_solid(mesh_validation(out))) return {};
  return out;
}

bool write_native_debug_dump(const std::string& path, const Mesh& mesh) {
  std::string text = "{\"vertices\": [";
  for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
    const Vec3& v = mesh.vertices[i];
    text += (i ? ", [" : "[") + float_text(v[0]) + ", " + float_text(v[1]) + ", " +
            float_text(v[2]) + "]";
  }
  text += "], \"faces\": [";
  for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
    const Tri& f = mesh.faces[i];
    text += (i ? ", [" : "[") + std::to_string(f[0]) + ", " + std::to_string(f[1]) + ", " +
            std::to_string(f[2]) + "]";
  }
  text += "]}\n";
  // "x": create a new file only, so that neither an existing file nor a link is written through.
  std::FILE* file = std::fopen(path.c_str(), "wx");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

Mesh native_face_triangles(const PolygonFaces& collapsed) {
  std::vector<Vec3> points = collapsed.vertices;
  std::map<Key3, std::int32_t> lookup;
  for (std::size_t i = 0; i < points.size(); ++i) {
    lookup[key3(points[i])] = static_cast<std::int32_t>(i);
  }

  std::vector<Tri> triangles;
  for (std::vector<std::int32_t> ids : collapsed.faces) {
    if (ids.size() > 1 && ids.front() == ids.back()) ids.pop_back();
    if (ids.size() < 3) continue;
    Ring xy;
    std::vector<Vec3> corners;
    for (std::int32_t v : ids) {
      xy.push_back({points[v][0], points[v][1]});
      corners.push_back(points[v]);
    }
    // A face whose corners project onto fewer than three points is upright or collapsed.
    std::set<Key2> distinct;
    for (const Point2& p : xy) distinct.insert(key2(p.x, p.y));
    if (distinct.size() < 3) continue;
    // A projected ring that crosses itself splits into valid parts at its crossings.
    const Polygon region = multi_polygon(polygon_parts(make_valid(polygon(xy))));
    if (area(region) < 1e-12) continue;  // vertical and collapsed faces
    // The face's plane, fitted only where the triangulation adds a vertex (rarely).
    std::optional<PlaneFit> plane;
    const auto face_plane = [&]() -> const PlaneFit& {
      if (plane) return *plane;
      plane = plane_fit(corners);
      double z_low = corners.front()[2];
      double z_high = z_low;
      for (const Vec3& c : corners) {
        z_low = std::min(z_low, c[2]);
        z_high = std::max(z_high, c[2]);
      }
      if (plane->residual > 1e-7 * std::max(1.0, z_high - z_low)) throw RuntimeError(NONPLANAR);
      return *plane;
    };
    std::map<Key2, std::int32_t> local;
    for (std::int32_t v : ids) local[key2(points[v][0], points[v][1])] = v;
    for (const Triangle2& t : constrained_delaunay_triangles(region)) {
      Tri tri{};
      for (int k = 0; k < 3; ++k) {
        const auto found = local.find(key2(t[k].x, t[k].y));
        if (found != local.end()) {
          tri[k] = found->second;
          continue;
        }
        // A crossing of the face's projected edges: a new vertex on the face's plane.
        const Vec3 p{t[k].x, t[k].y, face_plane().at(t[k].x, t[k].y)};
        const auto [at, added] =
            lookup.try_emplace(key3(p), static_cast<std::int32_t>(points.size()));
        if (added) points.push_back(p);
        tri[k] = at->second;
      }
      triangles.push_back(tri);
    }
  }

  // Floor triangles face down, roof triangles up, whatever order the triangulation gave.
  for (Tri& t : triangles) {
    const Vec3& a = points[t[0]];
    const Vec3& b = points[t[1]];
    const Vec3& c = points[t[2]];
    const double cross = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    const bool underside = a[2] <= 1e-9 && b[2] <= 1e-9 && c[2] <= 1e-9;
    if ((underside && cross > 0) || (!underside && cross < 0)) std::swap(t[0], t[2]);
  }
  Mesh mesh;
  mesh.vertices = std::move(points);
  for (Vec3& v : mesh.vertices) v[2] += BASE;
  mesh.faces = std::move(triangles);
  return processed(mesh);
}

Mesh natural_roof_mesh(const Polygon& oriented, const PolygonFaces& extrusion,
                       bool complete_faces) {
  Mesh mesh = native_face_triangles(collapse_short_events(extrusion, 1e-7));
  if (mesh.faces.empty()) throw RuntimeError(NOT_CLOSED);
  if (!watertight(mesh)) {
    if (complete_faces) mesh = remove_open_fins(mesh).mesh;
    mesh = conform_edges(mesh);
    if (!watertight(mesh) && complete_faces) {
      mesh = conform_edges(close_planar_native_faces(mesh, oriented));
    }
  }
  const MeshValidation check = mesh_validation(mesh);
  if (!check.watertight || !check.winding_consistent) fail_not_closed(mesh);
  return mesh;
}

Solid natural_skeleton(const Polygon& poly, bool complete_faces) {
  const Polygon oriented = orient(poly);
  if (oriented.type() != GeometryType::Polygon || oriented.is_empty()) {
    throw RuntimeError("Natural skeleton roof needs one polygon, not a " +
                       std::string(to_string(oriented.type())) + ".");
  }
  const PolygonRings rings = polygon_rings(oriented);
  std::vector<std::vector<Vec3>> contours;
  // Corners closer together than a micrometre are one corner: the skeleton of a side that short
  // (a float32 model's rounding leaves them near its origin) meets its neighbours' in faces of
  // a rounding's size that fold onto the floor and leave the roof open.
  auto add = [&contours](const Ring& ring) {
    std::vector<Vec3> all, c;
    for (const Point2& p : ring) all.push_back({p.x, p.y, 0.0});
    const auto close = [](const Vec3& p, const Vec3& q) {
      return std::hypot(p[0] - q[0], p[1] - q[1]) < CLOSE_CORNERS;
    };
    for (const Vec3& p : all) {
      if (c.empty() || !close(p, c.back())) c.push_back(p);
    }
    while (c.size() > 3 && close(c.back(), c.front())) c.pop_back();
    contours.push_back(c.size() < 3 ? std::move(all) : std::move(c));
  };
  add(rings.exterior);
  for (const Ring& hole : rings.holes) add(hole);

  PolygonFaces extrusion;
  try {
    extrusion = extrude_straight_skeleton(unit_speed_input(contours));
  } catch (const ValueError& e) {
    // The outline is oriented already, so a refusal is a failure of this roof, not of the call.
    throw RuntimeError(e.what());
  }
  const Mesh mesh = natural_roof_mesh(oriented, extrusion, complete_faces);
  const Mesh whole = roof_on_slab(mesh);
  if (!whole.faces.empty()) return solid_mesh(whole);
  return natural_roof_on_slab_union(mesh, oriented);
}

Solid natural_roof_on_slab_union(const Mesh& roof, const Polygon& oriented) {
  return solid_mesh(roof).union_with(poly_solid(oriented, BASE - SKIRT_DEPTH, BASE));
}

}  // namespace brilled
