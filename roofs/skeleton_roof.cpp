// Outline clean-up and the 45-degree roof read off the engine's own straight skeleton.
#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "platform/errors.hpp"
#include "platform/mesh.hpp"
#include "platform/triangulation.hpp"
#include "primitives/brill_v2.hpp"
#include "roofs/brill_roof_hierarchy.hpp"
#include "skeleton/algorithm.hpp"

namespace brilled {

namespace {

// Shared by both refusals in `clean_boundary`, an invalid result and one that strayed too far, so
// the message does not tell them apart.
constexpr const char* CLEANUP_REFUSED = "Source boundary cleanup exceeded tolerance";
constexpr const char* INVALID_FACE = "Invalid straight-skeleton face; no automatic repair";
constexpr double MIN_FACE_AREA = 1e-10;
constexpr double MAX_PLANE_RESIDUAL = 1e-5;
constexpr double MAX_INSERTED_DISTANCE = 1e-8;
constexpr int MERGE_DECIMALS = 7;

double edge_length(Point2 a, Point2 b) {
  return std::hypot(b.x - a.x, b.y - a.y);
}

Point2 midpoint(Point2 a, Point2 b) {
  return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
}

// Edge lengths of every ring, closing edges included.
std::vector<double> ring_edge_lengths(const Ring& ring) {
  std::vector<double> out;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    out.push_back(edge_length(ring[i], ring[(i + 1) % ring.size()]));
  }
  return out;
}

// Appends a block of vertices and the triangles indexing it.
void add_block(Mesh& mesh, const std::vector<Vec3>& v, const std::vector<Tri>& f) {
  // The offset is read before the insertion, so index 0 of the block lands on its own first
  // vertex. Blocks share no vertices at this point, even where their coordinates agree.
  const auto offset = static_cast<std::int32_t>(mesh.vertices.size());
  mesh.vertices.insert(mesh.vertices.end(), v.begin(), v.end());
  for (const Tri& t : f) mesh.faces.push_back({t[0] + offset, t[1] + offset, t[2] + offset});
}

// Largest residual of the least-squares plane time = c0 x + c1 y + c2 through the nodes.
double plane_residual(const std::vector<Point2>& xy, const std::vector<double>& heights) {
  const auto k = static_cast<Eigen::Index>(xy.size());
  Eigen::MatrixXd a(k, 3);
  Eigen::VectorXd b(k);
  for (Eigen::Index i = 0; i < k; ++i) {
    a(i, 0) = xy[i].x;
    a(i, 1) = xy[i].y;
    a(i, 2) = 1.0;
    b(i) = heights[i];
  }
  // This decomposition also copes with rank-deficient input such as collinear nodes. Three nodes
  // that are not collinear always fit a plane, so in practice only faces with four or more can
  // fail the caller's limit. The residual is measured along z, not at right angles to the plane.
  const Eigen::VectorXd c = a.completeOrthogonalDecomposition().solve(b);
  return (a * c - b).cwiseAbs().maxCoeff();
}

// The triangulated facet of one skeleton face, at BASE + node time.
void add_face(Mesh& mesh, const SkeletonFaceGraph& graph, const std::vector<int>& face) {
  std::vector<int> ids = face;
  // A face may repeat its first node at the end. The copy is dropped before counting, so a closed
  // list of two distinct nodes is refused as well.
  if (ids.size() >= 2 && ids.front() == ids.back()) ids.pop_back();
  if (ids.size() < 3) throw RuntimeError(INVALID_FACE);
  Ring xy;
  std::vector<double> heights;
  for (int id : ids) {
    // The test must precede the lookup, because the computation is supplied by the caller and its
    // ids are used directly as indices.
    if (id < 0 || static_cast<std::size_t>(id) >= graph.nodes.size()) {
      throw RuntimeError("Skeleton face names node " + std::to_string(id) + " of " +
                         std::to_string(graph.nodes.size()) + ".");
    }
    const auto& node = graph.nodes[id];
    xy.push_back({node[0], node[1]});
    heights.push_back(node[2]);
  }
  const Polygon face_polygon = polygon(xy);
  // Validity is checked first, since the area of a self-crossing ring can cancel out and mean
  // nothing.
  if (!is_valid(face_polygon) || area(face_polygon) < MIN_FACE_AREA) {
    throw RuntimeError(INVALID_FACE);
  }
  const PlanarTriangulation tri = triangulate_polygon({xy, {}});
  // Heights are tested on the face's own nodes. The facet is drawn as flat triangles, so a warped
  // face would otherwise take a shape that depends on the chosen diagonals.
  if (plane_residual(xy, heights) > MAX_PLANE_RESIDUAL) {
    throw RuntimeError("Nonplanar skeleton face");
  }
  std::vector<Vec3> rows;
  double worst = 0.0;
  for (const Point2& p : tri.vertices) {
    // The triangulation carries only plane coordinates, so each vertex takes its height from the
    // nearest face node, whatever order the vertices come back in. On a tie the earlier node wins.
    std::size_t nearest = 0;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < xy.size(); ++i) {
      const double d = edge_length(p, xy[i]);
      if (d < best) {
        best = d;
        nearest = i;
      }
    }
    worst = std::max(worst, best);
    rows.push_back({p.x, p.y, BASE + heights[nearest]});
  }
  // A vertex away from every node would have been given a neighbour's height, so the face is
  // refused rather than bent.
  if (worst > MAX_INSERTED_DISTANCE) throw RuntimeError("Unexpected inserted skeleton face vertex");
  std::vector<Tri> triangles;
  for (const auto& t : tri.triangles) triangles.push_back({t[0], t[1], t[2]});
  add_block(mesh, rows, triangles);
}

