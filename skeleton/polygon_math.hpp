#pragma once
// The geometry layer of the straight skeleton: polygon edges, wavefront vertices, lists of active
// vertices (LAV), the bisector inside test and the even-odd point test. All objects of one
// computation live in a SkeletonContext, which also numbers them.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.hpp"
#include "skeleton/constants.hpp"
#include "skeleton/vector_math.hpp"

namespace brilled::skeleton {

class VertexInfo;
class Edge;
class LAV;
class SplitEventInfo;
class SkeletonContext;

// Every vertex of a ring lies at one position. Not a runtime error on purpose: the split event
// search absorbs it and a runtime-error handler must not.
class DegenerateLAVError : public Error {
 public:
  using Error::Error;
  std::string_view kind() const noexcept override { return "DegenerateLAVError"; }
};

// A vertex's bisector or reflex flag was read before compute_from_edges; carries no message.
class VertexNotComputedError : public Error {
 public:
  VertexNotComputedError() : Error("") {}
  std::string_view kind() const noexcept override { return "VertexNotComputedError"; }
};

// Observer of unusual turns of the geometry layer, for debugging only; results never depend on it.
class PolygonMathTracerProtocol {
 public:
  virtual ~PolygonMathTracerProtocol() = default;
  virtual void on_compute_from_edges_are_opposite(VertexInfo& /*vertex_info*/) {}
  virtual void on_compute_from_edges_are_aligned(VertexInfo& /*vertex_info*/) {}
  virtual void on_lav_infinite_loop_detected(LAV& /*lav*/) {}
  virtual void on_degenerate_lav_detected(LAV& /*lav*/) {}
};

class NoopPolygonMathTracer : public PolygonMathTracerProtocol {
 public:
  void on_compute_from_edges_are_opposite(VertexInfo&) override {}
  void on_compute_from_edges_are_aligned(VertexInfo&) override {}
  void on_lav_infinite_loop_detected(LAV&) override {}
  void on_degenerate_lav_detected(LAV&) override {}
};

// What is_vector_in_segment_polygon answers when the two segments are parallel or antiparallel.
enum class InsidePolygonCheckPolicy { RELAXED = 0, STRICT = 1, RAISE_ERROR = 2 };

// Whether `candidate_vector` points into the polygon left of a boundary that arrives along
// `prev_segment` and leaves along `next_segment`. Under RAISE_ERROR, parallel or antiparallel
// segments raise RuntimeError; a policy value outside the enumeration raises ValueError.
bool is_vector_in_segment_polygon(
    const Vector2& prev_segment, const Vector2& next_segment, const Vector2& candidate_vector,
    InsidePolygonCheckPolicy policy = InsidePolygonCheckPolicy::RAISE_ERROR,
    double collinearity_epsilon_degrees = TIGHT_COLLINEARITY_EPSILON_DEGS);

// A vertex's pending split event: (priority, event), ordered by the event's travel distance.
using PendingSplitEvent = std::pair<double, SplitEventInfo*>;

// A vertex of the shrinking wavefront. Vertices compare by identity; made only by a context.
class VertexInfo {
 public:
  VertexInfo(SkeletonContext& context, const Vector2& position, LAV* lav_ptr,
             VertexInfo* split_dummy_vertex = nullptr);
  VertexInfo(const VertexInfo&) = delete;
  VertexInfo& operator=(const VertexInfo&) = delete;

  const int auto_id;
  const Vector2 position;
  LAV* lav_ptr;
  bool processed = false;
  VertexInfo* split_dummy_vertex;
  Edge* prev_orig_edge = nullptr;
  Edge* next_orig_edge = nullptr;

  // "VertexInfo(id=..., position=..., lav=..., processed=..., reflex=..., [prev=..., next=...]"
  std::string text() const;

