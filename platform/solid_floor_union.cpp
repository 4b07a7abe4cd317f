// Parts standing on the flat top of a base, joined without a boolean. A roof stands on the
// plate's floor with a skirt reaching a little into the plate: corefining the whole plate with
// every roof only to cut the floor round each roof's section and drop the skirts is most of a
// conversion's time on a large sign. Where a part's box meets no face of the base but its top
// face, the part above the floor is outside the base and the part below inside it, so the union
// is the base's other faces, the parts' faces above the floor and the floor triangulated afresh
// round their sections. Everything is decided on the doubles with exact predicates.

#include <CGAL/Kernel/global_functions.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <unordered_set>
#include <vector>

#include "platform/solid_cgal.hpp"

namespace brilled::solid_detail {

namespace {

using Edge = std::array<std::int32_t, 2>;

Box3 face_box(const std::vector<Vec3>& v, const Tri& t) {
  Box3 b{v[t[0]], v[t[0]]};
  for (int k = 1; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) {
      b.min[i] = std::min(b.min[i], v[t[k]][i]);
      b.max[i] = std::max(b.max[i], v[t[k]][i]);
    }
  }
  return b;
}

// Closed boxes: touching counts.
bool boxes_meet(const Box3& a, const Box3& b) {
  for (int i = 0; i < 3; ++i) {
    if (a.max[i] < b.min[i] || b.max[i] < a.min[i]) return false;
  }
  return true;
}

// Boxes in the cells of a plan grid, for queries by box.
class PlanGrid {
 public:
  PlanGrid(std::vector<Box3> boxes, const Box3& extent) : boxes_(std::move(boxes)) {
    const double cells = std::ceil(std::sqrt(static_cast<double>(boxes_.size()) / 2.0));
    n_ = static_cast<int>(std::clamp(cells, 1.0, 256.0));
    origin_ = {extent.min[0], extent.min[1]};
    size_ = {std::max(extent.max[0] - extent.min[0], 1e-300) / n_,
             std::max(extent.max[1] - extent.min[1], 1e-300) / n_};
    cells_.resize(static_cast<std::size_t>(n_) * n_);
    for (std::size_t b = 0; b < boxes_.size(); ++b) {
      const auto [x0, x1, y0, y1] = range(boxes_[b]);
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) cells_[y * n_ + x].push_back(static_cast<std::int32_t>(b));
    }
  }

  // Whether `hit` holds for a box that meets `query` (each candidate may be asked more than once).
  template <class Hit>
  bool any(const Box3& query, Hit hit) const {
    const auto [x0, x1, y0, y1] = range(query);
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        for (const std::int32_t b : cells_[y * n_ + x]) {
          if (boxes_meet(boxes_[b], query) && hit(b)) return true;
        }
      }
    }
    return false;
  }

 private:
  std::array<int, 4> range(const Box3& b) const {
    const auto cell = [&](double v, int axis) {
      const double c = std::floor((v - origin_[axis]) / size_[axis]);
      return static_cast<int>(std::clamp(c, 0.0, static_cast<double>(n_ - 1)));
    };
    return {cell(b.min[0], 0), cell(b.max[0], 0), cell(b.min[1], 1), cell(b.max[1], 1)};
  }

  std::vector<Box3> boxes_;
  int n_ = 1;
  std::array<double, 2> origin_{};
  std::array<double, 2> size_{};
  std::vector<std::vector<std::int32_t>> cells_;
};

// The turn of a, b, c seen from above (exact).
int turn(const Vec3& a, const Vec3& b, const Vec3& c) {
  return turn_along({a, b, c}, {0, 1, 2}, 2);
}

// A part as it stands on the floor: its faces above the plane and the border they leave on it.
struct Standing {
  std::vector<Tri> upper;
  std::vector<Edge> section;  // directed as in the upper faces
  Box3 box{};
};

