#pragma once
// Private to the solid facade's own .cpp files (never include it elsewhere): the CGAL types
// behind `Solid::State` and the helpers its translation units share.

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/iterator.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/solid.hpp"

namespace brilled {

using ExactKernel = CGAL::Exact_predicates_exact_constructions_kernel;
using FastKernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using ExactPoint = ExactKernel::Point_3;
using ExactMesh = CGAL::Surface_mesh<ExactPoint>;

// The exact surface mesh of a state, built on first use: only solids that go into a boolean
// need one. Copies share what is built; safe to use from several threads.
class LazyMesh {
 public:
  LazyMesh() = default;
  LazyMesh(const LazyMesh& other) : mesh_(other.built()) {}
  LazyMesh& operator=(const LazyMesh& other) {
    if (this != &other) set(other.built());
    return *this;
  }
  void set(std::shared_ptr<const ExactMesh> mesh) {
    const std::lock_guard<std::mutex> lock(mutex_);
    mesh_ = std::move(mesh);
  }
  std::shared_ptr<const ExactMesh> built() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return mesh_;
  }
  template <class Build>
  std::shared_ptr<const ExactMesh> get(Build build) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!mesh_) mesh_ = std::make_shared<const ExactMesh>(build());
    return mesh_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::shared_ptr<const ExactMesh> mesh_;
};

// Whether a solid's surface was checked for faces that cross, shared by copies of the state:
// solids the facade forms are checked as they are formed, imported ones on their first boolean.
class CrossingCheck {
 public:
  enum Value : int { Unknown = 0, Clear = 1, Crossing = 2 };
  CrossingCheck() = default;
  explicit CrossingCheck(Value v) : value_(v) {}
  CrossingCheck(const CrossingCheck& other) : value_(other.value_.load()) {}
  CrossingCheck& operator=(const CrossingCheck& other) {
    value_.store(other.value_.load());
    return *this;
  }
  Value get() const { return static_cast<Value>(value_.load()); }
  void set(Value v) const { value_.store(v); }

 private:
  mutable std::atomic<int> value_{Unknown};
};

// A solid is its triangles over vertices in doubles (`rounded`): every operation rounds its
// result and leaves it closed, consistently wound and free of crossing faces. Vertices where
// only a corner is shared are split, so every vertex has one umbrella.
struct Solid::State {
  Mesh rounded;
  LazyMesh mesh;  // the same, ready for corefinement: read it through `surface_mesh`
  Box3 box{};
  double volume = 0.0;
  double tolerance = 0.0;
  SolidStatus status = SolidStatus::NoError;
  std::size_t fallbacks = 0;
  std::size_t corefinements = 0;  // booleans formed by corefinement while this was built
  std::size_t retries = 0;        // of those, the ones formed again on snapped inputs
  bool touching = false;          // some vertices share a position (split or touching sheets)
  CrossingCheck crossing;
};

namespace solid_detail {

// A directed edge (a, b) as one key.
inline std::uint64_t edge_key(std::int32_t a, std::int32_t b) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
         static_cast<std::uint32_t>(b);
}

// The turn of face t of `v` seen along +axis (exact): 1 when its outward normal points along
// +axis, -1 against it, 0 when it stands edge-on.
inline int turn_along(const std::vector<Vec3>& v, const Tri& t, int axis) {
  const int i = (axis + 1) % 3, j = (axis + 2) % 3;
  const auto at = [&](std::int32_t k) { return FastKernel::Point_2(v[k][i], v[k][j]); };
  const CGAL::Orientation o = CGAL::orientation(at(t[0]), at(t[1]), at(t[2]));
  return o == CGAL::LEFT_TURN ? 1 : (o == CGAL::RIGHT_TURN ? -1 : 0);
}

// A boolean that cannot be formed; the reason is the second half of a sentence ("the result
// would not be a closed solid.").
struct Failure {
  explicit Failure(std::string text, bool spoiled_by_rounding = false,
                   std::shared_ptr<const Mesh> rounded_surface = nullptr)
      : reason(std::move(text)),
        rounding(spoiled_by_rounding),
        crossing(std::move(rounded_surface)) {}
  std::string reason;
  bool rounding = false;  // the exact result was fine; its rounding to doubles is not
  // Where faces cross once rounded: the rounded surface, split into single umbrellas.
  std::shared_ptr<const Mesh> crossing;
  // A child spent a large processor budget on it: the same boolean on snapped inputs would
  // spend it again, so only other pairings of a batch union are tried.
  bool spent = false;
  // Processor seconds that children stopped for their budget spent on this try.
  long stopped_seconds = 0;
};

// The booleans behind a solid, by path (the diagnostic of `Solid::boolean_paths`).
struct PathCounts {
  std::size_t corefinements = 0;
  std::size_t retries = 0;
};