  VertexInfo& next_vertex() const;  // RuntimeError "next_vertex not set." when unset
  void set_next_vertex(VertexInfo& value) { next_ = &value; }
  VertexInfo& prev_vertex() const;  // RuntimeError "prev_vertex not set." when unset
  void set_prev_vertex(VertexInfo& value) { prev_ = &value; }
  bool has_next_vertex() const { return next_ != nullptr; }
  bool has_prev_vertex() const { return prev_ != nullptr; }

  std::deque<PendingSplitEvent>& pending_split_events();  // RuntimeError before assignment
  void set_pending_split_events(std::deque<PendingSplitEvent> split_events);  // once only
  bool pending_split_events_computed() const { return pending_split_events_computed_; }

  bool is_computed() const { return computed_; }
  bool is_reflex() const;                     // VertexNotComputedError before compute_from_edges
  void force_reflex(bool value);              // VertexNotComputedError before compute_from_edges
  const Vector2& bisector_direction() const;  // VertexNotComputedError before compute_from_edges
  Ray2 bisector_ray() const;

  // Nearest vertex backwards (forwards) whose position differs from this one's.
  VertexInfo& get_prev_vertex_safe() const;
  VertexInfo& get_next_vertex_safe() const;
  // Whether the bisector points into the polygon formed with the nearest distinct neighbours.
  bool is_self_bisector_inside_lav() const;
  // Sets the bisector direction and the reflex flag from the two original edges, once.
  void compute_from_edges();

  SkeletonContext& context() const { return *context_; }

 private:
  friend class LAV;
  SkeletonContext* context_;
  VertexInfo* next_ = nullptr;
  VertexInfo* prev_ = nullptr;
  bool computed_ = false;
  Vector2 bisector_;
  std::optional<bool> reflex_;
  // Made when assigned: a deque allocates even when empty, and most vertices never get one.
  std::optional<std::deque<PendingSplitEvent>> pending_split_events_;
  bool pending_split_events_computed_ = false;
  mutable std::uint64_t visit_stamp_ = 0;  // loop detection of LAV iteration
};

// A straight segment between two wavefront vertices: an original polygon edge, which registers
// itself with its end vertices, or a temporary edge, which does not. Compares by identity.
class Edge {
 public:
  // Takes its id from the context first; ZeroDivisionError when both ends share one position.
  Edge(SkeletonContext& context, VertexInfo& start_vertex, VertexInfo& end_vertex,
       bool is_original_edge = true);
  Edge(const Edge&) = delete;
  Edge& operator=(const Edge&) = delete;

  const int auto_id;
  VertexInfo* const start_vertex;
  VertexInfo* const end_vertex;
  const Vector2 direction;

  std::string text() const;  // "Edge(id=..., start, end)"
  bool has_endpoint(const VertexInfo& vertex) const {
    return start_vertex == &vertex || end_vertex == &vertex;
  }
  const Vector2& start_p() const { return start_vertex->position; }
  const Vector2& end_p() const { return end_vertex->position; }
  Vector2 center_p() const { return (start_p() + end_p()) / 2.0; }
  // Distance to the supporting line; with `is_signed`, positive on the left of the direction.
  double distance_point_to_edge_line(const Vector2& point, bool is_signed = false) const;
  // Whether `point` lies in the region swept by the edge's wavefront, between the end vertices'
  // bisectors and left of the edge; VertexNotComputedError when a vertex has no bisector.
  bool is_point_in_edge_region(
      const Vector2& point, bool allow_inclusive = true,
      double collinearity_epsilon_degrees = TIGHT_COLLINEARITY_EPSILON_DEGS) const;
};

// Even-odd crossing test of `point2d` against the segments of `edges` (any order, any rings).
bool is_point_inside_polygon_edges(const std::vector<Edge*>& edges, const Vector2& point2d);

// The even-odd test of is_point_inside_polygon_edges over fixed edges, with the edges sorted into
// horizontal bands so that a query looks only at the edges that can cross its height. Gives the
// same answers, edge for edge, as the plain test.
class PolygonEdgesIndex {
 public:
  explicit PolygonEdgesIndex(const std::vector<Edge*>& edges = {});
  bool contains(const Vector2& point2d) const;

