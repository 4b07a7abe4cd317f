// Traced strokes refitted onto the outline's primitives, straightened or gently smoothed.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "devtools/brill_v2.hpp"

namespace brilled {

namespace {

constexpr double MIN_WIDTH_RATIO = 0.7;  // both bounds strict
constexpr double MAX_WIDTH_RATIO = 1.4;
constexpr double SNAP_QUANTILE = 0.75;
constexpr double SNAP_MAX_SCORE = 0.13;
constexpr double SNAP_MAX_SCORE_WIDTHS = 0.12;
constexpr double ARC_SAMPLE_STEP = 0.1;
constexpr int MIN_ARC_SAMPLES = 8;
constexpr double STRAIGHT_MIN_LENGTH = 2.0;
constexpr double STRAIGHT_MIN_LENGTH_WIDTHS = 2.0;
constexpr double STRAIGHT_QUANTILE = 0.95;
constexpr double STRAIGHT_MAX_RESIDUAL = 0.02;
constexpr double STRAIGHT_MAX_OFFSET_WIDTHS = 0.6;
constexpr double SMOOTH_MAX_MOVE = 0.035;

double dot(Point2 a, Point2 b) {
  return a.x * b.x + a.y * b.y;
}

// Distance of a point from the candidate's centre line (infinite) or mid circle.
double candidate_distance(const OutlineCandidate& c, Point2 x) {
  // This is a true distance only while `n` has unit length; the line is the set of points whose
  // dot product with `n` equals `off`.
  if (c.kind == CandidateKind::Line) return std::fabs(dot(c.n, x) - c.off);
  return std::fabs(std::hypot(x.x - c.c.x, x.y - c.c.y) - c.r);
}

// The candidate the stroke's middle three fifths lie on best, if any qualifies.
const OutlineCandidate* best_candidate(const std::vector<Point2>& p, double w,
                                       const std::vector<OutlineCandidate>& candidates) {
  const std::size_t n = p.size(), fifth = n / 5;
  // Ten points give the indices 2 to 7, and three points give all of them. Ends that bend away
  // from the candidate therefore do not spoil the score of a longer stroke.
  const std::size_t lo = fifth, hi = std::max(fifth + 1, n - fifth);
  // The limit grows with the stroke up to a fixed cap: a width of 0.5 allows 0.06, and from a
  // width of about 1.08 on the cap of 0.13 holds.
  const double limit = std::min(SNAP_MAX_SCORE, SNAP_MAX_SCORE_WIDTHS * w);
  const OutlineCandidate* best = nullptr;
  double best_score = 0.0;
  for (const OutlineCandidate& c : candidates) {
    const double ratio = w / c.width;
    // Written as a negated range so that a NaN ratio is rejected as well. A stroke 1.0 wide
    // against a candidate 1.2 wide gives 0.83 and stays in.
    if (!(MIN_WIDTH_RATIO < ratio && ratio < MAX_WIDTH_RATIO)) continue;
    std::vector<double> distances;
    for (std::size_t k = lo; k < hi; ++k) distances.push_back(candidate_distance(c, p[k]));
    const double score = quantile(std::move(distances), SNAP_QUANTILE);
    if (!(score <= limit)) continue;
    // The strict comparison keeps the earlier candidate on equal scores. The pointer refers into
    // `candidates`, which must outlive its use.
    if (best == nullptr || score < best_score) {
      best = &c;
      best_score = score;
    }
  }
  return best;
}

// Polar angles about `c`, unwrapped along the sequence so that no step exceeds pi.
std::vector<double> unwrapped_angles(const std::vector<Point2>& p, Point2 c) {
  std::vector<double> a;
  a.reserve(p.size());
  for (const Point2& x : p) a.push_back(std::atan2(x.y - c.y, x.x - c.x));
  const double turn = 2.0 * std::numbers::pi;
  double shift = 0.0;
  for (std::size_t k = 1; k < a.size(); ++k) {
    const double raw = a[k] + shift;
    const double step = raw - a[k - 1];
    // `a[k - 1]` is already unwrapped, so the step is measured against the corrected sequence.
    // Angles 3.0 and then -3.0 give a step of -6.0, which wraps to about 0.283; the shift becomes
    // a full turn and the second angle 3.283.
    if (std::fabs(step) > std::numbers::pi) {
      // The multiple of a full turn that brings the step within pi (a step of exactly pi
      // upwards stays positive).
      double wrapped = std::fmod(step + std::numbers::pi, turn);
      // fmod keeps the sign of its first argument, so a negative remainder is lifted into the
      // range from 0 to a full turn first.
      if (wrapped < 0.0) wrapped += turn;
      wrapped -= std::numbers::pi;
      if (wrapped == -std::numbers::pi && step > 0.0) wrapped = std::numbers::pi;
      shift += wrapped - step;
    }
    a[k] += shift;
  }
  return a;
}

// Replaces the whole path: a line keeps just the two projected ends, while an arc is sampled anew
// between the first and last angle, dropping each point's own distance from the centre.
std::vector<Point2> snapped_points(const OutlineCandidate& c, const std::vector<Point2>& p) {
  if (c.kind == CandidateKind::Line) {
    const auto project = [&](Point2 x) {
      // The foot of the perpendicular on the line, which relies on `d` and `n` being perpendicular
      // unit vectors.
      const double t = dot(x, c.d);
      return Point2{t * c.d.x + c.off * c.n.x, t * c.d.y + c.off * c.n.y};
    };
    return {project(p.front()), project(p.back())};
  }
  // Without unwrapping, a stroke crossing the jump of atan2 at pi would get an arc round the other
  // side of the circle.
  const std::vector<double> a = unwrapped_angles(p, c.c);
  const double first = a.front(), last = a.back();
  // The sample count is the arc length over the step, rounded down: 1.5 radians at radius 2.03
  // give 30 points. Short arcs get 8, which also keeps the divisor `k - 1` above zero.
  const int k =
      std::max(MIN_ARC_SAMPLES, static_cast<int>(std::fabs(last - first) * c.r / ARC_SAMPLE_STEP));
  std::vector<Point2> out;
  out.reserve(k);
  for (int i = 0; i < k; ++i) {
    // Evenly spaced from the first angle to the last, both exactly.
    const double theta = i + 1 == k ? last : first + (last - first) * i / (k - 1);
    out.push_back({c.c.x + c.r * std::cos(theta), c.c.y + c.r * std::sin(theta)});
  }
  return out;
}

// The two projected end points when the stroke is long and its middle half straight.
std::optional<std::pair<std::vector<Point2>, double>> straight_core(const std::vector<Point2>& p,
                                                                    double w, double length) {
  const std::size_t n = p.size();
  // Ten points give the indices 2 to 6, three points give 0 and 1. At least two points take part,
  // and the caller's minimum of three keeps `hi` within the path.
  const std::size_t lo = n / 4, hi = std::max(n / 4 + 2, 3 * n / 4);
  Point2 m{};
  for (std::size_t k = lo; k < hi; ++k) m = {m.x + p[k].x, m.y + p[k].y};
  const double count = static_cast<double>(hi - lo);
  m = {m.x / count, m.y / count};
  double sxx = 0.0, sxy = 0.0, syy = 0.0;
  for (std::size_t k = lo; k < hi; ++k) {
    const double dx = p[k].x - m.x, dy = p[k].y - m.y;
    sxx += dx * dx;
    sxy += dx * dy;
    syy += dy * dy;
  }
  // The principal axis: the eigenvector of the larger eigenvalue of the scatter matrix (the
  // first right singular vector of the centred points).
  Point2 direction{1.0, 0.0};
  // With `sxy` zero the formula below can yield a zero vector and a division by zero, so
  // axis-aligned scatter is decided apart; equal spreads keep the x axis. For `sxx` = `syy` = 2
  // and `sxy` = 1, lambda is 3 and the direction is the diagonal.
  if (sxy != 0.0) {
    const double lambda = (sxx + syy) / 2.0 + std::hypot((sxx - syy) / 2.0, sxy);
    const Point2 v{lambda - syy, sxy};
    const double len = std::hypot(v.x, v.y);
    direction = {v.x / len, v.y / len};
  } else if (syy > sxx) {
    direction = {0.0, 1.0};
  }
  const Point2 normal{-direction.y, direction.x};
  std::vector<double> residual;
  for (std::size_t k = lo; k < hi; ++k) {
    residual.push_back(std::fabs(dot({p[k].x - m.x, p[k].y - m.y}, normal)));
  }
  // Unlike the residuals, this covers all points, ends included: the middle half sets the axis,
  // but the whole stroke must stay near it.
  double spread = 0.0;
  for (const Point2& x : p)
    spread = std::max(spread, std::fabs(dot({x.x - m.x, x.y - m.y}, normal)));
  // This maximum is only reported, while the test below uses the 0.95 quantile. One outlier among
  // many points can pass, so the reported error may exceed 0.02.
  const double core_error = *std::max_element(residual.begin(), residual.end());
  // A stroke 1.5 wide must be longer than 3.0; below a width of 1.0 the fixed minimum of 2.0
  // applies. The negated forms make NaN fail.
  if (!(length > std::max(STRAIGHT_MIN_LENGTH, STRAIGHT_MIN_LENGTH_WIDTHS * w)) ||
      !(quantile(residual, STRAIGHT_QUANTILE) < STRAIGHT_MAX_RESIDUAL) ||
      !(spread < STRAIGHT_MAX_OFFSET_WIDTHS * w)) {
    return std::nullopt;
  }
  const auto project = [&](Point2 x) {
    const double t = dot({x.x - m.x, x.y - m.y}, direction);
    return Point2{m.x + t * direction.x, m.y + t * direction.y};
  };
  return std::pair{std::vector<Point2>{project(p.front()), project(p.back())}, core_error};
}

std::vector<Point2> smoothed_points(const std::vector<Point2>& p) {
  std::vector<double> xs, ys;
  for (const Point2& x : p) {
    xs.push_back(x.x);
    ys.push_back(x.y);
  }
  const std::vector<double> sx = gaussian_smoothed(xs), sy = gaussian_smoothed(ys);
  std::vector<Point2> out(p.size());
  for (std::size_t k = 0; k < p.size(); ++k) {
    const double dx = sx[k] - p[k].x, dy = sy[k] - p[k].y;
    // Limits the move but keeps its direction: a shift of 0.07 is halved to 0.035. The tiny floor
    // avoids dividing by zero where smoothing moves nothing.
    const double fraction = std::min(1.0, SMOOTH_MAX_MOVE / std::max(std::hypot(dx, dy), 1e-12));
    out[k] = {p[k].x + dx * fraction, p[k].y + dy * fraction};
  }
  // Smoothing averages the ends with interior points and would pull them inwards, so their exact
  // coordinates are put back.
  out.front() = p.front();
  out.back() = p.back();
  return out;
}

}  // namespace

std::string_view to_string(RefitKind kind) {
  switch (kind) {
    case RefitKind::Line:
      return "line";
    case RefitKind::Arc:
      return "arc";
    case RefitKind::LineFromStraightCore:
      return "line_from_straight_core";
  }
  return "line";
}

Json to_json(const RefitRecord& record) {
  Json j = Json::object();
  j["kind"] = std::string(to_string(record.kind));
  j["length"] = record.length;
  // Present just for strokes refitted by their straight core; a match with a candidate carries no
  // such error.
  if (record.core_error_mm) j["core_error_mm"] = *record.core_error_mm;
  return j;
}

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(values.begin(), values.end());
  const double at = q * static_cast<double>(values.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(at));
  const std::size_t hi = std::min(lo + 1, values.size() - 1);
  const double frac = at - static_cast<double>(lo);
  return frac == 0.0 ? values[lo] : values[lo] + (values[hi] - values[lo]) * frac;
}

