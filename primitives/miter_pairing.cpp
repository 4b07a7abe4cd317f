// Corner mitre pairing: loose ends of equal-width lines that turn a corner share one mitre.
#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "primitives/brill_v2.hpp"
#include "primitives/plane_vectors.hpp"

namespace brilled {
namespace {

constexpr double SAME_WIDTH = 1e-6;
constexpr double MIN_SINE = 0.2;
constexpr double REACH_WIDTHS = 2.2;
constexpr double TIP_NEAR_OUTLINE = 0.006;
constexpr double CORNER_NEAR_OUTLINE = 0.04;
constexpr double MIN_BISECTOR = 0.2;

using namespace plane_vectors;

struct Proposal {
  int i;
  LineEnd ea;
  int k;
  LineEnd eb;
  Point2 tip, inner, outer;
};

using EndKey = std::pair<int, LineEnd>;

double outline_distance(Point2 p, const Polygon& poly) {
  return distance(point(p), poly);
}

// The end nearer to c ("start" on a tie), with its distance.
std::pair<LineEnd, double> near_end(const PrimitiveRecord& q, Point2 c) {
  const double ds = norm(sub(q.start, c)), de = norm(sub(q.end, c));
  return de < ds ? std::pair{LineEnd::End, de} : std::pair{LineEnd::Start, ds};
}

void write_pairing(PrimitiveRecord& q, LineEnd e, int partner, LineEnd partner_end,
                   const Proposal& p) {
  q.point(e) = p.tip;
  q.miter(e) = CornerMiter{partner, partner_end, p.tip, p.inner, p.outer, BASE + q.width / 2.0};
  q.join(e) = JunctionJoin{JoinKind::PairedMiter, {partner}, 0.0, true};
}

}  // namespace

void pair_miter_corners(std::vector<PrimitiveRecord>& records, const Polygon& poly) {
  const int count = static_cast<int>(records.size());
  // Lines without a forward length (fully covered by the junction search) have no direction
  // and take no part.
  std::vector<bool> usable(count, false);
  std::vector<Point2> dirs(count);
  for (int i = 0; i < count; ++i) {
    const PrimitiveRecord& q = records[i];
    if (q.type != PrimitiveType::Line || fully_covered(q)) continue;
    const double len = norm(sub(q.end, q.start));
    if (!(len > 0.0)) continue;
    usable[i] = true;
    dirs[i] = mul(sub(q.end, q.start), 1.0 / len);
  }

  std::vector<Proposal> proposals;
  std::map<EndKey, std::vector<int>> endpoint_options;
  for (int i = 0; i < count; ++i) {
    if (!usable[i]) continue;
    const PrimitiveRecord& a = records[i];
    for (int k = i + 1; k < count; ++k) {
      if (!usable[k]) continue;
      const PrimitiveRecord& b = records[k];
      if (std::fabs(a.width - b.width) > SAME_WIDTH) continue;
      const Point2 da = dirs[i], db = dirs[k];
      const double s = cross(da, db);
      if (std::fabs(s) < MIN_SINE) continue;
      // t da - u db = pb - pa; Cramer's rule with determinant -cross(da, db).
      const Point2 rhs = sub(b.start, a.start);
      const double t = (rhs.x * (-db.y) - (-db.x) * rhs.y) / (-s);
      const Point2 c = add(a.start, mul(da, t));
      const auto [ea, dist_a] = near_end(a, c);
      const auto [eb, dist_b] = near_end(b, c);
      const double h = a.width / 2.0;
      if (std::max(dist_a, dist_b) > REACH_WIDTHS * a.width) continue;
      const Point2 far_a = a.point(other_end(ea)), far_b = b.point(other_end(eb));
      const double len_a = norm(sub(far_a, c)), len_b = norm(sub(far_b, c));
      if (!(len_a > 0.0) || !(len_b > 0.0)) continue;
      const Point2 ua = mul(sub(far_a, c), 1.0 / len_a), ub = mul(sub(far_b, c), 1.0 / len_b);
      // A near end lying past the tip by more than half a width belongs to an arm that
      // crosses the other line (a "+", "x" or "t"), not to a corner.
      const double over_a = -dot(sub(a.point(ea), c), ua);
      const double over_b = -dot(sub(b.point(eb), c), ub);
      if (std::max(over_a, over_b) > h) continue;
      if (outline_distance(c, poly) > TIP_NEAR_OUTLINE) continue;
      Point2 bis = add(ua, ub);
      const double bis_len = norm(bis);
      if (bis_len < MIN_BISECTOR) continue;
      bis = mul(bis, 1.0 / bis_len);
      const double offset = h / std::fabs(cross(bis, ua));
      const Point2 inner = add(c, mul(bis, offset)), outer = sub(c, mul(bis, offset));
      // A corner past the far end of an arm would fold that arm's strip over itself.
      bool folds = false;
      for (const Point2& corner : {inner, outer}) {
        const Point2 rel = sub(corner, c);
        folds |= dot(rel, ua) > len_a || dot(rel, ub) > len_b;
      }
      if (folds) continue;
      if (std::max(outline_distance(inner, poly), outline_distance(outer, poly)) >
          CORNER_NEAR_OUTLINE) {
        continue;
      }
      const int number = static_cast<int>(proposals.size());
      proposals.push_back({i, ea, k, eb, c, inner, outer});
      endpoint_options[{i, ea}].push_back(number);
      endpoint_options[{k, eb}].push_back(number);
    }
  }
  for (const Proposal& p : proposals) {
    if (endpoint_options[{p.i, p.ea}].size() != 1 || endpoint_options[{p.k, p.eb}].size() != 1) {
      continue;
    }
    write_pairing(records[p.i], p.ea, p.k, p.eb, p);
    write_pairing(records[p.k], p.eb, p.i, p.ea, p);
  }
}

}  // namespace brilled
