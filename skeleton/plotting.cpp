// The plot tracer of the straight skeleton and its drawing operations.
#include "skeleton/plotting.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "platform/errors.hpp"
#include "skeleton/vector_math.hpp"

namespace brilled::skeleton {

using drawing::Axes;
using drawing::Colour;
using drawing::colour;
using drawing::HAlign;
using drawing::LineOptions;
using drawing::LineStyle;
using drawing::Marker;
using drawing::VAlign;

namespace {

// Draws the state of a straight-skeleton run on figure axes and writes it out as PNG files and log
// lines. The functions of Utils each draw one kind of data (vertices, active lists, edges, queue,
// skeleton) on axes they are given and keep nothing between calls. The hooks of PlotTracer, called
// from the event loop, combine them. A hook asks for the next free panel of a grid figure; a full
// figure is saved and replaced on demand, within a budget of figures that all steps share. Panels
// therefore fill in call order, and a figure reaches the disk only when it is saved, at the latest
// by the end or failure hook.
constexpr const char* LOGGER_NAME = "skeleton.plotting";

// The return after the switch serves a value cast from outside the listed levels.
const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Error:
      return "ERROR";
  }
  return "LOG";
}

Point2 point(const Vector2& v) {
  return {v.x, v.y};
}

std::string event_type_text(const EventInfo& e) {
  return e.is_edge_event() ? "EventType.EDGE" : "EventType.SPLIT";
}

std::string fixed6(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6f", value);
  return buffer;
}

void log(LogLevel level, const std::string& message) {
  plot_logger().log(level, message);
}

LineOptions gray_dashed() {
  return {colour("gray"), LineStyle::Dashed, std::nullopt};
}

}  // namespace

// Levels compare by their integer values: a message below the set level is dropped, one equal to
// it passes. A sink replaces standard error; a message never goes to both.
void PlotLogger::log(LogLevel level, const std::string& message) const {
  if (static_cast<int>(level) < static_cast<int>(level_)) return;
  if (sink_) {
    sink_(level, message);
  } else {
    std::cerr << level_name(level) << ":" << LOGGER_NAME << ":" << message << '\n';
  }
}

PlotLogger& plot_logger() {
  // The module's logger, as a developer's logging setup has one per module.
  static PlotLogger logger;
  return logger;
}

// ---------------------------------------------------------------------------------------------
// Utils

void Utils::plot_vertex_info(const VertexInfo& vi, Axes& ax, const VertexInfoPlotOptions& o) {
  if (o.bisector_color) {
    try {
      // Throws while the bisector is not yet computed, so both the direction and the drawing sit
      // inside the try.
      const Vector2 d = vi.bisector_direction();
      ax.plot({point(vi.position), point(vi.position + d * o.bisector_length)},
              {*o.bisector_color, LineStyle::Solid, std::nullopt});
    } catch (const VertexNotComputedError&) {
      // Not yet computed: the bisector is left out, the arrows still drawn.
    }
  }
  if (!o.arrow_color) return;
  // Must come before the edges are dereferenced below. It is reached only when arrows are asked
  // for, so a vertex without edges can still have its bisector drawn.
  if (vi.prev_orig_edge == nullptr || vi.next_orig_edge == nullptr) {
    throw RuntimeError("Vertex " + vi.text() + " has no original edges to point to.");
  }
  // A vertex that is an endpoint of both its original edges is a corner of the input, and its
  // arrows would only point at the two sides it already touches.
  if (o.hide_original_vertex_arrows && vi.prev_orig_edge->has_endpoint(vi) &&
      vi.next_orig_edge->has_endpoint(vi)) {
    return;
  }
  // The two arrows carry opposite bends, 0.5 to the previous edge and -0.5 to the next, so they
  // can be told apart.
  ax.curved_arrow(point(vi.position), point(vi.prev_orig_edge->center_p()), *o.arrow_color, 0.5,
                  20.0);
  ax.curved_arrow(point(vi.position), point(vi.next_orig_edge->center_p()), *o.arrow_color, -0.5,
                  20.0);
}

