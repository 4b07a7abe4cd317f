/*
 * Works out how the corners of a shrinking polygon move and answers point-in-polygon questions
 * about its edges. A SkeletonContext makes and stores the vertices, edges and rings, and hands out
 * their ids, the stamps of ring walks and the tracer. Original edges register themselves with
 * their two end vertices, and compute_from_edges turns that pair of edges into a bisector and a
 * reflex flag. The edges must therefore exist first, and where they run antiparallel the ring
 * links may be needed too. Reading a bisector, as the edge region test does, is possible only
 * after that step. The even-odd test exists as a plain scan and as a banded index, which must
 * agree.
 */
#include "skeleton/polygon_math.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace brilled::skeleton {
namespace {

std::string bool_text(bool value) {
  return value ? "True" : "False";
}

// Below this length the sum of two unit edge directions is too short to give a direction.
constexpr double ALIGNED_SUM_EPSILON = 1e-9;
// Below this cross product of two unit directions the sense of a turn is rounding.
constexpr double OPPOSITE_TURN_EPSILON = 1e-9;

}  // namespace

// Classifies the candidate against each segment and lets the turn between them decide how the two
// answers combine. At a left turn the interior is the overlap of both left sides, at a right turn
// their union. Arriving along (1,0) and leaving along (0,1), candidate (-1,1) is left of both and
// inside, while (1,1) is right of the second and outside. If the boundary leaves along (0,-1)
// instead, (1,1) is inside because being left of the first segment is enough.
bool is_vector_in_segment_polygon(const Vector2& prev_segment, const Vector2& next_segment,
                                  const Vector2& candidate_vector, InsidePolygonCheckPolicy policy,
                                  double collinearity_epsilon_degrees) {
  const auto p = Orientation::of_vec_with_respect_to(candidate_vector, prev_segment,
                                                     collinearity_epsilon_degrees);
  const auto n = Orientation::of_vec_with_respect_to(candidate_vector, next_segment,
                                                     collinearity_epsilon_degrees);
  const auto s =
      Orientation::of_vec_with_respect_to(next_segment, prev_segment, collinearity_epsilon_degrees);
  // Declared to return bool so that it can stand in a return statement, though it always throws.
  // The policy is consulted only for parallel and antiparallel segments, so a bad value goes
  // unnoticed at a real turn.
  auto unknown_policy = [&]() -> bool {
    throw ValueError("Unknown policy " + std::to_string(static_cast<int>(policy)));
  };
  if (s.is_left_exclusive()) return p.is_left_inclusive() && n.is_left_inclusive();
  if (s.is_right_exclusive()) return p.is_left_inclusive() || n.is_left_inclusive();
  if (s.is_aligned()) {
    if (policy == InsidePolygonCheckPolicy::RELAXED) {
      return p.is_left_inclusive() || n.is_left_inclusive();
    }
    if (policy == InsidePolygonCheckPolicy::STRICT) {
      return p.is_left_inclusive() && n.is_left_inclusive();
    }
    if (policy == InsidePolygonCheckPolicy::RAISE_ERROR) {
      throw RuntimeError(
          "Parallel segments, can't determine if the bisector is inside the left-polygon.");
    }
    return unknown_policy();
  }
  // Opposite: the boundary doubles back.
  if (policy == InsidePolygonCheckPolicy::RELAXED) return p.is_opposite() || n.is_aligned();
  // The leaving segment runs back over the arriving one, so the only direction that fits is
  // against the first and along the second. STRICT wants both tests to agree, whereas RELAXED
  // accepts either within the tolerance.
  if (policy == InsidePolygonCheckPolicy::STRICT) return p.is_opposite() && n.is_aligned();
  if (policy == InsidePolygonCheckPolicy::RAISE_ERROR) {
    throw RuntimeError(
        "Antiparallel segments, can't determine if the bisector is inside the left-polygon.");
  }
  return unknown_policy();
}

// ---- VertexInfo ----

VertexInfo::VertexInfo(SkeletonContext& context, const Vector2& position_value, LAV* lav,
                       VertexInfo* split_dummy)
    : auto_id(context.take_vertex_id()),
      position(position_value),
      lav_ptr(lav),
      split_dummy_vertex(split_dummy),
      context_(&context) {}

