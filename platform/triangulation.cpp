// Constrained triangulation over CGAL's constrained Delaunay triangulation (exact predicates,
// inexact constructions). The CGAL unit of the platform: keep other CGAL code out of it.

#include "platform/triangulation.hpp"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Constrained_triangulation_face_base_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/property_map.h>
#include <CGAL/spatial_sort.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <string>

#include "platform/errors.hpp"

namespace brilled {
namespace {

// Turns points and constraint segments into triangles by way of a CGAL constrained Delaunay
// triangulation. Both entry points follow one path: validate the input, build the triangulation,
// mark the faces to drop, then collect what is left as index triples. They differ in the marking:
// a planar graph loses what is reachable from outside or from its hole points, a polygon loses the
// faces at even nesting depth. The steps share state through the records held in vertices and
// faces: build numbers the input vertices, the marking sets the removed flags, and collect reads
// both, so the order matters.
struct VertexInfo {
  std::int32_t id = -1;  // index in the output; -1 until numbered
};

// Faces start out as kept, so a marking pass has to touch only what it drops. The depth is used by
// the parity pass alone, where -1 also means not visited yet.
struct FaceInfo {
  bool removed = false;  // outside the region, or in a hole
  int depth = -1;        // nesting depth when marked by ring parity
};

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<VertexInfo, Kernel>;
using FaceInfoBase = CGAL::Triangulation_face_base_with_info_2<FaceInfo, Kernel>;
using FaceBase = CGAL::Constrained_triangulation_face_base_2<Kernel, FaceInfoBase>;
using Tds = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
// Exact predicates: crossing constraints are split at an approximate crossing point, as a
// PSLG triangulator does, instead of refusing.
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Tds, CGAL::Exact_predicates_tag>;
using FaceHandle = Cdt::Face_handle;
using VertexHandle = Cdt::Vertex_handle;

void require_finite(Point2 p, const char* what) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
    throw ValueError(std::string(what) + " has a coordinate that is not a finite number.");
  }
}

// Has to run before build, which uses segment ends as array indices without checking them. It also
// ensures that each input index fits the 32-bit ids.
void validate(const PlanarGraph& graph) {
  if (graph.vertices.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw ValueError("A planar graph has too many vertices to number.");
  }
  for (const Point2& p : graph.vertices) require_finite(p, "A triangulation vertex");
  for (const Point2& p : graph.holes) require_finite(p, "A triangulation hole point");
  if (!graph.vertex_attributes.empty() && graph.vertex_attributes.size() != graph.vertices.size()) {
    throw ValueError("A planar graph has " + std::to_string(graph.vertex_attributes.size()) +
                     " vertex attributes for " + std::to_string(graph.vertices.size()) +
                     " vertices.");
  }
  // Any 32-bit end can be compared with this 64-bit count without a sign mismatch.
  auto n = static_cast<std::int64_t>(graph.vertices.size());
  for (std::size_t i = 0; i < graph.segments.size(); ++i) {
    for (std::int32_t end : graph.segments[i]) {
      if (end < 0 || end >= n) {
        throw ValueError("Segment " + std::to_string(i) + " names vertex " + std::to_string(end) +
                         ", but the graph has " + std::to_string(n) + " vertices.");
      }
    }
  }
}

