// Faces that cross each other in doubles: the check every formed solid passes, by exact
// predicates on its rounded coordinates. Vertices at one position count as one, so bodies that
// touch at a vertex or along an edge do not cross.

#include <CGAL/box_intersection_d.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <type_traits>
#include <utility>

#include "platform/interrupt.hpp"
#include "platform/solid_cgal.hpp"
#include "platform/solid_repair.hpp"

namespace brilled::solid_detail {

namespace {

using K = FastKernel;
using P3 = K::Point_3;

// A face's box, known by the face's index: the search then visits pairs in an order fixed by
// the mesh alone, never by where the boxes lie in memory.
class FaceBox
    : public CGAL::Box_intersection_d::Box_d<double, 3, CGAL::Box_intersection_d::ID_NONE> {
 public:
  FaceBox(const CGAL::Bbox_3& box, int face) : Box_d(box), face_(face) {}
  std::size_t id() const { return static_cast<std::size_t>(face_); }
  int info() const { return face_; }

 private:
  int face_;
};

P3 point(const Vec3& p) {
  return {p[0], p[1], p[2]};
}

FaceBox box_of_face(const std::vector<Vec3>& coords, const Tri& t, int f) {
  CGAL::Bbox_3 box = point(coords[t[0]]).bbox();
  box += point(coords[t[1]]).bbox();
  box += point(coords[t[2]]).bbox();
  return FaceBox(box, f);
}

// The axis along which all six corners of two triangles have one coordinate (two faces of a
// flat floor), or -1.
int common_axis_plane(const Vec3* const fv[3], const Vec3* const gv[3]) {
  for (int axis = 0; axis < 3; ++axis) {
    const double c = (*fv[0])[axis];
    bool flat = true;
    for (int k = 0; k < 3 && flat; ++k) flat = (*fv[k])[axis] == c && (*gv[k])[axis] == c;
    if (flat) return axis;
  }
  return -1;
}

// Whether a segment meets a closed triangle in the plane, by predicates alone: the library's own
// test of the two clips the segment by lines it constructs, which in doubles can miss a touch.
bool segment_meets_triangle(const K::Segment_2& s, const K::Triangle_2& t) {
  if (!t.has_on_unbounded_side(s.source()) || !t.has_on_unbounded_side(s.target())) return true;
  for (int k = 0; k < 3; ++k)
    if (CGAL::do_intersect(s, K::Segment_2(t[k], t[(k + 1) % 3]))) return true;
  return false;
}

// Whether two triangles meet in more than the corners and edge they share by position: `P` and
// the triangle, segment and predicates of either the space or, for two triangles in one plane
// across an axis, that plane (where the space's predicates would find every orientation zero
// only with exact numbers).
template <class Point, class Project>
bool cross_in(const Vec3* const fv[3], const Vec3* const gv[3], int shared, const int fi[3],
              const int gj[3], const Project& project) {
  using Kernel = typename CGAL::Kernel_traits<Point>::Kernel;
  constexpr bool in_plane = Point::Ambient_dimension::value == 2;
  const Point a[3] = {project(*fv[0]), project(*fv[1]), project(*fv[2])};
  const Point b[3] = {project(*gv[0]), project(*gv[1]), project(*gv[2])};
  if (shared == 2) {
    // Along a shared edge they overlap only when they are folded flat onto each other.
    const Point& e0 = a[fi[0]];
    const Point& e1 = a[fi[1]];
    const Point& t = a[3 - fi[0] - fi[1]];
    const Point& u = b[3 - gj[0] - gj[1]];
    if constexpr (in_plane) {
      // In the plane: folded when both far corners lie on one side of the shared edge.
      const CGAL::Orientation side = CGAL::orientation(e0, e1, u);
      return side != CGAL::COLLINEAR && side == CGAL::orientation(e0, e1, t);
    } else {
      return CGAL::coplanar(e0, e1, t, u) &&
             CGAL::coplanar_orientation(e0, e1, t, u) == CGAL::POSITIVE;
    }
  }
  using Triangle =
      std::conditional_t<in_plane, typename Kernel::Triangle_2, typename Kernel::Triangle_3>;
  using Segment =
      std::conditional_t<in_plane, typename Kernel::Segment_2, typename Kernel::Segment_3>;
  const Triangle tf(a[0], a[1], a[2]), tg(b[0], b[1], b[2]);
  if (shared == 1) {
    // Beyond a shared corner they meet where an opposite side meets the other triangle.
    const int i = fi[0], j = gj[0];
    const Segment sf(a[(i + 1) % 3], a[(i + 2) % 3]), sg(b[(j + 1) % 3], b[(j + 2) % 3]);
    if constexpr (in_plane) {
      return segment_meets_triangle(sg, tf) || segment_meets_triangle(sf, tg);
    } else {
      return CGAL::do_intersect(tf, sg) || CGAL::do_intersect(tg, sf);
    }
  }
  return CGAL::do_intersect(tf, tg);
}

// The axis the normal of the triangle a, b, c has most of.
int facing_axis(const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 n = vec_cross(vec_sub(b, a), vec_sub(c, a));
  int axis = 0;
  for (int k = 1; k < 3; ++k)
    if (std::abs(n[k]) > std::abs(n[axis])) axis = k;
  return axis;
}

// A point seen along an axis: its other two coordinates.
struct SeenAlong {
  int axis;
  K::Point_2 operator()(const Vec3& p) const { return {p[(axis + 1) % 3], p[(axis + 2) % 3]}; }
};

// Two faces across their shared edge whose far corners lie strictly on either side of the
// edge seen along the axis the first face faces most: they cannot lie folded onto each other
// (in one plane, the sides would be the same seen along any axis that plane does not contain),
// which most neighbours are shown to be here without the space's predicates.
bool apart_across_edge(const Vec3* const fv[3], const Vec3* const gv[3], const int fi[3],
                       const int gj[3]) {
  const Vec3& e0 = *fv[fi[0]];
  const Vec3& e1 = *fv[fi[1]];
  const Vec3& t = *fv[3 - fi[0] - fi[1]];
  const Vec3& u = *gv[3 - gj[0] - gj[1]];
  const SeenAlong at{facing_axis(e0, e1, t)};
  const CGAL::Orientation side_t = CGAL::orientation(at(e0), at(e1), at(t));
  const CGAL::Orientation side_u = CGAL::orientation(at(e0), at(e1), at(u));
  return side_t != CGAL::COLLINEAR && side_u != CGAL::COLLINEAR && side_t != side_u;
}

// Two faces that share one corner, fv[i] = gv[j], meet only there when, seen along the axis the
// first face faces most, the other's far corners lie strictly outside the line of a side
// through that corner (the line along the axis through the corner meets the first face in it
// alone). Most corner neighbours in a fan or in a flat region's triangulation are cleared so,
// without the predicates in space, which on faces in one tilted plane need exact numbers.
bool apart_at_corner(const Vec3* const fv[3], const Vec3* const gv[3], int i, int j) {
  const SeenAlong at{facing_axis(*fv[0], *fv[1], *fv[2])};
  const K::Point_2 v = at(*fv[i]);
  const K::Point_2 f[2] = {at(*fv[(i + 1) % 3]), at(*fv[(i + 2) % 3])};
  const K::Point_2 g[2] = {at(*gv[(j + 1) % 3]), at(*gv[(j + 2) % 3])};
  // Whether both `q` lie strictly outside the side from -> to of a triangle that turns `turn`.
  const auto beyond = [&](const K::Point_2& from, const K::Point_2& to, CGAL::Orientation turn,
                          const K::Point_2(&q)[2]) {
    return CGAL::orientation(from, to, q[0]) == -turn && CGAL::orientation(from, to, q[1]) == -turn;
  };
  const CGAL::Orientation turn_f = CGAL::orientation(v, f[0], f[1]);
  if (turn_f == CGAL::COLLINEAR) return false;
  if (beyond(v, f[0], turn_f, g) || beyond(f[1], v, turn_f, g)) return true;
  const CGAL::Orientation turn_g = CGAL::orientation(v, g[0], g[1]);
  if (turn_g == CGAL::COLLINEAR) return false;
  return beyond(v, g[0], turn_g, f) || beyond(g[1], v, turn_g, f);
}

bool cross(const std::vector<Vec3>& coords, const Tri& f, const Tri& g) {
  const Vec3* const fv[3] = {&coords[f[0]], &coords[f[1]], &coords[f[2]]};
  const Vec3* const gv[3] = {&coords[g[0]], &coords[g[1]], &coords[g[2]]};
  int shared = 0, fi[3] = {0, 0, 0}, gj[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (*fv[i] == *gv[j]) {
        fi[shared] = i;
        gj[shared] = j;
        ++shared;
        break;
      }
    }
  }
  if (shared >= 3) return true;  // the same triangle twice
  if (shared == 2 && apart_across_edge(fv, gv, fi, gj)) return false;
  if (shared == 1 && apart_at_corner(fv, gv, fi[0], gj[0])) return false;
  const int axis = common_axis_plane(fv, gv);
  if (axis >= 0) {
    const int u = (axis + 1) % 3, w = (axis + 2) % 3;
    return cross_in<K::Point_2>(fv, gv, shared, fi, gj,
                                [&](const Vec3& p) { return K::Point_2(p[u], p[w]); });
  }
  return cross_in<P3>(fv, gv, shared, fi, gj, [](const Vec3& p) { return point(p); });
}

// Every pair of boxes that meet (closed, as the faces' own boxes), each visited once, of which
// at least one is `searched`. Boxes are filed in the cells of a grid about twice as fine as the
// typical box, and a pair is visited only in the cell that holds the lowest corner of where
// they meet: linear in the boxes and their pairs, where the library's segment tree slows down
// on a plate's many boxes at one height. Boxes that span many cells go to the library's search
// against all. False, having visited none, where boxes of very different sizes would crowd the
// cells of the small ones: the library's search is the one for them.
template <class Visit>
bool grid_meeting_boxes(const std::vector<FaceBox>& boxes, const std::vector<char>& searched,
                        const Visit& visit) {
  const std::size_t n = boxes.size();
  std::vector<double> extents(n);
  double lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    lo[k] = std::numeric_limits<double>::infinity();
    hi[k] = -lo[k];
  }
  for (std::size_t b = 0; b < n; ++b) {
    double e = 0.0;
    for (int k = 0; k < 3; ++k) {
      e = std::max(e, boxes[b].max_coord(k) - boxes[b].min_coord(k));
      lo[k] = std::min(lo[k], boxes[b].min_coord(k));
      hi[k] = std::max(hi[k], boxes[b].max_coord(k));
    }
    extents[b] = e;
  }
  std::nth_element(extents.begin(), extents.begin() + static_cast<std::ptrdiff_t>(n / 2),
                   extents.end());
  double cell = 2.0 * extents[n / 2];
  constexpr double AXIS_CELLS = 1 << 20;  // per axis, so that a cell's key fits 63 bits
  for (int k = 0; k < 3; ++k) cell = std::max(cell, (hi[k] - lo[k]) / (AXIS_CELLS - 2.0));
  if (!(cell > 0.0) || !std::isfinite(cell)) cell = 1.0;
  using Index = std::array<std::int64_t, 3>;
  const auto index = [&](const double* p) {
    Index i;
    for (int k = 0; k < 3; ++k) i[k] = static_cast<std::int64_t>(std::floor((p[k] - lo[k]) / cell));
    return i;
  };
  const auto key = [](const Index& i) {
    return static_cast<std::uint64_t>(i[0]) | static_cast<std::uint64_t>(i[1]) << 21 |
           static_cast<std::uint64_t>(i[2]) << 42;
  };
  const auto corner = [](const FaceBox& b, bool upper) {
    std::array<double, 3> p;
    for (int k = 0; k < 3; ++k) p[k] = upper ? b.max_coord(k) : b.min_coord(k);
    return p;
  };
  struct Entry {
    std::uint64_t key;
    std::int32_t box;
  };
  std::vector<Entry> entries;
  std::vector<FaceBox> large;
  constexpr std::int64_t MOST_CELLS = 64;
  for (std::size_t b = 0; b < n; ++b) {
    const Index a = index(corner(boxes[b], false).data()), z = index(corner(boxes[b], true).data());
    const std::int64_t cells = (z[0] - a[0] + 1) * (z[1] - a[1] + 1) * (z[2] - a[2] + 1);
    if (cells > MOST_CELLS) {
      large.push_back(boxes[b]);
      continue;
    }
    for (std::int64_t x = a[0]; x <= z[0]; ++x)
      for (std::int64_t y = a[1]; y <= z[1]; ++y)
        for (std::int64_t w = a[2]; w <= z[2]; ++w)
          entries.push_back({key({x, y, w}), static_cast<std::int32_t>(b)});
  }
  // The entries by cell: a counting sort on a hash of the cell, then the cells within a bucket
  // told apart by their keys.
  std::size_t buckets = 1;
  while (buckets < entries.size()) buckets <<= 1;
  const auto bucket = [&](std::uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    return static_cast<std::size_t>(k & (buckets - 1));
  };
  std::vector<std::uint32_t> start(buckets + 1, 0);
  for (const Entry& e : entries) ++start[bucket(e.key) + 1];
  for (std::size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
  std::vector<Entry> filed(entries.size());
  {
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    for (const Entry& e : entries) filed[next[bucket(e.key)]++] = e;
  }
  entries.clear();
  entries.shrink_to_fit();
  double work = 0.0;
  for (std::size_t b = 0; b < buckets; ++b) {
    const double size = start[b + 1] - start[b];
    work += 0.5 * size * (size - 1.0);
  }
  if (work > 32.0 * static_cast<double>(filed.size()) + 1e6) return false;
  const auto meet = [](const FaceBox& a, const FaceBox& b) {
    for (int k = 0; k < 3; ++k)
      if (a.max_coord(k) < b.min_coord(k) || b.max_coord(k) < a.min_coord(k)) return false;
    return true;
  };
  for (std::size_t b = 0; b < buckets; ++b) {
    for (std::uint32_t i = start[b]; i < start[b + 1]; ++i) {
      for (std::uint32_t j = i + 1; j < start[b + 1]; ++j) {
        const Entry& e = filed[i];
        const Entry& f = filed[j];
        if (e.key != f.key) continue;
        const FaceBox& x = boxes[e.box];
        const FaceBox& y = boxes[f.box];
        if (!(searched[e.box] || searched[f.box]) || !meet(x, y)) continue;
        double low[3];
        for (int k = 0; k < 3; ++k) low[k] = std::max(x.min_coord(k), y.min_coord(k));
        if (key(index(low)) == e.key) visit(x, y);
      }
    }
  }
  if (large.empty()) return true;
  // The boxes by their faces' numbers, which skip the degenerate faces left out.
  int faces = 0;
  for (const FaceBox& b : boxes) faces = std::max(faces, b.info() + 1);
  std::vector<std::size_t> position(static_cast<std::size_t>(faces), 0);
  for (std::size_t b = 0; b < n; ++b) position[static_cast<std::size_t>(boxes[b].info())] = b;
  std::vector<char> is_large(n, 0);
  for (const FaceBox& b : large) is_large[position[static_cast<std::size_t>(b.info())]] = 1;
  std::vector<FaceBox> all = boxes;
  CGAL::box_intersection_d(large.begin(), large.end(), all.begin(), all.end(),
                           [&](const FaceBox& x, const FaceBox& y) {
                             const std::size_t bx = position[static_cast<std::size_t>(x.info())];
                             const std::size_t by = position[static_cast<std::size_t>(y.info())];
                             if (is_large[bx] && is_large[by] && bx >= by)
                               return;  // two large once
                             if (searched[bx] || searched[by]) visit(x, y);
                           });
  return true;
}

// The same pairs by the library's search alone: the searched boxes among themselves, then
// against the rest.
template <class Visit>
void library_meeting_boxes(const std::vector<FaceBox>& boxes, const std::vector<char>& searched,
                           const Visit& visit) {
  std::vector<FaceBox> some, rest;
  for (std::size_t b = 0; b < boxes.size(); ++b) (searched[b] ? some : rest).push_back(boxes[b]);
  if (some.empty()) return;
  CGAL::box_self_intersection_d(some.begin(), some.end(), visit);
  if (!rest.empty())
    CGAL::box_intersection_d(some.begin(), some.end(), rest.begin(), rest.end(), visit);
}

// The crossing pairs with a face in `searched` (1), each against every face not degenerate; of
// them those with a face in `suspect` (all when empty). Degenerate suspects count as (f, f).
std::vector<std::pair<int, int>> searched_pairs(const std::vector<Vec3>& coords,
                                                const std::vector<Tri>& faces,
                                                const std::vector<char>& suspect,
                                                const std::vector<char>& searched) {
  std::vector<std::pair<int, int>> out;
  const auto is_suspect = [&](int f) { return suspect.empty() || suspect[f]; };
  std::vector<FaceBox> boxes;
  std::vector<char> box_searched;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const int id = static_cast<int>(f);
    if (degenerate_face(coords, faces[f])) {
      if (is_suspect(id)) out.emplace_back(id, id);
      continue;
    }
    boxes.push_back(box_of_face(coords, faces[f], id));
    box_searched.push_back(searched[f]);
  }
  std::size_t pairs = 0;
  const auto report = [&](const FaceBox& x, const FaceBox& y) {
    // A large surface has many pairs of boxes that meet: the user's break is answered between.
    if (++pairs % 4096 == 0) throw_if_interrupted();
    const int f = x.info(), g = y.info();
    if (f == g || !(is_suspect(f) || is_suspect(g))) return;
    if (cross(coords, faces[f], faces[g])) out.emplace_back(std::min(f, g), std::max(f, g));
  };
  if (std::find(box_searched.begin(), box_searched.end(), 1) == box_searched.end()) return out;
  if (!grid_meeting_boxes(boxes, box_searched, report))
    library_meeting_boxes(boxes, box_searched, report);
  return out;
}

}  // namespace

