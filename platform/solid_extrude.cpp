// Prisms over polygons: a constrained triangulation of all rings, the region of positive
// winding capped at both heights and walled along its boundary.

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "platform/errors.hpp"
#include "platform/solid_cgal.hpp"

namespace brilled {

namespace {

using K = FastKernel;
using Vb = CGAL::Triangulation_vertex_base_with_info_2<int, K>;
using Fbi = CGAL::Triangulation_face_base_with_info_2<int, K>;
using Fb = CGAL::Constrained_triangulation_face_base_2<K, Fbi>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<K, Tds, CGAL::Exact_predicates_tag>;
using P2 = K::Point_2;

double area(const std::vector<P2>& ring) {
  double sum = 0.0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const P2& p = ring[i];
    const P2& q = ring[(i + 1) % ring.size()];
    sum += p.x() * q.y() - q.x() * p.y();
  }
  return sum / 2.0;
}

// The ring without repeated points, wound counter-clockwise (or clockwise for a hole).
void add_ring(const Ring& ring, bool hole, std::vector<std::vector<P2>>& rings) {
  std::vector<P2> points;
  for (const Point2& p : ring) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      throw RuntimeError("Extrusion of a polygon failed: a ring point is not finite.");
    }
    const P2 q(p.x, p.y);
    if (points.empty() || points.back() != q) points.push_back(q);
  }
  while (points.size() > 1 && points.front() == points.back()) points.pop_back();
  if (points.size() < 3) return;
  const double a = area(points);
  if (a == 0.0) return;
  if ((a < 0) != hole) std::reverse(points.begin(), points.end());
  rings.push_back(std::move(points));
}

// The polygons with corners within `hair` of each other, in any rings, moved onto the least
// of them: along a ring such corners become one, and where two rings almost meet at a corner
// they then meet there exactly; the triangulation leaves no sliver between the two, which
// would fold once the prism stands.
std::vector<PolygonRings> welded_corners(const std::vector<PolygonRings>& polygons, double hair) {
  std::vector<Point2> corners;
  for (const PolygonRings& polygon : polygons) {
    corners.insert(corners.end(), polygon.exterior.begin(), polygon.exterior.end());
    for (const Ring& hole : polygon.holes) corners.insert(corners.end(), hole.begin(), hole.end());
  }
  const auto before = [](const Point2& a, const Point2& b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
  };
  std::sort(corners.begin(), corners.end(), before);
  // Each corner goes to the least corner within the hair of it, found by a sweep along x.
  std::vector<std::pair<Point2, Point2>> moves;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const Point2& p = corners[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    for (std::size_t j = i; j-- > 0;) {
      const Point2& q = corners[j];
      if (p.x - q.x > hair) break;
      if (std::hypot(p.x - q.x, p.y - q.y) <= hair && (q.x != p.x || q.y != p.y)) {
        moves.push_back({p, q});
      }
    }
  }
  if (moves.empty()) return polygons;
  std::sort(moves.begin(), moves.end(), [&](const auto& a, const auto& b) {
    return before(a.first, b.first) || (!before(b.first, a.first) && before(a.second, b.second));
  });
  const auto moved = [&](const Point2& p) {
    const auto it =
        std::lower_bound(moves.begin(), moves.end(), p,
                         [&](const auto& m, const Point2& x) { return before(m.first, x); });
    return it != moves.end() && it->first.x == p.x && it->first.y == p.y ? it->second : p;
  };
  // A corner may move onto one that moves on in turn: follow to the end (each move goes to a
  // lesser corner, so the chain ends).
  const auto settled = [&](Point2 p) {
    for (Point2 q = moved(p); q.x != p.x || q.y != p.y; q = moved(p)) p = q;
    return p;
  };
  std::vector<PolygonRings> out = polygons;
  for (PolygonRings& polygon : out) {
    for (Point2& p : polygon.exterior) p = settled(p);
    for (Ring& hole : polygon.holes) {
      for (Point2& p : hole) p = settled(p);
    }
  }
  return out;
}

// Winding number of the oriented rings about p (exact orientation tests).
int winding(const std::vector<std::vector<P2>>& rings, const P2& p) {
  int w = 0;
  for (const auto& ring : rings) {
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const P2& a = ring[i];
      const P2& b = ring[(i + 1) % ring.size()];
      if (a.y() <= p.y()) {
        if (b.y() > p.y() && CGAL::orientation(a, b, p) == CGAL::LEFT_TURN) ++w;
      } else if (b.y() <= p.y() && CGAL::orientation(a, b, p) == CGAL::RIGHT_TURN) {
        --w;
      }
    }
  }
  return w;
}

}  // namespace

Solid Solid::extrude(const PolygonRings& polygon, double z0, double z1) {
  return extrude(std::vector<PolygonRings>{polygon}, z0, z1);
}