// nullopt where the part does not cross the plane cleanly: a face crosses it or lies in it
// facing up, or the part above touches the plane anywhere but along its section. A part may
// reach below the plane (a skirt) or stand on it with a bottom facing down.
std::optional<Standing> standing_part(const Mesh& m, double floor_z) {
  Standing out;
  bool below = false;
  for (const Tri& t : m.faces) {
    double lo = m.vertices[t[0]][2], hi = lo;
    for (int k = 1; k < 3; ++k) {
      lo = std::min(lo, m.vertices[t[k]][2]);
      hi = std::max(hi, m.vertices[t[k]][2]);
    }
    if (lo >= floor_z && hi > floor_z) {
      out.upper.push_back(t);
    } else if (hi <= floor_z && lo < floor_z) {
      below = true;
    } else if (lo == floor_z && hi == floor_z && turn_along(m.vertices, t, 2) < 0) {
      below = true;  // a bottom on the floor, facing it
    } else {
      return std::nullopt;
    }
  }
  if (out.upper.empty() || !below) return std::nullopt;
  std::unordered_set<std::uint64_t> directed;
  directed.reserve(out.upper.size() * 3);
  for (const Tri& t : out.upper)
    for (int k = 0; k < 3; ++k) directed.insert(edge_key(t[k], t[(k + 1) % 3]));
  std::vector<char> on_section(m.vertices.size(), 0);
  for (const Tri& t : out.upper) {
    for (int k = 0; k < 3; ++k) {
      const std::int32_t a = t[k], b = t[(k + 1) % 3];
      if (directed.count(edge_key(b, a))) {
        // An inner edge lying on the plane would touch the floor beside the section.
        if (m.vertices[a][2] == floor_z && m.vertices[b][2] == floor_z) return std::nullopt;
        continue;
      }
      out.section.push_back({a, b});
      on_section[a] = on_section[b] = 1;
    }
  }
  for (const Tri& t : out.upper)
    for (const std::int32_t v : t)
      if (m.vertices[v][2] == floor_z && !on_section[v]) return std::nullopt;
  out.box = face_box(m.vertices, m.faces.front());
  for (const Tri& t : m.faces) {
    const Box3 b = face_box(m.vertices, t);
    for (int i = 0; i < 3; ++i) {
      out.box.min[i] = std::min(out.box.min[i], b.min[i]);
      out.box.max[i] = std::max(out.box.max[i], b.max[i]);
    }
  }
  return out;
}

struct PositionHash {
  std::size_t operator()(const Vec3& p) const {
    std::size_t h = 0;
    for (const double c : p) h = h * 1000003u ^ std::hash<double>{}(c == 0.0 ? 0.0 : c);
    return h;
  }
};

// Whether the faces of two parts above the floor meet anywhere, a shared corner included.
bool parts_meet(const Mesh& a, const Standing& sa, const Mesh& b, const Standing& sb) {
  std::unordered_set<Vec3, PositionHash> at;
  for (const Tri& t : sa.upper)
    for (const std::int32_t v : t) at.insert(a.vertices[v]);
  for (const Tri& t : sb.upper)
    for (const std::int32_t v : t)
      if (at.count(b.vertices[v])) return true;
  std::vector<Vec3> coords = a.vertices;
  coords.insert(coords.end(), b.vertices.begin(), b.vertices.end());
  std::vector<Tri> faces = sa.upper;
  const auto offset = static_cast<std::int32_t>(a.vertices.size());
  for (Tri t : sb.upper) {
    for (std::int32_t& v : t) v += offset;
    faces.push_back(t);
  }
  std::vector<char> suspect(faces.size(), 0);
  std::fill(suspect.begin() + static_cast<std::ptrdiff_t>(sa.upper.size()), suspect.end(), 1);
  for (const auto& [f, g] : crossing_faces(coords, faces, suspect)) {
    if (f == g) return true;  // a degenerate face
    const bool fa = f < static_cast<int>(sa.upper.size()),
               ga = g < static_cast<int>(sa.upper.size());
    if (fa != ga) return true;
  }
  return false;
}

}  // namespace