// Neighbours are shown by id only, since printing them in full would recurse round the ring. The
// reflex flag reads N/A until it is computed, so this can be called on a half-built vertex.
std::string VertexInfo::text() const {
  std::string out = "VertexInfo(id=" + std::to_string(auto_id) + ", position=" + position.text() +
                    ", lav=" + (lav_ptr ? std::to_string(lav_ptr->auto_id) : "None") +
                    ", processed=" + bool_text(processed) +
                    ", reflex=" + (computed_ ? bool_text(*reflex_) : "N/A");
  out += ", [prev=" + (prev_ ? std::to_string(prev_->auto_id) : std::string("None"));
  out += ", next=" + (next_ ? std::to_string(next_->auto_id) : std::string("None")) + "]";
  return out;
}

VertexInfo& VertexInfo::next_vertex() const {
  if (!next_) throw RuntimeError("next_vertex not set.");
  return *next_;
}

VertexInfo& VertexInfo::prev_vertex() const {
  if (!prev_) throw RuntimeError("prev_vertex not set.");
  return *prev_;
}

std::deque<PendingSplitEvent>& VertexInfo::pending_split_events() {
  if (!pending_split_events_computed_) throw RuntimeError("Pending split events not computed.");
  return *pending_split_events_;
}

// The flag, not the content, records that the search was done: an empty deque is a valid result
// and also blocks a second assignment.
void VertexInfo::set_pending_split_events(std::deque<PendingSplitEvent> split_events) {
  if (pending_split_events_computed_) {
    throw RuntimeError("Pending split events were already computed.");
  }
  pending_split_events_ = std::move(split_events);
  pending_split_events_computed_ = true;
}

bool VertexInfo::is_reflex() const {
  if (!computed_) throw VertexNotComputedError();
  return *reflex_;
}

// Changes the flag alone; the bisector keeps the direction that compute_from_edges gave it.
void VertexInfo::force_reflex(bool value) {
  if (!computed_) throw VertexNotComputedError();
  reflex_ = value;
}

const Vector2& VertexInfo::bisector_direction() const {
  if (!computed_) throw VertexNotComputedError();
  return bisector_;
}

Ray2 VertexInfo::bisector_ray() const {
  return Ray2(position, bisector_direction());
}

// Steps backwards over neighbours whose position equals this one's, because a zero-length segment
// has no direction to normalise. The common case returns before the visited set is built. The set
// catches links that circle among other vertices and would never lead back here.
VertexInfo& VertexInfo::get_prev_vertex_safe() const {
  VertexInfo* prev_ptr = &prev_vertex();
  if (!(prev_ptr->position == position)) return *prev_ptr;
  std::unordered_set<const VertexInfo*> visited{prev_ptr};
  while (prev_ptr->position == position) {
    prev_ptr = &prev_ptr->prev_vertex();
    if (visited.count(prev_ptr)) {
      throw RuntimeError("Infinite loop detected in `get_prev_vertex_safe`.");
    }
    if (prev_ptr == this) {
      throw DegenerateLAVError("All vertices are overlapping, can't get a safe prev vertex.");
    }
    visited.insert(prev_ptr);
  }
  return *prev_ptr;
}

VertexInfo& VertexInfo::get_next_vertex_safe() const {
  VertexInfo* next_ptr = &next_vertex();
  if (!(next_ptr->position == position)) return *next_ptr;
  std::unordered_set<const VertexInfo*> visited{next_ptr};
  while (next_ptr->position == position) {
    next_ptr = &next_ptr->next_vertex();
    if (visited.count(next_ptr)) {
      throw RuntimeError("Infinite loop detected in `get_next_vertex_safe`.");
    }
    if (next_ptr == this) {
      throw DegenerateLAVError("All vertices are overlapping, can't get a safe next vertex.");
    }
    visited.insert(next_ptr);
  }
  return *next_ptr;
}

// The bisector must already be computed. A ring without a distinct neighbour has no interior and
// answers false, but parallel or antiparallel neighbour segments still raise RuntimeError, because
// the default policy is used.
bool VertexInfo::is_self_bisector_inside_lav() const {
  Vector2 prev_segment;
  Vector2 next_segment;
  try {
    prev_segment = (position - get_prev_vertex_safe().position).normalized();
    next_segment = (get_next_vertex_safe().position - position).normalized();
  } catch (const DegenerateLAVError&) {
    return false;
  }
  return is_vector_in_segment_polygon(prev_segment, next_segment, bisector_direction());
}

