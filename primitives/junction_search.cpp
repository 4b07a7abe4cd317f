// The reference junction search: each line end walks back along its axis to the first position
// from which its whole tent cross-section lies under the roofs of its parents.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "platform/minimiser.hpp"
#include "primitives/brill_v2.hpp"
#include "primitives/junction_search_common.hpp"

namespace brilled {
namespace {

using namespace junction_search_common;

// The searched line's axis and cross-section, taken from its values on entry.
struct Axis {
  Point2 d, n, o;
  double h = 0.0;
  std::vector<double> v, target;  // lateral offsets and own tent heights of the samples
};

Axis line_axis(const PrimitiveRecord& q) {
  Axis ax;
  ax.d = q.direction;
  ax.n = {-ax.d.y, ax.d.x};
  const double t = q.start.x * ax.d.x + q.start.y * ax.d.y;
  ax.o = {q.start.x - t * ax.d.x, q.start.y - t * ax.d.y};
  ax.h = q.width / 2.0;
  for (int j = 0; j < SECTION_SAMPLES; ++j) {
    const double v = -ax.h + j * ax.h / 40.0;
    ax.v.push_back(v);
    ax.target.push_back(ax.h - std::fabs(v));
  }
  return ax;
}

// One end's search: its parents and the gap between its tent and their highest roof.
class EndSearch {
 public:
  EndSearch(const Axis& ax, double sign, const std::vector<PrimitiveRecord>& entry,
            const std::vector<int>& parents)
      : ax_(ax), sign_(sign), entry_(entry), parents_(parents), xy_(SECTION_SAMPLES) {}

  const std::vector<Point2>& section(double s) {
    const double t = sign_ * s;
    const Point2 base{ax_.o.x + t * ax_.d.x, ax_.o.y + t * ax_.d.y};
    for (int j = 0; j < SECTION_SAMPLES; ++j) {
      xy_[j] = {base.x + ax_.v[j] * ax_.n.x, base.y + ax_.v[j] * ax_.n.y};
    }
    return xy_;
  }

  // Highest parent roof at each section sample, and the parent that holds it.
  void roofs(double s, std::vector<double>& top, std::vector<int>* owner) {
    const std::vector<Point2>& xy = section(s);
    top.assign(SECTION_SAMPLES, -std::numeric_limits<double>::infinity());
    if (owner) owner->assign(SECTION_SAMPLES, -1);
    for (int p : parents_) {
      const std::vector<double> hp = roof_height(entry_[p], xy);
      for (int j = 0; j < SECTION_SAMPLES; ++j) {
        if (hp[j] > top[j]) {  // strict: the earlier parent keeps a tie
          top[j] = hp[j];
          if (owner) (*owner)[j] = p;
        }
      }
    }
  }

  double gap(double s) {
    roofs(s, top_, nullptr);
    double g = -std::numeric_limits<double>::infinity();
    for (int j = 0; j < SECTION_SAMPLES; ++j) g = std::max(g, ax_.target[j] - top_[j]);
    return g;
  }

