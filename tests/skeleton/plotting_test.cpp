// The plot tracer and its drawing operations: recorded primitives of each drawing, the step
// figure budget and file names of whole runs, the log lines, and failing runs and folders.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "platform/drawing.hpp"
#include "skeleton/algorithm.hpp"
#include "skeleton/plotting.hpp"
#include "skeleton_cases.hpp"
#include "support/errors.hpp"
#include "support/meshes.hpp"

namespace brilled::skeleton {
namespace {

namespace fs = std::filesystem;
using drawing::Axes;
using drawing::colour;
using drawing::Item;

// Collects the module's log records while alive.
struct LogCapture {
  // Records in order of arrival, with their levels, so that tests can check both the wording and
  // the sequence.
  std::vector<std::pair<LogLevel, std::string>> lines;
  LogCapture() {
    // The sink captures this, so the object must stay where it was built for as long as the sink
    // is set.
    plot_logger().set_sink([this](LogLevel l, const std::string& m) { lines.emplace_back(l, m); });
  }
  // Detaches the sink before lines is destroyed; a later log call would otherwise write into a
  // dead vector.
  ~LogCapture() { plot_logger().set_sink({}); }
  // Matches the level exactly rather than as a minimum, and keeps the order of arrival.
  std::vector<std::string> texts(LogLevel level) const {
    std::vector<std::string> out;
    for (const auto& [l, m] : lines) {
      if (l == level) out.push_back(m);
    }
    return out;
  }
};

// Deletes what an earlier run or loop pass left behind and returns the path without creating the
// folder. Callers that need it to exist create it themselves or leave that to the tracer.
fs::path fresh_folder(const std::string& name) {
  const fs::path p = fs::path(::testing::TempDir()) / ("brilled_plot_" + name);
  fs::remove_all(p);
  return p;
}

// A missing folder gives the same empty set as an empty one, so "nothing written" can be compared
// without knowing whether the folder was made. The set also hides the unspecified order of
// directory iteration.
std::set<std::string> files_in(const fs::path& folder) {
  std::set<std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// Width and height from a PNG header.
std::pair<int, int> png_size(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Zeroed so that a missing or short file reads as size 0 x 0 instead of leftover memory.
  unsigned char h[24] = {};
  in.read(reinterpret_cast<char*>(h), 24);
  const auto be = [&](int at) {
    return (h[at] << 24) | (h[at + 1] << 16) | (h[at + 2] << 8) | h[at + 3];
  };
  // The width follows the 8-byte signature and the 4-byte length and 4-byte type of the first
  // chunk, hence offset 16, with the height 4 bytes on. Both are big-endian: 00 00 05 DC is 5 *
  // 256 + 220 = 1500.
  return {be(16), be(20)};
}

// A 30-vertex star: enough events for more than 27 steps.
PointList star(int spikes = 15) {
  PointList p;
  for (int i = 0; i < 2 * spikes; ++i) {
    // Tips at even i have radius 10; the valleys between them vary, with 4.1 at i = 1, 4.0 at i =
    // 3 and 4.2 at i = 5. The angle grows by pi / spikes, so the 2 * spikes points make one
    // counterclockwise turn.
    const double r = i % 2 == 0 ? 10.0 : 4.0 + 0.1 * (i % 3);
    const double t = M_PI * i / spikes;
    p.emplace_back(r * std::cos(t), r * std::sin(t));
  }
  return p;
}

// Counterclockwise, as the skeleton run needs for its exterior. By symmetry the wavefront closes
// at the centre (2, 2) at time 2, which the exact step log below relies on.
const PointList SQUARE = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};

int count(const Axes& ax, Item::Kind kind) {
  int n = 0;
  for (const Item& i : ax.items()) n += i.kind == kind;
  return n;
}

// ---------------------------------------------------------------------------------------------
// Drawing operations

TEST(PlotUtils, EdgesWithStyleAndLabels) {
  StraightSkeletonAlgorithm algorithm;
  algorithm.initialize_from(SQUARE, {});
  for (bool labels : {false, true}) {
    Axes ax;
    const drawing::LineOptions gray{colour("gray"), drawing::LineStyle::Dashed, std::nullopt};
    Utils::plot_edges(algorithm.original_edges(), ax, labels, gray);
    ASSERT_EQ(count(ax, Item::Kind::Line), 4);
    EXPECT_EQ(count(ax, Item::Kind::Text), labels ? 4 : 0);
    EXPECT_EQ(ax.items()[0].line, gray);
    if (labels) {
      // Item 1 is already a label, so the text of the first edge follows its own line instead of
      // coming after the four lines. It sits at the middle of (0, 0)-(4, 0).
      EXPECT_EQ(ax.items()[1].text,
                "e" + std::to_string(algorithm.original_edges()[0]->auto_id) + ".");
      EXPECT_EQ(ax.items()[1].fontsize, 7.0);
      EXPECT_EQ(ax.items()[1].points[0], (Point2{2, 0}));
    }
  }
  Axes empty;
  Utils::plot_edges({}, empty);
  EXPECT_TRUE(empty.items().empty());
}

TEST(PlotUtils, SkeletonFacesCirclesAndLabels) {
  PointList gon;  // eleven faces for eight colours
  for (int i = 0; i < 11; ++i)
    gon.emplace_back(std::cos(2 * M_PI * i / 11), std::sin(2 * M_PI * i / 11));
  StraightSkeletonAlgorithm algorithm;
  Skeleton& sk = algorithm.compute_skeleton(gon, {});
  const std::vector<std::string> names = {"red",    "green",  "blue", "yellow",
                                          "purple", "orange", "cyan", "magenta"};
  SkeletonPlotOptions o;
  // Face colours are optional: unset means no faces are filled, while a list that is set but empty
  // is refused, as the end of this test checks.
  o.face_colors.emplace();
  for (const auto& n : names) o.face_colors->push_back(colour(n));
  o.circle_color = colour("whitesmoke");
  o.show_vertex_info = true;
  o.line.width = 0.5;
  Axes ax;
  Utils::plot_skeleton(sk, ax, o);
  std::vector<std::string> fills;
  std::size_t lines = 0, circles = 0, texts = 0;
  // The items are matched to the skeleton by counting: the n-th circle belongs to the n-th arc and
  // the n-th label to the n-th node. Drawing them in another order would break these checks even
  // if the picture looked the same.
  for (const Item& i : ax.items()) {
    if (i.kind == Item::Kind::Fill) {
      fills.push_back(i.colours[0].name);
      EXPECT_EQ(i.alpha, 0.5);
    }
    if (i.kind == Item::Kind::Line) {
      ++lines;
      EXPECT_EQ(i.line.color->name, "darkgreen");
      EXPECT_EQ(i.line.width, 0.5);
    }
    if (i.kind == Item::Kind::Circle) {
      const auto& arc = sk.arcs()[circles++];
      // The radius is the time of the node at the arc's second end.
      EXPECT_EQ(i.radius, sk.nodes()[arc.second].time);
      EXPECT_EQ(i.line.color->name, "whitesmoke");
    }
    if (i.kind == Item::Kind::Text) {
      const SkeletonNode& n = sk.nodes()[texts++];
      char t[32];
      std::snprintf(t, sizeof t, "%.2f", n.time);
      EXPECT_EQ(i.text, std::to_string(n.skn_id) + " | t=" + t);
      EXPECT_EQ(i.fontsize, 6.0);
    }
  }
  ASSERT_EQ(fills.size(), 11u);
  // Colours repeat after eight faces: face 8 is red again and face 10 is blue.
  for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(fills[i], names[i % 8]) << i;
  EXPECT_EQ(lines, sk.arcs().size());
  EXPECT_EQ(circles, sk.arcs().size());
  EXPECT_EQ(texts, sk.nodes().size());

  Axes plain;  // defaults: no faces, no circles, no labels
  Utils::plot_skeleton(sk, plain);
  EXPECT_EQ(plain.items().size(), sk.arcs().size());
  SkeletonPlotOptions bad;
  // A line colour set by the caller is rejected, since the arcs are drawn in darkgreen; the width,
  // set above, may be chosen.
  bad.line.color = colour("red");
  EXPECT_THROW(Utils::plot_skeleton(sk, plain, bad), ValueError);
  bad = {};
  bad.face_colors.emplace();
  EXPECT_THROW(Utils::plot_skeleton(sk, plain, bad), ValueError);
}

TEST(PlotUtils, QueueStylesArrowsAndSkippedEvents) {
  SkeletonContext context;
  LAV& ring = context.make_lav();
  std::vector<VertexInfo*> v;
  for (const auto& [x, y] : SQUARE) v.push_back(&context.make_vertex({x, y}, &ring));
  std::vector<Edge*> edges;
  // The modulo joins the last vertex back to the first, which closes the square used for the
  // inside test.
  for (int i = 0; i < 4; ++i) edges.push_back(&context.make_edge(*v[i], *v[(i + 1) % 4]));
  EdgeEventInfo first(0, {2, 1}, 1, *v[0], *v[1]);
  EdgeEventInfo outside(1, {9, 9}, 1, *v[1], *v[2]);
  SplitEventInfo second(2, {1, 2}, 1, *v[2], *edges[0]);
  EdgeEventInfo third(3, {2, 3}, 1, *v[2], *v[3]);
  SplitEventInfo fourth(4, {3, 2}, 1, *v[3], *edges[1]);
  EventQueue queue;
  // Put in reverse order with priorities that rise with the id, so the checks below show that
  // drawing follows the queue's order and not the order of insertion.
  for (EventInfo* e : std::vector<EventInfo*>{&fourth, &third, &second, &outside, &first}) {
    queue.put(0.1 * e->auto_id, e);
  }
  LogCapture log;
  Axes ax;
  Utils::plot_queue(queue, ax, &edges);
  ASSERT_EQ(ax.items().size(), 6u);  // two arrows and four markers; the outside event skipped
  EXPECT_EQ(ax.items()[0].kind, Item::Kind::Arrow);
  // Both arrows belong to the first event and end at its two vertices, (0, 0) and (4, 0). The
  // later events get a marker alone.
  EXPECT_EQ(ax.items()[0].points[1], (Point2{0, 0}));
  EXPECT_EQ(ax.items()[1].points[1], (Point2{4, 0}));
  EXPECT_EQ(ax.items()[0].rad, -0.5);
  EXPECT_EQ(ax.items()[0].head_scale, 20.0);
  // The style depends on the event's place in the sorted queue and on its type: the first is a
  // large red circle, later edge events are blue diamonds and later split events magenta crosses.
  // Place 1 has a style of its own, seen in the second queue below.
  const struct {
    const char* colour;
    drawing::Marker marker;
    double size;
  } markers[] = {{"red", drawing::Marker::Circle, 64},
                 {"magenta", drawing::Marker::Cross, 12},  // index 2: index 1 was skipped
                 {"blue", drawing::Marker::ThinDiamond, 12},
                 {"magenta", drawing::Marker::Cross, 12}};
  for (int k = 0; k < 4; ++k) {
    const Item& m = ax.items()[2 + k];
    EXPECT_EQ(m.colours[0].name, markers[k].colour) << k;
    EXPECT_EQ(m.marker, markers[k].marker) << k;
    EXPECT_EQ(m.size, markers[k].size) << k;
  }
  EXPECT_EQ(log.texts(LogLevel::Debug),
            std::vector<std::string>{
                "Not plotting event 1 @ Vector2(9.000, 9.000) as it is outside the polygon."});

  Axes all;  // without the polygon every event is drawn; a split event first gets a pentagon
  EventQueue splits;
  splits.put(0.1, &second);
  splits.put(0.2, &outside);
  // A null edge list turns the inside test off, so the event at (9, 9), skipped above, is drawn
  // here.
  Utils::plot_queue(splits, all, nullptr);
  ASSERT_EQ(all.items().size(), 4u);
  EXPECT_EQ(all.items()[1].points[1], (Point2{2, 0}));  // centre of the opposite edge
  EXPECT_EQ(all.items()[2].marker, drawing::Marker::Pentagon);
  // This edge event stands at place 1, which was left empty by the skipped event in the first
  // queue, and so shows the orange point.
  EXPECT_EQ(all.items()[3].marker, drawing::Marker::Point);
  EXPECT_EQ(all.items()[3].colours[0].name, "orange");
}

TEST(PlotUtils, LavAndCommonDrawing) {
  const PointList notch = {{0, 0}, {4, 0}, {4, 4}, {2, 2}, {0, 4}};  // (2, 2) is reflex
  StraightSkeletonAlgorithm algorithm;
  algorithm.initialize_from(notch, {});
  // A polygon without holes gives one ring, so the first entry is the whole wavefront.
  LAV& lav = *algorithm.slav().begin()->second;
  Axes ax;
  Utils::plot_lav(lav, ax, {true, 0.25, true});
  // Five bisectors (original vertices draw no arrows), the dots, the outline, five labels.
  ASSERT_EQ(ax.items().size(), 5u + 1 + 1 + 5);
  const Item& dots = ax.items()[5];
  EXPECT_EQ(dots.kind, Item::Kind::Scatter);
  EXPECT_EQ(dots.size, 6.0);
  std::vector<std::string> names;
  for (const auto& c : dots.colours) names.push_back(c.name);
  // Dots take the ring's vertex order; the fourth, (2, 2), is magenta because it is reflex.
  EXPECT_EQ(names, (std::vector<std::string>{"goldenrod", "goldenrod", "goldenrod", "magenta",
                                             "goldenrod"}));
  const Item& bisector = ax.items()[0];
  EXPECT_NEAR(std::hypot(bisector.points[1].x - bisector.points[0].x,
                         bisector.points[1].y - bisector.points[0].y),
              0.25, 1e-12);
  // Five vertices and the first one repeated to close the line.
  EXPECT_EQ(ax.items()[6].points.size(), 6u);  // closed outline
  EXPECT_EQ(ax.items()[7].halign, drawing::HAlign::Left);
  EXPECT_EQ(ax.items()[8].halign, drawing::HAlign::Right);
  EXPECT_EQ(ax.items()[8].valign, drawing::VAlign::Top);

  // Moved vertices get both arrows, the first bowing one way and the second the other.
  VertexInfo& moved = algorithm.context().make_vertex({1, 1}, nullptr);
  // The vertex is given its two edges, but compute_from_edges is not called, so it has no bisector
  // to draw while its arrows already have targets.
  moved.prev_orig_edge = algorithm.original_edges()[0];
  moved.next_orig_edge = algorithm.original_edges()[1];
  Axes arrows;
  Utils::plot_vertex_info(moved, arrows, {colour("red"), 1.0, colour(0.8, 0.8, 0.8), true});
  ASSERT_EQ(arrows.items().size(), 2u);  // not computed: no bisector, both arrows
  EXPECT_EQ(arrows.items()[0].rad, 0.5);
  EXPECT_EQ(arrows.items()[1].rad, -0.5);
  // The first arrow points at the middle of the previous edge, (0, 0)-(4, 0).
  EXPECT_EQ(arrows.items()[0].points[1], (Point2{2, 0}));

  // The common drawing on a fresh axes reads limits (0, 1) x (0, 1): bisectors of 0.5.
  PlotTracer tracer;
  Axes common;
  tracer.plot_common_to_ax(common, algorithm);
  const Item& first_line = common.items()[0];
  EXPECT_EQ(first_line.line.color->name, "gray");
  EXPECT_EQ(first_line.line.style, drawing::LineStyle::Dashed);
  // The five dashed edge lines are drawn first, as items 0 to 4, so the bisectors start at item 5.
  const Item& first_bisector = common.items()[5];
  EXPECT_NEAR(std::hypot(first_bisector.points[1].x - first_bisector.points[0].x,
                         first_bisector.points[1].y - first_bisector.points[0].y),
              0.5, 1e-12);
  EXPECT_EQ(count(common, Item::Kind::Text), 5);  // no edge labels unless asked

  // Limits set beforehand give the length, by their absolute spans; a given length wins.
  const struct {
    // Without a given length the bisectors take half the smaller span. Spans 10 and 4 give 2.0;
    // the reversed axis from 5 to 1 counts as 4 and gives 2.0 as well.
    double x0, x1, y0, y1;
    std::optional<double> given;
    double length;
  } limits[] = {{0, 10, 0, 4, std::nullopt, 2.0},
                {5, 1, 0, 10, std::nullopt, 2.0},
                {0, 10, 0, 4, 0.125, 0.125}};
  for (const auto& l : limits) {
    Axes set;
    set.set_xlim(l.x0, l.x1);
    set.set_ylim(l.y0, l.y1);
    tracer.plot_common_to_ax(set, algorithm, l.given);
    const Item& b = set.items()[5];
    EXPECT_NEAR(std::hypot(b.points[1].x - b.points[0].x, b.points[1].y - b.points[0].y), l.length,
                1e-12)
        << l.x0 << " " << l.x1;
  }
}

// ---------------------------------------------------------------------------------------------
// Whole runs

TEST(PlotTracer, DefaultBudgetWritesFourFigures) {
  const fs::path folder = fresh_folder("defaults");
  PlotTracerOptions o;
  o.output_dir = folder.string();
  auto tracer = std::make_shared<PlotTracer>(o);
  // Attached before the run, so that debug[0] further down is the very first record of step 1.
  LogCapture log;
  StraightSkeletonAlgorithm algorithm;
  algorithm.set_tracer(tracer);
  algorithm.set_polygon_math_tracer(tracer);
  algorithm.compute_skeleton(star(), {});
  const std::vector<std::string> popped = [&] {
    std::vector<std::string> out;
    for (const auto& m : log.texts(LogLevel::Debug)) {
      if (m.rfind("s=", 0) == 0) out.push_back(m);
    }
    return out;
  }();
  // Three figures of 3 x 3 axes hold 27 steps. At least 28 events are needed to show that the run
  // goes on after the budget is used up without opening a fourth step figure.
  ASSERT_GE(popped.size(), 28u);
  // The figures are named after the step that opened them, nine apart. The final skeleton gets a
  // figure of its own although the step budget is spent.
  EXPECT_EQ(files_in(folder),
            (std::set<std::string>{"skel_plot_step_1.png", "skel_plot_step_10.png",
                                   "skel_plot_step_19.png", "skel_plot_end_skeleton.png"}));
  // An empty figure of the same layout as a yardstick: a plot more than twice its file size must
  // have something drawn in it. It is saved after the folder listing was compared, because it
  // would add a name there.
  drawing::Figure blank(3, 3, 15, 15);
  blank.tight_layout();
  blank.save_png(folder / "blank.png");
  for (const char* name : {"skel_plot_step_1.png", "skel_plot_end_skeleton.png"}) {
    EXPECT_EQ(png_size(folder / name), (std::pair{1500, 1500})) << name;
    EXPECT_GT(fs::file_size(folder / name), 2 * fs::file_size(folder / "blank.png")) << name;
  }
  // The log of step 1: separator, queue, separator, then the popped event.
  const std::vector<std::string> debug = log.texts(LogLevel::Debug);
  std::string separator;
  for (int i = 0; i < 80; ++i) separator += "= ";
  // The separator is "= " eighty times, so it ends in a space.
  EXPECT_EQ(debug[0], separator);
  EXPECT_EQ(debug[1], "Queue:");
  // Queue lines pad EDGE with a space to the width of SPLIT; the line for the popped event,
  // checked next, does not.
  EXPECT_TRUE(std::regex_match(
      debug[2],
      std::regex(
          R"(0 \(\d+\): [0-9.e+-]+ EventType\.(EDGE |SPLIT) Vector2\(-?\d+\.\d{3}, -?\d+\.\d{3}\))")))
      << debug[2];
  EXPECT_TRUE(std::regex_match(
      popped[0],
      std::regex(
          R"(s=1, t= \d+\.\d{6}\. Processing event at Vector2\(-?\d+\.\d{3}, -?\d+\.\d{3}\) \(type: EventType\.(EDGE|SPLIT)\))")))
      << popped[0];
  std::vector<std::string> saved;
  for (const auto& m : debug) {
    // Cuts off the 14 characters of "Saved plot to ". The remaining paths show the order of
    // saving, which the set of file names cannot.
    if (m.rfind("Saved plot to ", 0) == 0) saved.push_back(m.substr(14));
  }
  EXPECT_EQ(saved, (std::vector<std::string>{(folder / "skel_plot_step_1.png").string(),
                                             (folder / "skel_plot_step_10.png").string(),
                                             (folder / "skel_plot_step_19.png").string(),
                                             (folder / "skel_plot_end_skeleton.png").string()}));
}

TEST(PlotTracer, NoFolderWritesNothing) {
  const fs::path work = fresh_folder("cwd");
  fs::create_directories(work);
  const fs::path before = fs::current_path();
  // Moves the process into an empty folder, so that a figure written to a relative path would show
  // up in the listing at the end.
  fs::current_path(work);
  for (std::optional<std::string> dir :
       {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    PlotTracerOptions o;
    o.output_dir = dir;
    // With one axes to a figure a single step fills it, so the saving code is reached even in this
    // short run.
    o.step_fig_nrows = o.step_fig_ncols = 1;
    o.log_level = LogLevel::Error;
    auto tracer = std::make_shared<PlotTracer>(o);
    StraightSkeletonAlgorithm algorithm;
    algorithm.set_tracer(tracer);
    algorithm.compute_skeleton(SQUARE, {});
    EXPECT_FALSE(tracer->step_cur_fig);  // released at the end
  }
  // The working folder belongs to the whole process; left changed, it would alter relative paths
  // in later tests.
  fs::current_path(before);
  EXPECT_TRUE(files_in(work).empty());
}

TEST(PlotTracer, FailuresOfFoldersAndRuns) {
  const fs::path root = fresh_folder("failures");
  fs::create_directories(root);
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // tracer tries to make a folder below it, which cannot work under a regular file.
  std::ofstream(root / "file") << "x";
  PlotTracerOptions o;
  o.output_dir = (root / "file" / "sub").string();
  EXPECT_THROW(PlotTracer{o}, OsError);

  // The folder replaced by a file after construction: the first save fails with the path.
  o.output_dir = (root / "gone").string();
  o.step_fig_nrows = o.step_fig_ncols = 1;
  o.log_level = LogLevel::Error;
  auto tracer = std::make_shared<PlotTracer>(o);
  // The constructor has already made this folder, so its check has passed. Putting a file in its
  // place moves the failure to the first save.
  fs::remove_all(root / "gone");
  std::ofstream(root / "gone") << "x";
  StraightSkeletonAlgorithm algorithm;
  algorithm.set_tracer(tracer);
  // The tracer's error leaves through compute_skeleton; a run does not swallow what its hooks
  // throw.
  EXPECT_THROW(algorithm.compute_skeleton(SQUARE, {}), OsError);

  // A run capped at 3 events fails with its own error after writing both figures.
  const fs::path capped = root / "capped";
  PlotTracerOptions c;
  c.output_dir = capped.string();
  auto capped_tracer = std::make_shared<PlotTracer>(c);
  // Six decimals for event times and a cap of three events, far fewer than the star needs.
  StraightSkeletonAlgorithm short_run(6, 3);
  short_run.set_tracer(capped_tracer);
  // The level belongs to the shared logger and is set when a tracer is built. The quiet tracer
  // above set it to Error; building capped_tracer with default options brought it back, and
  // without that the Info line below would be missing.
  LogCapture log;
  EXPECT_EQ(test::error_text([&] { short_run.compute_skeleton(star(), {}); }),
            "RuntimeError: The straight skeleton did not finish within 3 events.");
  // The step figure was not yet full after three events, so it is the debug hook that writes it.
  // There is no end figure, because a failing run sends no end notification.
  EXPECT_EQ(files_in(capped), (std::set<std::string>{"skel_plot_step_1.png", "on_debug_hit.png"}));
  EXPECT_EQ(log.texts(LogLevel::Info),
            std::vector<std::string>{"Saved debug hit plot to " +
                                     (capped / "on_debug_hit.png").string()});
  EXPECT_EQ(png_size(capped / "on_debug_hit.png"), (std::pair{1000, 1000}));
}

TEST(PlotTracer, ExactStepLog) {
  LogCapture log;
  auto tracer = std::make_shared<PlotTracer>();
  StraightSkeletonAlgorithm algorithm;
  algorithm.set_tracer(tracer);
  algorithm.compute_skeleton(SQUARE, {});
  std::string separator;
  for (int i = 0; i < 80; ++i) separator += "= ";
  const std::vector<std::string> expected = {
      separator,
      "Queue:",
      "0 (0): 2.0 EventType.EDGE  Vector2(2.000, 2.000)",
      "1 (1): 2.0 EventType.EDGE  Vector2(2.000, 2.000)",
      "2 (2): 2.0 EventType.EDGE  Vector2(2.000, 2.000)",
      "3 (3): 2.0 EventType.EDGE  Vector2(2.000, 2.000)",
      separator,
      "s=1, t= 2.000000. Processing event at Vector2(2.000, 2.000) (type: EventType.EDGE)"};
  const std::vector<std::string> debug = log.texts(LogLevel::Debug);
  // A lower bound, since more records follow; the comparison covers the first step. Its four
  // events share time 2.0 and are listed in order of creation, 0 to 3.
  ASSERT_GE(debug.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(debug.begin(), debug.begin() + 8), expected);
}

TEST(PlotTracer, LogLevelOfTheLastTracer) {
  LogCapture log;
  PlotTracerOptions quiet;
  quiet.log_level = LogLevel::Error;
  auto tracer = std::make_shared<PlotTracer>(quiet);
  StraightSkeletonAlgorithm algorithm;
  algorithm.set_tracer(tracer);
  algorithm.compute_skeleton(SQUARE, {});
  EXPECT_TRUE(log.lines.empty());
  // Building a tracer is enough to change the level for the shared logger; it does not have to be
  // attached to a run.
  PlotTracer loud;  // the default debug level again
  EXPECT_EQ(plot_logger().level(), LogLevel::Debug);
}

TEST(PlotTracer, StepFigureBudgetAndNames) {
  const struct {
    // A case offers rows * cols * budget axes. With 1 x 3 and a budget of 2, steps 1 to 3 fill the
    // first figure and step 4 opens the second, which is named after it and still has a free place
    // after step 5.
    int rows, cols, budget, requests;
    std::vector<std::string> files;  // written after the requests and a final closing save
  } cases[] = {
      {1, 1, 3, 4, {"skel_plot_step_1.png", "skel_plot_step_2.png", "skel_plot_step_3.png"}},
      {1, 3, 2, 5, {"skel_plot_step_1.png", "skel_plot_step_4.png"}},
      {2, 2, 0, 3, {}},
  };
  for (const auto& c : cases) {
    const fs::path folder = fresh_folder("budget");
    PlotTracerOptions o;
    o.output_dir = folder.string();
    o.step_fig_nrows = c.rows;
    o.step_fig_ncols = c.cols;
    o.step_max_figs = c.budget;
    o.log_level = LogLevel::Error;
    PlotTracer tracer(o);
    int handed = 0;
    for (int step = 1; step <= c.requests; ++step) {
      // The comparison binds tighter than the addition, so this counts the requests that received
      // an axes; null means the budget is used up.
      handed += tracer.get_next_ax("step_" + std::to_string(step)) != nullptr;
    }
    // Gives 3 of 4, 5 of 5 and 0 of 3 for the three cases.
    EXPECT_EQ(handed, std::min(c.requests, c.rows * c.cols * c.budget)) << c.rows << c.cols;
    // Writes a figure that is only partly filled, such as step_4 with two of three axes used, and
    // resets the figure and its index, as checked below.
    tracer.save_current_figure_if_needed(/*close_it=*/true);
    std::set<std::string> expected(c.files.begin(), c.files.end());
    EXPECT_EQ(files_in(folder), expected) << c.rows << c.cols;
    EXPECT_FALSE(tracer.step_cur_fig);
    EXPECT_EQ(tracer.step_next_ax_index, 0u);
  }
  // A request under another name fills the current figure, which keeps its name.
  PlotTracer tracer;
  tracer.get_next_ax("step_1");
  tracer.get_next_ax("end_skeleton");
  EXPECT_EQ(tracer.step_cur_name, "step_1");
  EXPECT_EQ(tracer.step_next_ax_index, 2u);
}

TEST(PlotTracer, DebugLoopAndFailingFacesHooks) {
  const fs::path folder = fresh_folder("hooks");
  PlotTracerOptions o;
  o.output_dir = folder.string();
  PlotTracer tracer(o);
  StraightSkeletonAlgorithm algorithm;
  algorithm.initialize_from(SQUARE, {});  // no arcs yet: the faces cannot be walked
  LogCapture log;
  // Opens a step figure first, so that the debug hook has an unfinished one to write.
  tracer.get_next_ax("step_1");
  tracer.on_debug_hit(algorithm);
  EXPECT_TRUE(tracer.step_cur_fig);  // the step figure stays open
  const auto first = fs::last_write_time(folder / "on_debug_hit.png");
  // A second hit writes to the same name again, so the folder still holds one debug picture.
  tracer.on_debug_hit(algorithm);
  EXPECT_GE(fs::last_write_time(folder / "on_debug_hit.png"), first);
  EXPECT_EQ(files_in(folder), (std::set<std::string>{"on_debug_hit.png", "skel_plot_step_1.png"}));

  // Unlike a debug hit, this hook closes the step figure as well as logging an error.
  tracer.on_lav_infinite_loop_detected(*algorithm.slav().begin()->second);
  EXPECT_FALSE(tracer.step_cur_fig);
  EXPECT_EQ(log.texts(LogLevel::Error),
            std::vector<std::string>{"Infinite loop detected in LAV computation."});

  // The faces cannot be built from a skeleton without arcs. The hook logs that as the second error
  // and still saves the end figure, so a failure in the faces does not cost the rest of the plot.
  tracer.on_algorithm_end(algorithm);
  const std::vector<std::string> errors = log.texts(LogLevel::Error);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1].rfind("Failed to plot skeleton faces: ", 0), 0u) << errors[1];
  EXPECT_TRUE(fs::exists(folder / "skel_plot_end_skeleton.png"));