std::vector<std::pair<int, int>> crossing_faces(const std::vector<Vec3>& coords,
                                                const std::vector<Tri>& faces,
                                                const std::vector<char>& suspect) {
  std::vector<std::pair<int, int>> out = searched_pairs(
      coords, faces, suspect, suspect.empty() ? std::vector<char>(faces.size(), 1) : suspect);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::size_t CrossingMemo::CornersHash::operator()(const Corners& c) const {
  std::size_t h = 0;
  for (double x : c) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x == 0.0 ? 0.0 : x);
    h ^= std::hash<std::uint64_t>{}(bits) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return h;
}

std::vector<CrossingMemo::Corners> CrossingMemo::corners_of(const std::vector<Vec3>& coords,
                                                            const std::vector<Tri>& faces) {
  std::vector<Corners> corners(faces.size());
  for (std::size_t f = 0; f < faces.size(); ++f) {
    std::array<Vec3, 3> c = {coords[faces[f][0]], coords[faces[f][1]], coords[faces[f][2]]};
    std::sort(c.begin(), c.end());
    for (int k = 0; k < 9; ++k) corners[f][k] = c[k / 3][k % 3];
  }
  return corners;
}

// A suspect's pairs are all known after a round: searched, or recalled against faces that
// stayed.
void CrossingMemo::remember(const std::vector<Corners>& corners, const std::vector<char>& suspect,
                            const std::vector<std::pair<int, int>>& crossings) {
  searched_.clear();
  for (std::size_t f = 0; f < corners.size(); ++f) {
    bool& all = searched_[corners[f]];
    all = all || suspect.empty() || suspect[f];
  }
  crossed_.clear();
  for (const auto& [f, g] : crossings) {
    if (f != g) crossed_.insert(std::minmax(corners[f], corners[g]));
  }
}

