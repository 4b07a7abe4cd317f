// Mitred line strips and the closed solids of lines chained through their mitre partners.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "platform/errors.hpp"
#include "platform/mesh.hpp"
#include "primitives/brill_v2.hpp"

namespace brilled {
namespace {

// Half widths of the ridge at the start and at the end of a strip.
Mesh strip_mesh(const PrimitiveRecord& q, double start_h, double end_h) {
  const double dx = q.end.x - q.start.x, dy = q.end.y - q.start.y;
  const double len = std::hypot(dx, dy);
  // The negated test also rejects NaN coordinates, before the division by the length.
  if (!(len > 0.0)) {
    throw ValueError("A line strip needs a line whose ends differ; both lie at (" +
                     std::to_string(q.start.x) + ", " + std::to_string(q.start.y) + ").");
  }
  // n is d turned a quarter counter-clockwise, so it points to the left of the line seen from
  // start to end.
  const Point2 d{dx / len, dy / len}, n{-d.y, d.x};
  const double h = q.width / 2.0;
  Mesh m;
  m.vertices.reserve(10);
  for (const LineEnd e : {LineEnd::Start, LineEnd::End}) {
    const Point2 c = q.point(e);
    const double s = e == LineEnd::Start ? -1.0 : 1.0;
    Point2 left, right;
    // Inner and outer swap sides with the turn of the corner, so the projections on n decide which
    // is left. For a line along +x ending at the origin, an inner point at (-1, 1) projects to 1
    // and becomes left.
    if (const auto& miter = q.miter(e)) {
      const double pi = (miter->inner_xy.x - c.x) * n.x + (miter->inner_xy.y - c.y) * n.y;
      const double po = (miter->outer_xy.x - c.x) * n.x + (miter->outer_xy.y - c.y) * n.y;
      if (pi > po) {
        left = miter->inner_xy;
        right = miter->outer_xy;
      } else if (po > pi) {
        left = miter->outer_xy;
        right = miter->inner_xy;
      } else {
        left = right = miter->inner_xy;
      }
    } else {
      // A joined end stops at its own point, while a free end pushes its eaves out by half a
      // width. With width 2 and an end at (10, 0), the eaves lie at (11, 1) and (11, -1) while the
      // ridge stays at (10, 0), which forms a hip.
      const Point2 foot = q.join(e) ? c : Point2{c.x + s * h * d.x, c.y + s * h * d.y};
      left = {foot.x + h * n.x, foot.y + h * n.y};
      right = {foot.x - h * n.x, foot.y - h * n.y};
    }
    const double ridge = BASE + (e == LineEnd::Start ? start_h : end_h);
    // The face indices below depend on this order: left eave, ridge, right eave, right bottom,
    // left bottom. The start takes vertices 0 to 4 and the end 5 to 9.
    m.vertices.push_back({left.x, left.y, BASE});
    m.vertices.push_back({c.x, c.y, ridge});
    m.vertices.push_back({right.x, right.y, BASE});
    m.vertices.push_back({right.x, right.y, BASE - SKIRT_DEPTH});
    m.vertices.push_back({left.x, left.y, BASE - SKIRT_DEPTH});
  }
  // Joins the two sections with five quads of two triangles each. The last step, j = 4, wraps to k
  // = 0 and gives (4, 0, 5) and (4, 5, 9).
  for (int j = 0; j < 5; ++j) {
    const int k = (j + 1) % 5;
    m.faces.push_back({j, k, k + 5});
    m.faces.push_back({j, k + 5, j + 5});
  }
  for (const int o : {0, 5}) {
    // A mitred end stays open because the partner's strip continues there; a cap would leave an
    // inner wall between them. Both caps list their corners in the same order, and
    // build_joined_lines orients the faces later.
    if (q.miter(o == 0 ? LineEnd::Start : LineEnd::End)) continue;
    m.faces.push_back({o, o + 1, o + 2});
    m.faces.push_back({o, o + 2, o + 3});
    m.faces.push_back({o, o + 3, o + 4});
  }
  return m;
}

std::string group_text(const std::vector<int>& group) {
  std::string s = "{";
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (i > 0) s += ", ";
    s += std::to_string(group[i]);
  }
  return s + "}";
}

}  // namespace

Mesh line_strip_mesh(const PrimitiveRecord& q) {
  return strip_mesh(q, q.width / 2.0, q.width / 2.0);
}

Mesh line_strip_mesh(const std::vector<PrimitiveRecord>& records, int index) {
  const PrimitiveRecord& q = records.at(index);
  // Partners share one ridge height at their mitre: the mean of both half widths, which is
  // exactly the own half width when the widths agree.
  const auto ridge_h = [&](LineEnd e) {
    const auto& miter = q.miter(e);
    if (!miter) return q.width / 2.0;
    // Widths 2 and 3 give 1.25 on both sides of the corner, so the two ridge vertices can merge.
    return (q.width + records.at(miter->partner).width) / 4.0;
  };
  return strip_mesh(q, ridge_h(LineEnd::Start), ridge_h(LineEnd::End));
}

std::vector<Solid> build_joined_lines(const std::vector<PrimitiveRecord>& records) {
  const int count = static_cast<int>(records.size());
  std::set<int> pending;
  for (int i = 0; i < count; ++i) {
    if (records[i].type == PrimitiveType::Line) pending.insert(i);
  }
  std::vector<Solid> out;
  while (!pending.empty()) {
    // Collects everything reachable through mitres, starting at the lowest pending position, so
    // solids come out in that order.
    std::vector<int> stack{*pending.begin()};
    std::set<int> group;
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      // Stops the walk on closed chains such as a rectangle, where the links lead back to the
      // start.
      if (!group.insert(i).second) continue;
      for (const LineEnd e : {LineEnd::Start, LineEnd::End}) {
        if (const auto& miter = records.at(i).miter(e)) {
          // Checked before the partner is used as an index, so the error can name the record that
          // holds the link.
          if (miter->partner < 0 || miter->partner >= count) {
            throw ValueError("Mitre partner " + std::to_string(miter->partner) + " of record " +
                             std::to_string(i) + " is not a record position.");
          }
          stack.push_back(miter->partner);
        }
      }
    }
    for (int i : group) pending.erase(i);
    Mesh joined;
    for (int i : group) {
      // A fully covered line stands wholly under its parents' roofs: no strip of its own.
      if (fully_covered(records[i])) continue;
      append_mesh(joined, line_strip_mesh(records, i));
    }
    // A group whose lines are all fully covered yields no solid.
    if (joined.faces.empty()) continue;
    // Merging must come before the edge count: until the doubled vertices at the mitres are one,
    // neighbouring strips share no edges.
    const Mesh merged = outward_wound(merge_vertices(joined));
    const EdgeUses uses = unique_edges(merged);
    // In a closed surface each edge belongs to exactly two faces. A mitre section that meets no
    // matching partner leaves edges with a count of 1.
    const bool closed =
        std::all_of(uses.counts.begin(), uses.counts.end(), [](std::int32_t c) { return c == 2; });
    if (!closed) {
      throw RuntimeError("Unclosed paired corner strips: " +
                         group_text(std::vector<int>(group.begin(), group.end())));
    }
    out.push_back(solid_mesh(merged));
  }
  return out;
}

}  // namespace brilled