// Chooses between three cases by the turn from the incoming to the outgoing original edge:
// antiparallel, aligned, or a true corner. The members are written only at the very end, so any
// exception on the way leaves the vertex uncomputed.
void VertexInfo::compute_from_edges() {
  if (computed_) throw RuntimeError("Vertex was already computed.");
  if (!prev_orig_edge || !next_orig_edge) {
    throw RuntimeError("Edges have not been set in the vertex.");
  }
  const Vector2 in_edge = prev_orig_edge->direction;
  const Vector2 out_edge = next_orig_edge->direction;
  const Vector2 in_edge_inv = -in_edge;
  const auto ori =
      Orientation::of_vec_with_respect_to(out_edge, in_edge, TIGHT_COLLINEARITY_EPSILON_DEGS);
  Vector2 bisector;
  bool reflex = false;
  // An original vertex is an end of its own incoming edge. A vertex made at an event only inherits
  // its edges, so it is no endpoint of them.
  const bool born_at_event = !prev_orig_edge->has_endpoint(*this);
  if (ori.is_opposite()) {
    // For edges (1,0) and (-1,0) the sum is (-2,0), so bisector_pos is (-1,0), back along the
    // leaving edge, and bisector_neg is (1,0), out past the tip. The rest of this branch only
    // picks one of them.
    const Vector2 bisector_pos = (in_edge_inv + out_edge).normalized();
    const Vector2 bisector_neg = -bisector_pos;
    // The side of the live ring, read from the neighbours' positions.
    auto by_neighbours = [&]() {
      Vector2 in_segment;
      Vector2 out_segment;
      try {
        in_segment = (position - get_prev_vertex_safe().position).normalized();
        out_segment = (get_next_vertex_safe().position - position).normalized();
      } catch (const DegenerateLAVError&) {
        // Reports the collapsed ring and passes the same exception on. It is not a RuntimeError,
        // so the fallback for vertices born at events does not absorb it.
        context_->polygon_math_tracer().on_degenerate_lav_detected(*lav_ptr);
        throw;
      }
      auto inside = [&](const Vector2& candidate, double eps) {
        return is_vector_in_segment_polygon(in_segment, out_segment, candidate,
                                            InsidePolygonCheckPolicy::RAISE_ERROR, eps);
      };
      bool is_in_pos = inside(bisector_pos, NONCOLLINEARITY_EPSILON_DEGS);
      bool is_in_neg = inside(bisector_neg, NONCOLLINEARITY_EPSILON_DEGS);
      // The candidates are opposite, so exactly one should be inside. Equal answers decide
      // nothing, and the question is repeated with the other tolerance. Neighbour segments already
      // parallel or antiparallel under the first tolerance throw before this retry.
      if (is_in_pos == is_in_neg) {
        is_in_pos = inside(bisector_pos, TIGHT_COLLINEARITY_EPSILON_DEGS);
        is_in_neg = inside(bisector_neg, TIGHT_COLLINEARITY_EPSILON_DEGS);
      }
      if (is_in_pos == is_in_neg) {
        throw RuntimeError("Can't determine bisector direction for opposite edges.");
      }
      return is_in_pos;
    };
    // Neighbours that lie on the vertex's own line are where the two closed pieces run: the
    // vertex runs towards them. The side test of the segments cannot tell along one line.
    auto by_pieces_on_line = [&]() -> std::optional<bool> {
      // A vertex linked to itself is alone in its ring and has no neighbour to point at.
      if (!next_ || !prev_ || next_ == this || prev_ == this) {
        return std::nullopt;
      }
      const Vector2 to_prev = prev_->position - position;
      const Vector2 to_next = next_->position - position;
      auto on_line = [&](const Vector2& v) {
        return std::abs(bisector_pos.cross(v)) <= COINCIDENT_EVENT_EPSILON * (1.0 + v.length());
      };
      if (!on_line(to_prev) || !on_line(to_next)) return std::nullopt;
      // The dot products are signed distances along bisector_pos. With bisector_pos (-1,0) and
      // neighbours at offsets (-3,0) and (-2,0) they are 3 and 2, both ahead, which gives true.
      // Neighbours on different sides, or too near to tell, give no answer.
      const double a = bisector_pos.dot(to_prev);
      const double b = bisector_pos.dot(to_next);
      const double eps = COINCIDENT_EVENT_EPSILON * (1.0 + to_prev.length() + to_next.length());
      if (a > eps && b > eps) return true;
      if (a < -eps && b < -eps) return false;
      return std::nullopt;
    };
    bool is_in_pos = true;
    // An original vertex relies on its ring alone, and a failure there reaches the caller. A
    // vertex born at an event first tries neighbours on its line, then the ring, and last the turn
    // of its edges.
    if (!born_at_event) {
      is_in_pos = by_neighbours();
    } else if (const std::optional<bool> ahead = by_pieces_on_line()) {
      is_in_pos = *ahead;
    } else {
      try {
        is_in_pos = by_neighbours();
      } catch (const RuntimeError&) {
        // Neighbours on one line through a vertex born at an event say nothing. Its edges run
        // back along each other and have met face to face, unless they truly turn right: both
        // pieces lie ahead along the leaving edge and the vertex runs along them as they close.
        const double turn = in_edge.cross(out_edge);
        // A cross product of -1e-12 is within the rounding band and keeps bisector_pos; only a
        // clear right turn selects the other direction.
        is_in_pos = !(turn < -OPPOSITE_TURN_EPSILON);
      }
    }
    bisector = is_in_pos ? bisector_pos : bisector_neg;
    reflex = !is_in_pos;
    // The tracer is called before the result is stored, so an observer that asks for the bisector
    // or the reflex flag here gets VertexNotComputedError.
    context_->polygon_math_tracer().on_compute_from_edges_are_opposite(*this);
  } else if (ori.is_aligned()) {
    // A run that turns by less than the tolerance still has an exact bisector; taking the
    // perpendicular there would put every later node off by the travel times half the turn.
    const Vector2 perpendicular(-in_edge.y, in_edge.x);
    const Vector2 sum = in_edge_inv + out_edge;
    bisector = perpendicular;
    // For exactly equal directions the sum is zero and the perpendicular stands. For edges (1,0)
    // and (1,0) turned by 1e-6 radians the sum is about 1e-6 long, above the limit, and gives a
    // direction tilted by half the turn.
    if (sum.length() > ALIGNED_SUM_EPSILON) {
      bisector = sum.normalized();
      // A slight right turn makes the sum point to the right of the edges. Flipping it keeps the
      // vertex moving to the left, and the vertex still counts as not reflex.
      if (bisector.dot(perpendicular) < 0.0) bisector = -bisector;
    }
    reflex = false;
    context_->polygon_math_tracer().on_compute_from_edges_are_aligned(*this);
  } else {
    // A right turn makes the sum point out of the wavefront, for original vertices and for
    // vertices born at events alike: reverse it so that the vertex moves with its edges.
    bisector = (in_edge_inv + out_edge).normalized();
    // Edges (1,0) then (0,1) give the sum (-1,1), left of both. Edges (1,0) then (0,-1) give
    // (-1,-1), which is turned round to (1,1), and the vertex is reflex.
    reflex = ori.is_right_exclusive();
    if (reflex) bisector = -bisector;
  }
  reflex_ = reflex;
  bisector_ = bisector.normalized();
  computed_ = true;
}

