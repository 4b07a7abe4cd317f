#pragma once
// The event-driven straight skeleton of a polygon with holes: edge and split events in a priority
// queue of rounded times, processed on lists of active vertices, recorded in a Skeleton.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "skeleton/polygon_math.hpp"
#include "skeleton/skeleton.hpp"
#include "skeleton/vector_math.hpp"

namespace brilled::skeleton {

inline constexpr const char* VERSION = "0.1.0";

// One polygon ring as (x, y) points in ring order, no repeated closing point.
using PointList = std::vector<std::pair<double, double>>;

// A pending event: two neighbouring vertices meet (edge) or a reflex vertex reaches an edge
// (split). Records order by creation id.
class EventInfo {
 public:
  enum class EventType { EDGE = 1, SPLIT = 2 };

  EventInfo(int id, EventType type, const Vector2& event_position, double event_distance)
      : auto_id(id), event_type(type), position(event_position), distance(event_distance) {}
  virtual ~EventInfo() = default;

  const int auto_id;
  const EventType event_type;
  const Vector2 position;
  const double distance;  // travel of the reacting vertex, rounded

  bool is_edge_event() const { return event_type == EventType::EDGE; }
  bool is_split_event() const { return event_type == EventType::SPLIT; }
  bool operator<(const EventInfo& other) const { return auto_id < other.auto_id; }
  virtual std::string text() const = 0;
};

class EdgeEventInfo : public EventInfo {
 public:
  EdgeEventInfo(int id, const Vector2& event_position, double event_distance, VertexInfo& a,
                VertexInfo& b)
      : EventInfo(id, EventType::EDGE, event_position, event_distance), v_a(&a), v_b(&b) {}
  VertexInfo* const v_a;
  VertexInfo* const v_b;  // v_a's next vertex when the event was made
  std::string text() const override;
};

class SplitEventInfo : public EventInfo {
 public:
  SplitEventInfo(int id, const Vector2& event_position, double event_distance, VertexInfo& vertex,
                 Edge& edge)
      : EventInfo(id, EventType::SPLIT, event_position, event_distance),
        v(&vertex),
        opposite_edge(&edge) {}
  VertexInfo* const v;        // the reflex vertex
  Edge* const opposite_edge;  // the original edge it splits
  std::string text() const override;
};

// A binary min-heap of (priority, item) pairs; equal priorities pop in item order.
template <typename T, typename ItemLess = std::less<T>>
class PriorityQueue {
 public:
  using Pair = std::pair<double, T>;

  std::size_t size() const { return data_.size(); }
  bool empty() const { return data_.empty(); }
  void put(double priority, T item) {
    data_.emplace_back(priority, std::move(item));
    std::push_heap(data_.begin(), data_.end(), greater);
  }
  Pair get() {
    if (data_.empty()) throw IndexError("Attempted to get from empty priority queue.");
    std::pop_heap(data_.begin(), data_.end(), greater);
    Pair top = std::move(data_.back());
    data_.pop_back();
    return top;
  }
  const Pair& peek() const {
    if (data_.empty()) throw IndexError("Attempted to peek from empty priority queue.");
    return data_.front();
  }
  // The pairs in pop order, from a sorted copy.
  std::vector<Pair> sorted() const {
    std::vector<Pair> copy = data_;
    std::sort(copy.begin(), copy.end(), less);
    return copy;
  }

 private:
  static bool less(const Pair& a, const Pair& b) {
    if (a.first != b.first) return a.first < b.first;
    return ItemLess()(a.second, b.second);
  }
  static bool greater(const Pair& a, const Pair& b) { return less(b, a); }
  std::vector<Pair> data_;
};

struct EventIdLess {
  bool operator()(const EventInfo* a, const EventInfo* b) const { return *a < *b; }
};
using EventQueue = PriorityQueue<EventInfo*, EventIdLess>;

// The active lists of the wavefront, in ascending id.
using SLAV = std::map<int, LAV*>;

class StraightSkeletonAlgorithm;

// Observer of the event loop, for debugging only; results never depend on it.
class AlgorithmTracerProtocol {
 public:
  virtual ~AlgorithmTracerProtocol() = default;
  virtual void on_reflex_vertex_found_after_edge_event(VertexInfo& /*vertex*/) {}
  virtual void on_failed_to_find_opposite_edge(SplitEventInfo& /*event_info*/) {}
  virtual void on_step_begin(int /*step*/, double /*time*/,
                             StraightSkeletonAlgorithm& /*algorithm*/) {}
  virtual void on_event_popped(int /*step*/, double /*time*/, EventInfo& /*event_info*/,
                               StraightSkeletonAlgorithm& /*algorithm*/) {}
  virtual void on_vertex_attempting_event_requeue(VertexInfo& /*vertex*/) {}
  virtual void on_vertex_became_its_opposite_edge(SplitEventInfo& /*event_info*/) {}
  virtual void on_algorithm_end(StraightSkeletonAlgorithm& /*algorithm*/) {}
  virtual void on_algorith_raised_exception(StraightSkeletonAlgorithm& /*algorithm*/,
                                            std::exception_ptr /*exception*/) {}
  virtual void on_debug_hit(StraightSkeletonAlgorithm& /*algorithm*/) {}
};

class NoopAlgorithmTracer : public AlgorithmTracerProtocol {};

// One straight-skeleton computation. Everything it makes (vertices, edges, lists, events) lives
// in the object; ids restart at 0 with every run, so equal inputs give equal results.
class StraightSkeletonAlgorithm {
 public:
  // `event_time_decimals`: decimals of the rounded event times and travel distances (none: no
  // rounding). `max_events`: events taken from the queue before the run gives up (none: a bound
  // derived from the number of polygon vertices).
  explicit StraightSkeletonAlgorithm(std::optional<int> event_time_decimals = 6,
                                     std::optional<std::size_t> max_events = std::nullopt);
  StraightSkeletonAlgorithm(const StraightSkeletonAlgorithm&) = delete;
  StraightSkeletonAlgorithm& operator=(const StraightSkeletonAlgorithm&) = delete;

