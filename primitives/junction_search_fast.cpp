// The fast junction search.
#include "primitives/junction_search_fast.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "platform/minimiser.hpp"
#include "primitives/junction_search_common.hpp"
#include "primitives/plane_vectors.hpp"

namespace brilled::junction_search_fast {
namespace {

using namespace junction_search_common;
constexpr double SWEEP_SLACK = 1e-12;

using namespace plane_vectors;

// Compares exactly, and holds for any record that isn't a circle. search_end drops such records
// before add_knots sees them, because add_knots divides by the line's length.
bool zero_length_line(const PrimitiveRecord& q) {
  return q.type != PrimitiveType::Circle && q.start == q.end;
}

// Outward positions at which the gap can change its course: the axis crossing the parent's
// ridge and the curves on which the parent's roof stands at this line's ridge height.
void add_knots(Point2 origin, Point2 d, double sign, double h, const PrimitiveRecord& p,
               std::vector<double>& out) {
  // At a distance c from its ridge the parent's roof has dropped to h. A parent of width 3 over a
  // line of width 2 gives 1.5 - 1 = 0.5. PARENT_SLACK lets c fall just below zero, which does no
  // harm because both +c and -c are used.
  const double c = p.width / 2.0 - h;
  if (p.type == PrimitiveType::Circle) {
    const Point2 delta{origin.x - p.center.x, origin.y - p.center.y};
    const double pd = dot(delta, d);
    for (const double rho : {p.radius, p.radius - c, p.radius + c}) {
      // Putting the axis point origin + t d on the circle of radius rho gives a quadratic with
      // roots t = -pd ± sqrt(disc). With the centre 5 ahead of origin and rho = 2, pd is -5, disc
      // is 25 - 25 + 4 = 4 and t is 3 and 7. A negative disc means that the axis misses this
      // circle.
      const double disc = pd * pd - dot(delta, delta) + rho * rho;
      if (!(disc >= 0.0)) continue;
      out.push_back(sign * (-pd - std::sqrt(disc)));
      out.push_back(sign * (-pd + std::sqrt(disc)));
    }
    return;
  }
  const double lx = p.end.x - p.start.x, ly = p.end.y - p.start.y;
  const double len = std::hypot(lx, ly);
  const Point2 pdir{lx / len, ly / len}, pn{-pdir.y, pdir.x};
  const double denom = dot(d, pn);
  if (!(std::fabs(denom) > PARALLEL_DENOM)) return;
  const double base = (p.start.x - origin.x) * pn.x + (p.start.y - origin.y) * pn.y;
  for (const double e : {0.0, c, -c}) out.push_back(sign * (base + e) / denom);
}

// numpy-style evenly spaced positions, both ends included.
std::vector<double> linspace(double lo, double hi, int count) {
  std::vector<double> out(count);
  const double step = (hi - lo) / (count - 1);
  for (int i = 0; i < count; ++i) out[i] = lo + i * step;
  // Rounding in lo + i * step could miss hi, which search_end uses for the line end's present
  // position.
  out[count - 1] = hi;
  return out;
}

}  // namespace

RoofBox roof_bounds(const PrimitiveRecord& q) {
  const double h = q.width / 2.0;
  if (q.type == PrimitiveType::Circle) {
    const double r = q.radius + h;
    return {q.center.x - r, q.center.y - r, q.center.x + r, q.center.y + r};
  }
  const Point2 a = q.start, b = q.end;
  double m = h;
  if (!(a == b)) {
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    // The box allows for h along the line plus h across it. For width 2 and unit vector (0.6,
    // 0.8), m is 1 * (0.6 + 0.8) = 1.4. The test above avoids 0 / 0 on coinciding ends.
    m = h * (std::fabs((b.x - a.x) / len) + std::fabs((b.y - a.y) / len));
  }
  return {std::min(a.x, b.x) - m, std::min(a.y, b.y) - m, std::max(a.x, b.x) + m,
          std::max(a.y, b.y) + m};
}

EndSearch::EndSearch(const PrimitiveRecord& line, LineEnd end, std::vector<PrimitiveRecord> parents)
    : parents_(std::move(parents)) {
  d_ = line.direction;
  n_ = {-d_.y, d_.x};
  const double t = dot(line.start, d_);
  // This is the axis point nearest the coordinate origin, so a position t on the axis equals
  // dot(point, d_). search_end relies on that when it turns supports and end points into
  // positions. It needs direction to have unit length.
  origin_ = {line.start.x - d_.x * t, line.start.y - d_.y * t};
  sign_ = end == LineEnd::Start ? -1.0 : 1.0;
  h_ = line.width / 2.0;
  v_.resize(SECTION_SAMPLES);
  target_.resize(SECTION_SAMPLES);
  for (int k = 0; k < SECTION_SAMPLES; ++k) {
    // The 40 is half of SECTION_SAMPLES - 1 and has to change with it: k = 0, 40 and 80 land on
    // -h_, the ridge and +h_.
    v_[k] = -h_ + k * h_ / 40.0;
    target_[k] = h_ - std::fabs(v_[k]);
  }
}

Point2 EndSearch::axis_point(double u) const {
  const double t = sign_ * u;
  return {origin_.x + d_.x * t, origin_.y + d_.y * t};
}

std::vector<bool> EndSearch::overlaps(const std::vector<RoofBox>& boxes, double lo,
                                      double hi) const {
  const Point2 a = axis_point(lo), b = axis_point(hi);
  const double wx = h_ * std::fabs(n_.x), wy = h_ * std::fabs(n_.y);
  const double x0 = std::min(a.x, b.x) - wx - SWEEP_SLACK;
  const double y0 = std::min(a.y, b.y) - wy - SWEEP_SLACK;
  const double x1 = std::max(a.x, b.x) + wx + SWEEP_SLACK;
  const double y1 = std::max(a.y, b.y) + wy + SWEEP_SLACK;
  std::vector<bool> out(boxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const RoofBox& q = boxes[i];
    out[i] = q[2] >= x0 && q[3] >= y0 && q[0] <= x1 && q[1] <= y1;
  }
  return out;
}

// Section i fills the SECTION_SAMPLES entries from i * SECTION_SAMPLES on, the layout by which
// gaps reads the roof heights.
std::vector<Point2> EndSearch::section_points(const std::vector<double>& us) const {
  std::vector<Point2> xy;
  xy.reserve(us.size() * SECTION_SAMPLES);
  for (double u : us) {
    const Point2 c = axis_point(u);
    for (int k = 0; k < SECTION_SAMPLES; ++k) {
      xy.push_back({c.x + v_[k] * n_.x, c.y + v_[k] * n_.y});
    }
  }
  return xy;
}

std::vector<double> EndSearch::gaps(const std::vector<double>& us) const {
  const std::vector<Point2> xy = section_points(us);
  // Starting at minus infinity makes the gap plus infinity when there are no parents, so such a
  // section never counts as covered.
  std::vector<double> top(xy.size(), -std::numeric_limits<double>::infinity());
  for (const PrimitiveRecord& p : parents_) {
    const std::vector<double> hp = roof_height(p, xy);
    for (std::size_t j = 0; j < xy.size(); ++j) top[j] = std::max(top[j], hp[j]);
  }
  std::vector<double> out(us.size());
  for (std::size_t i = 0; i < us.size(); ++i) {
    double g = -std::numeric_limits<double>::infinity();
    for (int k = 0; k < SECTION_SAMPLES; ++k) {
      g = std::max(g, target_[k] - top[i * SECTION_SAMPLES + k]);
    }
    out[i] = g;
  }
  return out;
}

double EndSearch::gap(double u) const {
  return gaps({u})[0];
}

std::vector<int> EndSearch::highest_parents(double u) const {
  const std::vector<Point2> xy = section_points({u});
  std::vector<double> top(xy.size(), -std::numeric_limits<double>::infinity());
  std::vector<int> owner(xy.size(), -1);
  for (std::size_t p = 0; p < parents_.size(); ++p) {
    const std::vector<double> hp = roof_height(parents_[p], xy);
    for (std::size_t k = 0; k < xy.size(); ++k) {
      if (hp[k] > top[k]) {  // strict: the earlier parent keeps a tie
        top[k] = hp[k];
        owner[k] = static_cast<int>(p);
      }
    }
  }
  return owner;
}

namespace {

// Reads the snapshot, writes only to q, and leaves q untouched on each early return.
void search_end(PrimitiveRecord& q, int id, LineEnd end, const std::vector<PrimitiveRecord>& snap,
                const std::vector<RoofBox>& boxes, const SearchOptions& options) {
  const PrimitiveRecord& e = snap[id];
  const double s = end == LineEnd::Start ? -1.0 : 1.0;
  const double support = end == LineEnd::Start ? e.support_interval[0] : e.support_interval[1];
  // Positions grow outward for both ends. With width 2, an end supported to 10 and lying at 12 is
  // searched over [9, 12]; a start supported from 0 and lying at -2 gives [-1, 2].
  const double low = s * support - 0.5 * e.width;
  const double high = s * dot(e.point(end), e.direction);
  if (high <= low) return;

  // Parents, culled by their roof boxes against the sweep of [low, high].
  const EndSearch frame(e, end, {});
  const std::vector<bool> reach = frame.overlaps(boxes, low, high);
  std::vector<int> ids;
  std::vector<PrimitiveRecord> parents;
  std::vector<RoofBox> parent_boxes;
  for (std::size_t j = 0; j < snap.size(); ++j) {
    if (static_cast<int>(j) == id || !reach[j]) continue;
    if (!(snap[j].width >= e.width - PARENT_SLACK) || zero_length_line(snap[j])) continue;
    // These three lists stay in step, so that an index from highest_parents leads back through ids
    // to the record's place in the snapshot.
    ids.push_back(static_cast<int>(j));
    parents.push_back(snap[j]);
    parent_boxes.push_back(boxes[j]);
  }
  if (ids.empty()) return;
  const EndSearch search(e, end, parents);

  const Point2 d = e.direction;
  const double t0 = dot(e.start, d);
  const Point2 origin{e.start.x - d.x * t0, e.start.y - d.y * t0};
  std::vector<double> knots;
  for (const PrimitiveRecord& p : parents) add_knots(origin, d, s, e.width / 2.0, p, knots);
  std::vector<double> samples = linspace(low, high, RANGE_SAMPLES);
  for (double k : knots) {
    // A covered stretch can be narrower than the even spacing, about 0.03 for a range of 3, so the
    // knots add samples where the gap may turn.
    if (k >= low && k <= high) samples.push_back(k);
  }
  std::sort(samples.begin(), samples.end());
  samples.erase(std::unique(samples.begin(), samples.end()), samples.end());

  std::vector<double> values;
  if (options.batched) {
    values = search.gaps(samples);
  } else {
    values.reserve(samples.size());
    for (double u : samples) values.push_back(search.gap(u));
  }

  double first_good = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (values[i] <= COVERED) {
      first_good = samples[i];
      break;
    }
  }