// Walks the list twice: first to collect points and colours and draw each unprocessed vertex, then
// to number the vertices over the finished outline. Red marks processed vertices, magenta reflex
// ones, goldenrod the other computed ones and black those whose reflex state is not known yet.
void Utils::plot_lav(LAV& lav, Axes& ax, const LavPlotOptions& o) {
  std::vector<Point2> points;
  std::vector<Colour> colours;
  for (VertexInfo& v : lav) {
    points.push_back(point(v.position));
    Colour c = colour("red");
    if (!v.processed) {
      try {
        c = colour(v.is_reflex() ? "magenta" : "goldenrod");
      } catch (const VertexNotComputedError&) {
        c = colour("black");
      }
    }
    colours.push_back(c);
    if (!v.processed) {
      VertexInfoPlotOptions vo;
      if (o.show_bisectors) vo.bisector_color = c;
      vo.bisector_length = o.bisector_length;
      if (o.show_edge_arrows) vo.arrow_color = colour(0.8, 0.8, 0.8);
      plot_vertex_info(v, ax, vo);
    }
  }
  if (points.empty()) return;  // nothing to close an outline on
  ax.scatter(points, colours, Marker::Default, 6.0);
  // The first point is repeated at the end to close the ring: three vertices give four outline
  // points.
  std::vector<Point2> outline = points;
  outline.push_back(points.front());
  ax.plot(outline, {colour(0.1, 0.1, 0.1), LineStyle::Solid, 1.0});
  // The number is the position in this list, not a vertex id. Even and odd labels use opposite
  // alignments, which keeps the labels of close neighbours apart.
  int i = 0;
  for (VertexInfo& v : lav) {
    const bool even = i % 2 == 0;
    ax.text(point(v.position), std::to_string(i), 7.0, even ? HAlign::Left : HAlign::Right,
            even ? VAlign::Bottom : VAlign::Top);
    ++i;
  }
}

void Utils::plot_edges(const std::vector<Edge*>& edges, Axes& ax, bool show_edge_ids,
                       const LineOptions& line) {
  for (const Edge* e : edges) {
    ax.plot({point(e->start_p()), point(e->end_p())}, line);
    if (show_edge_ids) {
      // Appended piece by piece: GCC 12 warns falsely on "e" + std::string + "." (-Wrestrict).
      std::string label = "e";
      label += std::to_string(e->auto_id);
      label += '.';
      ax.text(point(e->center_p()), label, 7.0);
    }
  }
}

// Works on a sorted copy, so drawing takes nothing from the queue. The event that pops next is red
// and large with arrows to what it involves, the second is orange, and later ones are blue for
// edge events and magenta for split events.
void Utils::plot_queue(const EventQueue& queue, Axes& ax,
                       const std::vector<Edge*>* original_edges) {
  int idx = 0;
  for (const auto& [priority, event] : queue.sorted()) {
    // Counted before the polygon test, so the index stays the pop position. If event 0 lies
    // outside, no event is drawn red and event 1 is still orange.
    const int index = idx++;
    const Vector2& p = event->position;
    // A null or empty edge list switches the test off, and every event is drawn.
    if (original_edges != nullptr && !original_edges->empty() &&
        !is_point_inside_polygon_edges(*original_edges, p)) {
      log(LogLevel::Debug, "Not plotting event " + std::to_string(index) + " @ " + p.text() +
                               " as it is outside the polygon.");
      continue;
    }
    const bool edge = event->is_edge_event();
    Colour c = colour(edge ? "blue" : "magenta");
    Marker marker = edge ? Marker::ThinDiamond : Marker::Cross;
    double size = 12;
    if (index == 0) {
      c = colour("red");
      marker = edge ? Marker::Circle : Marker::Pentagon;
      size = 64;
      std::vector<Point2> targets;
      if (edge) {
        // The cast is sound because each event class passes its own fixed type to the base
        // constructor.
        const auto& e = static_cast<const EdgeEventInfo&>(*event);
        targets = {point(e.v_a->position), point(e.v_b->position)};
      } else {
        const auto& s = static_cast<const SplitEventInfo&>(*event);
        targets = {point(s.v->position), point(s.opposite_edge->center_p())};
      }
      for (const Point2& d : targets) ax.curved_arrow(point(p), d, c, -0.5, 20.0);
    } else if (index == 1) {
      c = colour("orange");
      marker = edge ? Marker::Point : Marker::Star;
      size = 16;
    }
    ax.scatter({point(p)}, {c}, marker, size);
  }
}

