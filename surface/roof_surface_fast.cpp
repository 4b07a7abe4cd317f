// The triangle adjacency index and the queue-based peak-ear collapse and slope edge flips.
#include "surface/roof_surface_fast.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <string>
#include <tuple>
#include <unordered_set>

#include "platform/errors.hpp"

namespace brilled {
namespace {

// Tolerance on a vertex's height against the peak plane, in model units.
constexpr double PEAK = 1e-8;
// Compared with Triangles::area, which returns twice the area, so the true limit is half this
// value.
constexpr double MIN_AREA = 1e-12;
// Limit for a product of two doubled areas on either side of a line. Values of 1e-11 and -1e-11
// give -1e-22, which is not below the limit and counts as collinear.
constexpr double OPPOSITE_SIDES = -1e-20;

// edge_slots and vertex_slots return references, so their empty answer has to be an object that
// outlives the call.
const std::vector<std::int32_t> NO_SLOTS;

// Keeps a slot list free of duplicates by linear search, which suits the few triangles around an
// edge or vertex.
void insert_once(std::vector<std::int32_t>& set, std::int32_t i) {
  if (std::find(set.begin(), set.end(), i) == set.end()) set.push_back(i);
}

// An absent id is ignored, and the order of the remaining entries is kept.
void erase_one(std::vector<std::int32_t>& set, std::int32_t i) {
  const auto it = std::find(set.begin(), set.end(), i);
  if (it != set.end()) set.erase(it);
}

std::string tri_text(const Tri& t) {
  return "(" + std::to_string(t[0]) + ", " + std::to_string(t[1]) + ", " + std::to_string(t[2]) +
         ")";
}

bool all_peak(const std::vector<bool>& high, const Tri& t) {
  return high[t[0]] && high[t[1]] && high[t[2]];
}

}  // namespace

std::vector<bool> peak_vertices(const std::vector<Vec3>& points, double height, double base) {
  std::vector<bool> high(points.size());
  for (std::size_t v = 0; v < points.size(); ++v) {
    high[v] = std::fabs((points[v][2] - base) - height) < PEAK;
  }
  return high;
}

std::int64_t all_peak_count(const std::vector<bool>& peak, const std::vector<Tri>& triangles) {
  return std::count_if(triangles.begin(), triangles.end(),
                       [&](const Tri& t) { return all_peak(peak, t); });
}

// Swapping first makes (5, 3) and (3, 5) the same key, 3 * 2^32 + 5. Numeric order of keys is
// therefore order by lower id, then by higher id, which the flip queue relies on. The casts to
// unsigned keep a sign bit from spreading into the upper half.
EdgeKey edge_key(std::int32_t a, std::int32_t b) {
  if (a > b) std::swap(a, b);
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
         static_cast<std::uint32_t>(b);
}

std::array<std::int32_t, 2> edge_ends(EdgeKey key) {
  return {static_cast<std::int32_t>(key >> 32), static_cast<std::int32_t>(key & 0xffffffffu)};
}

Triangles::Triangles(const std::vector<Vec3>& points, const std::vector<Tri>& triangles)
    : tri_(triangles), active_(triangles.size(), false), vertices_(points.size()) {
  xy_.reserve(points.size());
  for (const Vec3& p : points) xy_.push_back({p[0], p[1]});
  edges_.reserve(triangles.size() * 2);
  // Every slot starts as not live because add refuses a live one; tri_ already holds the rows, and
  // add writes the same values again while it checks and registers them.
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    add(static_cast<std::int32_t>(i), triangles[i]);
  }
}

void Triangles::check_slot(std::int32_t i, const char* operation) const {
  if (i < 0 || static_cast<std::size_t>(i) >= tri_.size()) {
    throw RuntimeError(std::string("Triangle index: ") + operation + " of slot " +
                       std::to_string(i) + ", which is outside the " + std::to_string(tri_.size()) +
                       " slots.");
  }
}

// All checks come before the first write, so a rejected triangle leaves the index unchanged.
void Triangles::add(std::int32_t i, const Tri& t) {
  check_slot(i, "add");
  if (active_[i]) {
    throw RuntimeError("Triangle index: slot " + std::to_string(i) + " is already live.");
  }
  for (std::int32_t v : t) {
    if (v < 0 || static_cast<std::size_t>(v) >= vertices_.size()) {
      throw RuntimeError("Triangle index: triangle " + tri_text(t) + " of slot " +
                         std::to_string(i) + " names a vertex outside the " +
                         std::to_string(vertices_.size()) + " vertices.");
    }
  }
  if (t[0] == t[1] || t[1] == t[2] || t[2] == t[0]) {
    throw RuntimeError("Triangle index: triangle " + tri_text(t) + " of slot " + std::to_string(i) +
                       " repeats a vertex.");
  }
  tri_[i] = t;
  active_[i] = true;
  for (std::int32_t v : t) insert_once(vertices_[v], i);
  // The modulo closes the ring of corners: edges 0-1, 1-2 and 2-0.
  for (int k = 0; k < 3; ++k) insert_once(edges_[edge_key(t[k], t[(k + 1) % 3])], i);
}