// Inserts the vertices and segments; every vertex handle is numbered by the first input
// vertex at its position. `spatial`: the points go in along a space-filling order, so that
// long runs of nearly cocircular points (circles sampled in order) cost no quadratic time.
void build(const PlanarGraph& graph, Cdt& cdt, bool spatial = false) {
  const std::size_t n = graph.vertices.size();
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  if (spatial) {
    std::vector<Kernel::Point_2> points;
    points.reserve(n);
    for (const Point2& p : graph.vertices) points.emplace_back(p.x, p.y);
    using Traits =
        CGAL::Spatial_sort_traits_adapter_2<Kernel,
                                            CGAL::Pointer_property_map<Kernel::Point_2>::type>;
    // Sorts the indices, not the points, so ids still refer to input positions whatever the order
    // of insertion.
    CGAL::spatial_sort(order.begin(), order.end(), Traits(CGAL::make_property_map(points)));
  }
  std::vector<VertexHandle> handles(n);
  FaceHandle hint;
  for (const std::size_t i : order) {
    const Point2& p = graph.vertices[i];
    VertexHandle v = cdt.insert(Kernel::Point_2(p.x, p.y), hint);
    const auto id = static_cast<std::int32_t>(i);
    // Inserting a point equal to an earlier one returns the existing vertex. The smallest index
    // must win here because the spatial order may reach a later duplicate first: if points 2 and 5
    // coincide and 5 goes in first, the id goes from 5 to 2.
    if (v->info().id < 0 || id < v->info().id) v->info().id = id;
    handles[i] = v;
    // The next search starts beside the vertex just inserted, which is quick when successive
    // points lie close together.
    hint = v->face();
  }
  for (const auto& segment : graph.segments) {
    VertexHandle a = handles[segment[0]];
    VertexHandle b = handles[segment[1]];
    // Ends at equal positions share one handle and leave no edge to constrain. Where constraints
    // cross, CGAL adds a vertex whose id stays -1, and collect relies on that to recognise it.
    if (a != b) cdt.insert_constraint(a, b);
  }
}

// Removes every face reachable from `seed` without crossing a constraint.
void infect(const Cdt& cdt, FaceHandle seed) {
  if (seed->info().removed) return;
  std::deque<FaceHandle> queue{seed};
  seed->info().removed = true;
  while (!queue.empty()) {
    FaceHandle f = queue.front();
    queue.pop_front();
    for (int i = 0; i < 3; ++i) {
      FaceHandle next = f->neighbor(i);
      if (!next->info().removed && !cdt.is_constrained(Cdt::Edge(f, i))) {
        next->info().removed = true;
        queue.push_back(next);
      }
    }
  }
}

// Outside faces and faces of holes removed from the region bounded by segments.
void remove_by_hole_points(const Cdt& cdt, const std::vector<Point2>& holes) {
  for (FaceHandle f : cdt.all_face_handles()) {
    // Hull edges that are not constrained let the removal pass inward until it meets segments; a
    // fully constrained outline stops it at the hull.
    if (cdt.is_infinite(f)) infect(cdt, f);
  }
  for (const Point2& p : holes) infect(cdt, cdt.locate(Kernel::Point_2(p.x, p.y)));
}

// Faces at even nesting depth (outside, or inside a hole) removed.
void remove_by_parity(const Cdt& cdt) {
  std::deque<Cdt::Edge> borders;
  auto flood = [&](FaceHandle start, int depth) {
    std::deque<FaceHandle> queue{start};
    start->info().depth = depth;
    while (!queue.empty()) {
      FaceHandle f = queue.front();
      queue.pop_front();
      for (int i = 0; i < 3; ++i) {
        FaceHandle next = f->neighbor(i);
        if (next->info().depth != -1) continue;
        if (cdt.is_constrained(Cdt::Edge(f, i))) {
          borders.emplace_back(f, i);
        } else {
          next->info().depth = depth;
          queue.push_back(next);
        }
      }
    }
  };
  flood(cdt.infinite_face(), 0);
  while (!borders.empty()) {
    Cdt::Edge e = borders.front();
    borders.pop_front();
    FaceHandle next = e.first->neighbor(e.second);
    // The face may have been reached over another border edge since this one was queued, so its
    // depth is checked again.
    if (next->info().depth == -1) flood(next, e.first->info().depth + 1);
  }
  for (FaceHandle f : cdt.all_face_handles()) {
    // With an outline, a hole and an island in the hole, the depths are 1, 2 and 3, so the
    // outline's area and the island stay and the hole goes.
    f->info().removed = cdt.is_infinite(f) || f->info().depth % 2 == 0;
  }
}