  std::vector<double> solutions;
  BoundedOptions fine;
  fine.xatol = 1e-10;
  for (std::size_t i = 1; i + 1 < samples.size(); ++i) {
    if (samples[i - 1] >= first_good) break;  // nothing found here lies below first_good
    // Equal neighbours count, so a flat stretch is searched as well. The first and last samples
    // have no bracket of their own and can only enter through first_good.
    if (!(values[i] <= values[i - 1] && values[i] <= values[i + 1])) continue;
    const std::vector<bool> near = search.overlaps(parent_boxes, samples[i - 1], samples[i + 1]);
    if (std::none_of(near.begin(), near.end(), [](bool b) { return b; })) continue;
    const BoundedMinimum m = minimize_bounded([&](double u) { return search.gap(u); },
                                              samples[i - 1], samples[i + 1], fine);
    if (m.fun < COVERED) solutions.push_back(m.x);
  }
  if (first_good != std::numeric_limits<double>::infinity()) solutions.push_back(first_good);
  if (solutions.empty()) return;
  double u = *std::min_element(solutions.begin(), solutions.end());

  const std::optional<double> lo = last_uncovered_below(samples, values, u);
  // The minimum may lie deep inside a covered stretch, so bisection moves u back to where coverage
  // begins. The check meets first_covered's need for a covered u. Forty halvings shrink a bracket
  // of 0.03 to about 3e-14. Without an uncovered sample below, u stays.
  if (lo && search.gap(u) <= COVERED) {
    u = first_covered(*lo, u, [&](double s) { return search.gap(s); });
  }