  // The end hook raises the budget by two, and -2 + 2 = 0 leaves no axes to hand out, which it
  // reports as an error instead of drawing nothing.
  tracer.step_max_figs = -2;  // nothing left even after the end hook's two
  EXPECT_THROW(tracer.on_algorithm_end(algorithm), RuntimeError);

  // Building this tracer sets the Debug level, so the missing Info line comes from the missing
  // folder and not from filtering.
  PlotTracer silent;  // no folder: the debug hit writes and logs nothing
  LogCapture quiet;
  silent.on_debug_hit(algorithm);
  EXPECT_TRUE(quiet.texts(LogLevel::Info).empty());
}

// The figures of glyph B kept for a person to look at (in the test folder).
TEST(PlotTracer, GlyphBFigures) {
  const std::string path = test::fixtures_folder() + "/plate_text.stl";
  const std::vector<PolygonRings> glyphs = testing::glyph_polygons(path);
  if (glyphs.empty()) GTEST_SKIP() << "fixture missing: " << path;
  const PolygonRings* b = nullptr;
  for (const PolygonRings& g : glyphs) {
    // The letter B is recognised by its two holes. The pointer refers into glyphs, which therefore
    // has to outlive the run.
    if (g.holes.size() == 2) b = &g;
  }
  ASSERT_NE(b, nullptr);
  const fs::path folder = fresh_folder("glyph_b");
  PlotTracerOptions o;
  o.output_dir = folder.string();
  o.log_level = LogLevel::Error;
  auto tracer = std::make_shared<PlotTracer>(o);
  StraightSkeletonAlgorithm algorithm;
  algorithm.set_tracer(tracer);
  algorithm.compute_skeleton(testing::point_list(b->exterior), testing::point_lists(b->holes));
  EXPECT_TRUE(fs::exists(folder / "skel_plot_step_1.png"));
  EXPECT_TRUE(fs::exists(folder / "skel_plot_end_skeleton.png"));
  // Prints the place because the pictures stay there after the test; fresh_folder clears them at
  // the start of the next run.
  std::printf("glyph B figures in %s\n", folder.c_str());
}

}  // namespace
}  // namespace brilled::skeleton