// How a solid formed from double arrays is checked for faces that cross.
enum class Check {
  None,     // not now (imported meshes): on the solid's first boolean
  Trusted,  // never: the construction cannot make crossing faces (prisms, hulls)
  Moved,    // the faces round vertices that rounding moved or a collapse touched
  All,      // every face (transforms, warps, simplifications)
};

// What a new solid inherits from the operation that forms it.
struct Formed {
  double tolerance = 0.0;
  std::size_t fallbacks = 0;
  PathCounts paths{};
  Check check = Check::All;
  bool keep_degenerate = false;  // inputs the collapse could not mend keep such faces
  // How far faces that cross may snap apart (model units); 0: below what float32 tells apart.
  double snap_limit = 0.0;
  // Where snapping to grids leaves faces crossing, their corners that lie close together
  // may meet instead (the last tries of a boolean).
  bool cluster = false;
  // Vertices are welded within a few roundings rather than a hair (the last try of a boolean):
  // where sheets run a hair apart, welding them folds their faces over each other.
  bool fine_weld = false;
};

// Solid of double arrays that are closed and consistently wound: splits vertices and edges
// used by more than one umbrella or pair of faces, collapses the faces that are degenerate in
// doubles and the edges shorter than the tolerance, then checks for crossing faces as
// `formed.check` says (`moved` flags the vertices rounding moved, for Check::Moved). Vertices
// within a hair (1e-12 of the largest coordinate; 1e-15 with `formed.fine_weld`) are welded.
// Throws Failure when the arrays are not closed, a degenerate face cannot go, or faces cross.
Solid solid_of_doubles(const std::vector<Vec3>& coords, std::vector<Tri> faces,
                       const Formed& formed, std::vector<char> moved = {});

// The signed volume enclosed by a triangle surface (positive when it faces out), from its
// doubles; for a surface that crosses itself, what its faces enclose counted with multiplicity.
double mesh_volume(const Mesh& mesh);

// The double nearest an exact number (ties to even). It depends on the number alone: the
// library's own rounding reads the interval it holds, which is wider before anything asked for
// the exact value than after, so the same point could round to neighbouring doubles depending
// on which predicates happened to need it.
double nearest_double(const ExactKernel::FT& x);
Vec3 nearest_doubles(const ExactPoint& p);

// Solid of exact arrays such as a boolean forms: the points rounded to doubles and put in a
// canonical order (so that results never depend on the library's numbering), then as
// solid_of_doubles with the faces round the moved points checked.
Solid solid_of_arrays(const std::vector<ExactPoint>& points, std::vector<Tri> faces,
                      const Formed& formed);

// The same for a closed, edge-manifold exact mesh such as corefinement returns.
Solid solid_of_mesh(const ExactMesh& mesh, const Formed& formed);

// Pairs (f, g), f < g, of faces that meet in more than the corners and edge they share by
// position, among pairs with a face flagged in `suspect` (every pair when it is empty). A
// degenerate face counts as (f, f). Exact predicates on the doubles.
std::vector<std::pair<int, int>> crossing_faces(const std::vector<Vec3>& coords,
                                                const std::vector<Tri>& faces,
                                                const std::vector<char>& suspect);

// The same over the rounds of one repair, where each round moves few corners: pairs of faces
// that stayed as they were (the same corners) are recalled from the last round, and only the
// others are searched. Each call gives what crossing_faces gives.
class CrossingMemo {
 public:
  std::vector<std::pair<int, int>> crossing_faces(const std::vector<Vec3>& coords,
                                                  const std::vector<Tri>& faces,
                                                  const std::vector<char>& suspect);

 private:
  using Corners = std::array<double, 9>;  // a face's corners in sorted order
  struct CornersHash {
    std::size_t operator()(const Corners& c) const;
  };
  struct Round {
    std::vector<Vec3> coords;
    std::vector<Tri> faces;
    std::vector<char> suspect;
    std::vector<std::pair<int, int>> crossings;
  };
  static std::vector<Corners> corners_of(const std::vector<Vec3>& coords,
                                         const std::vector<Tri>& faces);
  void remember(const std::vector<Corners>& corners, const std::vector<char>& suspect,
                const std::vector<std::pair<int, int>>& crossings);
  // Most repairs end after one round: the first is kept as it was given, and read into the
  // tables below only when a second comes.
  bool started_ = false;
  std::optional<Round> first_;
  // Every face of the last round, and whether all its pairs were searched then.
  std::unordered_map<Corners, bool, CornersHash> searched_;
  std::set<std::pair<Corners, Corners>> crossed_;
};