SkeletonRoof build_roof(const Polygon& poly, const SkeletonComputation& compute) {
  // The skeleton, the floor and the walls all start from these same cleaned rings. Using the raw
  // outline for one of them would leave borders that no longer meet.
  const PolygonRings working = polygon_rings(orient(clean_boundary(poly)));
  SkeletonFaceGraph graph = compute(working);
  Mesh mesh;
  for (const std::vector<int>& face : graph.faces) add_face(mesh, graph, face);

  const double floor_z = BASE - SKELETON_ROOF_SKIRT;
  const PlanarTriangulation bottom = triangulate_polygon(working);
  std::vector<Vec3> rows;
  for (const Point2& p : bottom.vertices) rows.push_back({p.x, p.y, floor_z});
  std::vector<Tri> reversed;
  // The floor is wound against the triangulator's order, while the roof facets keep it, so that
  // the two face opposite ways.
  for (const auto& t : bottom.triangles) reversed.push_back({t[2], t[1], t[0]});
  add_block(mesh, rows, reversed);

  std::vector<const Ring*> rings{&working.exterior};
  for (const Ring& h : working.holes) rings.push_back(&h);
  // Holes need walls as much as the exterior does. Each ring edge gives a rectangle of two
  // triangles, from BASE, where the roof's eave lies, down to the floor.
  for (const Ring* ring : rings) {
    for (std::size_t i = 0; i < ring->size(); ++i) {
      const Point2 a = (*ring)[i], b = (*ring)[(i + 1) % ring->size()];
      add_block(mesh,
                {{a.x, a.y, BASE}, {b.x, b.y, BASE}, {b.x, b.y, floor_z}, {a.x, a.y, floor_z}},
                {{0, 1, 2}, {0, 2, 3}});
    }
  }

  // Merging comes first because it joins the separate blocks along their borders; without it no
  // block would share an edge with another and the closure test would fail. It can also pull two
  // corners of a thin triangle together, so such faces are removed before the winding is settled.
  mesh = outward_wound(remove_repeated_vertex_faces(merge_vertices(mesh, MERGE_DECIMALS)));
  if (!mesh_validation(mesh).watertight) throw RuntimeError("Boundary-plane roof is not closed");
  SkeletonRoofStats stats;
  // Both counts describe the skeleton graph, not the triangles or vertices of the finished mesh.
  stats.boundary_roof_faces = static_cast<int>(graph.faces.size());
  stats.skeleton_nodes = static_cast<int>(graph.nodes.size());
  return {solid_mesh(mesh), stats};
}

