#pragma once
// Index meshes: the working form of every triangle mesh in the engine, and the basic
// operations on them that every area shares (edges, merging, clean-up, topology checks,
// float32 rounding).

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace brilled {

using Vec3 = std::array<double, 3>;
using Tri = std::array<std::int32_t, 3>;
using Mat3 = std::array<Vec3, 3>;  // a 3 x 3 matrix by rows

// A triangle mesh: n vertices (model units, z up in the processed frame) and m triangles
// indexing them; a triangle's vertex order is its winding (outward normal by the right hand).
struct Mesh {
  std::vector<Vec3> vertices;
  std::vector<Tri> faces;
};

// ---------------------------------------------------------------------------------------------
// Float32 arithmetic

// The nearest float32 to `value` (ties to even), as a double.
double float32_round(double value);

// The float32 spacing at `value`: `value` rounded to float32, then the distance to the next
// float32 farther from zero, as a positive double (2^-23 at 1.0, 2^-149 at 0, infinity past
// the largest float32).
double float32_spacing(double value);

// Every vertex coordinate rounded to the nearest float32 (what a binary STL stores).
Mesh float32_rounded(const Mesh& mesh);

// ---------------------------------------------------------------------------------------------
// Small vector arithmetic

inline Vec3 vec_sub(const Vec3& a, const Vec3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline Vec3 vec_add(const Vec3& a, const Vec3& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
inline Vec3 vec_scale(const Vec3& a, double s) {
  return {a[0] * s, a[1] * s, a[2] * s};
}
inline double vec_dot(const Vec3& a, const Vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline Vec3 vec_cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double vec_norm(const Vec3& a);
// M v for a matrix given by rows.
inline Vec3 mat_vec(const Mat3& m, const Vec3& v) {
  return {vec_dot(m[0], v), vec_dot(m[1], v), vec_dot(m[2], v)};
}
// M^T v.
inline Vec3 mat_t_vec(const Mat3& m, const Vec3& v) {
  return vec_add(vec_add(vec_scale(m[0], v[0]), vec_scale(m[1], v[1])), vec_scale(m[2], v[2]));
}

// ---------------------------------------------------------------------------------------------
// Per-face figures (m entries, in face order)

// (b - a) x (c - a) of each face: its direction is the winding normal, its length twice the area.
std::vector<Vec3> face_cross_products(const Mesh& mesh);
// Unit normals by the winding; the zero vector for a face of zero area.
std::vector<Vec3> face_normals(const Mesh& mesh);
// Areas, model units squared.
std::vector<double> face_areas(const Mesh& mesh);
// Mean of the three corners.
std::vector<Vec3> face_centroids(const Mesh& mesh);

// Axis-aligned bounding box of all vertices (used or not). An empty mesh gives +inf / -inf.
// (Named apart from the polygon facade's 2-D `Bounds`, so that both headers mix.)
struct MeshBounds {
  Vec3 min;
  Vec3 max;
};
MeshBounds bounding_box(const Mesh& mesh);
// Euclidean length of the box's side lengths; 0 for an empty mesh.
double bounding_box_diagonal(const Mesh& mesh);
// Largest |x|, |y| or |z| over all vertices; 0 for an empty mesh.
double largest_abs_coordinate(const Mesh& mesh);

// ---------------------------------------------------------------------------------------------
// Edges and adjacency. A face (a, b, c) has the sides (a, b), (b, c), (c, a); the undirected
// edge of a side is its index pair without order; its use count is the number of sides using it.

using Edge = std::array<std::int32_t, 2>;  // (low index, high index)

struct EdgeUses {
  std::vector<Edge> edges;              // distinct undirected edges, ascending by (low, high)
  std::vector<std::int32_t> counts;     // use count of each edge
  std::vector<std::int32_t> side_edge;  // 3m entries: edges index of side k of face f at 3f + k
};
// Raises ValueError when a face names a vertex that does not exist (also vertex_components and
// mesh_validation).
EdgeUses unique_edges(const Mesh& mesh);

// Two faces sharing an edge used by exactly these two (different) faces.
struct FacePair {
  std::int32_t face_a;  // the face of the lower side index
  std::int32_t face_b;
  Edge edge;  // the shared vertices (low, high)
};
// One pair per edge used exactly twice by two different faces, in edge order.
std::vector<FacePair> face_adjacency(const Mesh& mesh);

// Connected components of `node_count` nodes linked by `links`: a label per node, numbered
// 0, 1, ... in order of each component's lowest node; an unlinked node is its own component.
struct Components {
  std::vector<std::int32_t> labels;
  std::int32_t count = 0;
};
Components connected_components(std::int32_t node_count, const std::vector<Edge>& links);

// Components of the vertices linked by face sides (a vertex that no face uses stands alone).
Components vertex_components(const Mesh& mesh);

// ---------------------------------------------------------------------------------------------
// Clean-up. Each returns a new mesh and leaves its argument alone.

// Merges the used vertices whose x, y and z, times 10^decimals and rounded half to even, agree:
// the first of each group in vertex order keeps its position, survivors keep their order, faces
// are re-indexed, and vertices that no face uses are dropped. Faces are kept as they are
// (degenerate and duplicate ones included). `decimals` from 0 to 15 (ValueError otherwise).
Mesh merge_vertices(const Mesh& mesh, int decimals = 8);

// The mesh with every face oriented like the first face of its body (faces joined through edges
// used exactly twice), and each body whose signed volume is negative turned inside out: the
// winding repair for solids assembled from pieces.
Mesh outward_wound(const Mesh& mesh);

// Builds merged vertices one point at a time on the same grid as `merge_vertices` (1e-8 unless
// `decimals` says otherwise): `add` returns the index of the first point added on the grid point
// of `p`, or appends `p`.
class GridMerger {
 public:
  explicit GridMerger(std::size_t expected_points = 0, int decimals = 8);
  std::int32_t add(const Vec3& p);
  // add() for `count` points at once, their indices written to `out`; faster on large inputs
  // (the table slots are fetched ahead).
  void add(const Vec3* points, std::size_t count, std::int32_t* out);
  const std::vector<Vec3>& vertices() const { return vertices_; }
  std::vector<Vec3> take_vertices() { return std::move(vertices_); }

 private:
  struct Slot {
    std::array<std::uint64_t, 3> key;
    std::int32_t index;  // kept vertex, or -1 for an empty slot
  };
  void grow();
  std::vector<Vec3> vertices_;
  std::vector<Slot> slots_;  // open addressing, the key beside the index: one miss per probe
  std::size_t mask_ = 0;
  double scale_ = 1e8;  // grid points per unit
};

// Drops the vertices that no face uses; the others keep their order.
Mesh remove_unused_vertices(const Mesh& mesh);

// Drops every face that names a vertex more than once; the others keep their order.
Mesh remove_repeated_vertex_faces(const Mesh& mesh);

// Keeps the first of the faces that name the same three vertices in any order (either winding).
// Vertices are not touched.
Mesh remove_duplicate_faces(const Mesh& mesh);

// Drops the faces that name the same three vertices as another face wound the other way, in
// pairs: two such faces are a sheet of no thickness (what rounding leaves of a sliver whose
// sides met), and the surface is closed without both. Of faces wound alike the first stays.
// Vertices are not touched.
Mesh cancel_opposite_faces(const Mesh& mesh);

// Drops the bodies (components of the vertex graph) thinner on average than `thickness`:
// those whose |signed volume| is below `thickness` times half their area, what is left of a
// sliver once its corners are rounded. A mesh of one body is returned as it stands.
Mesh drop_flat_bodies(const Mesh& mesh, double thickness);

// The faces whose flag is true (m flags), in order, with all vertices kept.
Mesh select_faces(const Mesh& mesh, const std::vector<bool>& keep);

// Appends `part` to `mesh`, offsetting its face indices.
void append_mesh(Mesh& mesh, const Mesh& part);

// ---------------------------------------------------------------------------------------------
// Topology figures, counted over face sides by vertex index.

struct MeshValidation {
  bool watertight = false;             // every edge used exactly twice; false for an empty mesh
  bool winding_consistent = false;     // every twice-used edge run both ways; false when empty
  std::int64_t body_count = 0;         // components of the vertex graph (lone vertices count)
  std::int64_t boundary_edges = 0;     // edges used once
  std::int64_t nonmanifold_edges = 0;  // edges used more than twice
  std::int64_t faces = 0;              // number of triangles
  std::int64_t degenerate_faces = 0;   // faces of zero area once rounded to float32 (as written)
  std::int64_t repeated_faces = 0;     // faces naming the same three vertices as an earlier one
};
MeshValidation mesh_validation(const Mesh& mesh);

// True for a face that names a vertex twice or whose corners, rounded to float32, span no area
// (coincident or collinear): what a slicer counts as a degenerate facet.
bool zero_area_in_float32(const Mesh& mesh, const Tri& face);

// The area under which a written triangle is a sliver, model units squared.
inline constexpr double SLIVER_AREA = 1e-12;

// The faces that are slivers as written: an area under SLIVER_AREA, or a side shorter than two
// float32 steps (the spacing at the mesh's largest |coordinate|), corners rounded to float32.
// Such needles span no printable area; no modeller writes them.
std::int64_t sliver_faces(const Mesh& mesh);

// Closed, consistently wound and one body: what every solid handed between stages must be.
inline bool is_valid_solid(const MeshValidation& v) {
  return v.watertight && v.winding_consistent && v.body_count == 1;
}

// Whether the faces form one part as a slicer counts parts: joined across edges. Bodies that
// meet only at a corner are one body to `vertex_components` and two parts here.
bool one_part(const Mesh& mesh);

// A valid solid without degenerate or repeated faces: what every written file must be. Working
// solids may keep zero-area faces (they vanish in the next boolean); a slicer reading the file
// may not.
inline bool is_clean_export(const MeshValidation& v) {
  return is_valid_solid(v) && v.degenerate_faces == 0 && v.repeated_faces == 0;
}

}  // namespace brilled