// ---- Edge ----

namespace {

Vector2 edge_direction(const VertexInfo& start, const VertexInfo& end) {
  return (end.position - start.position).normalized();
}

}  // namespace

Edge::Edge(SkeletonContext& context, VertexInfo& start, VertexInfo& end, bool is_original_edge)
    : auto_id(context.take_edge_id()),
      start_vertex(&start),
      end_vertex(&end),
      direction(edge_direction(start, end)) {
  // The direction is computed before this body runs, so an edge with coinciding ends throws
  // without touching its vertices. Registering a temporary edge would overwrite the pair that
  // compute_from_edges reads.
  if (is_original_edge) {
    start.next_orig_edge = this;
    end.prev_orig_edge = this;
  }
}

std::string Edge::text() const {
  return "Edge(id=" + std::to_string(auto_id) + ", " + start_p().text() + ", " + end_p().text() +
         ")";
}

double Edge::distance_point_to_edge_line(const Vector2& point, bool is_signed) const {
  const Line2 line(start_p(), direction);
  const double d = line.signed_distance(point);
  return is_signed ? d : std::abs(d);
}

// The point must be right of the start bisector, left of the edge and left of the end bisector.
// For an edge from (0,0) to (4,0) with bisectors along (1,1) and (-1,1), point (2,1) passes all
// three.
bool Edge::is_point_in_edge_region(const Vector2& point, bool allow_inclusive,
                                   double collinearity_epsilon_degrees) const {
  const Vector2& start = start_p();
  const Vector2& start_bis = start_vertex->bisector_direction();
  const Vector2& end = end_p();
  const Vector2& end_bis = end_vertex->bisector_direction();
  auto left_check = [&](const Orientation& o) {
    return allow_inclusive ? o.is_left_inclusive(true, false) : o.is_left_exclusive();
  };
  auto right_check = [&](const Orientation& o) {
    return allow_inclusive ? o.is_right_inclusive(true, false) : o.is_right_exclusive();
  };
  // At an end the offset is a zero vector without orientation, so the answer comes from
  // allow_inclusive alone.
  if (point == start || point == end) return allow_inclusive;
  const auto start_ori =
      Orientation::of_vec_with_respect_to(point - start, start_bis, collinearity_epsilon_degrees);
  const auto edge_ori =
      Orientation::of_vec_with_respect_to(point - start, direction, collinearity_epsilon_degrees);
  const auto end_ori =
      Orientation::of_vec_with_respect_to(point - end, end_bis, collinearity_epsilon_degrees);
  return right_check(start_ori) && left_check(edge_ori) && left_check(end_ori);
}