// Fills come first, then arcs and circles, then labels, so that later layers stay readable on top.
void Utils::plot_skeleton(Skeleton& skeleton, Axes& ax, const SkeletonPlotOptions& o) {
  // A colour set here would be overwritten by the arc colour further down, so it is refused
  // instead of being silently lost.
  if (o.line.color) {
    throw ValueError("The arc colour of a skeleton plot comes from its arc colour option alone.");
  }
  const std::vector<SkeletonNode>& nodes = skeleton.nodes();
  if (o.face_colors) {
    const std::vector<SkeletonFace>& faces = skeleton.get_faces();
    // Guards the modulo below against a division by zero. With no faces an empty colour list is
    // harmless, as the loop does not run.
    if (o.face_colors->empty() && !faces.empty()) {
      throw ValueError("Skeleton faces need at least one fill colour.");
    }
    for (std::size_t i = 0; i < faces.size(); ++i) {
      std::vector<Point2> ring;
      for (int id : faces[i]) ring.push_back(point(nodes.at(id).position));
      // Colours repeat when there are more faces than colours: with eight colours, face 8 takes
      // colour 0 again.
      ax.fill(ring, (*o.face_colors)[i % o.face_colors->size()], 0.5);
    }
  }
  LineOptions arc_line = o.line;
  arc_line.color = o.arc_color;
  for (const auto& [a, b] : skeleton.arc_iterator()) {
    const SkeletonNode& na = nodes.at(a);
    const SkeletonNode& nb = nodes.at(b);
    ax.plot({point(na.position), point(nb.position)}, arc_line);
    // Time is offset distance, so it serves directly as the radius around the arc's second node.
    if (o.circle_color) ax.circle(point(nb.position), nb.time, *o.circle_color);
  }
  if (o.show_vertex_info) {
    for (const SkeletonNode& n : nodes) {
      char time[64];
      std::snprintf(time, sizeof time, "%.2f", n.time);
      ax.text(point(n.position), std::to_string(n.skn_id) + " | t=" + time, o.vertex_info_fontsize);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// PlotTracer

PlotTracer::PlotTracer(const PlotTracerOptions& options)
    : fig_cs(options.fig_cs),
      step_fig_nrows(options.step_fig_nrows),
      step_fig_ncols(options.step_fig_ncols),
      step_max_figs(options.step_max_figs) {
  // An empty folder text writes nothing, like an absent one, instead of the working folder.
  if (options.output_dir && !options.output_dir->empty()) {
    output_dir = options.output_dir;
    std::error_code ec;
    // The error-code form does not throw, so a failure can be raised below with the folder in its
    // message. A folder that already exists is not an error.
    std::filesystem::create_directories(*output_dir, ec);
    if (ec) {
      throw_os_error(ec.value(), "Cannot create the plot folder", *output_dir);
    }
  }
  // The logger is shared by the whole process, so the tracer built last sets the level for all of
  // them.
  plot_logger().set_level(options.log_level);
}

// Returns null once the figure budget is spent. The name is used only if a new figure starts: with
// six panels, a figure begun at step_1 also holds steps 2 to 6 and is saved under step_1.
Axes* PlotTracer::get_next_ax(const std::string& fig_name) {
  if (!create_new_step_figure_lazy(fig_name)) return nullptr;
  return step_cur_flat_axes[step_next_ax_index++];
}

bool PlotTracer::create_new_step_figure_lazy(const std::string& fig_name) {
  if (step_cur_fig && step_next_ax_index < step_cur_flat_axes.size()) return true;
  // Saving comes before the budget check, so the last full figure is still written when no new one
  // may follow.
  save_current_figure_if_needed(/*close_it=*/true);
  if (step_max_figs <= 0) return false;
  step_cur_fig = std::make_unique<drawing::Figure>(
      step_fig_nrows, step_fig_ncols, fig_cs * step_fig_ncols, fig_cs * step_fig_nrows);
  step_cur_fig->tight_layout();
  step_cur_name = fig_name;
  step_next_ax_index = 0;
  step_cur_flat_axes = step_cur_fig->flat_axes();
  for (Axes* ax : step_cur_flat_axes) ax->set_aspect_equal();
  // The budget counts figures, not panels.
  --step_max_figs;
  return true;
}

// Without an output folder nothing is written, but closing still discards the figure. When it
// stays open, a later save writes to the same path again.
void PlotTracer::save_current_figure_if_needed(bool close_it) {
  if (step_cur_fig && writes()) {
    const std::filesystem::path path =
        std::filesystem::path(*output_dir) / ("skel_plot_" + step_cur_name + ".png");
    step_cur_fig->save_png(path);
    log(LogLevel::Debug, "Saved plot to " + path.string());
  }
  if (close_it) {
    // The panel pointers come from this figure, so they are cleared together with it, and panels
    // handed out earlier must not be used afterwards.
    step_cur_fig.reset();
    step_cur_name.clear();
    step_cur_flat_axes.clear();
    step_next_ax_index = 0;
  }
}

void PlotTracer::plot_common_to_ax(Axes& ax, StraightSkeletonAlgorithm& algorithm,
                                   std::optional<double> bisector_length, bool show_edge_ids) {
  if (!bisector_length) {
    const auto [x0, x1] = ax.xlim();
    const auto [y0, y1] = ax.ylim();
    // Half the shorter side of the visible area: axes 10 wide and 4 high give a length of 2.
    bisector_length = std::min(std::fabs(x1 - x0), std::fabs(y1 - y0)) * 0.5;
  }
  Utils::plot_edges(algorithm.original_edges(), ax, show_edge_ids, gray_dashed());
  for (const auto& [id, lav] : algorithm.slav()) {
    Utils::plot_lav(*lav, ax, {true, *bisector_length, false});
  }
  SkeletonPlotOptions skeleton_options;
  skeleton_options.arc_color = colour("lightsteelblue");
  skeleton_options.circle_color = std::nullopt;
  Utils::plot_skeleton(algorithm.skeleton(), ax, skeleton_options);
  Utils::plot_queue(algorithm.queue(), ax, &algorithm.original_edges());
}

void PlotTracer::on_step_begin(int step, double time, StraightSkeletonAlgorithm& algorithm) {
  std::string separator;
  for (int i = 0; i < 80; ++i) separator += "= ";
  log(LogLevel::Debug, separator);
  log(LogLevel::Debug, "Queue:");
  int index = 0;
  // Logged before a panel is requested, so the queue still appears in the log after the figures
  // have run out.
  for (const auto& [priority, event] : algorithm.queue().sorted()) {
    std::string type = event_type_text(*event);
    // Pads to the 15 characters of "EventType.SPLIT", so the positions line up; the maximum keeps
    // a longer text from being cut.
    type.resize(std::max<std::size_t>(type.size(), 15), ' ');
    log(LogLevel::Debug, std::to_string(index++) + " (" + std::to_string(event->auto_id) + "): " +
                             float_repr(priority) + " " + type + " " + event->position.text());
  }
  log(LogLevel::Debug, separator);
  Axes* ax = get_next_ax("step_" + std::to_string(step));
  if (ax == nullptr) return;
  ax->set_title("Step=" + std::to_string(step) + ", t=" + fixed6(time) + ", " +
                    std::to_string(algorithm.queue().size()) + " events, " +
                    std::to_string(algorithm.slav().size()) + " LAVs",
                8.0);
  // Edge ids are drawn at step 1 only; later plots leave them out.
  plot_common_to_ax(*ax, algorithm, std::nullopt, step == 1);
}

void PlotTracer::on_event_popped(int step, double time, EventInfo& event_info,
                                 StraightSkeletonAlgorithm& /*algorithm*/) {
  char t[64];
  // The space flag puts a blank where a minus sign would stand, which keeps the times aligned.
  std::snprintf(t, sizeof t, "% .6f", time);
  log(LogLevel::Debug, "s=" + std::to_string(step) + ", t=" + t + ". Processing event at " +
                           event_info.position.text() + " (type: " + event_type_text(event_info) +
                           ")");
}

void PlotTracer::on_algorithm_end(StraightSkeletonAlgorithm& algorithm) {
  // Makes room for the two final panels even when the steps used up the budget: from 0 it becomes
  // 2, enough for a grid of a single panel per figure.
  step_max_figs += 2;
  Axes* ax = get_next_ax("end_skeleton");
  if (ax == nullptr) throw RuntimeError("The plot tracer has no axes left for the final skeleton.");
  ax->set_aspect_equal();
  ax->set_title("Final Skeleton", 8.0);
  Utils::plot_edges(algorithm.original_edges(), *ax, false, gray_dashed());
  SkeletonPlotOptions skeleton_options;
  skeleton_options.circle_color = colour("whitesmoke");
  Utils::plot_skeleton(algorithm.skeleton(), *ax, skeleton_options);

  // May save and destroy the figure that holds the previous panel if its grid is full, so drawing
  // on that panel has to be finished by now.
  Axes* faces_ax = get_next_ax("end_faces");
  if (faces_ax == nullptr)
    throw RuntimeError("The plot tracer has no axes left for the final faces.");
  faces_ax->set_aspect_equal();
  faces_ax->set_title("Final Faces", 8.0);
  Utils::plot_edges(algorithm.original_edges(), *faces_ax, false, gray_dashed());
  // A failure to build or fill the faces is only logged, so the figure is still saved below with
  // whatever was drawn.
  try {
    SkeletonPlotOptions faces;
    faces.arc_color = colour("black");
    faces.face_colors =
        std::vector<Colour>{colour("red"),    colour("green"),  colour("blue"), colour("yellow"),
                            colour("purple"), colour("orange"), colour("cyan"), colour("magenta")};
    faces.line.width = 0.5;
    Utils::plot_skeleton(algorithm.skeleton(), *faces_ax, faces);
  } catch (const std::exception& e) {
    log(LogLevel::Error, std::string("Failed to plot skeleton faces: ") + e.what());
  }
  save_current_figure_if_needed(/*close_it=*/true);
}

// Each hit writes to the same file name, so the newest one replaces the last.
void PlotTracer::on_debug_hit(StraightSkeletonAlgorithm& algorithm) {
  // A figure of its own; released on every path, written only when a folder is set.
  auto figure = std::make_unique<drawing::Figure>(1, 1, 10.0, 10.0);
  Axes& ax = *figure->flat_axes().front();
  ax.set_title("Debug hit");
  ax.set_aspect_equal();
  plot_common_to_ax(ax, algorithm);
  if (writes()) {
    const std::filesystem::path path = std::filesystem::path(*output_dir) / "on_debug_hit.png";
    figure->save_png(path);
    log(LogLevel::Info, "Saved debug hit plot to " + path.string());
  }
  figure.reset();
  // Also writes the step figure as filled so far and leaves it open for further steps.
  save_current_figure_if_needed(/*close_it=*/false);
}

// The list is not walked or drawn here; only the steps plotted so far are kept.
void PlotTracer::on_lav_infinite_loop_detected(LAV& /*lav*/) {
  log(LogLevel::Error, "Infinite loop detected in LAV computation.");
  save_current_figure_if_needed(/*close_it=*/true);
}

void PlotTracer::on_algorith_raised_exception(StraightSkeletonAlgorithm& algorithm,
                                              std::exception_ptr /*exception*/) {
  // Closing first means the debug plot finds no open step figure to save a second time.
  save_current_figure_if_needed(/*close_it=*/true);
  on_debug_hit(algorithm);
}

}  // namespace brilled::skeleton