std::vector<std::pair<int, int>> CrossingMemo::crossing_faces(const std::vector<Vec3>& coords,
                                                              const std::vector<Tri>& faces,
                                                              const std::vector<char>& suspect) {
  if (!started_) {
    started_ = true;
    std::vector<std::pair<int, int>> out = solid_detail::crossing_faces(coords, faces, suspect);
    first_ = Round{coords, faces, suspect, out};
    return out;
  }
  if (first_) {
    remember(corners_of(first_->coords, first_->faces), first_->suspect, first_->crossings);
    first_.reset();
  }
  const auto is_suspect = [&](std::size_t f) { return suspect.empty() || suspect[f]; };
  const std::vector<Corners> corners = corners_of(coords, faces);
  std::unordered_map<Corners, std::vector<int>, CornersHash> now;
  for (std::size_t f = 0; f < faces.size(); ++f) now[corners[f]].push_back(static_cast<int>(f));
  // Searched now: faces new to this round, faces repeated (their copies were not paired
  // before), and suspects whose pairs were not all searched last round.
  std::vector<char> searched(faces.size(), 0);
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const auto last = searched_.find(corners[f]);
    searched[f] =
        last == searched_.end() || now[corners[f]].size() > 1 || (is_suspect(f) && !last->second);
  }
  std::vector<std::pair<int, int>> out = searched_pairs(coords, faces, suspect, searched);
  // Recalled: last round's crossings of faces still here, where one of them is a suspect.
  for (const auto& [x, y] : crossed_) {
    const auto i = now.find(x), j = now.find(y);
    if (i == now.end() || j == now.end()) continue;
    for (int f : i->second) {
      for (int g : j->second) {
        if (f != g && (is_suspect(f) || is_suspect(g)))
          out.emplace_back(std::min(f, g), std::max(f, g));
      }
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  remember(corners, suspect, out);
  return out;
}

}  // namespace brilled::solid_detail
