#include "platform/straight_skeleton.hpp"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_2.h>
#include <CGAL/Straight_skeleton_builder_2.h>

#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/errors.hpp"

namespace brilled::skeleton_detail {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using SsGraph = CGAL::Straight_skeleton_2<Kernel>;
using Traits = CGAL::Straight_skeleton_builder_traits_2<Kernel>;

// The builder's visitor, a type of our own: the builder below is ours alone, so that the order
// of its split events given next is the only one its instantiation ever has.
struct Visitor : CGAL::Dummy_straight_skeleton_builder_2_visitor<SsGraph> {};

using Builder = CGAL::Straight_skeleton_builder_2<Traits, SsGraph, Visitor>;

}  // namespace brilled::skeleton_detail

// The library orders a vertex's split events that tie (same time, or simultaneous with the same
// support angles) by the events' addresses in memory, so that a skeleton's nodes could move by
// an ulp, or its faces meet otherwise, with the heap's history: from run to run once several
// threads share the heap. Here the ties go by what the events are: their kind, their three
// edges and their seed vertices, by the numbers the builder gave them in input order; events
// alike in all of that are the same event.
template <>
class CGAL::Straight_skeleton_builder_2<brilled::skeleton_detail::Traits,
                                        brilled::skeleton_detail::SsGraph,
                                        brilled::skeleton_detail::Visitor>::Split_event_compare {
 public:
  Split_event_compare(Self* builder, Vertex_handle v) : builder_(builder), v_(v) {}

  bool operator()(const EventPtr& a, const EventPtr& b) const {
    CGAL_precondition(a->type() != Event::cEdgeEvent || b->type() != Event::cEdgeEvent);
    if (!builder_->AreEventsSimultaneous(a, b)) {
      const Comparison_result res = builder_->CompareEvents(a, b);
      if (res == EQUAL) return key(a) < key(b);
      return res == LARGER;
    }
    // Simultaneous events: the queue is refreshed before its top is taken.
    builder_->GetVertexData(v_).mHasSimultaneousEvents = true;
    // The smaller support angle goes first: `a` goes before `b` when this is false.
    const Comparison_result res = builder_->CompareEventsSupportAngles(a, b);
    if (res == EQUAL) return key(a) < key(b);
    return res == LARGER;
  }

 private:
  static int id(Halfedge_handle h) { return handle_assigned(h) ? h->id() : -1; }
  static int id(Vertex_handle v) { return handle_assigned(v) ? v->id() : -1; }
  static std::tuple<int, int, int, int, int, int> key(const EventPtr& e) {
    return {static_cast<int>(e->type()), id(e->triedge().e0()), id(e->triedge().e1()),
            id(e->triedge().e2()),       id(e->seed0()),        id(e->seed1())};
  }

  Self* builder_;
  Vertex_handle v_;
};

