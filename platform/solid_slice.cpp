// Cross-sections and shadows of solids as plain polygon rings.

#include <CGAL/Arr_non_caching_segment_traits_2.h>
#include <CGAL/General_polygon_set_2.h>
#include <CGAL/Gps_segment_traits_2.h>
#include <CGAL/Polygon_set_2.h>
#include <CGAL/box_intersection_d.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/errors.hpp"
#include "platform/solid_cgal.hpp"

namespace brilled {

namespace {

using solid_detail::edge_key;

// Rings with their component; exteriors take the holes of their component, or the holes
// that lie inside them when a component has several exteriors.
std::vector<PolygonRings> assemble(std::vector<Ring> rings, const std::vector<int>& component) {
  std::vector<PolygonRings> out;
  std::vector<int> owner_component;
  std::vector<double> owner_area;
  for (std::size_t i = 0; i < rings.size(); ++i) {
    const double area = ring_signed_area(rings[i]);
    if (area > 0) {
      out.push_back({rings[i], {}});
      owner_component.push_back(component[i]);
      owner_area.push_back(area);
    }
  }
  for (std::size_t i = 0; i < rings.size(); ++i) {
    if (ring_signed_area(rings[i]) >= 0) continue;
    int owner = -1;
    int candidates = 0;
    for (std::size_t k = 0; k < out.size(); ++k) {
      if (owner_component[k] == component[i]) {
        owner = static_cast<int>(k);
        ++candidates;
      }
    }
    if (candidates != 1) {
      owner = -1;
      const Point2 a = rings[i][0], b = rings[i][1];
      const Point2 mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
      for (std::size_t k = 0; k < out.size(); ++k) {
        if (ring_contains_point(out[k].exterior, mid) &&
            (owner < 0 || owner_area[k] < owner_area[owner])) {
          owner = static_cast<int>(k);
        }
      }
    }
    if (owner >= 0) out[owner].holes.push_back(std::move(rings[i]));
  }
  return out;
}

Ring cleaned(Ring ring) {
  Ring out;
  for (const Point2& p : ring) {
    if (out.empty() || !(out.back() == p)) out.push_back(p);
  }
  while (out.size() > 1 && out.front() == out.back()) out.pop_back();
  return out;
}

}  // namespace

std::vector<PolygonRings> Solid::slice(double z) const {
  if (is_empty() || !(z >= state_->box.min[2] && z <= state_->box.max[2])) return {};
  Solid upper;
  try {
    upper = trim_by_plane({0.0, 0.0, 1.0}, z);
  } catch (const RuntimeError& error) {
    const std::string text = error.message();
    const std::size_t cut = text.find("failed: ");
    throw RuntimeError("Slice of a solid at a height failed: " +
                       (cut == std::string::npos ? text : text.substr(cut + 8)));
  }
  // The section is the set of faces of the upper part lying on the plane and facing down.
  const State& s = upper.state();
  const std::vector<Tri>& faces = s.rounded.faces;
  const std::size_t m = faces.size();
  // The trim cut at a vertex plane within the tolerance of z, where one lies; so does the cap.
  // A collapse of an edge shorter than the tolerance may have moved a cap corner by as much.
  const double height = solid_detail::snapped_offset(*state_, {0.0, 0.0, 1.0}, z);
  const double reach = s.tolerance;
  std::vector<char> cap(m, 0);
  for (std::size_t f = 0; f < m; ++f) {
    const Vec3& a = s.rounded.vertices[faces[f][0]];
    const Vec3& b = s.rounded.vertices[faces[f][1]];
    const Vec3& c = s.rounded.vertices[faces[f][2]];
    if (!(std::abs(a[2] - height) <= reach && std::abs(b[2] - height) <= reach &&
          std::abs(c[2] - height) <= reach)) {
      continue;
    }
    using P2 = FastKernel::Point_2;
    cap[f] = CGAL::orientation(P2(a[0], a[1]), P2(b[0], b[1]), P2(c[0], c[1])) == CGAL::CLOCKWISE;
  }
  std::unordered_map<std::uint64_t, int> edge_of;
  for (std::size_t f = 0; f < m; ++f) {
    if (!cap[f]) continue;
    for (int k = 0; k < 3; ++k) {
      edge_of[edge_key(faces[f][k], faces[f][(k + 1) % 3])] = static_cast<int>(3 * f + k);
    }
  }
  // The face across a face edge, when it is a cap face too.
  auto mate = [&](int fe) {
    const Tri& t = faces[fe / 3];
    const auto it = edge_of.find(edge_key(t[(fe % 3 + 1) % 3], t[fe % 3]));
    return it == edge_of.end() ? -1 : it->second;
  };
  auto next = [](int fe) { return 3 * (fe / 3) + (fe % 3 + 1) % 3; };
  std::vector<int> root(m);
  for (std::size_t f = 0; f < m; ++f) root[f] = static_cast<int>(f);
  auto find = [&](int x) {
    while (root[x] != x) x = root[x] = root[root[x]];
    return x;
  };
  for (const auto& [key, fe] : edge_of) {
    const int g = mate(fe);
    if (g >= 0) root[find(fe / 3)] = find(g / 3);
  }
  std::vector<char> visited(3 * m, 0);
  std::vector<Ring> rings;
  std::vector<int> component;
  for (std::size_t f = 0; f < m; ++f) {
    if (!cap[f]) continue;
    for (int k = 0; k < 3; ++k) {
      const int start = static_cast<int>(3 * f + k);
      if (visited[start] || mate(start) >= 0) continue;
      Ring ring;
      int fe = start;
      std::size_t steps = 0;
      do {
        visited[fe] = 1;
        const Vec3& p = s.rounded.vertices[faces[fe / 3][fe % 3]];
        ring.push_back({p[0], p[1]});
        // Turn about the edge's end inside the section until the next boundary edge.
        int h = next(fe);
        for (int g = mate(h); g >= 0 && steps < 3 * m; g = mate(h), ++steps) h = next(g);
        fe = h;
      } while (fe != start && ++steps < 3 * m);
      std::reverse(ring.begin(), ring.end());  // the cap faces down: its rings run clockwise
      ring = cleaned(std::move(ring));
      if (ring.size() < 3 || ring_signed_area(ring) == 0.0) continue;
      rings.push_back(std::move(ring));
      component.push_back(find(static_cast<int>(f)));
    }
  }
  return assemble(std::move(rings), component);
}

namespace {

using Corners = std::array<Vec3, 3>;

// Whether two sides of the triangles cross inside both, at a point that is no corner.
bool sides_cross(const std::vector<Corners>& triangles) {
  using P2 = FastKernel::Point_2;
  using Box = CGAL::Box_intersection_d::Box_with_handle_d<double, 2, const std::size_t*>;
  const auto corner = [&](std::size_t side, int end) {
    const Vec3& v = triangles[side / 3][(side % 3 + end) % 3];
    return P2(v[0], v[1]);
  };
  std::vector<std::size_t> sides(3 * triangles.size());
  std::vector<Box> boxes;
  boxes.reserve(sides.size());
  for (std::size_t side = 0; side < sides.size(); ++side) {
    sides[side] = side;
    boxes.emplace_back(corner(side, 0).bbox() + corner(side, 1).bbox(), &sides[side]);
  }
  bool crossed = false;
  const auto test = [&](const Box& a, const Box& b) {
    if (crossed) return;
    const P2 p = corner(*a.handle(), 0), q = corner(*a.handle(), 1);
    const P2 r = corner(*b.handle(), 0), s = corner(*b.handle(), 1);
    crossed = CGAL::orientation(p, q, r) * CGAL::orientation(p, q, s) < 0 &&
              CGAL::orientation(r, s, p) * CGAL::orientation(r, s, q) < 0;
  };
  CGAL::box_self_intersection_d(boxes.begin(), boxes.end(), test);
  return crossed;
}

// The union of triangles (corners counterclockwise in the plan) as rings, in the order the
// polygon set gives them.
template <typename PolygonSet, typename Coordinate>
std::vector<PolygonRings> joined_triangles(const std::vector<Corners>& triangles,
                                           const Coordinate& coordinate) {
  using Polygon = typename PolygonSet::Polygon_2;
  using P2 = typename Polygon::Point_2;
  std::vector<Polygon> shadows;
  shadows.reserve(triangles.size());
  for (const Corners& t : triangles) {
    const P2 corners[3] = {P2(t[0][0], t[0][1]), P2(t[1][0], t[1][1]), P2(t[2][0], t[2][1])};
    shadows.emplace_back(corners, corners + 3);
  }
  PolygonSet shadow;
  shadow.join(shadows.begin(), shadows.end());
  std::vector<typename PolygonSet::Polygon_with_holes_2> parts;
  shadow.polygons_with_holes(std::back_inserter(parts));
  auto ring_of = [&](const Polygon& polygon) {
    Ring ring;
    for (auto v = polygon.vertices_begin(); v != polygon.vertices_end(); ++v) {
      ring.push_back({coordinate(v->x()), coordinate(v->y())});
    }
    return cleaned(std::move(ring));
  };
  std::vector<PolygonRings> out;
  for (const auto& part : parts) {
    PolygonRings polygon{ring_of(part.outer_boundary()), {}};
    for (auto hole = part.holes_begin(); hole != part.holes_end(); ++hole) {
      polygon.holes.push_back(ring_of(*hole));
    }
    out.push_back(std::move(polygon));
  }
  return out;
}

}  // namespace

std::vector<PolygonRings> Solid::project() const {
  if (is_empty()) return {};
  try {
    // The shadow of a closed solid is the union of its upward faces' shadows.
    std::vector<Corners> upward;
    const Mesh& mesh = state_->rounded;
    for (const Tri& t : mesh.faces) {
      const Vec3& a = mesh.vertices[t[0]];
      const Vec3& b = mesh.vertices[t[1]];
      const Vec3& c = mesh.vertices[t[2]];
      const FastKernel::Point_2 pa(a[0], a[1]), pb(b[0], b[1]), pc(c[0], c[1]);
      if (CGAL::orientation(pa, pb, pc) != CGAL::COUNTERCLOCKWISE) continue;
      upward.push_back({a, b, c});
    }
    // Where no two sides cross, every vertex of the union is a corner, and exact predicates
    // on doubles take the same steps as exact numbers would, without their cost.
    if (!sides_cross(upward)) {
      using Traits = CGAL::Gps_segment_traits_2<FastKernel, std::vector<FastKernel::Point_2>,
                                                CGAL::Arr_non_caching_segment_traits_2<FastKernel>>;
      return joined_triangles<CGAL::General_polygon_set_2<Traits>>(upward,
                                                                   [](double x) { return x; });
    }
    return joined_triangles<CGAL::Polygon_set_2<ExactKernel>>(
        upward, [](const ExactKernel::FT& x) { return solid_detail::nearest_double(x); });
  } catch (const std::bad_alloc&) {
    throw MemoryError("Projection of a solid failed: out of memory.");
  } catch (const std::exception& error) {
    std::string what = error.what();
    throw RuntimeError("Projection of a solid failed: the geometry library stopped (" +
                       what.substr(0, what.find('\n')) + ").");
  }
}

}  // namespace brilled
