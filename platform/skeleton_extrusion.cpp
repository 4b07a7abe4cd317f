/*
 * Turns an outline with holes into a 45-degree roof solid by lifting each node of its interior
 * straight skeleton to the height of its offset time. Rates, limit and rings are checked before
 * the skeleton runs, so the later steps can rely on simple, rightly oriented rings. The polygon
 * form comes first: roof faces over the skeleton nodes, then a floor that reuses the outline's
 * indices. The mesh form builds on that result: it merges coincident nodes, triangulates each face
 * on its own corners, proves the surface closed and then picks out the creases.
 */
#include "platform/skeleton_extrusion.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <string>

#include "platform/errors.hpp"
#include "platform/json.hpp"
#include "platform/polygons.hpp"
#include "platform/straight_skeleton.hpp"
#include "platform/triangulation.hpp"

namespace brilled {
namespace {

const char* const WHAT = "Straight-skeleton extrusion";

// Rings are numbered with the exterior as 0, so hole i is ring i + 1: ring 3 is reported as "hole
// 2".
std::string ring_name(std::size_t ring) {
  return ring == 0 ? std::string("the exterior ring") : "hole " + std::to_string(ring - 1);
}

// Counts are compared with the points as given, before repeats are dropped, so a ring passed with
// its closing point needs a rate for that point too.
void check_rates(const SkeletonExtrusionInput& input) {
  const std::size_t rings = 1 + input.holes.size();
  if (input.rates.size() != rings) {
    throw ValueError(std::string(WHAT) +
                     " needs one list of edge rates per ring: " + std::to_string(rings) +
                     " rings, " + std::to_string(input.rates.size()) + " lists.");
  }
  const double wanted = input.use_angles ? 45.0 : 1.0;
  for (std::size_t r = 0; r < rings; ++r) {
    const std::size_t points = r == 0 ? input.exterior.size() : input.holes[r - 1].size();
    if (input.rates[r].size() != points) {
      throw ValueError(std::string(WHAT) + ": " + ring_name(r) + " has " + std::to_string(points) +
                       " points but " + std::to_string(input.rates[r].size()) + " edge rates.");
    }
    for (double rate : input.rates[r]) {
      // The comparison is exact, and a NaN rate is refused as well since it differs from
      // everything.
      if (rate != wanted) {
        throw ValueError(std::string(WHAT) + " builds only the 45-degree roof: every edge " +
                         (input.use_angles ? "angle must be 45.0" : "speed must be 1.0") +
                         ", not " + float_text(rate) + ".");
      }
    }
  }
  // Written as a negation so that NaN is refused along with zero and positive limits.
  if (!(input.max_height < 0.0)) {
    throw ValueError(std::string(WHAT) + " has no height limit; pass a negative limit, not " +
                     float_text(input.max_height) + ".");
  }
}

// The ring's points in x, y with exact repeats of the previous point (the closing one
// included) dropped.
Ring distinct_ring(const std::vector<Vec3>& points, std::size_t index) {
  Ring ring;
  ring.reserve(points.size());
  for (const Vec3& p : points) {
    // z is checked although it is dropped just below, so a NaN height still refuses the ring.
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      throw RuntimeError(std::string(WHAT) + ": " + ring_name(index) +
                         " has a coordinate that is not finite.");
    }
    const Point2 q{p[0], p[1]};
    // Only exact repeats go; points a rounding apart both stay and become a very short edge with
    // its own roof face.
    if (ring.empty() || !(ring.back() == q)) ring.push_back(q);
  }
  while (ring.size() > 1 && ring.back() == ring.front()) ring.pop_back();
  if (ring.size() < 3) {
    throw RuntimeError(std::string(WHAT) + ": " + ring_name(index) + " has " +
                       std::to_string(ring.size()) + " distinct points; a ring needs at least 3.");
  }
  return ring;
}

// Repeats the first point at the end, as the simplicity test needs a closed line. The ring must
// not be empty, which distinct_ring ensures.
std::vector<Point2> closed(const Ring& ring) {
  std::vector<Point2> line(ring);
  line.push_back(ring.front());
  return line;
}

// Every check the skeleton's own preconditions would make, in O(n log n): the library's noding
// finds self-crossings, self-touches and any contact between rings in one simplicity test.
PolygonRings validated_rings(const SkeletonExtrusionInput& input) {
  // The order of the checks matters: orientation is read from the signed area, which means little
  // for a ring that crosses itself, and the hole test relies on rings that do not touch.
  PolygonRings rings;
  rings.exterior = distinct_ring(input.exterior, 0);
  for (std::size_t i = 0; i < input.holes.size(); ++i) {
    rings.holes.push_back(distinct_ring(input.holes[i], i + 1));
  }
  std::vector<std::vector<Point2>> lines{closed(rings.exterior)};
  for (const Ring& hole : rings.holes) lines.push_back(closed(hole));
  for (std::size_t r = 0; r < lines.size(); ++r) {
    // Each ring is tested alone first so that the message can name it; the joint test after this
    // can then fail only through contact between rings.
    if (!is_simple(line_string(lines[r]))) {
      throw RuntimeError(std::string(WHAT) + ": " + ring_name(r) + " is not a simple ring.");
    }
  }
  if (lines.size() > 1 && !is_simple(multi_line_string(lines))) {
    throw RuntimeError(std::string(WHAT) + ": the rings touch or cross each other.");
  }
  for (std::size_t r = 0; r < lines.size(); ++r) {
    const double a = ring_signed_area(r == 0 ? rings.exterior : rings.holes[r - 1]);
    if (!(a != 0.0)) {
      throw RuntimeError(std::string(WHAT) + ": " + ring_name(r) + " encloses no area.");
    }
    // The exterior needs a positive area and holes a negative one: a hole with area +4 gives true
    // != false and is refused.
    if ((a > 0.0) != (r == 0)) {
      throw ValueError(std::string(WHAT) + ": " + ring_name(r) + " must run " +
                       (r == 0 ? "counter-clockwise." : "clockwise."));
    }
  }
  if (!rings.holes.empty()) {
    // The rings are known not to meet by now, so one point of a hole decides for the whole hole.
    const PreparedGeometry outside(polygon(rings.exterior));
    std::vector<Point2> firsts;
    for (const Ring& hole : rings.holes) firsts.push_back(hole.front());
    const std::vector<bool> inside = outside.contains(firsts);
    for (std::size_t i = 0; i < inside.size(); ++i) {
      if (!inside[i]) {
        throw RuntimeError(std::string(WHAT) + ": hole " + std::to_string(i) +
                           " does not lie strictly inside the exterior ring.");
      }
    }
    // With crossings, contact and outside holes ruled out, nesting is what this validity test is
    // left to find.
    if (!is_valid(polygon(rings))) {
      throw RuntimeError(std::string(WHAT) + ": a hole lies inside another hole.");
    }
  }
  return rings;
}

StraightSkeletonGraph skeleton_of(const PolygonRings& rings) {
  try {
    return interior_straight_skeleton(rings);
  } catch (const ValueError& e) {
    // The checks above have passed, so a refusal here is the library disagreeing on a
    // degenerate ring: a failure of the build, not of the caller's orientation.
    throw RuntimeError(std::string(WHAT) + " failed: " + e.what());
  }
}

// Twice the signed area of the triangle in plan, z ignored: positive for a left turn. (0,0),
// (1,0), (0,1) gives 1 * 1 - 0 * 0 = 1.
double turn(const Vec3& a, const Vec3& b, const Vec3& c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// Ear clipping of a counter-clockwise face on its own corners, for the faces whose nodes are
// too close for the constrained triangulation to keep them all: strict ears first, and where
// collinear corners leave none, the corner that turns most (a zero-area ear keeps the mesh
// closed by index).
std::vector<Tri> clipped_ears(const std::vector<Vec3>& vertices, std::vector<std::int32_t> ring) {
  std::vector<Tri> out;
  // Each round removes one corner, so the loop ends whatever the shape, and a ring of n corners
  // gives n - 2 triangles.
  while (ring.size() > 3) {
    const std::size_t n = ring.size();
    std::size_t pick = n;
    double most = -std::numeric_limits<double>::infinity();
    std::size_t most_at = 0;
    for (std::size_t i = 0; i < n && pick == n; ++i) {
      const Vec3& a = vertices[ring[(i + n - 1) % n]];
      const Vec3& b = vertices[ring[i]];
      const Vec3& c = vertices[ring[(i + 1) % n]];
      const double t = turn(a, b, c);
      if (t > most) {
        most = t;
        most_at = i;
      }
      if (!(t > 0.0)) continue;
      bool empty = true;
      for (std::size_t j = 0; j < n && empty; ++j) {
        if (j == i || j == (i + 1) % n || j == (i + n - 1) % n) continue;
        const Vec3& p = vertices[ring[j]];
        // A corner on the ear's border blocks it just as one inside does, since cutting there
        // would lay the diagonal over that corner.
        empty = !(turn(a, b, p) >= 0 && turn(b, c, p) >= 0 && turn(c, a, p) >= 0);
      }
      if (empty) pick = i;
    }
    // No ear was found, so the scan went round the whole ring and most_at holds the largest turn
    // of all corners.
    if (pick == n) pick = most_at;
    // The ear runs its diagonal from next to previous, while the ring left behind runs it from
    // previous to next. Each diagonal is thus used once in each direction, which the closed mesh
    // needs.
    out.push_back({ring[(pick + n - 1) % n], ring[pick], ring[(pick + 1) % n]});
    ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(pick));
  }
  out.push_back({ring[0], ring[1], ring[2]});
  return out;
}

}  // namespace