Solid Solid::extrude(const std::vector<PolygonRings>& polygons, double z0, double z1) {
  if (!std::isfinite(z0) || !std::isfinite(z1)) {
    throw RuntimeError("Extrusion of a polygon failed: a height is not finite.");
  }
  // A prism thinner than a rounding's width of its heights bounds nothing a boolean could
  // keep apart from its faces: it is noise, and empty.
  if (!(z1 - z0 > 1e-12 * std::max({1.0, std::abs(z0), std::abs(z1)}))) return Solid();
  // A rounding's width of the coordinates.
  double scale = 0.0;
  const auto reach = [&](const Ring& ring) {
    for (const Point2& p : ring) {
      if (std::isfinite(p.x) && std::isfinite(p.y)) {
        scale = std::max({scale, std::abs(p.x), std::abs(p.y)});
      }
    }
  };
  for (const PolygonRings& polygon : polygons) {
    reach(polygon.exterior);
    for (const Ring& hole : polygon.holes) reach(hole);
  }
  const double hair = 1e-12 * scale;
  const std::vector<PolygonRings> welded = welded_corners(polygons, hair);
  std::vector<std::vector<P2>> rings;
  for (const PolygonRings& polygon : welded) {
    add_ring(polygon.exterior, false, rings);
    for (const Ring& hole : polygon.holes) add_ring(hole, true, rings);
  }
  if (rings.empty()) return Solid();
  try {
    Cdt cdt;
    std::vector<std::vector<Cdt::Vertex_handle>> handles;
    for (const auto& ring : rings) {
      handles.emplace_back();
      for (const P2& p : ring) handles.back().push_back(cdt.insert(p));
    }
    for (const auto& ring : handles) {
      for (std::size_t i = 0; i < ring.size(); ++i) {
        cdt.insert_constraint(ring[i], ring[(i + 1) % ring.size()]);
      }
    }
    // Rings that cross or run through each other's points split their edges, at points the
    // triangulation works out in doubles where they cross; faces about them may fold.
    bool split = false;
    for (const auto& ring : handles) {
      for (std::size_t i = 0; i < ring.size() && !split; ++i) {
        split = !cdt.is_edge(ring[i], ring[(i + 1) % ring.size()]);
      }
    }
    // Regions between constraints share one winding number; find it once per region, at the
    // centroid of its largest triangle so that the test point sits well inside.
    for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f) f->info() = -1;
    std::vector<char> region_in;
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
      if (f->info() >= 0) continue;
      const int region = static_cast<int>(region_in.size());
      std::vector<Cdt::Face_handle> stack{f}, members;
      f->info() = region;
      while (!stack.empty()) {
        const Cdt::Face_handle g = stack.back();
        stack.pop_back();
        members.push_back(g);
        for (int i = 0; i < 3; ++i) {
          const Cdt::Face_handle n = g->neighbor(i);
          if (cdt.is_infinite(n) || n->info() >= 0 || cdt.is_constrained({g, i})) continue;
          n->info() = region;
          stack.push_back(n);
        }
      }
      Cdt::Face_handle best = members.front();
      double best_area = -1.0;
      for (const auto& g : members) {
        const double a = std::abs(cdt.triangle(g).area());
        if (a > best_area) {
          best_area = a;
          best = g;
        }
      }
      region_in.push_back(winding(rings, CGAL::centroid(cdt.triangle(best))) > 0);
    }
    auto is_in = [&](Cdt::Face_handle f) { return !cdt.is_infinite(f) && region_in[f->info()]; };
    std::vector<Vec3> points;
    std::vector<Tri> faces;
    for (auto v = cdt.finite_vertices_begin(); v != cdt.finite_vertices_end(); ++v) v->info() = -1;
    // Vertex v of the section becomes 2 * index (bottom, at z0) and 2 * index + 1 (top, at z1).
    auto id = [&](Cdt::Vertex_handle v, bool top) {
      if (v->info() < 0) {
        v->info() = static_cast<int>(points.size() / 2);
        points.push_back({v->point().x(), v->point().y(), z0});
        points.push_back({v->point().x(), v->point().y(), z1});
      }
      return 2 * v->info() + (top ? 1 : 0);
    };
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
      if (!is_in(f)) continue;
      const auto a = f->vertex(0), b = f->vertex(1), c = f->vertex(2);
      faces.push_back({id(a, true), id(b, true), id(c, true)});
      faces.push_back({id(a, false), id(c, false), id(b, false)});
      for (int i = 0; i < 3; ++i) {
        if (is_in(f->neighbor(i))) continue;
        // The edge runs ccw(i) -> cw(i) with the section on its left: the wall faces right.
        const auto p = f->vertex(Cdt::ccw(i)), q = f->vertex(Cdt::cw(i));
        faces.push_back({id(p, false), id(q, false), id(q, true)});
        faces.push_back({id(p, false), id(q, true), id(p, true)});
      }
    }
    // Corners of different rings, or far apart along one, closer than a rounding's width of
    // the coordinates make slivers whose faces may fold; the prism is then formed as any
    // other, such corners welded.
    bool twins = false;
    for (auto e = cdt.finite_edges_begin(); e != cdt.finite_edges_end() && !twins; ++e) {
      twins = CGAL::squared_distance(e->first->vertex(Cdt::cw(e->second))->point(),
                                     e->first->vertex(Cdt::ccw(e->second))->point()) < hair * hair;
    }
    const solid_detail::Check check =
        split || twins ? solid_detail::Check::All : solid_detail::Check::Trusted;
    return solid_detail::solid_of_doubles(points, std::move(faces), {0.0, 0, {}, check});
  } catch (const Error&) {
    throw;
  } catch (const solid_detail::Failure& failure) {
    throw RuntimeError("Extrusion of a polygon failed: " + failure.reason);
  } catch (const std::bad_alloc&) {
    throw MemoryError("Extrusion of a polygon failed: out of memory.");
  } catch (const std::exception& error) {
    std::string what = error.what();
    throw RuntimeError("Extrusion of a polygon failed: the geometry library stopped (" +
                       what.substr(0, what.find('\n')) + ").");
  }
}

}  // namespace brilled
