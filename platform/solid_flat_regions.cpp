// Flat regions of an exact mesh triangulated afresh from their borders. Each corefinement splits
// faces along the other solid's surface, and in a union the splits inside a flat face stay: a
// chain of solids standing on one plane leaves every footprint edge in the union's bottom, cut
// by every other. Triangulating each flat region from its border alone drops the vertices
// inside it and keeps the mesh as large as its shape.

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Constrained_triangulation_face_base_2.h>
#include <CGAL/Triangulation_data_structure_2.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/solid_cgal.hpp"

namespace brilled::solid_detail {

namespace {

// The triangulation runs on the doubles nearest the points; its triangles are then checked on
// the exact points (see `region_triangles`).
using Vb = CGAL::Triangulation_vertex_base_with_info_2<std::int32_t, FastKernel>;
using Fbi = CGAL::Triangulation_face_base_with_info_2<int, FastKernel>;
using Fb = CGAL::Constrained_triangulation_face_base_2<FastKernel, Fbi>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<FastKernel, Tds,
                                                       CGAL::No_constraint_intersection_tag>;

using Corners = std::array<std::int32_t, 3>;

std::int32_t root_of(std::vector<std::int32_t>& parent, std::int32_t x) {
  while (parent[x] != x) x = parent[x] = parent[parent[x]];
  return x;
}

// Marks the faces inside the constrained borders: nesting level odd.
void mark_domain(Cdt& cdt) {
  for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f) f->info() = -1;
  std::vector<Cdt::Face_handle> border{cdt.infinite_face()};
  int level = 0;
  while (!border.empty()) {
    std::vector<Cdt::Face_handle> next;
    while (!border.empty()) {
      const Cdt::Face_handle f = border.back();
      border.pop_back();
      if (f->info() != -1) continue;
      std::vector<Cdt::Face_handle> queue{f};
      f->info() = level;
      while (!queue.empty()) {
        const Cdt::Face_handle g = queue.back();
        queue.pop_back();
        for (int i = 0; i < 3; ++i) {
          const Cdt::Face_handle n = g->neighbor(i);
          if (n->info() != -1) continue;
          if (cdt.is_constrained({g, i})) {
            next.push_back(n);
          } else {
            n->info() = level;
            queue.push_back(n);
          }
        }
      }
    }
    border = std::move(next);
    ++level;
  }
}

}  // namespace

// They tile the region when each is turned the region's way on the exact points, and their
// edges are the border, each once and the same way, and inner edges that two of them share the
// opposite ways: the sum of such triangles covers each point of the plane as often as the
// border winds round it.
std::optional<std::vector<Tri>> region_triangles(
    const std::vector<ExactPoint>& points, const std::vector<std::array<std::int32_t, 2>>& border,
    int axis, bool flipped) {
  const int i = (axis + 1) % 3, j = (axis + 2) % 3;
  std::vector<std::int32_t> seen;
  for (const auto& e : border) seen.push_back(e[0]);
  std::sort(seen.begin(), seen.end());
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  // A point's coordinate as its double where its interval is one (the exact value is then that
  // double), so that no exact number is made for it.
  const auto nearest = [&](std::int32_t v, int axis_k) {
    const CGAL::Interval_nt<false> x = CGAL::approx(points[v])[axis_k];
    return x.is_point() ? x.inf() : nearest_double(points[v][axis_k]);
  };
  const auto is_double = [&](std::int32_t v) {
    const auto& a = CGAL::approx(points[v]);
    return a[i].is_point() && a[j].is_point();
  };
  Cdt cdt;
  std::vector<Cdt::Vertex_handle> handle_of(seen.size());
  for (std::size_t k = 0; k < seen.size(); ++k) {
    const std::size_t before = cdt.number_of_vertices();
    const Cdt::Vertex_handle h =
        cdt.insert(FastKernel::Point_2(nearest(seen[k], i), nearest(seen[k], j)));
    if (cdt.number_of_vertices() == before) return std::nullopt;  // two share a double
    h->info() = seen[k];
    handle_of[k] = h;
  }
  const auto handle = [&](std::int32_t v) {
    return handle_of[std::lower_bound(seen.begin(), seen.end(), v) - seen.begin()];
  };
  try {
    for (const auto& e : border) cdt.insert_constraint(handle(e[0]), handle(e[1]));
  } catch (const Cdt::Intersection_of_constraints_exception&) {
    return std::nullopt;
  }
  if (cdt.number_of_vertices() != seen.size()) return std::nullopt;
  mark_domain(cdt);
  // Points of the plane from the exact coordinates themselves: leaves without history.
  using FT = ExactKernel::FT;
  const auto flat = [&](std::int32_t v) {
    const auto& e = CGAL::exact(points[v]);
    return ExactKernel::Point_2(FT(e[i]), FT(e[j]));
  };
  std::vector<Corners> out;
  std::unordered_map<std::uint64_t, int> edges;  // directed edge -> uses
  for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
    if (f->info() % 2 != 1) continue;
    Corners t{f->vertex(0)->info(), f->vertex(1)->info(), f->vertex(2)->info()};
    const bool doubles = is_double(t[0]) && is_double(t[1]) && is_double(t[2]);
    const CGAL::Orientation turn =
        doubles ? CGAL::orientation(FastKernel::Point_2(nearest(t[0], i), nearest(t[0], j)),
                                    FastKernel::Point_2(nearest(t[1], i), nearest(t[1], j)),
                                    FastKernel::Point_2(nearest(t[2], i), nearest(t[2], j)))
                : CGAL::orientation(flat(t[0]), flat(t[1]), flat(t[2]));
    if (turn != CGAL::LEFT_TURN) return std::nullopt;
    if (flipped) std::swap(t[1], t[2]);
    for (int k = 0; k < 3; ++k) ++edges[edge_key(t[k], t[(k + 1) % 3])];
    out.push_back(t);
  }
  std::size_t border_found = 0;
  for (const auto& e : border) {
    const auto it = edges.find(edge_key(e[0], e[1]));
    if (it == edges.end() || it->second != 1 || edges.count(edge_key(e[1], e[0])) != 0) {
      return std::nullopt;
    }
    ++border_found;
  }
  std::size_t inner = 0;
  for (const auto& [key, uses] : edges) {
    if (uses != 1) return std::nullopt;
    const auto a = static_cast<std::int32_t>(key >> 32);
    const auto b = static_cast<std::int32_t>(key & 0xffffffffu);
    if (edges.count(edge_key(b, a)) != 0) ++inner;
  }
  if (border_found + inner != edges.size()) return std::nullopt;
  return out;
}