// The rates follow the points as given, repeats included, to match the count in check_rates; the
// defaults for speeds and no height limit are kept.
SkeletonExtrusionInput unit_speed_input(const std::vector<std::vector<Vec3>>& rings) {
  if (rings.empty()) throw ValueError(std::string(WHAT) + " needs an exterior ring.");
  SkeletonExtrusionInput input;
  input.exterior = rings.front();
  input.holes.assign(rings.begin() + 1, rings.end());
  for (const auto& ring : rings) input.rates.emplace_back(ring.size(), 1.0);
  return input;
}

PolygonFaces extrude_straight_skeleton(const SkeletonExtrusionInput& input) {
  check_rates(input);
  const PolygonRings rings = validated_rings(input);
  const StraightSkeletonGraph graph = skeleton_of(rings);

  PolygonFaces out;
  out.vertices.reserve(graph.nodes.size());
  for (const StraightSkeletonNode& node : graph.nodes) {
    const double z = node.contour ? 0.0 : node.time;
    if (!std::isfinite(node.x) || !std::isfinite(node.y) || !std::isfinite(z)) {
      throw RuntimeError(std::string(WHAT) + " failed: a skeleton node is not finite.");
    }
    out.vertices.push_back({node.x, node.y, z});
  }
  std::size_t contour = rings.exterior.size();
  for (const Ring& hole : rings.holes) contour += hole.size();
  // There must be one roof face per outline edge, counted after repeats were dropped; a missing
  // face would leave a hole in the roof.
  if (graph.faces.size() != contour) {
    throw RuntimeError(std::string(WHAT) + " failed: the skeleton has " +
                       std::to_string(graph.faces.size()) + " faces for " +
                       std::to_string(contour) + " edges.");
  }
  // Room for the roof faces and the floor. n outline points with h holes give n + 2h - 2 floor
  // triangles, below 2n as each hole has at least 3 points: a square with a square hole gives 8.
  out.faces.reserve(contour + 2 * contour);
  for (const StraightSkeletonFace& face : graph.faces) {
    if (face.nodes.size() < 3) {
      throw RuntimeError(std::string(WHAT) + " failed: input edge " + std::to_string(face.edge) +
                         " has no face of 3 or more nodes.");
    }
    out.faces.emplace_back(face.nodes.begin(), face.nodes.end());
  }
  // Floor indices are used directly as indices into out.vertices, so the triangulation and the
  // skeleton must both number the outline points first, exterior before holes.
  const PlanarTriangulation floor = triangulate_polygon(rings);
  for (const auto& t : floor.triangles) {
    for (std::int32_t v : t) {
      // An index past the outline would name a raised skeleton node and pull the floor up into the
      // roof.
      if (v < 0 || static_cast<std::size_t>(v) >= contour) {
        throw RuntimeError(std::string(WHAT) +
                           " failed: the floor needs a vertex off the outline.");
      }
    }
    out.faces.push_back({t[0], t[2], t[1]});  // counter-clockwise turned to face down
  }
  return out;
}