// The attribute of a crossing vertex: linear along the nearest input segment.
double interpolated_attribute(const PlanarGraph& graph, Point2 p) {
  double best = std::numeric_limits<double>::infinity();
  double value = 0.0;
  for (const auto& segment : graph.segments) {
    const Point2& a = graph.vertices[segment[0]];
    const Point2& b = graph.vertices[segment[1]];
    double dx = b.x - a.x;
    double dy = b.y - a.y;
    double len2 = dx * dx + dy * dy;
    // A segment of no length would divide by zero below.
    if (len2 == 0.0) continue;
    double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
    double d = std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
    if (d < best) {
      best = d;
      double va = graph.vertex_attributes[segment[0]];
      double vb = graph.vertex_attributes[segment[1]];
      value = va + t * (vb - va);
    }
  }
  return value;
}

PlanarTriangulation collect(const PlanarGraph& graph, const Cdt& cdt) {
  PlanarTriangulation out;
  out.vertices = graph.vertices;
  out.vertex_attributes = graph.vertex_attributes;
  for (VertexHandle v : cdt.finite_vertex_handles()) {
    // Input vertices already have their id and place in the output; only crossings go on to be
    // numbered and appended.
    if (v->info().id >= 0) continue;
    Point2 p{v->point().x(), v->point().y()};
    v->info().id = static_cast<std::int32_t>(out.vertices.size());
    out.vertices.push_back(p);
    if (!graph.vertex_attributes.empty()) {
      out.vertex_attributes.push_back(interpolated_attribute(graph, p));
    }
  }
  // Points that are too few or all on one line form no faces, so the result has vertices but no
  // triangles.
  if (cdt.dimension() < 2) return out;
  for (FaceHandle f : cdt.finite_face_handles()) {
    if (f->info().removed) continue;
    out.triangles.push_back(
        {f->vertex(0)->info().id, f->vertex(1)->info().id, f->vertex(2)->info().id});
  }
  return out;
}

// A library failure (a CGAL precondition or assertion, which throw) as our runtime error.
template <typename Work>
PlanarTriangulation guarded(const PlanarGraph& graph, Work work) {
  try {
    return work();
  } catch (const Error&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    std::string why = e.what();
    // Keeps the message on one line with a single full stop: "bad edge.\n" is trimmed to "bad
    // edge" before the final stop is added.
    std::replace(why.begin(), why.end(), '\n', ' ');
    while (!why.empty() && (why.back() == ' ' || why.back() == '.')) why.pop_back();
    throw RuntimeError("Constrained triangulation of " + std::to_string(graph.vertices.size()) +
                       " vertices and " + std::to_string(graph.segments.size()) +
                       " segments failed: " + why + ".");
  }
}

}  // namespace

PlanarTriangulation triangulate_planar_graph(const PlanarGraph& graph) {
  validate(graph);
  return guarded(graph, [&] {
    Cdt cdt;
    build(graph, cdt, true);
    // Point location and face marking need a two-dimensional triangulation.
    if (cdt.dimension() == 2) remove_by_hole_points(cdt, graph.holes);
    return collect(graph, cdt);
  });
}

PlanarTriangulation triangulate_polygon(const PolygonRings& polygon) {
  PlanarGraph graph;
  auto add_ring = [&graph](const Ring& ring) {
    std::size_t n = ring.size();
    // The closing point is dropped before counting, so a ring A, B, A counts as 2 points and is
    // refused.
    if (n >= 2 && ring.front() == ring.back()) --n;
    if (n == 0) return;
    if (n < 3) {
      throw ValueError("A polygon ring needs at least 3 points, got " + std::to_string(n) + ".");
    }
    auto first = static_cast<std::int32_t>(graph.vertices.size());
    for (std::size_t i = 0; i < n; ++i) {
      graph.vertices.push_back(ring[i]);
      auto a = static_cast<std::int32_t>(first + i);
      // The modulo closes the ring: with first = 4 and n = 4, the last segment runs from 7 back to
      // 4.
      auto b = static_cast<std::int32_t>(first + (i + 1) % n);
      graph.segments.push_back({a, b});
    }
  };
  add_ring(polygon.exterior);
  for (const Ring& hole : polygon.holes) add_ring(hole);
  validate(graph);
  return guarded(graph, [&] {
    Cdt cdt;
    // Points go in ring order here, so the search hint is usually the previous point of the same
    // ring.
    build(graph, cdt);
    if (cdt.dimension() == 2) remove_by_parity(cdt);
    return collect(graph, cdt);
  });
}

}  // namespace brilled