std::optional<ExactMesh> merged_flat_regions(const ExactMesh& mesh) {
  std::vector<ExactPoint> points;
  std::vector<Tri> tris;
  read_out(mesh, points, tris, [](const ExactPoint& p) { return p; });
  std::vector<Corners> faces(tris.begin(), tris.end());
  const auto n = static_cast<std::int32_t>(faces.size());
  const std::size_t nv = points.size();
  // Faces joined across an edge when they lie in one plane and face the same way.
  std::vector<std::int32_t> parent(faces.size());
  std::iota(parent.begin(), parent.end(), 0);
  // The half-edges by their start, each start's (end, face) in order: the face across u -> v
  // is the last one of v -> u (where a surface uses an edge twice the one way, the face of
  // the higher number).
  std::vector<std::uint32_t> first(nv + 1, 0);
  for (const Corners& t : faces)
    for (const std::int32_t v : t) ++first[static_cast<std::size_t>(v) + 1];
  for (std::size_t v = 0; v < nv; ++v) first[v + 1] += first[v];
  std::vector<std::pair<std::int32_t, std::int32_t>> half(first.back());
  {
    std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
    for (std::int32_t f = 0; f < n; ++f)
      for (int k = 0; k < 3; ++k) half[next[faces[f][k]]++] = {faces[f][(k + 1) % 3], f};
  }
  for (std::size_t v = 0; v < nv; ++v)
    std::sort(half.begin() + first[v], half.begin() + first[v + 1]);
  const auto across = [&](std::int32_t u, std::int32_t v) -> std::int32_t {
    const auto begin = half.begin() + first[v], end = half.begin() + first[v + 1];
    const auto after = std::upper_bound(begin, end, std::pair<std::int32_t, std::int32_t>(u, n));
    return after == begin || std::prev(after)->first != u ? -1 : std::prev(after)->second;
  };
  for (std::int32_t f = 0; f < n; ++f) {
    for (int k = 0; k < 3; ++k) {
      const std::int32_t u = faces[f][k], v = faces[f][(k + 1) % 3], a = faces[f][(k + 2) % 3];
      const std::int32_t g = across(u, v);
      if (g < 0) return std::nullopt;  // not closed
      if (g <= f || root_of(parent, f) == root_of(parent, g)) continue;
      std::int32_t b = -1;
      for (int m = 0; m < 3; ++m) {
        if (faces[g][m] != u && faces[g][m] != v) b = faces[g][m];
      }
      if (CGAL::coplanar(points[u], points[v], points[a], points[b]) &&
          CGAL::coplanar_orientation(points[u], points[v], points[a], points[b]) ==
              CGAL::NEGATIVE) {
        parent[root_of(parent, g)] = root_of(parent, f);
      }
    }
  }
  std::vector<std::int32_t> region(faces.size());
  for (std::int32_t f = 0; f < n; ++f) region[f] = root_of(parent, f);
  // A vertex can go when all its faces lie in one region, or in two that meet along a straight
  // line through it.
  std::vector<std::array<std::int32_t, 2>> regions_at(nv, {-1, -1});
  std::vector<char> many(nv, 0);
  for (std::int32_t f = 0; f < n; ++f) {
    for (const std::int32_t v : faces[f]) {
      auto& r = regions_at[v];
      if (r[0] == -1 || r[0] == region[f]) {
        r[0] = region[f];
      } else if (r[1] == -1 || r[1] == region[f]) {
        r[1] = region[f];
      } else {
        many[v] = 1;
      }
    }
  }
  std::vector<std::array<std::int32_t, 2>> border_ends(nv, {-1, -1});
  std::vector<int> border_count(nv, 0);
  for (std::int32_t f = 0; f < n; ++f) {
    for (int k = 0; k < 3; ++k) {
      const std::int32_t u = faces[f][k], v = faces[f][(k + 1) % 3];
      const std::int32_t g = across(u, v);
      if (g <= f || region[g] == region[f]) continue;
      for (const auto& [x, y] : {std::pair{u, v}, std::pair{v, u}}) {
        if (border_count[x] < 2) border_ends[x][border_count[x]] = y;
        ++border_count[x];
      }
    }
  }
  std::vector<char> pinned(nv, 0);
  for (int pass = 0; pass < 8; ++pass) {
    std::vector<char> dropped(nv, 0);
    for (std::size_t v = 0; v < nv; ++v) {
      if (pinned[v] || many[v] || regions_at[v][0] == -1) continue;
      if (regions_at[v][1] == -1) {
        dropped[v] = 1;
      } else if (border_count[v] == 2) {
        dropped[v] = CGAL::collinear_are_strictly_ordered_along_line(
            points[border_ends[v][0]], points[v], points[border_ends[v][1]]);
      }
    }
    std::vector<char> worth(faces.size(), 0);
    bool any = false;
    for (std::int32_t f = 0; f < n; ++f) {
      for (const std::int32_t v : faces[f]) {
        if (dropped[v]) worth[region[f]] = any = true;
      }
    }
    if (!any) return std::nullopt;
    std::vector<std::vector<std::int32_t>> members(faces.size());
    std::vector<Corners> kept;
    kept.reserve(faces.size());
    for (std::int32_t f = 0; f < n; ++f) {
      if (worth[region[f]]) {
        members[region[f]].push_back(f);
      } else {
        kept.push_back(faces[f]);
      }
    }
    bool failed = false;
    for (std::int32_t r = 0; r < n; ++r) {
      if (!worth[r]) continue;
      // The border, each straight run through vertices that go as one constraint.
      std::vector<std::array<std::int32_t, 2>> halfedges;
      std::unordered_map<std::int32_t, std::int32_t> onward;
      for (const std::int32_t f : members[r]) {
        for (int k = 0; k < 3; ++k) {
          const std::int32_t u = faces[f][k], v = faces[f][(k + 1) % 3];
          if (region[across(u, v)] == r) continue;
          halfedges.push_back({u, v});
          if (dropped[u]) onward[u] = v;
        }
      }
      std::vector<std::array<std::int32_t, 2>> border;
      bool broken = false;
      for (const auto& [u, v] : halfedges) {
        if (dropped[u]) continue;
        std::int32_t w = v;
        for (std::size_t steps = 0; dropped[w] && !broken; ++steps) {
          const auto it = onward.find(w);
          broken = it == onward.end() || steps > halfedges.size();
          if (!broken) w = it->second;
        }
        if (broken || w == u) {
          broken = true;
          break;
        }
        border.push_back({u, w});
      }
      const Corners& t = faces[members[r].front()];
      const ExactKernel::Vector_3 normal = CGAL::normal(points[t[0]], points[t[1]], points[t[2]]);
      int axis = 0;
      for (int k = 1; k < 3; ++k) {
        if (CGAL::compare(CGAL::abs(normal[k]), CGAL::abs(normal[axis])) == CGAL::LARGER) {
          axis = k;
        }
      }
      std::optional<std::vector<Corners>> fresh;
      if (!broken && !border.empty()) {
        fresh = region_triangles(points, border, axis, CGAL::is_negative(normal[axis]));
      }
      if (!fresh) {
        // This region keeps its faces, so its vertices stay, in its neighbours too.
        for (const std::int32_t f : members[r]) {
          for (const std::int32_t v : faces[f]) pinned[v] = 1;
        }
        failed = true;
        continue;
      }
      kept.insert(kept.end(), fresh->begin(), fresh->end());
    }
    if (failed) continue;
    ExactMesh out;
    std::vector<ExactMesh::Vertex_index> index(nv);
    std::vector<char> used(nv, 0);
    for (const Corners& c : kept) {
      for (const std::int32_t v : c) used[v] = 1;
    }
    for (std::size_t v = 0; v < nv; ++v) {
      if (used[v]) index[v] = out.add_vertex(points[v]);
    }
    for (const Corners& c : kept) {
      if (out.add_face(index[c[0]], index[c[1]], index[c[2]]) == ExactMesh::null_face()) {
        return std::nullopt;
      }
    }
    if (!CGAL::is_closed(out) || !CGAL::is_valid_polygon_mesh(out)) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

}  // namespace brilled::solid_detail