FloorJoin joined_on_floor(const Solid& base, const std::vector<Solid>& parts, double floor_z) {
  FloorJoin out;
  const Mesh& b = base.state().rounded;
  // The top face: faces in the plane turned up. Every other face of the base is an obstacle.
  std::vector<char> floor(b.faces.size(), 0);
  std::vector<Box3> floor_boxes, obstacle_boxes;
  std::vector<std::int32_t> floor_faces;
  for (std::size_t f = 0; f < b.faces.size(); ++f) {
    const Tri& t = b.faces[f];
    const bool flat = b.vertices[t[0]][2] == floor_z && b.vertices[t[1]][2] == floor_z &&
                      b.vertices[t[2]][2] == floor_z;
    floor[f] = flat && turn_along(b.vertices, t, 2) > 0;
    if (floor[f]) {
      floor_boxes.push_back(face_box(b.vertices, t));
      floor_faces.push_back(static_cast<std::int32_t>(f));
    } else {
      obstacle_boxes.push_back(face_box(b.vertices, t));
    }
  }
  for (std::size_t p = 0; p < parts.size(); ++p) out.rest.push_back(p);
  if (floor_faces.empty() || base.state().touching) return out;
  const Box3 extent = base.bounding_box();
  const PlanGrid floor_grid(floor_boxes, extent);
  const PlanGrid obstacle_grid(obstacle_boxes, extent);

  struct Joined {
    std::size_t part;
    Standing standing;
  };
  std::vector<Joined> joined;
  out.rest.clear();
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const Solid::State& s = parts[p].state();
    std::optional<Standing> st;
    if (!s.touching && !s.rounded.faces.empty()) st = standing_part(s.rounded, floor_z);
    // Clear of the base's other faces, the box is wholly above the floor or wholly inside the
    // base below it, and the floor lies under all of it when it lies under one point.
    bool fits = st && !obstacle_grid.any(st->box, [](std::int32_t) { return true; });
    if (fits) {
      const Vec3& q = s.rounded.vertices[st->section.front()[0]];
      const Box3 at{q, q};
      fits = floor_grid.any(at, [&](std::int32_t k) {
        const Tri& t = b.faces[floor_faces[k]];
        return turn(b.vertices[t[0]], b.vertices[t[1]], q) >= 0 &&
               turn(b.vertices[t[1]], b.vertices[t[2]], q) >= 0 &&
               turn(b.vertices[t[2]], b.vertices[t[0]], q) >= 0;
      });
    }
    for (std::size_t k = 0; fits && k < joined.size(); ++k) {
      const Joined& other = joined[k];
      if (!boxes_meet(st->box, other.standing.box)) continue;
      fits = !parts_meet(parts[other.part].state().rounded, other.standing, s.rounded, *st);
    }
    if (fits) {
      joined.push_back({p, std::move(*st)});
    } else {
      out.rest.push_back(p);
    }
  }
  if (joined.empty()) return out;

  // One numbering: the base's vertices, then each joined part's.
  std::vector<ExactPoint> points;
  std::vector<Tri> faces;
  std::vector<Edge> border;
  for (const Vec3& v : b.vertices) points.emplace_back(v[0], v[1], v[2]);
  std::unordered_set<std::uint64_t> floor_edges;
  for (const std::int32_t f : floor_faces) {
    const Tri& t = b.faces[f];
    for (int k = 0; k < 3; ++k) floor_edges.insert(edge_key(t[k], t[(k + 1) % 3]));
  }
  for (const std::int32_t f : floor_faces) {
    const Tri& t = b.faces[f];
    for (int k = 0; k < 3; ++k) {
      const std::int32_t u = t[k], v = t[(k + 1) % 3];
      if (!floor_edges.count(edge_key(v, u))) border.push_back({u, v});
    }
  }
  for (std::size_t f = 0; f < b.faces.size(); ++f)
    if (!floor[f]) faces.push_back(b.faces[f]);
  for (const Joined& j : joined) {
    const Mesh& m = parts[j.part].state().rounded;
    const auto offset = static_cast<std::int32_t>(points.size());
    for (const Vec3& v : m.vertices) points.emplace_back(v[0], v[1], v[2]);
    for (Tri t : j.standing.upper) {
      for (std::int32_t& v : t) v += offset;
      faces.push_back(t);
    }
    // The floor runs round the section the other way.
    for (const Edge& e : j.standing.section) border.push_back({e[1] + offset, e[0] + offset});
  }
  std::optional<std::vector<Tri>> fresh = region_triangles(points, border, 2, false);
  if (!fresh) {
    out.rest.resize(parts.size());
    std::iota(out.rest.begin(), out.rest.end(), 0);
    return out;
  }
  faces.insert(faces.end(), fresh->begin(), fresh->end());

  ExactMesh mesh;
  std::vector<ExactMesh::Vertex_index> index(points.size());
  std::vector<char> used(points.size(), 0);
  for (const Tri& t : faces)
    for (const std::int32_t v : t) used[v] = 1;
  for (std::size_t v = 0; v < points.size(); ++v)
    if (used[v]) index[v] = mesh.add_vertex(points[v]);
  for (const Tri& t : faces) {
    if (mesh.add_face(index[t[0]], index[t[1]], index[t[2]]) == ExactMesh::null_face()) {
      throw Failure{"the result would not be a closed solid."};
    }
  }
  if (std::optional<ExactMesh> merged = merged_flat_regions(mesh)) mesh = std::move(*merged);

  const Solid::State& bs = base.state();
  Formed formed{bs.tolerance, bs.fallbacks, {bs.corefinements, bs.retries}, Check::All};
  for (const Joined& j : joined) {
    const Solid::State& s = parts[j.part].state();
    formed.tolerance = std::max(formed.tolerance, s.tolerance);
    formed.fallbacks += s.fallbacks;
    formed.paths.corefinements += s.corefinements;
    formed.paths.retries += s.retries;
  }
  out.joined = solid_of_mesh(mesh, formed);
  return out;
}

}  // namespace brilled::solid_detail
