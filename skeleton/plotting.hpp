#pragma once
// The developer's plot tracer of the straight skeleton: installed on one algorithm, it logs
// every step's event queue and draws the wavefront, the skeleton so far and the pending events
// into grids of step figures written as PNG images, then the final skeleton and its faces, and
// a debug figure when the run fails. The engine never installs it.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/drawing.hpp"
#include "skeleton/algorithm.hpp"
#include "skeleton/polygon_math.hpp"
#include "skeleton/skeleton.hpp"

namespace brilled::skeleton {

// ---------------------------------------------------------------------------------------------
// Logging of the plotting module

enum class LogLevel { Debug = 10, Info = 20, Error = 40 };
using LogSink = std::function<void(LogLevel level, const std::string& message)>;

// The module's one logger: records below its level are dropped, the rest go to the sink
// (standard error unless replaced). Every tracer sets the level when it is built.
class PlotLogger {
 public:
  void set_level(LogLevel level) { level_ = level; }
  LogLevel level() const { return level_; }
  // An empty sink restores the standard-error one.
  void set_sink(LogSink sink) { sink_ = std::move(sink); }
  void log(LogLevel level, const std::string& message) const;

 private:
  LogLevel level_ = LogLevel::Debug;
  LogSink sink_;
};
PlotLogger& plot_logger();

// ---------------------------------------------------------------------------------------------
// Drawing operations

struct VertexInfoPlotOptions {
  std::optional<drawing::Colour> bisector_color;  // none: no bisector
  double bisector_length = 1.0;
  std::optional<drawing::Colour> arrow_color;  // none: no edge arrows
  bool hide_original_vertex_arrows = true;
};

struct LavPlotOptions {
  bool show_bisectors = true;
  double bisector_length = 1.0;
  bool show_edge_arrows = true;
};

struct SkeletonPlotOptions {
  drawing::Colour arc_color = drawing::colour("darkgreen");
  std::optional<drawing::Colour> circle_color;  // none: no offset circles
  bool show_vertex_info = false;
  double vertex_info_fontsize = 6.0;
  std::optional<std::vector<drawing::Colour>> face_colors;  // none: no faces filled
  // Further settings of every arc line; its colour must stay unset (ValueError).
  drawing::LineOptions line;
};

// Stateless drawing of the skeleton package's objects; each adds its elements to `ax` in a
// fixed order and changes nothing it reads.
class Utils {
 public:
  Utils() = delete;
  // The bisector as a line from the vertex, and curved arrows to its two original edges'
  // centres (left out for an unmoved original vertex unless asked for).
  static void plot_vertex_info(const VertexInfo& vi, drawing::Axes& ax,
                               const VertexInfoPlotOptions& options = {});
  // Dots coloured by state (red processed, magenta reflex, goldenrod convex, black not yet
  // computed), the closed outline, index labels, and each unprocessed vertex's information.
  static void plot_lav(LAV& lav, drawing::Axes& ax, const LavPlotOptions& options = {});
  // One line per edge with exactly `line`; labels "e<id>." at the midpoints when asked.
  static void plot_edges(const std::vector<Edge*>& edges, drawing::Axes& ax,
                         bool show_edge_ids = false, const drawing::LineOptions& line = {});
  // One marker per pending event by place and kind, curved arrows for the next one; events
  // outside the polygon of `original_edges` (when given and not empty) are skipped with a
  // debug line.
  static void plot_queue(const EventQueue& queue, drawing::Axes& ax,
                         const std::vector<Edge*>* original_edges);
  // Faces filled at opacity 0.5 (colours cycling), every arc, offset circles and node labels.
  static void plot_skeleton(Skeleton& skeleton, drawing::Axes& ax,
                            const SkeletonPlotOptions& options = {});
};

// ---------------------------------------------------------------------------------------------
// Plot tracer

struct PlotTracerOptions {
  double fig_cs = 5.0;  // inches per grid cell
  int step_fig_nrows = 3;
  int step_fig_ncols = 3;
  int step_max_figs = 3;  // step figures that may be created
  // Folder of the PNG files, made with its parents; absent or empty: nothing is written.
  std::optional<std::string> output_dir;
  LogLevel log_level = LogLevel::Debug;
};

class PlotTracer : public NoopAlgorithmTracer, public NoopPolygonMathTracer {
 public:
  // Creates the output folder (OsError when it cannot) and sets the module logger's level.
  explicit PlotTracer(const PlotTracerOptions& options = {});

  void on_step_begin(int step, double time, StraightSkeletonAlgorithm& algorithm) override;
  void on_event_popped(int step, double time, EventInfo& event_info,
                       StraightSkeletonAlgorithm& algorithm) override;
  void on_algorithm_end(StraightSkeletonAlgorithm& algorithm) override;
  void on_algorith_raised_exception(StraightSkeletonAlgorithm& algorithm,
                                    std::exception_ptr exception) override;
  void on_debug_hit(StraightSkeletonAlgorithm& algorithm) override;
  void on_lav_infinite_loop_detected(LAV& lav) override;

  // The next free axes of the current step figure, or of a new one named `fig_name` while the
  // budget lasts; null when none is left.
  drawing::Axes* get_next_ax(const std::string& fig_name);
  // Whether a free axes is available, after saving a full figure and making a new one.
  bool create_new_step_figure_lazy(const std::string& fig_name);
  // Writes the current figure when an output folder is set; `close_it` also releases it.
  void save_current_figure_if_needed(bool close_it);
  // The whole current state: original edges, active lists, skeleton so far, pending events.
  void plot_common_to_ax(drawing::Axes& ax, StraightSkeletonAlgorithm& algorithm,
                         std::optional<double> bisector_length = std::nullopt,
                         bool show_edge_ids = false);

  double fig_cs;
  int step_fig_nrows;
  int step_fig_ncols;
  int step_max_figs;
  std::string step_cur_name;                      // name of the current step figure
  std::unique_ptr<drawing::Figure> step_cur_fig;  // null: no current figure
  std::size_t step_next_ax_index = 0;
  std::vector<drawing::Axes*> step_cur_flat_axes;
  std::optional<std::string> output_dir;  // never the empty text

 private:
  bool writes() const { return output_dir.has_value(); }
};

}  // namespace brilled::skeleton