// Splits non-manifold vertices and edges of a closed, consistently wound triangle soup.
// `coords` (doubles) order the faces around an edge; returns the new faces and, per new
// vertex, the old vertex it copies; nullopt when the soup is not closed.
struct SplitSoup {
  std::vector<Tri> faces;
  std::vector<int> origin;
};
// `flip` pairs each face with the one before it instead (the other way round the edge).
std::optional<SplitSoup> split_nonmanifold(const std::vector<Vec3>& coords,
                                           const std::vector<Tri>& faces, bool flip = false);

// A copy of the state's exact mesh (built on first use); throws Failure when the faces do not
// form one.
ExactMesh surface_mesh(const Solid::State& state);
void arrays_of(const ExactMesh& mesh, std::vector<ExactPoint>& points, std::vector<Tri>& faces);

// The vertices of a triangle surface mesh (each point passed through `convert`) and its faces
// as index triples into them, in the mesh's iteration order. Throws Failure for a face that is
// not a triangle.
template <class SurfaceMesh, class OutPoint, class Convert>
void read_out(const SurfaceMesh& mesh, std::vector<OutPoint>& points, std::vector<Tri>& faces,
              Convert convert) {
  points.clear();
  faces.clear();
  std::vector<int> id(mesh.num_vertices() + mesh.number_of_removed_vertices(), -1);
  points.reserve(mesh.num_vertices());
  for (auto v : mesh.vertices()) {
    id[v.idx()] = static_cast<int>(points.size());
    points.push_back(convert(mesh.point(v)));
  }
  faces.reserve(mesh.num_faces());
  for (auto f : mesh.faces()) {
    Tri t{};
    int k = 0;
    for (auto v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
      if (k < 3) t[k] = id[v.idx()];
      ++k;
    }
    if (k != 3) throw Failure{"the result has a face that is not a triangle."};
    faces.push_back(t);
  }
}

// Exact box whose face lies on the plane dot(normal, p) = offset and which holds `box` on the
// side the normal points to.
ExactMesh half_space_box(const Vec3& normal, double offset, const Box3& box);

// The plane offset a trim or slice cuts at: `offset` itself, or, when vertices of the solid lie
// within its tolerance of that plane (measured along the unit normal), the offset of the
// nearest of them (exactly its coordinate for a plane across an axis), so that rounding never
// leaves a sliver beside a face.
double snapped_offset(const Solid::State& state, const Vec3& normal, double offset);

double default_tolerance(const Box3& box);
bool boxes_overlap(const Box3& a, const Box3& b);

// The same closed exact mesh without the vertices it does not need: those inside a flat region
// (all their faces lie in it) and those on a straight line where two flat regions meet. Each
// region that loses one is triangulated afresh from its border. nullopt when there is no such
// vertex, or the mesh is not closed.
std::optional<ExactMesh> merged_flat_regions(const ExactMesh& mesh);

// The triangles of one flat region from its border (vertex pairs into `points`, the region on
// their left), projected along the axis `axis` (`flipped`: the region faces down that axis),
// with no point added; nullopt when they do not tile it (two points share a double, borders
// cross, or the nesting of the borders disagrees with their directions).
std::optional<std::vector<Tri>> region_triangles(
    const std::vector<ExactPoint>& points, const std::vector<std::array<std::int32_t, 2>>& border,
    int axis, bool flipped);

// A union whose parts stand on the flat top of a base: the base's top face lies in the plane
// z = floor_z, and each part that crosses that plane only along its own section, where the top
// face holds it, and meets nothing else of the base joins it without a boolean: its faces above
// the plane go in, the top face is triangulated afresh round their sections, and what lay under
// the plane (inside the base) goes. `joined` is the base with those parts (nullopt when none
// joined); `rest` lists, by index, the parts left for a boolean. Inputs free of crossing faces.
struct FloorJoin {
  std::optional<Solid> joined;
  std::vector<std::size_t> rest;
};
FloorJoin joined_on_floor(const Solid& base, const std::vector<Solid>& parts, double floor_z);

// The trim of a solid free of crossing faces by the plane sign * p[axis] = d (sign +1 or -1)
// keeping sign * p[axis] >= d, in doubles, where no face crosses the plane: faces sorted by
// side, those on the plane by the side their material lies on, and the section closed by a
// triangulation of the border the kept faces leave open. nullopt where a face crosses the plane,
// the solid touches itself, something kept touches the section inside, or nothing is cut.
std::optional<Solid> plane_cut(const Solid::State& state, int axis, double sign, double d);

// The bodies of a triangle soup: faces joined where one runs along an edge of the other in the
// opposite direction. Groups come in order of their lowest face, each listing its faces in
// ascending order.
std::vector<std::vector<int>> edge_bodies(const std::vector<Tri>& faces);

}  // namespace solid_detail
}  // namespace brilled