void Triangles::remove(std::int32_t i) {
  check_slot(i, "removal");
  if (!active_[i]) {
    throw RuntimeError("Triangle index: slot " + std::to_string(i) + " is not live.");
  }
  active_[i] = false;
  // A reference is enough, since taking the slot out of the sets does not touch the row.
  const Tri& t = tri_[i];
  for (std::int32_t v : t) erase_one(vertices_[v], i);
  for (int k = 0; k < 3; ++k) {
    const auto it = edges_.find(edge_key(t[k], t[(k + 1) % 3]));
    if (it == edges_.end()) continue;
    erase_one(it->second, i);
    // Dropping empty entries keeps edges() limited to edges in use. It also ends the life of a
    // reference that edge_slots gave for this key.
    if (it->second.empty()) edges_.erase(it);
  }
}

std::vector<std::int32_t> Triangles::neighbors(std::int32_t v) const {
  std::vector<std::int32_t> out;
  for (std::int32_t i : vertex_slots(v)) {
    for (std::int32_t u : tri_[i]) {
      if (u != v) out.push_back(u);
    }
  }
  // A vertex across an interior edge is collected once from each triangle there, so duplicates are
  // removed. The ascending order is also what set_intersection needs in the collapse.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

double Triangles::area(const Tri& t) const {
  for (std::int32_t v : t) {
    if (v < 0 || static_cast<std::size_t>(v) >= xy_.size()) {
      throw RuntimeError("Triangle index: area of " + tri_text(t) + " names a vertex outside the " +
                         std::to_string(xy_.size()) + " vertices.");
    }
  }
  // For (0,0), (1,0), (0,1) this gives 1 * 1 - 0 * 0 = 1, twice the area of 0.5; swapping two
  // corners gives -1.
  const Point2 a = xy_[t[0]], b = xy_[t[1]], c = xy_[t[2]];
  const double ux = b.x - a.x, uy = b.y - a.y, wx = c.x - a.x, wy = c.y - a.y;
  // With b equal to c both products have the same factors and round alike, so they cancel to
  // exactly 0; a fused operation could leave a rounding remainder.
  const double p = ux * wy, q = uy * wx;  // rounded separately: no fused multiply-add
  return p - q;
}

const std::vector<std::int32_t>& Triangles::edge_slots(EdgeKey key) const {
  // Uses find because operator[] would insert an empty entry and break the rule that a key means a
  // live edge.
  const auto it = edges_.find(key);
  return it == edges_.end() ? NO_SLOTS : it->second;
}

const std::vector<std::int32_t>& Triangles::vertex_slots(std::int32_t v) const {
  if (v < 0 || static_cast<std::size_t>(v) >= vertices_.size()) return NO_SLOTS;
  return vertices_[v];
}

std::vector<Tri> Triangles::live() const {
  std::vector<Tri> out;
  out.reserve(tri_.size());
  for (std::size_t i = 0; i < tri_.size(); ++i) {
    if (active_[i]) out.push_back(tri_[i]);
  }
  return out;
}

Json to_json(const PeakEarCollapseStats& s) {
  Json j = Json::object();
  j["collapsed_peak_ears"] = s.collapsed_peak_ears;
  j["remaining_all_peak_triangles"] = s.remaining_all_peak_triangles;
  return j;
}

Json to_json(const SlopeFlipStats& s) {
  Json j = Json::object();
  j["edge_flips"] = s.edge_flips;
  j["remaining_all_peak_triangles"] = s.remaining_all_peak_triangles;
  return j;
}

// ---------------------------------------------------------------------------------------------
// Peak-ear collapse

std::pair<std::vector<Tri>, PeakEarCollapseStats> collapse_peak_ears(
    const std::vector<Vec3>& points, const std::vector<Tri>& triangles,
    const std::vector<std::vector<std::int32_t>>& protected_groups, double height, double base) {
  Triangles mesh(points, triangles);
  std::unordered_set<std::int32_t> pinned;
  for (const auto& group : protected_groups) pinned.insert(group.begin(), group.end());
  const std::vector<bool> high = peak_vertices(points, height, base);

  using Entry = std::tuple<double, std::int32_t, std::int32_t>;
  // A min-heap on (length, lower id, higher id). The ids break ties, so the result does not depend
  // on the iteration order of the edge map.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  // Mirrors the keys now in the heap, so an edge is not entered twice. Lengths cannot go stale
  // because vertices do not move.
  std::unordered_set<EdgeKey> queued;
  const auto any_all_peak = [&](EdgeKey key) {
    for (std::int32_t i : mesh.edge_slots(key)) {
      if (all_peak(high, mesh.tri()[i])) return true;
    }
    return false;
  };
  const auto push = [&](EdgeKey key) {
    if (queued.count(key) || mesh.edge_slots(key).empty() || !any_all_peak(key)) return;
    queued.insert(key);
    const auto [a, b] = edge_ends(key);
    const Point2 pa = mesh.xy()[a], pb = mesh.xy()[b];
    queue.emplace(std::hypot(pb.x - pa.x, pb.y - pa.y), a, b);
  };
  for (const auto& [key, slots] : mesh.edges()) push(key);

  std::int64_t count = 0;
  // Ends because edges are pushed again only after a collapse, and each collapse loses at least
  // the triangle on the collapsed edge.
  while (!queue.empty()) {
    const auto [length, a, b] = queue.top();
    (void)length;
    queue.pop();
    const EdgeKey key = edge_key(a, b);
    // Cleared before the checks below, so an edge refused now can be queued again once its
    // surroundings change.
    queued.erase(key);
    // An earlier collapse may have removed the edge while it was waiting.
    if (mesh.edge_slots(key).empty()) continue;
    const bool pin_a = pinned.count(a) > 0, pin_b = pinned.count(b) > 0;
    if (pin_a && pin_b) continue;
    if (!any_all_peak(key)) continue;
    const std::vector<std::int32_t> na = mesh.neighbors(a), nb = mesh.neighbors(b);
    std::vector<std::int32_t> common;
    std::set_intersection(na.begin(), na.end(), nb.begin(), nb.end(), std::back_inserter(common));
    // For an interior edge the two shared neighbours are the far corners of its two triangles. A
    // further shared neighbour would have its two edges merged into one by the collapse, putting
    // too many triangles on it.
    if (common.size() != 2) continue;

    std::vector<std::pair<std::int32_t, std::int32_t>> options;  // (keep, remove)
    if (pin_a) {
      options = {{a, b}};
    } else if (pin_b) {
      options = {{b, a}};
    } else {
      // edge_ends gives the lower id first, so keeping the lower id is tried before the reverse.
      options = {{a, b}, {b, a}};
    }
    for (const auto& [keep, gone] : options) {
      // A copy, since remove edits the mesh's own list while the loop below walks the slots.
      std::vector<std::int32_t> slots = mesh.vertex_slots(gone);
      std::sort(slots.begin(), slots.end());
      std::vector<std::pair<std::int32_t, Tri>> replacements;
      std::vector<std::int32_t> near;
      bool refused = false;
      for (std::int32_t i : slots) {
        Tri t = mesh.tri()[i];
        near.insert(near.end(), t.begin(), t.end());
        for (std::int32_t& v : t) {
          if (v == gone) v = keep;
        }
        if (t[0] == t[1] || t[1] == t[2] || t[2] == t[0]) continue;  // held both ends
        // The signed value is tested, so triangles turned over by the move are refused as well as
        // thin ones.
        if (mesh.area(t) <= MIN_AREA) {
          refused = true;
          break;
        }
        replacements.emplace_back(i, t);
      }
      if (refused) continue;
      // The mesh is untouched until every replacement has passed. Removal comes first because add
      // throws on a live slot; slots without a replacement stay dead.
      for (std::int32_t i : slots) mesh.remove(i);
      for (const auto& [i, t] : replacements) mesh.add(i, t);
      ++count;
      // The collapse changes neighbour sets and shapes nearby, so edges refused before may now
      // pass. The removed vertex is in this list too, but has no slots left and adds nothing.
      std::sort(near.begin(), near.end());
      near.erase(std::unique(near.begin(), near.end()), near.end());
      for (std::int32_t v : near) {
        const std::vector<std::int32_t> around = mesh.vertex_slots(v);
        for (std::int32_t i : around) {
          const Tri& t = mesh.tri()[i];
          for (int k = 0; k < 3; ++k) push(edge_key(t[k], t[(k + 1) % 3]));
        }
      }
      break;
    }
  }
  std::vector<Tri> out = mesh.live();
  return {out, {count, all_peak_count(high, out)}};
}

// ---------------------------------------------------------------------------------------------
// Slope edge flips

namespace {

// The first stored corner of t that is neither end of the edge.
std::int32_t apex(const Tri& t, std::int32_t a, std::int32_t b, std::int32_t slot) {
  for (std::int32_t v : t) {
    if (v != a && v != b) return v;
  }
  throw RuntimeError("Slope edge flips: the triangle " + tri_text(t) + " in slot " +
                     std::to_string(slot) + " has no corner off the edge (" + std::to_string(a) +
                     ", " + std::to_string(b) + ").");
}

}  // namespace

std::pair<std::vector<Tri>, SlopeFlipStats> slope_edge_flips(
    const std::vector<Vec3>& points, const std::vector<Tri>& triangles,
    const std::vector<std::array<std::int32_t, 2>>& constraints, double height, double base) {
  Triangles mesh(points, triangles);
  std::unordered_set<EdgeKey> protected_edges;
  for (const auto& c : constraints) protected_edges.insert(edge_key(c[0], c[1]));
  const std::vector<bool> high = peak_vertices(points, height, base);
  const auto cross = [&](std::int32_t a, std::int32_t b, std::int32_t c) {
    return mesh.area({a, b, c});
  };

  std::priority_queue<EdgeKey, std::vector<EdgeKey>, std::greater<EdgeKey>> queue;
  std::unordered_set<EdgeKey> queued;
  // Reads two entries, so callers must check for exactly two slots first.
  const auto one_flat = [&](const std::vector<std::int32_t>& slots) {
    return all_peak(high, mesh.tri()[slots[0]]) != all_peak(high, mesh.tri()[slots[1]]);
  };
  const auto push = [&](EdgeKey key) {
    if (queued.count(key) || protected_edges.count(key)) return;
    const std::vector<std::int32_t>& slots = mesh.edge_slots(key);
    if (slots.size() != 2 || !one_flat(slots)) return;
    queued.insert(key);
    queue.push(key);
  };
  for (const auto& [key, slots] : mesh.edges()) push(key);

  std::int64_t count = 0;
  while (!queue.empty()) {
    const EdgeKey key = queue.top();
    queue.pop();
    queued.erase(key);
    const std::vector<std::int32_t>& slots = mesh.edge_slots(key);
    if (slots.size() != 2 || !one_flat(slots)) continue;
    // The values are copied out here because the slots reference must not be used after the
    // removals below.
    const std::int32_t i = std::min(slots[0], slots[1]), k = std::max(slots[0], slots[1]);
    const auto [a, b] = edge_ends(key);
    const std::int32_t c = apex(mesh.tri()[i], a, b, i), d = apex(mesh.tri()[k], a, b, k);
    // Equal apexes mean both triangles have the same three corners. An existing c-d edge would end
    // up with more than two triangles.
    if (c == d || !mesh.edge_slots(edge_key(c, d)).empty()) continue;
    // Ends a and b must lie strictly on opposite sides of the line c-d. With c (0,0), d (2,0), a
    // (1,1), b (1,-1) the values are 2 and -2, and the product -4 passes.
    if (cross(c, d, a) * cross(c, d, b) >= OPPOSITE_SIDES) continue;
    Tri first{c, d, a}, second{d, c, b};
    if (std::fabs(mesh.area(first)) < MIN_AREA || std::fabs(mesh.area(second)) < MIN_AREA) continue;
    for (Tri* t : {&first, &second}) {
      // Exchanging two corners reverses the winding and so the sign of the area.
      if (mesh.area(*t) < 0.0) std::swap((*t)[1], (*t)[2]);
    }
    mesh.remove(i);
    mesh.remove(k);
    mesh.add(i, first);
    mesh.add(k, second);
    // The edge ends are peak vertices, so the slope triangle's apex is not one. Both new triangles
    // contain that apex, hence each flip lowers the all-peak count by exactly one and the loop
    // must end.
    ++count;
    // The outer edges may now separate a slope triangle from another all-peak one, which lets
    // flips spread through a flat area.
    for (const Tri& t : {first, second}) {
      for (int e = 0; e < 3; ++e) push(edge_key(t[e], t[(e + 1) % 3]));
    }
  }
  std::vector<Tri> out = mesh.live();
  return {out, {count, all_peak_count(high, out)}};
}

}  // namespace brilled