  const std::vector<int> owner = search.highest_parents(u);
  std::vector<int> covering;
  for (int k = 0; k < SECTION_SAMPLES; ++k) {
    if (search.target()[k] > COUNTED_TENT && owner[k] >= 0) covering.push_back(ids[owner[k]]);
  }
  std::sort(covering.begin(), covering.end());
  covering.erase(std::unique(covering.begin(), covering.end()), covering.end());
  // Has to run before covering is moved into the join. With width 1, a parent of 1.01 makes this
  // false, while one of 1.03 passes.
  const bool larger = std::all_of(covering.begin(), covering.end(),
                                  [&](int j) { return snap[j].width > e.width + WIDER_BY; });
  const double g = search.gap(u);
  q.point(end) = search.axis_point(u);
  q.join(end) = JunctionJoin{JoinKind::Search, std::move(covering), g, larger};
}

}  // namespace

void solve_junctions(std::vector<PrimitiveRecord>& records, const Polygon& poly,
                     const SearchOptions& options) {
  (void)poly;  // part of the common interface of junction searches; not read here
  // Each end is searched against the records as they came in, so the result doesn't depend on the
  // order of the lines, and an id is valid in both vectors.
  const std::vector<PrimitiveRecord> snap = records;
  std::vector<RoofBox> boxes;
  boxes.reserve(snap.size());
  for (const PrimitiveRecord& q : snap) boxes.push_back(roof_bounds(q));
  for (std::size_t id = 0; id < records.size(); ++id) {
    if (snap[id].type != PrimitiveType::Line) continue;
    const int i = static_cast<int>(id);
    search_end(records[id], i, LineEnd::Start, snap, boxes, options);
    search_end(records[id], i, LineEnd::End, snap, boxes, options);
  }
}

JunctionSearch search(const SearchOptions& options) {
  // Captures options by value, so the returned search doesn't need the caller's object to stay
  // alive.
  return [options](std::vector<PrimitiveRecord>& records, const Polygon& poly) {
    solve_junctions(records, poly, options);
  };
}

}  // namespace brilled::junction_search_fast