SkeletonRoofMesh extrude_straight_skeleton_mesh(const SkeletonExtrusionInput& input) {
  PolygonFaces faces = extrude_straight_skeleton(input);
  // Nodes the library placed at exactly one position are one vertex of the mesh.
  std::map<Vec3, std::int32_t> first;
  std::vector<std::int32_t> same(faces.vertices.size());
  for (std::size_t v = 0; v < faces.vertices.size(); ++v) {
    // Maps each vertex to the lowest index at its position: if 5 and 9 coincide, same[9] is 5. z
    // is part of the key, so an eaves point never merges with a node above it.
    same[v] = first.try_emplace(faces.vertices[v], static_cast<std::int32_t>(v)).first->second;
  }
  SkeletonRoofMesh out;
  out.mesh.vertices = faces.vertices;
  for (auto& face : faces.faces) {
    std::vector<std::int32_t> ring;
    for (std::int32_t v : face) {
      if (ring.empty() || ring.back() != same[v]) ring.push_back(same[v]);
    }
    while (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
    // A face that merging shrank to an edge or a point is left out; its neighbours then meet along
    // the merged vertices.
    if (ring.size() < 3) continue;
    if (ring.size() == 3) {
      out.mesh.faces.push_back({ring[0], ring[1], ring[2]});
      continue;
    }
    // Roof faces are planar and simple in projection: triangulate on their own corners.
    PolygonRings projected;
    // Corner k of the projected ring is ring[k], which is how the triangles are mapped back to
    // mesh vertices.
    for (std::int32_t v : ring)
      projected.exterior.push_back({faces.vertices[v][0], faces.vertices[v][1]});
    const PlanarTriangulation t = triangulate_polygon(projected);
    // A face of n corners must give n - 2 triangles that use its own corners alone, 3 for a
    // pentagon. A dropped or added point would leave a gap against the neighbouring face.
    bool whole = t.triangles.size() == ring.size() - 2;
    for (const auto& tri : t.triangles) {
      for (int k = 0; k < 3; ++k) {
        whole = whole && tri[k] >= 0 && static_cast<std::size_t>(tri[k]) < ring.size();
      }
    }
    if (!whole) {
      const std::vector<Tri> ears = clipped_ears(faces.vertices, ring);
      // A face that the library folded over itself leaves an ear that turns the wrong way: it
      // faces down inside the roof.
      double lo_x = faces.vertices[ring[0]][0], hi_x = lo_x;
      double lo_y = faces.vertices[ring[0]][1], hi_y = lo_y;
      for (std::int32_t v : ring) {
        lo_x = std::min(lo_x, faces.vertices[v][0]);
        hi_x = std::max(hi_x, faces.vertices[v][0]);
        lo_y = std::min(lo_y, faces.vertices[v][1]);
        hi_y = std::max(hi_y, faces.vertices[v][1]);
      }
      // The threshold grows with the square of the face's size, as areas do: a span of 10 counts
      // only turns below -1e-7, so zero-area ears are not taken for folds.
      const double span = std::hypot(hi_x - lo_x, hi_y - lo_y);
      for (const Tri& ear : ears) {
        if (turn(faces.vertices[ear[0]], faces.vertices[ear[1]], faces.vertices[ear[2]]) <
            -1e-9 * span * span)
          ++out.folded_faces;
      }
      out.mesh.faces.insert(out.mesh.faces.end(), ears.begin(), ears.end());
      continue;
    }
    for (const auto& tri : t.triangles)
      out.mesh.faces.push_back({ring[tri[0]], ring[tri[1]], ring[tri[2]]});
  }
  // Merged duplicates are no longer named by a face. Removing them renumbers the vertices, so the
  // edges and creases must be worked out after this.
  out.mesh = remove_unused_vertices(out.mesh);
  const EdgeUses uses = unique_edges(out.mesh);
  const MeshValidation check = mesh_validation(out.mesh);
  // The crease loop reads two faces for each edge without checking, so it must come after this
  // test.
  if (!check.watertight || !check.winding_consistent) {
    throw RuntimeError(std::string(WHAT) + " failed: the triangulated roof is not closed.");
  }
  const std::vector<Vec3> normals = face_normals(out.mesh);
  std::vector<std::vector<std::int32_t>> faces_of(uses.edges.size());
  for (std::size_t s = 0; s < uses.side_edge.size(); ++s) {
    // Sides are numbered three to a face, so side 7 belongs to face 2.
    faces_of[uses.side_edge[s]].push_back(static_cast<std::int32_t>(s / 3));
  }
  // A smaller dot product of unit normals means a wider angle. At an eave the roof and the floor
  // give about -0.707, far below this limit of about 0.99985, while the diagonals inside a flat
  // face give about 1 and are left out.
  const double limit = std::cos(1.0 * std::numbers::pi / 180.0);
  for (std::size_t e = 0; e < uses.edges.size(); ++e) {
    const Vec3& a = normals[faces_of[e][0]];
    const Vec3& b = normals[faces_of[e][1]];
    // A NaN normal (a sliver) never counts as a fold.
    if (vec_dot(a, b) < limit) out.creases.push_back(uses.edges[e]);
  }
  return out;
}

}  // namespace brilled