// A Gaussian with a standard deviation of one sample, cut off at four. Indices past either end
// repeat the end value, and the weights sum to one, so a constant sequence stays constant up to
// rounding.
std::vector<double> gaussian_smoothed(const std::vector<double>& values) {
  constexpr int RADIUS = 4;
  std::array<double, 2 * RADIUS + 1> weights{};
  double total = 0.0;
  for (int k = -RADIUS; k <= RADIUS; ++k) total += weights[k + RADIUS] = std::exp(-0.5 * k * k);
  for (double& w : weights) w /= total;
  const auto n = static_cast<long>(values.size());
  std::vector<double> out(values.size(), 0.0);
  for (long i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int k = -RADIUS; k <= RADIUS; ++k) {
      sum += weights[k + RADIUS] * values[std::clamp(i + k, 0L, n - 1)];
    }
    out[i] = sum;
  }
  return out;
}

// Tries a candidate first, then the straight core, and smooths otherwise. Smoothed strokes and
// those under three points leave no record, so records cannot be matched to strokes by index.
std::vector<RefitRecord> straighten_small(std::vector<Stroke>& strokes,
                                          const std::vector<OutlineCandidate>& candidates,
                                          const Polygon& /*poly*/) {
  std::vector<RefitRecord> records;
  for (Stroke& stroke : strokes) {
    const std::vector<Point2> p = stroke.points;
    if (p.size() < 3) continue;
    const double w = stroke.width();
    if (const OutlineCandidate* c = best_candidate(p, w, candidates)) {
      stroke.points = snapped_points(*c, p);
      records.push_back({c->kind == CandidateKind::Line ? RefitKind::Line : RefitKind::Arc,
                         stroke.length(), std::nullopt});
      continue;
    }
    if (auto straight = straight_core(p, w, stroke.length())) {
      stroke.points = std::move(straight->first);
      records.push_back({RefitKind::LineFromStraightCore, stroke.length(), straight->second});
      continue;
    }
    stroke.points = smoothed_points(p);
  }
  return records;
}

}  // namespace brilled