namespace brilled {
namespace {

using skeleton_detail::Kernel;
using skeleton_detail::SsGraph;
using Point = Kernel::Point_2;
using CgalPolygon = CGAL::Polygon_2<Kernel>;

CgalPolygon to_cgal(const Ring& ring, const std::string& name, bool counter_clockwise) {
  if (ring.size() < 3) {
    throw ValueError("Straight skeleton: the " + name + " has " + std::to_string(ring.size()) +
                     " points; a ring needs at least 3.");
  }
  CgalPolygon polygon;
  for (const Point2& p : ring) polygon.push_back(Point(p.x, p.y));
  if (!polygon.is_simple()) {
    throw ValueError("Straight skeleton: the " + name + " is not a simple ring.");
  }
  const bool is_ccw = polygon.orientation() == CGAL::COUNTERCLOCKWISE;
  if (is_ccw != counter_clockwise) {
    throw ValueError("Straight skeleton: the " + name + " must run " +
                     (counter_clockwise ? "counter-clockwise." : "clockwise."));
  }
  return polygon;
}

}  // namespace

StraightSkeletonGraph interior_straight_skeleton(const PolygonRings& polygon) {
  std::vector<CgalPolygon> contours{to_cgal(polygon.exterior, "exterior ring", true)};
  for (std::size_t i = 0; i < polygon.holes.size(); ++i) {
    contours.push_back(to_cgal(polygon.holes[i], "hole " + std::to_string(i), false));
  }

  // Input edges keyed by their two end points, which CGAL copies exactly into its contour.
  std::map<std::pair<std::pair<double, double>, std::pair<double, double>>, int> edge_of;
  std::vector<std::pair<double, double>> edge_start;
  auto add_ring = [&](const Ring& ring) {
    for (std::size_t k = 0; k < ring.size(); ++k) {
      const Point2& a = ring[k];
      const Point2& b = ring[(k + 1) % ring.size()];
      edge_of[{{a.x, a.y}, {b.x, b.y}}] = static_cast<int>(edge_start.size());
      edge_start.emplace_back(a.x, a.y);
    }
  };
  add_ring(polygon.exterior);
  for (const Ring& hole : polygon.holes) add_ring(hole);

  boost::shared_ptr<SsGraph> skeleton;
  try {
    const skeleton_detail::Visitor visitor;
    skeleton_detail::Builder builder(boost::none, skeleton_detail::Traits(), visitor);
    for (const CgalPolygon& contour : contours)
      builder.enter_contour(contour.vertices_begin(), contour.vertices_end());
    skeleton = builder.construct_skeleton();
  } catch (const std::exception& e) {
    // CGAL's failures (precondition and assertion exceptions among them) end here.
    throw RuntimeError("Straight skeleton of a polygon with " + std::to_string(edge_start.size()) +
                       " edges failed: " + e.what());
  }
  if (!skeleton) {
    throw RuntimeError("Straight skeleton of a polygon with " + std::to_string(edge_start.size()) +
                       " edges failed: the library built no skeleton.");
  }

  StraightSkeletonGraph graph;
  graph.nodes.resize(edge_start.size());
  std::map<std::pair<double, double>, int> contour_node;
  for (std::size_t k = 0; k < edge_start.size(); ++k) {
    graph.nodes[k] = {edge_start[k].first, edge_start[k].second, 0.0, true};
    contour_node.emplace(edge_start[k], static_cast<int>(k));
  }
  std::unordered_map<const void*, int> node_of;
  for (auto v = skeleton->vertices_begin(); v != skeleton->vertices_end(); ++v) {
    const double x = CGAL::to_double(v->point().x());
    const double y = CGAL::to_double(v->point().y());
    if (v->is_contour()) {
      const auto found = contour_node.find({x, y});
      if (found == contour_node.end()) {
        throw RuntimeError("Straight skeleton: a contour vertex is not a vertex of the input.");
      }
      node_of[&*v] = found->second;
    } else {
      node_of[&*v] = static_cast<int>(graph.nodes.size());
      graph.nodes.push_back({x, y, CGAL::to_double(v->time()), false});
    }
  }
  // Each bisector once, by the first of its two halfedges in the skeleton's own order: an order
  // by address would change from run to run.
  std::unordered_set<const void*> listed;
  for (auto h = skeleton->halfedges_begin(); h != skeleton->halfedges_end(); ++h) {
    if (!h->is_bisector()) continue;
    if (listed.count(&*h->opposite())) continue;
    listed.insert(&*h);
    const int from = node_of.at(&*h->opposite()->vertex());
    const int to = node_of.at(&*h->vertex());
    graph.arcs.push_back({from, to});
  }

  graph.faces.resize(edge_start.size());
  for (std::size_t k = 0; k < edge_start.size(); ++k) graph.faces[k].edge = static_cast<int>(k);
  for (auto f = skeleton->faces_begin(); f != skeleton->faces_end(); ++f) {
    // Walk the face from its contour halfedge, so that the loop starts with the input edge.
    auto start = f->halfedge();
    auto h = start;
    do {
      if (!h->is_bisector()) break;
      h = h->next();
    } while (h != start);
    if (h->is_bisector()) {
      throw RuntimeError("Straight skeleton: a face has no input edge.");
    }
    const auto& a = h->opposite()->vertex()->point();
    const auto& b = h->vertex()->point();
    const auto found = edge_of.find({{CGAL::to_double(a.x()), CGAL::to_double(a.y())},
                                     {CGAL::to_double(b.x()), CGAL::to_double(b.y())}});
    if (found == edge_of.end()) {
      throw RuntimeError("Straight skeleton: a face lies on an edge that is not an input edge.");
    }
    StraightSkeletonFace& face = graph.faces[found->second];
    const auto contour = h;
    do {
      face.nodes.push_back(node_of.at(&*h->opposite()->vertex()));
      h = h->next();
    } while (h != contour);
  }
  return graph;
}

}  // namespace brilled