// "<text>" without one closing full stop, so that the wrapped sentence ends with exactly one.
std::string without_full_stop(std::string text) {
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

// Edge i runs from vertex i to `next[i]`. The ring is a linked list and the ordered set yields its
// shortest edge, so each merge touches only three edges instead of rescanning the ring. Rings of
// three or fewer points come back unchanged, and merging stops at three.
Ring merge_short_edges(const Ring& ring) {
  // Incremental form of the plain loop (shortest edge first, lowest position on ties): survivors
  // keep their relative order, so a vertex's original index orders edges as positions do.
  const int n = static_cast<int>(ring.size());
  if (n <= 3) return ring;
  std::vector<Point2> p = ring;
  std::vector<int> next(n), prev(n);
  for (int i = 0; i < n; ++i) {
    next[i] = (i + 1) % n;
    prev[i] = (i + n - 1) % n;
  }
  std::vector<double> len(n);
  // Entries are erased by value, so `len[i]` must hold exactly the length that was queued for edge
  // i.
  std::set<std::pair<double, int>> queue;
  for (int i = 0; i < n; ++i) {
    len[i] = edge_length(p[i], p[next[i]]);
    queue.insert({len[i], i});
  }
  int count = n;
  while (count > 3) {
    const auto [shortest, i] = *queue.begin();
    if (shortest > CLEANUP_SHORT_EDGE) break;
    const int k = next[i];
    queue.erase(queue.begin());
    // The edges on both sides leave the queue before the vertex moves, while their stored lengths
    // still match. With more than three vertices left, i, j and k are distinct.
    queue.erase({len[k], k});
    const int j = prev[i];
    queue.erase({len[j], j});
    // The edge's start survives at the midpoint and its end disappears. When the closing edge 4-0
    // of a five-point ring merges, vertex 4 stays and 0 goes, so the result begins with the old
    // vertex 1.
    p[i] = midpoint(p[i], p[k]);
    next[i] = next[k];
    prev[next[k]] = i;
    --count;
    len[i] = edge_length(p[i], p[next[i]]);
    len[j] = edge_length(p[j], p[i]);
    queue.insert({len[i], i});
    queue.insert({len[j], j});
  }
  // Survivors in ascending original index: the ring's order after every merge.
  std::vector<bool> alive(n, false);
  // The queue holds one edge per surviving vertex, so its first entry is a valid place to enter
  // the list, whereas vertex 0 may have been merged away.
  int at = queue.begin()->second;
  for (int step = 0; step < count; ++step, at = next[at]) alive[at] = true;
  Ring out;
  for (int i = 0; i < n; ++i) {
    if (alive[i]) out.push_back(p[i]);
  }
  return out;
}

Polygon clean_boundary(const Polygon& poly) {
  const PolygonRings rings = polygon_rings(poly);
  PolygonRings merged;
  merged.exterior = merge_short_edges(rings.exterior);
  for (const Ring& h : rings.holes) merged.holes.push_back(merge_short_edges(h));
  const Polygon simplified = topology_preserving_simplify(polygon(merged), CLEANUP_SIMPLIFY);
  if (!is_valid(simplified)) throw RuntimeError(CLEANUP_REFUSED);
  // The deviation is measured from the original outline, so the limit covers merging and
  // simplification together rather than each step alone.
  if (hausdorff_distance(boundary(poly), boundary(simplified)) > CLEANUP_MAX_DEVIATION) {
    throw RuntimeError(CLEANUP_REFUSED);
  }
  return simplified;
}

bool planar_symbol(const Polygon& poly) {
  // Edges are counted after the clean-up, so tiny segments do not disqualify a shape. An outline
  // that the clean-up refuses throws here instead of giving false.
  const PolygonRings rings = polygon_rings(clean_boundary(poly));
  std::vector<double> lengths = ring_edge_lengths(rings.exterior);
  for (const Ring& h : rings.holes) {
    const std::vector<double> more = ring_edge_lengths(h);
    lengths.insert(lengths.end(), more.begin(), more.end());
  }
  if (lengths.size() > static_cast<std::size_t>(SYMBOL_MAX_EDGES)) return false;
  // The comparison is strict: a shortest edge exactly at the limit gives false, whereas an edge
  // count exactly at its limit still passes.
  return *std::min_element(lengths.begin(), lengths.end()) > SYMBOL_MIN_EDGE;
}

Json to_json(const SkeletonRoofStats& stats) {
  Json j = Json::object();
  j["boundary_roof_faces"] = stats.boundary_roof_faces;
  j["skeleton_nodes"] = stats.skeleton_nodes;
  return j;
}

SkeletonFaceGraph engine_skeleton(const PolygonRings& working) {
  const auto points = [](const Ring& ring) {
    skeleton::PointList out;
    for (const Point2& p : ring) out.emplace_back(p.x, p.y);
    return out;
  };
  std::vector<skeleton::PointList> holes;
  for (const Ring& h : working.holes) holes.push_back(points(h));
  skeleton::Skeleton sk = skeleton::compute_skeleton(points(working.exterior), holes);
  SkeletonFaceGraph graph;
  for (const skeleton::SkeletonNode& node : sk.nodes()) {
    // The node's time becomes the third coordinate, which `add_face` reads as height above BASE.
    // Nodes keep their order because the faces refer to them by index.
    graph.nodes.push_back({node.position.x, node.position.y, node.time});
  }
  for (const skeleton::SkeletonFace& face : sk.get_faces()) graph.faces.push_back(face);
  return graph;
}

SkeletonRoof skeleton_roof(const Polygon& poly) {
  return skeleton_roof(poly, &engine_skeleton);
}

SkeletonRoof skeleton_roof(const Polygon& poly, const SkeletonComputation& compute) {
  // The roof kernel falls back on runtime errors only; the skeleton also raises division,
  // value and not-computed errors, which must not end the kernel's fallback chain.
  try {
    return build_roof(poly, compute);
  } catch (const RuntimeError&) {
    throw;
  } catch (const Error& e) {
    const std::string text = without_full_stop(e.message());
    // A kind K with the message "bad input." ends in "failed: K: bad input.", and with an empty
    // message in "failed: K.".
    throw RuntimeError("Straight skeleton roof failed: " + std::string(e.kind()) +
                       (text.empty() ? "" : ": " + text) + ".");
  }
}

}  // namespace brilled