 private:
  std::size_t band_of(double y) const;
  struct Segment {
    double x1, y1, x2, y2;
  };
  std::vector<Segment> segments_;
  std::vector<std::vector<std::uint32_t>> bands_;
  double y_min_ = 0.0;
  double y_max_ = 0.0;
  double band_height_ = 0.0;
};

// A closed ring of active vertices, linked through the vertices; equal by id.
class LAV {
 public:
  LAV(SkeletonContext& context, VertexInfo* head_vertex = nullptr);
  LAV(const LAV&) = delete;
  LAV& operator=(const LAV&) = delete;

  const int auto_id;
  VertexInfo* head;

  friend bool operator==(const LAV& a, const LAV& b) { return a.auto_id == b.auto_id; }

  // Walks the ring once from the head, lazily; a ring that loops back to a vertex other than the
  // head notifies the tracer and raises RuntimeError "Infinite loop in LAV. Visited N vertices.".
  class Iterator {
   public:
    using value_type = VertexInfo;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    VertexInfo& operator*() const { return *current_; }
    VertexInfo* operator->() const { return current_; }
    Iterator& operator++();
    bool operator==(const Iterator& other) const { return current_ == other.current_; }

   private:
    friend class LAV;
    Iterator(LAV* lav, VertexInfo* current, std::uint64_t stamp)
        : lav_(lav), current_(current), stamp_(stamp) {}
    LAV* lav_ = nullptr;
    VertexInfo* current_ = nullptr;
    std::uint64_t stamp_ = 0;
    std::size_t visited_ = 0;
  };
  Iterator begin();
  Iterator end() { return Iterator(); }

  // Creates a vertex at `point` in this list and links it in before the head.
  void append_vertex_at(const Vector2& point);

  SkeletonContext& context() const { return *context_; }

 private:
  SkeletonContext* context_;
};

// The state of one straight-skeleton computation: the id counters of vertices, edges, lists and
// events, the storage of every vertex, original edge and list, and the geometry tracer.
class SkeletonContext {
 public:
  SkeletonContext();
  SkeletonContext(const SkeletonContext&) = delete;
  SkeletonContext& operator=(const SkeletonContext&) = delete;

  int take_vertex_id() { return next_vertex_id_++; }
  int take_edge_id() { return next_edge_id_++; }
  int take_lav_id() { return next_lav_id_++; }
  int take_event_id() { return next_event_id_++; }
  void reset_vertex_count() { next_vertex_id_ = 0; }
  void reset_edge_count() { next_edge_id_ = 0; }
  void reset_lav_count() { next_lav_id_ = 0; }
  void reset_event_count() { next_event_id_ = 0; }

  VertexInfo& make_vertex(const Vector2& position, LAV* lav_ptr,
                          VertexInfo* split_dummy_vertex = nullptr);
  Edge& make_edge(VertexInfo& start_vertex, VertexInfo& end_vertex, bool is_original_edge = true);
  LAV& make_lav(VertexInfo* head = nullptr);
  std::size_t vertex_count() const { return vertices_.size(); }

  PolygonMathTracerProtocol& polygon_math_tracer() const { return *tracer_; }
  void set_polygon_math_tracer(std::shared_ptr<PolygonMathTracerProtocol> tracer);

  std::uint64_t next_iteration_stamp() { return ++iteration_stamp_; }

 private:
  int next_vertex_id_ = 0;
  int next_edge_id_ = 0;
  int next_lav_id_ = 0;
  int next_event_id_ = 0;
  std::uint64_t iteration_stamp_ = 0;
  std::deque<VertexInfo> vertices_;
  std::deque<Edge> edges_;
  std::deque<LAV> lavs_;
  std::shared_ptr<PolygonMathTracerProtocol> tracer_;
};

}  // namespace brilled::skeleton