  // Runs one computation (exterior counter-clockwise, holes clockwise) and returns the skeleton;
  // an error is reported to the tracer and raised again.
  Skeleton& compute_skeleton(const PointList& exterior, const std::vector<PointList>& holes);

  std::optional<double> round(std::optional<double> value) const;
  double round(double value) const;

  // Whether a run checks its result before returning it (on unless switched off, which only the
  // benchmark of the check's cost does).
  void set_checks_result(bool enabled) { checks_result_ = enabled; }

  void set_tracer(std::shared_ptr<AlgorithmTracerProtocol> tracer);
  void set_polygon_math_tracer(std::shared_ptr<PolygonMathTracerProtocol> tracer);
  AlgorithmTracerProtocol& tracer() const { return *tracer_; }

  const std::optional<int> event_priority_decimals;
  const std::vector<Edge*>& original_edges() const { return original_edges_; }
  Skeleton& skeleton() { return skeleton_; }
  const SLAV& slav() const { return slav_; }
  const EventQueue& queue() const { return queue_; }
  SkeletonContext& context() { return *context_; }

  // The steps of a run, public for tests of each rule.
  std::pair<std::optional<double>, EdgeEventInfo*> compute_closest_edge_event(VertexInfo& vi);
  void compute_split_events(VertexInfo& vi);
  void attempt_requeue_vertex_events(VertexInfo& vi);
  void queue_vertex_events(VertexInfo& vi);
  void initialize_from(const PointList& exterior, const std::vector<PointList>& holes);
  void process_edge_event(EdgeEventInfo& event_info, double current_time);
  void process_split_event(SplitEventInfo& event_info, double current_time);

 private:
  Skeleton& compute_skeleton_impl(const PointList& exterior, const std::vector<PointList>& holes);
  void remove_from_slav(const LAV& lav);
  EdgeEventInfo& make_edge_event(const Vector2& position, double distance, VertexInfo& a,
                                 VertexInfo& b);
  SplitEventInfo& make_split_event(const Vector2& position, double distance, VertexInfo& v,
                                   Edge& edge);

  // Carries out the events of one point and time together (split events among them), as one
  // reconnection of the wavefront round the point. False, with nothing changed, when the
  // wavefront round the point cannot be read as such.
  bool process_event_group(const std::vector<EventInfo*>& group, double current_time);

  // Active and retired vertices by the original edge that follows them, in the order they got
  // it: the split event processing looks up the current pieces of an edge here.
  void register_next_edge(VertexInfo& vertex);

  std::optional<std::size_t> max_events_;
  bool checks_result_ = true;
  std::vector<std::vector<VertexInfo*>> vertices_by_next_edge_;
  PolygonEdgesIndex inside_index_;
  std::vector<Line2> edge_lines_;    // supporting line of each original edge
  std::vector<Vector2> edge_units_;  // each original edge's direction, normalised once more
  std::unique_ptr<SkeletonContext> context_;
  std::vector<Edge*> original_edges_;
  Skeleton skeleton_;
  SLAV slav_;
  EventQueue queue_;
  std::deque<EdgeEventInfo> edge_events_;
  std::deque<SplitEventInfo> split_events_;
  std::shared_ptr<AlgorithmTracerProtocol> tracer_;
  std::shared_ptr<PolygonMathTracerProtocol> polygon_math_tracer_;
};

// The straight skeleton of the polygon with the given exterior (counter-clockwise) and holes
// (clockwise), with event times rounded to 6 decimals.
Skeleton compute_skeleton(const PointList& exterior, const std::vector<PointList>& holes);

}  // namespace brilled::skeleton
