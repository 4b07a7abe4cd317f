// Faces that cross each other in doubles: the check every formed solid passes, by exact
// predicates on its rounded coordinates. Vertices at one position count as one, so bodies that
// touch at a vertex or along an edge do not cross.

#include <CGAL/box_intersection_d.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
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

// Whether two triangles meet in more than the corners and edge they share by position.
bool cross(const std::vector<Vec3>& coords, const Tri& f, const Tri& g) {
  const Vec3* fv[3] = {&coords[f[0]], &coords[f[1]], &coords[f[2]]};
  const Vec3* gv[3] = {&coords[g[0]], &coords[g[1]], &coords[g[2]]};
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
  const P3 a[3] = {point(*fv[0]), point(*fv[1]), point(*fv[2])};
  const P3 b[3] = {point(*gv[0]), point(*gv[1]), point(*gv[2])};
  if (shared >= 3) return true;  // the same triangle twice
  if (shared == 2) {
    // Along a shared edge they overlap only when they are folded flat onto each other.
    const P3& e0 = a[fi[0]];
    const P3& e1 = a[fi[1]];
    const P3& t = a[3 - fi[0] - fi[1]];
    const P3& u = b[3 - gj[0] - gj[1]];
    return CGAL::coplanar(e0, e1, t, u) &&
           CGAL::coplanar_orientation(e0, e1, t, u) == CGAL::POSITIVE;
  }
  const K::Triangle_3 tf(a[0], a[1], a[2]), tg(b[0], b[1], b[2]);
  if (shared == 1) {
    // Beyond a shared corner they meet where an opposite side meets the other triangle.
    const int i = fi[0], j = gj[0];
    const K::Segment_3 sf(a[(i + 1) % 3], a[(i + 2) % 3]), sg(b[(j + 1) % 3], b[(j + 2) % 3]);
    return CGAL::do_intersect(tf, sg) || CGAL::do_intersect(tg, sf);
  }
  return CGAL::do_intersect(tf, tg);
}

// The crossing pairs with a face in `searched` (1), each against every face not degenerate; of
// them those with a face in `suspect` (all when empty). Degenerate suspects count as (f, f).
std::vector<std::pair<int, int>> searched_pairs(const std::vector<Vec3>& coords,
                                                const std::vector<Tri>& faces,
                                                const std::vector<char>& suspect,
                                                const std::vector<char>& searched) {
  std::vector<std::pair<int, int>> out;
  const auto is_suspect = [&](int f) { return suspect.empty() || suspect[f]; };
  // The searched faces among themselves, then against the rest: each pair is visited once.
  std::vector<FaceBox> some, rest;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const int id = static_cast<int>(f);
    if (degenerate_face(coords, faces[f])) {
      if (is_suspect(id)) out.emplace_back(id, id);
      continue;
    }
    (searched[f] ? some : rest).push_back(box_of_face(coords, faces[f], id));
  }
  std::size_t pairs = 0;
  const auto report = [&](const FaceBox& x, const FaceBox& y) {
    // A large surface has many pairs of boxes that meet: the user's break is answered between.
    if (++pairs % 4096 == 0) throw_if_interrupted();
    const int f = x.info(), g = y.info();
    if (f == g || !(is_suspect(f) || is_suspect(g))) return;
    if (cross(coords, faces[f], faces[g])) out.emplace_back(std::min(f, g), std::max(f, g));
  };
  if (!some.empty()) {
    CGAL::box_self_intersection_d(some.begin(), some.end(), report);
    if (!rest.empty())
      CGAL::box_intersection_d(some.begin(), some.end(), rest.begin(), rest.end(), report);
  }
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
