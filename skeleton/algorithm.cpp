#include "skeleton/algorithm.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <system_error>
#include <unordered_set>

#include "skeleton/self_check.hpp"

namespace brilled::skeleton {
namespace {

// Bound on the events a run takes from the queue. A terminating run pops each vertex's split
// candidates at most once (one per original edge, about three vertices per polygon vertex) plus
// a few events per vertex, so a few times n squared is far above any of them.
std::size_t event_limit_for(std::size_t edges) {
  return 10000 + 100 * edges + 4 * edges * edges;
}

std::optional<Vector2> vertex_position_at(const VertexInfo& w, double time);

// Whether the split point `p`, reached by the offset line of `edge` at the event's time, lies on
// the wavefront piece of that edge between the active vertices `y` and `x`: between their
// bisector lines and on the polygon's side of the edge. The segment from y to x joins positions
// of different times, so its own direction says nothing about the side.
bool is_point_in_wavefront_edge_region(const VertexInfo& y, const VertexInfo& x, const Edge& edge,
                                       const Vector2& p) {
  // An end vertex running along the edge's line (born where antiparallel edges met) has no
  // bisector to bound the piece by: the piece ends where that vertex is.
  const double time = edge.distance_point_to_edge_line(p, true);
  const Vector2 unit = edge.direction.normalized();
  for (const VertexInfo* end : {&y, &x}) {
    if (!end->is_computed() || vertex_position_at(*end, time)) continue;
    const double along = unit.dot(p - end->position);
    if (end == &y ? !(along > COINCIDENT_EVENT_EPSILON) : !(along < -COINCIDENT_EVENT_EPSILON)) {
      return false;
    }
  }
  // A point straight behind an end vertex, on its bisector line, is on neither side of it: the
  // side test would be rounding. It is not on this piece (the vertex runs away from it).
  for (const VertexInfo* end : {&y, &x}) {
    const Vector2 to_p = p - end->position;
    const Vector2& d = end->bisector_direction();
    if (d.dot(to_p) < 0.0 &&
        std::abs(d.cross(to_p)) <= COINCIDENT_EVENT_EPSILON * (1.0 + to_p.length())) {
      return false;
    }
  }
  const auto start_ori = Orientation::of_vec_with_respect_to(p - y.position, y.bisector_direction(),
                                                             NONCOLLINEARITY_EPSILON_DEGS);
  const auto end_ori = Orientation::of_vec_with_respect_to(p - x.position, x.bisector_direction(),
                                                           NONCOLLINEARITY_EPSILON_DEGS);
  return start_ori.is_right_exclusive() && end_ori.is_left_exclusive() &&
         edge.distance_point_to_edge_line(p, true) >= 0.0;
}

// Where an active vertex is at offset `time`, moving along its bisector from the offset line of
// its next original edge; no value when the bisector runs along that line (the vertex sits
// between antiparallel edges and has no finite speed).
std::optional<Vector2> vertex_position_at(const VertexInfo& w, double time) {
  if (!w.is_computed() || !w.next_orig_edge) return std::nullopt;
  const Edge& edge = *w.next_orig_edge;
  const Vector2 normal(-edge.direction.y, edge.direction.x);
  const double rate = normal.dot(w.bisector_direction());
  if (!(rate > 1e-9)) return std::nullopt;
  const double own_time = edge.distance_point_to_edge_line(w.position, true);
  return w.position + w.bisector_direction() * ((time - own_time) / rate);
}

bool near_point(const Vector2& a, const Vector2& b, double epsilon) {
  return std::abs(a.x - b.x) <= epsilon && std::abs(a.y - b.y) <= epsilon;
}

double direction_angle(const Vector2& d) {
  const double a = std::atan2(d.y, d.x);
  return a < 0.0 ? a + 2.0 * std::numbers::pi : a;
}

// One piece of wavefront that passes through or ends at the point of an event group: the active
// vertices before and after it keep their places, the original edges leave the point along
// `out_angle` and come back into it from `in_angle`.
struct Arm {
  VertexInfo* prev;
  VertexInfo* next;
  Edge* in_edge;
  Edge* out_edge;
  double in_angle;
  double out_angle;
};

// How far ahead along its line a vertex between antiparallel edges sweeps at `time`: up to the
// nearer end of the two closed wavefront pieces, passing neighbours whose far edge runs along
// the line too (corners kept on a straight side).
double sweep_reach(const VertexInfo& w, double time) {
  const Vector2 d = w.bisector_direction().normalized();
  double reach = std::numeric_limits<double>::infinity();
  for (const bool backwards : {true, false}) {
    const VertexInfo* u = &w;
    while (true) {
      u = backwards ? &u->prev_vertex() : &u->next_vertex();
      if (u == &w) break;
      const std::optional<Vector2> q = vertex_position_at(*u, time);
      const double along = d.dot((q ? *q : u->position) - w.position);
      const Edge* far = backwards ? u->prev_orig_edge : u->next_orig_edge;
      if (q && far && std::abs(d.cross(far->direction.normalized())) <= 1e-9) continue;
      reach = std::min(reach, along);
      break;
    }
  }
  return reach;
}

// Whether an active vertex is at `p` at offset `time`, within `epsilon`. A vertex between edges
// that met face to face sweeps its line at the time it was born: it reaches every point ahead
// on that line then, up to its sweep_reach.
bool vertex_reaches(const VertexInfo& w, const Vector2& p, double time,
                    double epsilon = COINCIDENT_EVENT_EPSILON, bool sweeping = false) {
  if (w.processed) return false;
  if (const std::optional<Vector2> q = vertex_position_at(w, time)) {
    return near_point(*q, p, epsilon);
  }
  if (!sweeping || !w.is_computed() || !w.next_orig_edge) return false;
  const double own_time = w.next_orig_edge->distance_point_to_edge_line(w.position, true);
  if (!(std::abs(own_time - time) <= epsilon)) return false;
  const Vector2& d = w.bisector_direction();
  const Vector2 to_p = p - w.position;
  return std::abs(d.cross(to_p)) <= epsilon && d.dot(to_p) >= -epsilon &&
         d.dot(to_p) <= sweep_reach(w, time) * d.length() + epsilon;
}

}  // namespace

std::string EdgeEventInfo::text() const {
  return "EdgeEventInfo(" + std::to_string(auto_id) + ", d=" + float_repr(distance) +
         ", pos=" + position.text() + ", v_a=" + v_a->text() + ", v_b=" + v_b->text() + ")";
}

std::string SplitEventInfo::text() const {
  return "SplitEventInfo(" + std::to_string(auto_id) + ", d=" + float_repr(distance) +
         ", pos=" + position.text() + ", v=" + v->text() + ", edge=" + opposite_edge->text() + ")";
}

StraightSkeletonAlgorithm::StraightSkeletonAlgorithm(std::optional<int> event_time_decimals,
                                                     std::optional<std::size_t> max_events)
    : event_priority_decimals(event_time_decimals),
      max_events_(max_events),
      context_(std::make_unique<SkeletonContext>()),
      skeleton_(std::vector<Edge*>{}),
      tracer_(std::make_shared<NoopAlgorithmTracer>()) {}

void StraightSkeletonAlgorithm::set_tracer(std::shared_ptr<AlgorithmTracerProtocol> tracer) {
  tracer_ = tracer ? std::move(tracer) : std::make_shared<NoopAlgorithmTracer>();
}

void StraightSkeletonAlgorithm::set_polygon_math_tracer(
    std::shared_ptr<PolygonMathTracerProtocol> tracer) {
  polygon_math_tracer_ = tracer;
  context_->set_polygon_math_tracer(std::move(tracer));
}

double StraightSkeletonAlgorithm::round(double value) const {
  if (!event_priority_decimals || !std::isfinite(value)) return value;
  // Away from a half-way case the rounded product is the correctly rounded decimal, and dividing
  // two exact doubles gives the double nearest to it: the same value the text round trip gives.
  if (*event_priority_decimals >= 0 && *event_priority_decimals <= 15) {
    static constexpr double POWERS[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const double scale = POWERS[*event_priority_decimals];
    const double scaled = value * scale;
    if (std::abs(scaled) < 1e15) {
      const double whole = std::floor(scaled);
      const double fraction = scaled - whole;
      const double margin = 1e-12 + 4e-16 * std::abs(scaled);
      if (std::abs(fraction - 0.5) > margin) {
        const double rounded = fraction < 0.5 ? whole : whole + 1.0;
        return rounded == 0.0 ? std::copysign(0.0, value) : rounded / scale;
      }
    }
  }
  // Correctly rounded fixed-point text read back: the decimal nearest to the exact binary value.
  char buffer[512];
  const auto written = std::to_chars(buffer, buffer + sizeof(buffer), value,
                                     std::chars_format::fixed, *event_priority_decimals);
  if (written.ec != std::errc()) return value;
  double result = value;
  std::from_chars(buffer, written.ptr, result);
  return result;
}

std::optional<double> StraightSkeletonAlgorithm::round(std::optional<double> value) const {
  if (!value) return std::nullopt;
  return round(*value);
}

EdgeEventInfo& StraightSkeletonAlgorithm::make_edge_event(const Vector2& position, double distance,
                                                          VertexInfo& a, VertexInfo& b) {
  return edge_events_.emplace_back(context_->take_event_id(), position, distance, a, b);
}

SplitEventInfo& StraightSkeletonAlgorithm::make_split_event(const Vector2& position,
                                                            double distance, VertexInfo& v,
                                                            Edge& edge) {
  return split_events_.emplace_back(context_->take_event_id(), position, distance, v, edge);
}

std::pair<std::optional<double>, EdgeEventInfo*>
StraightSkeletonAlgorithm::compute_closest_edge_event(VertexInfo& vi) {
  const Ray2 cur_bisector = vi.bisector_ray();
  const Ray2 prev_bisector = vi.prev_vertex().bisector_ray();
  const Ray2 next_bisector = vi.next_vertex().bisector_ray();
  const auto inter_prev = cur_bisector.intersection_with_ray(prev_bisector);
  const auto inter_next = cur_bisector.intersection_with_ray(next_bisector);
  if (!inter_prev && !inter_next) return {std::nullopt, nullptr};
  bool take_prev = false;
  if (inter_prev && inter_next) {
    const double len_prev = (*inter_prev - vi.position).length();
    const double len_next = (*inter_next - vi.position).length();
    take_prev = len_prev < len_next;
  } else {
    take_prev = inter_prev.has_value();
  }
  const Vector2 loc_i = take_prev ? *inter_prev : *inter_next;
  VertexInfo& va = take_prev ? vi.prev_vertex() : vi;
  VertexInfo& vb = take_prev ? vi : vi.next_vertex();
  if (va.next_orig_edge != vb.prev_orig_edge) {
    throw RuntimeError("Unexpected condition: next_edge(a) != prev_edge(b)");
  }
  const Edge* edge_i = va.next_orig_edge;
  const double priority = round(edge_i->distance_point_to_edge_line(loc_i));
  const double distance = round((loc_i - vi.position).length());
  return {priority, &make_edge_event(loc_i, distance, va, vb)};
}

void StraightSkeletonAlgorithm::compute_split_events(VertexInfo& vi) {
  if (!vi.is_reflex()) {
    vi.set_pending_split_events({});
    return;
  }
  Vector2 prev_segment;
  Vector2 next_segment;
  try {
    prev_segment = (vi.position - vi.get_prev_vertex_safe().position).normalized();
    next_segment = (vi.get_next_vertex_safe().position - vi.position).normalized();
  } catch (const DegenerateLAVError&) {
    vi.set_pending_split_events({});
    return;
  }
  std::vector<PendingSplitEvent> found_split_events;
  const Ray2 v_bisector_ray = vi.bisector_ray();
  // A vertex born at an event lies on the offset lines of its original edges, not on the lines
  // through its neighbours: its split points come from the offset distances themselves.
  const bool is_original_vertex = vi.prev_orig_edge->has_endpoint(vi);
  const Line2 own_line(vi.prev_orig_edge->start_p(), vi.prev_orig_edge->direction);
  const double own_offset = own_line.signed_distance(vi.position);
  const double own_rate =
      Vector2(-own_line.direction.y, own_line.direction.x).dot(v_bisector_ray.direction);
  // What the loop below would normalise again for every edge, normalised once.
  const std::array<Vector2, 2> segments{prev_segment, -next_segment};
  const std::array<Vector2, 2> segment_units{segments[0].normalized(), segments[1].normalized()};
  const std::array<Line2, 2> segment_lines{Line2(vi.position, segments[0]),
                                           Line2(vi.position, segments[1])};
  const Vector2 bisector_unit = v_bisector_ray.direction.normalized();
  for (std::size_t k = 0; k < original_edges_.size(); ++k) {
    Edge* edge = original_edges_[k];
    if (edge->has_endpoint(vi)) continue;
    const Line2& edge_line = edge_lines_[k];
    if (!edge_line.intersection_with_ray(v_bisector_ray)) continue;
    std::optional<Vector2> int_b;
    if (is_original_vertex) {
      std::optional<Vector2> int_on_edge;
      for (std::size_t s = 0; s < 2; ++s) {
        if (Orientation::of_unit_vectors(segment_units[s], edge_units_[k]).is_collinear()) continue;
        const auto meeting = edge_line.intersection_with_line(segment_lines[s]);
        // The angle test and the sine test of the tolerance can disagree at its border: the
        // segment then counts as parallel, like one the angle test caught.
        if (!meeting) continue;
        if (vi.position == *meeting) continue;
        int_on_edge = meeting;
        break;
      }
      if (!int_on_edge) continue;
      const Vector2 int_to_v_dir = (vi.position - *int_on_edge).normalized();
      const auto orientation = Orientation::of_unit_vectors(
          int_to_v_dir.normalized(), bisector_unit, NONCOLLINEARITY_EPSILON_DEGS);
      const Vector2 edge_dir =
          orientation.is_right_exclusive() ? -edge->direction : edge->direction;
      const Vector2 int_bisector = (edge_dir + int_to_v_dir).normalized();
      int_b = v_bisector_ray.intersection_with_ray(Ray2(*int_on_edge, int_bisector));
    } else {
      // The vertex meets the edge's wavefront where both offset distances agree.
      const double edge_offset = edge_line.signed_distance(vi.position);
      const double edge_rate =
          Vector2(-edge_line.direction.y, edge_line.direction.x).dot(v_bisector_ray.direction);
      const double closing = own_rate - edge_rate;
      const double gap = edge_offset - own_offset;
      if (!(closing > 0.0) || !(gap > 0.0)) continue;
      int_b = vi.position + v_bisector_ray.direction * (gap / closing);
    }
    if (!int_b) continue;
    // The region between the original end vertices' bisectors is not where the edge's wavefront
    // is once neighbouring edges have collapsed: keep every point on the polygon's side of the
    // edge, and let split event processing test it against the wavefront of its time.
    // The supporting line is the one distance_point_to_edge_line builds: the same distances.
    const double side = edge_line.signed_distance(*int_b);
    if (!(side > 0.0)) continue;
    const double dist_to_v = round((*int_b - vi.position).length());
    const double e_priority = round(std::abs(side));
    SplitEventInfo& e_event_info = make_split_event(*int_b, dist_to_v, vi, *edge);
    found_split_events.emplace_back(e_priority, &e_event_info);
  }
  std::stable_sort(found_split_events.begin(), found_split_events.end(),
                   [](const PendingSplitEvent& a, const PendingSplitEvent& b) {
                     return a.second->distance < b.second->distance;
                   });
  vi.set_pending_split_events(
      std::deque<PendingSplitEvent>(found_split_events.begin(), found_split_events.end()));
}

void StraightSkeletonAlgorithm::attempt_requeue_vertex_events(VertexInfo& vi) {
  if (vi.processed) throw RuntimeError("Processed vertices don't get second chances.");
  tracer_->on_vertex_attempting_event_requeue(vi);
  queue_vertex_events(vi);
}

void StraightSkeletonAlgorithm::queue_vertex_events(VertexInfo& vi) {
  if (vi.processed) throw RuntimeError("Processed vertices should not queue more events.");
  if (!vi.pending_split_events_computed()) compute_split_events(vi);
  auto& pending = vi.pending_split_events();
  constexpr double INF = std::numeric_limits<double>::infinity();
  double split_prio = 0.0;
  SplitEventInfo* split_event = nullptr;
  double split_dist = INF;
  if (!pending.empty()) {
    split_prio = pending.front().first;
    split_event = pending.front().second;
    split_dist = split_event->distance;
  }
  const auto [edge_prio, edge_event] = compute_closest_edge_event(vi);
  const double edge_dist = edge_event ? edge_event->distance : INF;
  if (split_dist < edge_dist) {
    queue_.put(split_prio, split_event);
    pending.pop_front();
  } else if (edge_dist < split_dist) {
    queue_.put(*edge_prio, edge_event);
  } else if (edge_event) {
    queue_.put(split_prio, split_event);
    queue_.put(*edge_prio, edge_event);
    pending.pop_front();
  }
}

void StraightSkeletonAlgorithm::initialize_from(const PointList& exterior,
                                                const std::vector<PointList>& holes) {
  original_edges_.clear();
  slav_.clear();
  queue_ = EventQueue();
  auto add_ring = [&](const PointList& ring) {
    LAV& lav = context_->make_lav();
    for (const auto& [x, y] : ring) {
      const Vector2 p(x, y);
      if (lav.head && p == lav.head->position) continue;
      lav.append_vertex_at(p);
    }
    slav_[lav.auto_id] = &lav;
  };
  add_ring(exterior);
  for (const PointList& hole : holes) add_ring(hole);
  for (auto& [id, lav] : slav_) {
    for (VertexInfo& v : *lav) original_edges_.push_back(&context_->make_edge(v, v.next_vertex()));
  }
  skeleton_ = Skeleton(original_edges_);
  inside_index_ = PolygonEdgesIndex(original_edges_);
  edge_lines_.clear();
  edge_units_.clear();
  for (const Edge* edge : original_edges_) {
    edge_lines_.emplace_back(edge->start_p(), edge->direction);
    edge_units_.push_back(edge->direction.normalized());
  }
  vertices_by_next_edge_.assign(original_edges_.size(), {});
  for (Edge* edge : original_edges_) register_next_edge(*edge->start_vertex);
  for (auto& [id, lav] : slav_) {
    for (VertexInfo& v : *lav) v.compute_from_edges();
  }
  for (auto& [id, lav] : slav_) {
    for (VertexInfo& v : *lav) queue_vertex_events(v);
  }
}

void StraightSkeletonAlgorithm::register_next_edge(VertexInfo& vertex) {
  const Edge* edge = vertex.next_orig_edge;
  if (!edge || edge->auto_id < 0) return;
  const auto id = static_cast<std::size_t>(edge->auto_id);
  if (id < original_edges_.size() && original_edges_[id] == edge) {
    vertices_by_next_edge_[id].push_back(&vertex);
  }
}

void StraightSkeletonAlgorithm::remove_from_slav(const LAV& lav) {
  if (slav_.erase(lav.auto_id) == 0) {
    throw KeyError("LAV " + std::to_string(lav.auto_id) + " is not in the set of active lists.");
  }
}

void StraightSkeletonAlgorithm::process_edge_event(EdgeEventInfo& event_info, double t) {
  VertexInfo& va = *event_info.v_a;
  VertexInfo& vb = *event_info.v_b;
  const Vector2& p = event_info.position;
  if (va.processed || vb.processed) {
    if (!va.processed) attempt_requeue_vertex_events(va);
    if (!vb.processed) attempt_requeue_vertex_events(vb);
    return;
  }
  // Two active vertices that are no longer neighbours belong to different wavefronts since a
  // split: joining them would relink across both. Let each find its current event instead.
  if (&va.next_vertex() != &vb) {
    attempt_requeue_vertex_events(va);
    attempt_requeue_vertex_events(vb);
    return;
  }
  // Neighbours that reach the same point at the same time take part in this event: taken one
  // pair at a time they leave vertices on top of each other whose bisectors cannot be told, as at
  // the centre of a regular polygon or where strokes of one width meet.
  if (&va.prev_vertex().prev_vertex() == &vb && &va.prev_vertex() != &vb.next_vertex()) {
    throw RuntimeError("prev(prev(Va)) == Vb, but prev(Va) != next(Vb)");
  }
  const double exact_time = va.next_orig_edge->distance_point_to_edge_line(p);
  VertexInfo* first = &va;
  VertexInfo* last = &vb;
  while (&first->prev_vertex() != last && vertex_reaches(first->prev_vertex(), p, exact_time)) {
    first = &first->prev_vertex();
  }
  while (&last->next_vertex() != first && vertex_reaches(last->next_vertex(), p, exact_time)) {
    last = &last->next_vertex();
  }
  std::vector<VertexInfo*> chain;
  for (VertexInfo* w = first;; w = &w->next_vertex()) {
    chain.push_back(w);
    if (w == last) break;
  }
  const bool whole_ring = &first->prev_vertex() == last;
  if (whole_ring || &first->prev_vertex().prev_vertex() == last) {
    LAV& dummy_lav = context_->make_lav();
    VertexInfo& dummy_vertex = context_->make_vertex(p, &dummy_lav);
    for (VertexInfo* w : chain) skeleton_.add_arc(*w, dummy_vertex, t);
    if (!whole_ring) {
      // The last vertex of a closing triangle that does not come to the same point: the ring has
      // collapsed onto a segment, and the vertex's own arc ends where it is at this time.
      VertexInfo& vc = first->prev_vertex();
      const std::optional<Vector2> q = vertex_position_at(vc, exact_time);
      if (q && !(*q == p)) {
        VertexInfo& end_vertex = context_->make_vertex(*q, &dummy_lav);
        skeleton_.add_arc(vc, end_vertex, t);
        skeleton_.add_arc(end_vertex, dummy_vertex, t);
        end_vertex.processed = true;
      } else {
        skeleton_.add_arc(vc, dummy_vertex, t);
      }
      vc.processed = true;
    }
    for (VertexInfo* w : chain) w->processed = true;
    dummy_vertex.processed = true;
    remove_from_slav(*va.lav_ptr);
    return;
  }
  LAV* event_lav = va.lav_ptr;
  VertexInfo& new_vertex = context_->make_vertex(p, event_lav);
  for (VertexInfo* w : chain) skeleton_.add_arc(*w, new_vertex, t);
  for (VertexInfo* w : chain) w->processed = true;
  new_vertex.set_prev_vertex(first->prev_vertex());
  new_vertex.set_next_vertex(last->next_vertex());
  new_vertex.prev_vertex().set_next_vertex(new_vertex);
  new_vertex.next_vertex().set_prev_vertex(new_vertex);
  for (VertexInfo* w : chain) {
    if (event_lav->head == w) event_lav->head = &new_vertex;
  }
  new_vertex.prev_orig_edge = first->prev_orig_edge;
  new_vertex.next_orig_edge = last->next_orig_edge;
  register_next_edge(new_vertex);
  new_vertex.compute_from_edges();
  if (new_vertex.is_reflex()) {
    new_vertex.force_reflex(false);
    tracer_->on_reflex_vertex_found_after_edge_event(new_vertex);
  }
  queue_vertex_events(new_vertex);
}

void StraightSkeletonAlgorithm::process_split_event(SplitEventInfo& event_info, double t) {
  VertexInfo& v = *event_info.v;
  const Edge* opposite = event_info.opposite_edge;
  const Vector2& p = event_info.position;
  if (v.processed) return;
  LAV& dummy_lav = context_->make_lav();
  VertexInfo& split_dummy_vertex = context_->make_vertex(p, &dummy_lav);
  VertexInfo& vertex_v1 = context_->make_vertex(p, v.lav_ptr, &split_dummy_vertex);
  VertexInfo& vertex_v2 = context_->make_vertex(p, v.lav_ptr, &split_dummy_vertex);

  VertexInfo* y = nullptr;
  VertexInfo* x = nullptr;
  // The active vertices followed by the opposite edge are the starts of its current pieces;
  // they are visited in the order they took the edge, a fixed order for every run.
  static const std::vector<VertexInfo*> none;
  const auto id = static_cast<std::size_t>(opposite->auto_id);
  const bool indexed = id < original_edges_.size() && original_edges_[id] == opposite;
  for (VertexInfo* candidate : indexed ? vertices_by_next_edge_[id] : none) {
    VertexInfo& c = *candidate;
    if (c.processed || c.next_orig_edge != opposite) continue;
    if (c.next_vertex().prev_orig_edge != opposite) {
      throw RuntimeError("Next vertex's prev_edge is not the split opposite edge?");
    }
    VertexInfo& y_cand = c;
    VertexInfo& x_cand = c.next_vertex();
    if (y_cand.position == p || x_cand.position == p) {
      tracer_->on_vertex_became_its_opposite_edge(event_info);
      continue;
    }
    if (!is_point_in_wavefront_edge_region(y_cand, x_cand, *opposite, p)) continue;
    if (&v == &y_cand || &v == &x_cand) {
      throw RuntimeError("Vertex " + v.text() + " is one of the vertices of the opposite edge.");
    }
    y = &y_cand;
    x = &x_cand;
    break;
  }
  if (!y || !x) {
    tracer_->on_failed_to_find_opposite_edge(event_info);
    attempt_requeue_vertex_events(v);
    return;
  }

  skeleton_.add_arc(v, split_dummy_vertex, t);
  v.processed = true;
  LAV* event_lav = v.lav_ptr;
  const bool is_multi_lav = !(*y->lav_ptr == *event_lav);
  remove_from_slav(*event_lav);
  if (is_multi_lav) remove_from_slav(*y->lav_ptr);

  vertex_v1.set_prev_vertex(v.prev_vertex());
  vertex_v1.set_next_vertex(*x);
  vertex_v2.set_prev_vertex(*y);
  vertex_v2.set_next_vertex(v.next_vertex());
  vertex_v1.prev_vertex().set_next_vertex(vertex_v1);
  vertex_v1.next_vertex().set_prev_vertex(vertex_v1);
  vertex_v2.prev_vertex().set_next_vertex(vertex_v2);
  vertex_v2.next_vertex().set_prev_vertex(vertex_v2);

  std::vector<std::pair<LAV*, int>> new_lavs;
  auto adopt = [&](VertexInfo& head) {
    LAV& lav = context_->make_lav(&head);
    int count = 0;
    for (VertexInfo& w : lav) {
      w.lav_ptr = &lav;
      ++count;
    }
    new_lavs.emplace_back(&lav, count);
  };
  adopt(vertex_v1);
  if (!is_multi_lav) adopt(vertex_v2);
  for (auto& [lav, count] : new_lavs) {
    if (count < 3) {
      VertexInfo& lv1 = lav->head->next_vertex();
      VertexInfo& lv2 = *lav->head;
      skeleton_.add_arc(lv1, lv2, t);
      lv1.processed = true;
      lv2.processed = true;
    } else {
      slav_[lav->auto_id] = lav;
    }
  }

  vertex_v1.prev_orig_edge = vertex_v1.prev_vertex().next_orig_edge;
  vertex_v1.next_orig_edge = vertex_v1.next_vertex().prev_orig_edge;
  vertex_v2.prev_orig_edge = vertex_v2.prev_vertex().next_orig_edge;
  vertex_v2.next_orig_edge = vertex_v2.next_vertex().prev_orig_edge;
  register_next_edge(vertex_v1);
  register_next_edge(vertex_v2);
  if (!vertex_v1.processed) vertex_v1.compute_from_edges();
  if (!vertex_v2.processed) vertex_v2.compute_from_edges();
  if (!vertex_v1.processed) queue_vertex_events(vertex_v1);
  if (!vertex_v2.processed) queue_vertex_events(vertex_v2);
}

bool StraightSkeletonAlgorithm::process_event_group(const std::vector<EventInfo*>& group,
                                                    double t) {
  const auto& lead = static_cast<const SplitEventInfo&>(*group.front());
  const Vector2 p = lead.position;
  const double exact_time = lead.opposite_edge->distance_point_to_edge_line(p);
  auto reaches = [&](const VertexInfo& w) {
    return vertex_reaches(w, p, exact_time, GROUP_EVENT_EPSILON);
  };
  auto reaches_sweeping = [&](const VertexInfo& w) {
    return vertex_reaches(w, p, exact_time, GROUP_EVENT_EPSILON, true);
  };
  std::vector<VertexInfo*> members;
  std::unordered_set<const VertexInfo*> in_group;
  auto add_member = [&](VertexInfo* w) {
    if (in_group.insert(w).second) members.push_back(w);
  };
  std::vector<const Edge*> split_edges;
  for (EventInfo* e : group) {
    if (e->is_edge_event()) {
      auto& edge_event = static_cast<EdgeEventInfo&>(*e);
      for (VertexInfo* w : {edge_event.v_a, edge_event.v_b}) {
        if (reaches_sweeping(*w)) add_member(w);
      }
      continue;
    }
    auto& split = static_cast<SplitEventInfo&>(*e);
    if (split.v->processed) continue;
    add_member(split.v);
    if (std::find(split_edges.begin(), split_edges.end(), split.opposite_edge) ==
        split_edges.end()) {
      split_edges.push_back(split.opposite_edge);
    }
  }
  // The pieces of the split edges the point lies on; a piece ending at the point brings its end
  // vertex into the group instead.
  std::vector<Arm> arms;
  std::vector<std::pair<VertexInfo*, VertexInfo*>> pieces;
  for (const Edge* edge : split_edges) {
    const auto id = static_cast<std::size_t>(edge->auto_id);
    if (!(id < original_edges_.size() && original_edges_[id] == edge)) continue;
    for (VertexInfo* candidate : vertices_by_next_edge_[id]) {
      VertexInfo& y = *candidate;
      if (y.processed || y.next_orig_edge != edge) continue;
      VertexInfo& x = y.next_vertex();
      if (x.prev_orig_edge != edge) continue;
      const bool y_in = reaches(y) || in_group.count(&y);
      const bool x_in = reaches(x) || in_group.count(&x);
      if (y_in || x_in) {
        if (y_in) add_member(&y);
        if (x_in) add_member(&x);
        continue;
      }
      if (!is_point_in_wavefront_edge_region(y, x, *edge, p)) continue;
      pieces.emplace_back(&y, &x);
      break;
    }
  }
  // Neighbours along the rings that arrive too.
  for (std::size_t i = 0; i < members.size(); ++i) {
    VertexInfo* w = members[i];
    for (VertexInfo* u = &w->prev_vertex(); u != w && !in_group.count(u) && reaches(*u);
         u = &u->prev_vertex()) {
      add_member(u);
    }
    for (VertexInfo* u = &w->next_vertex(); u != w && !in_group.count(u) && reaches(*u);
         u = &u->next_vertex()) {
      add_member(u);
    }
  }
  // A vertex sweeping its line at this time has closed a strip between antiparallel edges: the
  // neighbours it passes on the way to the point end where they are on that line, and the
  // sweeper's arc runs through their ends.
  struct OnTheWay {
    VertexInfo* vertex;
    Vector2 at;
    double along;
  };
  std::vector<std::pair<VertexInfo*, std::vector<OnTheWay>>> sweeps;
  std::unordered_set<const VertexInfo*> on_the_way;
  const std::size_t direct_members = members.size();
  for (std::size_t i = 0; i < direct_members; ++i) {
    VertexInfo* w = members[i];
    if (w->processed || !w->is_computed() || vertex_position_at(*w, exact_time) ||
        !reaches_sweeping(*w)) {
      continue;
    }
    const Vector2 span = p - w->position;
    const double span_sq = span.dot(span);
    if (!(span_sq > GROUP_EVENT_EPSILON * GROUP_EVENT_EPSILON)) continue;
    std::vector<OnTheWay> passed;
    auto walk = [&](bool backwards) {
      for (VertexInfo* u = backwards ? &w->prev_vertex() : &w->next_vertex();
           u != w && !u->processed && !in_group.count(u);
           u = backwards ? &u->prev_vertex() : &u->next_vertex()) {
        const std::optional<Vector2> q = vertex_position_at(*u, exact_time);
        if (!q) break;
        const Vector2 to_q = *q - w->position;
        const double along = to_q.dot(span) / span_sq;
        if (!(std::abs(span.cross(to_q)) <= GROUP_EVENT_EPSILON * std::sqrt(span_sq)) ||
            !(along > 0.0 && along < 1.0) || near_point(*q, p, GROUP_EVENT_EPSILON) ||
            near_point(*q, w->position, GROUP_EVENT_EPSILON)) {
          break;
        }
        add_member(u);
        on_the_way.insert(u);
        passed.push_back({u, *q, along});
      }
    };
    walk(true);
    walk(false);
    if (passed.empty()) continue;
    std::stable_sort(passed.begin(), passed.end(),
                     [](const OnTheWay& a, const OnTheWay& b) { return a.along < b.along; });
    sweeps.emplace_back(w, std::move(passed));
  }
  if (members.size() < 2 && pieces.empty()) return false;
  // Runs of consecutive members, and rings that arrive whole.
  std::vector<VertexInfo*> closed_ring_members;
  std::unordered_set<const VertexInfo*> seen;
  for (VertexInfo* w : members) {
    if (seen.count(w)) continue;
    VertexInfo* first = w;
    bool whole = false;
    while (in_group.count(&first->prev_vertex())) {
      first = &first->prev_vertex();
      if (first == w) {
        whole = true;
        break;
      }
    }
    if (whole) {
      VertexInfo* u = w;
      do {
        seen.insert(u);
        closed_ring_members.push_back(u);
        u = &u->next_vertex();
      } while (u != w);
      continue;
    }
    VertexInfo* last = first;
    seen.insert(first);
    while (in_group.count(&last->next_vertex())) {
      last = &last->next_vertex();
      seen.insert(last);
    }
    if (!first->prev_orig_edge || !last->next_orig_edge) return false;
    arms.push_back({&first->prev_vertex(), &last->next_vertex(), first->prev_orig_edge,
                    last->next_orig_edge, direction_angle(-first->prev_orig_edge->direction),
                    direction_angle(last->next_orig_edge->direction)});
  }
  for (const auto& [y, x] : pieces) {
    Edge* edge = y->next_orig_edge;
    arms.push_back(
        {y, x, edge, edge, direction_angle(-edge->direction), direction_angle(edge->direction)});
  }
  // Round the point the new wavefront runs between one arm's leaving edge and the next arm's
  // returning edge counter-clockwise; leaving and returning edges must alternate.
  struct Side {
    double angle;
    bool returning;
    std::size_t arm;
  };
  std::vector<Side> sides;
  for (std::size_t k = 0; k < arms.size(); ++k) {
    sides.push_back({arms[k].out_angle, false, k});
    sides.push_back({arms[k].in_angle, true, k});
  }
  constexpr double ANGLE_EPSILON = 1e-10;
  std::sort(sides.begin(), sides.end(), [](const Side& a, const Side& b) {
    if (a.angle != b.angle) return a.angle < b.angle;
    return a.returning < b.returning;
  });
  // Directions equal but for rounding: a leaving edge goes first.
  for (std::size_t i = 0; i + 1 < sides.size(); ++i) {
    if (sides[i + 1].angle - sides[i].angle <= ANGLE_EPSILON && sides[i].returning &&
        !sides[i + 1].returning) {
      std::swap(sides[i], sides[i + 1]);
    }
  }
  std::vector<std::pair<std::size_t, std::size_t>> pairs;  // (leaving arm, returning arm)
  if (!sides.empty()) {
    std::size_t start = 0;
    while (start < sides.size() && sides[start].returning) ++start;
    if (start == sides.size()) return false;
    for (std::size_t i = 0; i < sides.size(); i += 2) {
      const Side& out = sides[(start + i) % sides.size()];
      const Side& in = sides[(start + i + 1) % sides.size()];
      if (out.returning || !in.returning) return false;
      pairs.emplace_back(out.arm, in.arm);
    }
  }

  // The group holds: record it.
  LAV& dummy_lav = context_->make_lav();
  VertexInfo& node_vertex = context_->make_vertex(p, &dummy_lav);
  std::unordered_set<const VertexInfo*> swept;
  for (auto& [w, passed] : sweeps) {
    swept.insert(w);
    const VertexInfo* from = w;
    for (const OnTheWay& stop : passed) {
      VertexInfo& stop_vertex = context_->make_vertex(stop.at, &dummy_lav);
      skeleton_.add_arc(*from, stop_vertex, t);
      skeleton_.add_arc(*stop.vertex, stop_vertex, t);
      stop_vertex.processed = true;
      from = &stop_vertex;
    }
    skeleton_.add_arc(*from, node_vertex, t);
  }
  for (VertexInfo* w : members) {
    if (!swept.count(w) && !on_the_way.count(w)) skeleton_.add_arc(*w, node_vertex, t);
  }
  std::vector<LAV*> old_lavs;
  for (VertexInfo* w : members) old_lavs.push_back(w->lav_ptr);
  for (const auto& piece : pieces) old_lavs.push_back(piece.first->lav_ptr);
  for (VertexInfo* w : members) w->processed = true;
  std::vector<VertexInfo*> created;
  for (const auto& [out_arm, in_arm] : pairs) {
    const Arm& a = arms[out_arm];
    const Arm& b = arms[in_arm];
    VertexInfo& v = context_->make_vertex(p, nullptr, &node_vertex);
    v.set_prev_vertex(*b.prev);
    v.set_next_vertex(*a.next);
    b.prev->set_next_vertex(v);
    a.next->set_prev_vertex(v);
    v.prev_orig_edge = b.in_edge;
    v.next_orig_edge = a.out_edge;
    created.push_back(&v);
  }
  for (LAV* lav : old_lavs) {
    if (lav) slav_.erase(lav->auto_id);
  }
  std::unordered_set<const VertexInfo*> placed;
  for (VertexInfo* v : created) {
    if (placed.count(v)) continue;
    LAV& lav = context_->make_lav(v);
    int count = 0;
    for (VertexInfo& w : lav) {
      w.lav_ptr = &lav;
      placed.insert(&w);
      ++count;
    }
    if (count < 3) {
      VertexInfo& lv1 = lav.head->next_vertex();
      VertexInfo& lv2 = *lav.head;
      if (&lv1 != &lv2) skeleton_.add_arc(lv1, lv2, t);
      lv1.processed = true;
      lv2.processed = true;
    } else {
      slav_[lav.auto_id] = &lav;
    }
  }
  for (VertexInfo* v : created) {
    if (v->processed) continue;
    register_next_edge(*v);
    v->compute_from_edges();
  }
  for (VertexInfo* v : created) {
    if (!v->processed) queue_vertex_events(*v);
  }
  return true;
}

Skeleton& StraightSkeletonAlgorithm::compute_skeleton_impl(const PointList& exterior,
                                                           const std::vector<PointList>& holes) {
  // A fresh context restarts every id counter at 0 and drops the objects of an earlier run.
  context_ = std::make_unique<SkeletonContext>();
  if (polygon_math_tracer_) context_->set_polygon_math_tracer(polygon_math_tracer_);
  edge_events_.clear();
  split_events_.clear();
  initialize_from(exterior, holes);

  const std::size_t event_limit =
      max_events_ ? *max_events_ : event_limit_for(original_edges_.size());
  std::size_t current_step = 0;
  while (!queue_.empty()) {
    const double current_time = queue_.peek().first;
    if (current_step >= event_limit) {
      throw RuntimeError("The straight skeleton did not finish within " +
                         std::to_string(event_limit) + " events.");
    }
    ++current_step;
    tracer_->on_step_begin(static_cast<int>(current_step), current_time, *this);
    EventInfo* event = queue_.get().second;
    tracer_->on_event_popped(static_cast<int>(current_step), current_time, *event, *this);
    if (!inside_index_.contains(event->position)) continue;
    if (event->is_split_event() && !static_cast<SplitEventInfo&>(*event).v->processed) {
      // Events at the same point and time, taken apart, leave vertices on top of each other and
      // edges with no length: take them together.
      std::vector<EventInfo*> group{event};
      std::vector<EventQueue::Pair> companions, others;
      while (!queue_.empty() && queue_.peek().first <= current_time + GROUP_TIME_EPSILON) {
        EventQueue::Pair next = queue_.get();
        if (near_point(next.second->position, event->position, GROUP_EVENT_EPSILON)) {
          group.push_back(next.second);
          companions.push_back(next);
        } else {
          others.push_back(next);
        }
      }
      for (const auto& pair : others) queue_.put(pair.first, pair.second);
      const bool grouped = group.size() > 1 && process_event_group(group, current_time);
      // Companions left stale by the group pop as such; the others keep their turn.
      for (const auto& pair : companions) queue_.put(pair.first, pair.second);
      if (grouped) {
        if (slav_.empty()) break;
        continue;
      }
    }
    if (event->is_edge_event()) {
      process_edge_event(static_cast<EdgeEventInfo&>(*event), current_time);
    } else {
      process_split_event(static_cast<SplitEventInfo&>(*event), current_time);
    }
    if (slav_.empty()) break;
  }
  // A wavefront left open when the events ran out is an unfinished skeleton, not a result.
  for (auto& [id, lav] : slav_) {
    std::size_t active = 0;
    for (VertexInfo& w : *lav) {
      if (!w.processed) ++active;
    }
    if (active >= 3) {
      throw RuntimeError(
          "The straight skeleton is incomplete: the events ran out while a "
          "wavefront of " +
          std::to_string(active) + " active vertices was still open.");
    }
  }
  // A wrong skeleton gives a wrong roof without any sign: it never leaves this function.
  if (checks_result_) check_skeleton(skeleton_, original_edges_);
  tracer_->on_algorithm_end(*this);
  return skeleton_;
}

Skeleton& StraightSkeletonAlgorithm::compute_skeleton(const PointList& exterior,
                                                      const std::vector<PointList>& holes) {
  try {
    return compute_skeleton_impl(exterior, holes);
  } catch (...) {
    tracer_->on_algorith_raised_exception(*this, std::current_exception());
    throw;
  }
}

Skeleton compute_skeleton(const PointList& exterior, const std::vector<PointList>& holes) {
  StraightSkeletonAlgorithm algorithm;
  return std::move(algorithm.compute_skeleton(exterior, holes));
}

}  // namespace brilled::skeleton