bool is_point_inside_polygon_edges(const std::vector<Edge*>& edges, const Vector2& point2d) {
  const double x = point2d.x;
  const double y = point2d.y;
  bool inside = false;
  for (const Edge* edge : edges) {
    const double x1 = edge->start_p().x;
    const double y1 = edge->start_p().y;
    const double x2 = edge->end_p().x;
    const double y2 = edge->end_p().y;
    // The lower end is excluded and the upper included, so a corner where the outline passes on
    // upwards counts once, not twice. Horizontal edges never count, which also keeps the division
    // below from having a zero divisor.
    if (!(std::min(y1, y2) < y && y <= std::max(y1, y2))) continue;
    const double x_intersect = x1 == x2 ? x1 : x1 + ((y - y1) * (x2 - x1)) / (y2 - y1);
    // Counts the crossings at or to the right of the point. In a square from 0 to 4, point (2,1)
    // meets only the edge at x=4 and is inside. A point on the left side meets two edges and is
    // outside, one on the right side meets one and is inside.
    if (x <= x_intersect) inside = !inside;
  }
  return inside;
}

// ---- PolygonEdgesIndex ----

PolygonEdgesIndex::PolygonEdgesIndex(const std::vector<Edge*>& edges) {
  if (edges.empty()) return;
  y_min_ = std::numeric_limits<double>::infinity();
  y_max_ = -std::numeric_limits<double>::infinity();
  for (const Edge* edge : edges) {
    segments_.push_back({edge->start_p().x, edge->start_p().y, edge->end_p().x, edge->end_p().y});
    y_min_ = std::min({y_min_, edge->start_p().y, edge->end_p().y});
    y_max_ = std::max({y_max_, edge->start_p().y, edge->end_p().y});
  }
  if (!(y_max_ > y_min_) || !std::isfinite(y_max_ - y_min_)) return;  // no edge ever counts
  // About one band per edge, fewer when tall edges would fill too many bands.
  std::size_t count = segments_.size();
  // When the edges fill more than 16 band slots each on average, the band count is cut to aim at
  // about 8. With 100 edges of full height, 100 bands need 10000 entries; the next count is
  // 100*16*100/10000/2 = 8, which needs 800 and is accepted. Height and bands are set together
  // because band_of reads both.
  for (int attempt = 0; attempt < 8; ++attempt) {
    band_height_ = (y_max_ - y_min_) / static_cast<double>(count);
    bands_.assign(count, {});
    std::size_t entries = 0;
    for (const Segment& s : segments_) {
      entries += band_of(std::max(s.y1, s.y2)) - band_of(std::min(s.y1, s.y2)) + 1;
    }
    if (entries <= 16 * segments_.size() || count == 1) break;
    count = std::max<std::size_t>(1, count * 16 * segments_.size() / entries / 2);
  }
  for (std::uint32_t i = 0; i < segments_.size(); ++i) {
    const Segment& s = segments_[i];
    // An edge is listed in each band from its lowest to its highest point. Using band_of here and
    // in the query means rounding cannot separate a height from the edges that span it.
    const std::size_t last = band_of(std::max(s.y1, s.y2));
    for (std::size_t b = band_of(std::min(s.y1, s.y2)); b <= last; ++b) bands_[b].push_back(i);
  }
}