 private:
  const Axis& ax_;
  double sign_;
  const std::vector<PrimitiveRecord>& entry_;
  const std::vector<int>& parents_;
  std::vector<Point2> xy_;
  std::vector<double> top_;
};

// Signed positions where the axis crosses a parent's ridge or the lines (circles) on which
// the parent's roof stands at the searched line's ridge height.
void add_knots(const Axis& ax, double sign, const PrimitiveRecord& p, std::vector<double>& out) {
  const double ph = p.width / 2.0;
  if (p.type == PrimitiveType::Circle) {
    const Point2 delta{ax.o.x - p.center.x, ax.o.y - p.center.y};
    const double pd = delta.x * ax.d.x + delta.y * ax.d.y;
    for (const double rho : {p.radius, p.radius - (ph - ax.h), p.radius + (ph - ax.h)}) {
      const double disc = pd * pd - (delta.x * delta.x + delta.y * delta.y - rho * rho);
      if (disc < 0.0) continue;
      out.push_back(sign * (-pd - std::sqrt(disc)));
      out.push_back(sign * (-pd + std::sqrt(disc)));
    }
    return;
  }
  const double lx = p.end.x - p.start.x, ly = p.end.y - p.start.y;
  const double len = std::hypot(lx, ly);
  if (!(len > 0.0)) return;  // no direction to cross
  const Point2 pdir{lx / len, ly / len}, pn{-pdir.y, pdir.x};
  const double denom = ax.d.x * pn.x + ax.d.y * pn.y;
  if (!(std::fabs(denom) > PARALLEL_DENOM)) return;
  const double base = (p.start.x - ax.o.x) * pn.x + (p.start.y - ax.o.y) * pn.y;
  for (const double offset : {0.0, ph - ax.h, -(ph - ax.h)}) {
    out.push_back(sign * (base + offset) / denom);
  }
}

void search_end(PrimitiveRecord& q, int id, LineEnd end, const Axis& ax,
                const std::vector<PrimitiveRecord>& entry, const std::vector<int>& parents) {
  const PrimitiveRecord& e = entry[id];
  const double sign = end == LineEnd::Start ? -1.0 : 1.0;
  const double support_end = end == LineEnd::Start ? e.support_interval[0] : e.support_interval[1];
  const Point2 current = e.point(end);
  const double low = sign * support_end - ax.h;
  const double high = sign * (current.x * ax.d.x + current.y * ax.d.y);
  if (!(high > low) || parents.empty()) return;

  EndSearch search(ax, sign, entry, parents);
  std::vector<double> samples;
  samples.reserve(RANGE_SAMPLES + 6 * parents.size());
  for (int i = 0; i < RANGE_SAMPLES; ++i) {
    samples.push_back(i == RANGE_SAMPLES - 1
                          ? high
                          : low + (high - low) * static_cast<double>(i) / (RANGE_SAMPLES - 1));
  }
  std::vector<double> knots;
  for (int p : parents) add_knots(ax, sign, entry[p], knots);
  for (double k : knots) {
    if (k >= low && k <= high) samples.push_back(k);
  }
  std::sort(samples.begin(), samples.end());
  samples.erase(std::unique(samples.begin(), samples.end()), samples.end());
  std::vector<double> gaps(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) gaps[i] = search.gap(samples[i]);

  // The gap is Lipschitz in the position with constant |d| (every roof slopes at 45 degrees),
  // so a stretch whose bound stays above the covered limit cannot yield a candidate and its
  // minimisation is skipped; this changes no result.
  const double lipschitz =
      std::hypot(ax.d.x, ax.d.y) * (1.0 + 1e-9) + std::numeric_limits<double>::epsilon();
  const auto lower_bound = [&](std::size_t i0, std::size_t i1) {
    return (gaps[i0] + gaps[i1] - lipschitz * (samples[i1] - samples[i0])) / 2.0;
  };
  std::vector<double> candidates;
  for (std::size_t i = 1; i + 1 < samples.size(); ++i) {
    if (!(gaps[i] <= gaps[i - 1] && gaps[i] <= gaps[i + 1])) continue;
    if (std::min(lower_bound(i - 1, i), lower_bound(i, i + 1)) > COVERED + 1e-9) continue;
    const BoundedMinimum m =
        minimize_bounded([&](double s) { return search.gap(s); }, samples[i - 1], samples[i + 1]);
    if (m.fun < COVERED) candidates.push_back(m.x);
  }
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (gaps[i] <= COVERED) {
      candidates.push_back(samples[i]);
      break;
    }
  }
  if (candidates.empty()) return;
  double u = *std::min_element(candidates.begin(), candidates.end());

  const std::optional<double> lo = last_uncovered_below(samples, gaps, u);
  if (lo) u = first_covered(*lo, u, [&](double s) { return search.gap(s); });

  std::vector<double> top;
  std::vector<int> owner;
  search.roofs(u, top, &owner);
  std::vector<int> ids;
  double g = -std::numeric_limits<double>::infinity();
  for (int j = 0; j < SECTION_SAMPLES; ++j) {
    g = std::max(g, ax.target[j] - top[j]);
    if (ax.target[j] > COUNTED_TENT && owner[j] >= 0) ids.push_back(owner[j]);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  const bool larger = std::all_of(ids.begin(), ids.end(),
                                  [&](int p) { return entry[p].width > e.width + WIDER_BY; });
  const double t = sign * u;
  q.point(end) = {ax.o.x + t * ax.d.x, ax.o.y + t * ax.d.y};
  q.join(end) = JunctionJoin{JoinKind::Search, std::move(ids), g, larger};
}

}  // namespace

void solve_junctions(std::vector<PrimitiveRecord>& records, const Polygon& poly) {
  (void)poly;  // part of the common interface of junction searches; not read here
  const std::vector<PrimitiveRecord> entry = records;
  for (std::size_t id = 0; id < records.size(); ++id) {
    const PrimitiveRecord& e = entry[id];
    if (e.type != PrimitiveType::Line) continue;
    std::vector<int> parents;
    for (std::size_t p = 0; p < entry.size(); ++p) {
      // A line whose ends coincide is no parent: its tent has no direction of its own.
      const bool pointlike =
          entry[p].type != PrimitiveType::Circle && entry[p].start == entry[p].end;
      if (p != id && entry[p].width >= e.width - PARENT_SLACK && !pointlike)
        parents.push_back(static_cast<int>(p));
    }
    const Axis ax = line_axis(e);
    const int i = static_cast<int>(id);
    search_end(records[id], i, LineEnd::Start, ax, entry, parents);
    search_end(records[id], i, LineEnd::End, ax, entry, parents);
  }
}

}  // namespace brilled