std::size_t PolygonEdgesIndex::band_of(double y) const {
  const double band = std::floor((y - y_min_) / band_height_);
  if (!(band > 0.0)) return 0;
  // The top height falls one past the end and is clamped: with heights 0 to 10 in 5 bands, y=10
  // gives 5 and becomes 4.
  return std::min(bands_.size() - 1, static_cast<std::size_t>(band));
}

bool PolygonEdgesIndex::contains(const Vector2& point2d) const {
  const double x = point2d.x;
  const double y = point2d.y;
  // The bounds follow the half-open rule of the edges: nothing can cross at the lowest height,
  // while the highest still counts.
  if (bands_.empty() || !(y > y_min_ && y <= y_max_)) return false;
  bool inside = false;
  for (std::uint32_t i : bands_[band_of(y)]) {
    const auto [x1, y1, x2, y2] = segments_[i];
    // This test and the crossing formula repeat is_point_inside_polygon_edges term for term;
    // changing one alone would make the answers differ near edges.
    if (!(std::min(y1, y2) < y && y <= std::max(y1, y2))) continue;
    const double x_intersect = x1 == x2 ? x1 : x1 + ((y - y1) * (x2 - x1)) / (y2 - y1);
    if (x <= x_intersect) inside = !inside;
  }
  return inside;
}

// ---- LAV ----

LAV::LAV(SkeletonContext& context, VertexInfo* head_vertex)
    : auto_id(context.take_lav_id()), head(head_vertex), context_(&context) {}

// A fresh stamp for each walk makes marks left by earlier walks meaningless, so nothing has to be
// cleared. A list without a head yields no vertices.
LAV::Iterator LAV::begin() {
  if (!head) return end();
  return Iterator(this, head, context_->next_iteration_stamp());
}

LAV::Iterator& LAV::Iterator::operator++() {
  current_->visit_stamp_ = stamp_;
  ++visited_;
  VertexInfo* next = &current_->next_vertex();
  // The head is checked before the stamp because it was stamped at the first step and would
  // otherwise look like a loop. For links A, B, C and back to B with head A, the step from C finds
  // B stamped and throws after 3 vertices.
  if (next == lav_->head) {
    current_ = nullptr;
    return *this;
  }
  if (next->visit_stamp_ == stamp_) {
    lav_->context().polygon_math_tracer().on_lav_infinite_loop_detected(*lav_);
    throw RuntimeError("Infinite loop in LAV. Visited " + std::to_string(visited_) + " vertices.");
  }
  current_ = next;
  return *this;
}

void LAV::append_vertex_at(const Vector2& point) {
  VertexInfo& new_vertex = context_->make_vertex(point, this);
  if (!head) {
    head = &new_vertex;
    // A single vertex is its own neighbour on both sides, so the ring is closed from the start and
    // the general insertion below also works for the second vertex.
    head->set_next_vertex(*head);
    head->set_prev_vertex(*head);
    return;
  }
  // The tail must be read before the head's back link is overwritten. Adding C to the ring A, B
  // puts it between B and A, so calls in outline order build the ring in that order.
  VertexInfo& last_vertex = head->prev_vertex();
  head->set_prev_vertex(new_vertex);
  last_vertex.set_next_vertex(new_vertex);
  new_vertex.set_prev_vertex(last_vertex);
  new_vertex.set_next_vertex(*head);
}

// ---- SkeletonContext ----

SkeletonContext::SkeletonContext() : tracer_(std::make_shared<NoopPolygonMathTracer>()) {}

VertexInfo& SkeletonContext::make_vertex(const Vector2& position, LAV* lav_ptr,
                                         VertexInfo* split_dummy_vertex) {
  // A deque does not move its elements when one is added at the back, so the references and raw
  // pointers that link vertices, edges and rings stay valid as long as the context lives.
  return vertices_.emplace_back(*this, position, lav_ptr, split_dummy_vertex);
}

Edge& SkeletonContext::make_edge(VertexInfo& start_vertex, VertexInfo& end_vertex,
                                 bool is_original_edge) {
  return edges_.emplace_back(*this, start_vertex, end_vertex, is_original_edge);
}

LAV& SkeletonContext::make_lav(VertexInfo* head) {
  return lavs_.emplace_back(*this, head);
}

void SkeletonContext::set_polygon_math_tracer(std::shared_ptr<PolygonMathTracerProtocol> tracer) {
  // A null tracer is replaced by one that does nothing, so polygon_math_tracer can dereference
  // without a check.
  tracer_ = tracer ? std::move(tracer) : std::make_shared<NoopPolygonMathTracer>();
}

}  // namespace brilled::skeleton
