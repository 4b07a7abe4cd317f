#include "conversion/feature_selection.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "conversion/analysis_models.hpp"
#include "conversion/build_general_v7.hpp"

namespace brilled {
namespace {

using test::drafted_boss_plate;
using test::relief_plate;
using test::square_poly;

// A `size` x `size` map of floor cells with a frame `width` cells wide at `margin` cells from
// the plate's edge, plus the rectangles of cells (x0, y0, x1, y1, exclusive ends) raised too.
std::vector<std::string> frame_map(int size, int margin, int width,
                                   const std::vector<std::array<int, 4>>& blocks) {
  std::vector<std::string> rows(size, std::string(size, '.'));
  const auto set = [&](int x, int y) { rows[size - 1 - y][x] = '1'; };
  for (int y = margin; y < size - margin; ++y) {
    for (int x = margin; x < size - margin; ++x) {
      const int inner =
          std::min({x - margin, y - margin, size - margin - 1 - x, size - margin - 1 - y});
      if (inner < width) set(x, y);
    }
  }
  for (const auto& b : blocks) {
    for (int y = b[1]; y < b[3]; ++y) {
      for (int x = b[0]; x < b[2]; ++x) set(x, y);
    }
  }
  return rows;
}

// The feature number whose outline covers the point.
int feature_at(const SourceAnalysis& x, Point2 p) {
  for (std::size_t i = 0; i < x.polygons.size(); ++i) {
    if (covers(x.polygons[i], point(p))) return static_cast<int>(i);
  }
  return -1;
}

TEST(BorderReport, FramesAndSquares) {
  const double tol = 1e-3;
  const Polygon frame8 = difference(square_poly(0, 0, 10, 10), square_poly(1, 1, 9, 9));
  const auto rows = border_report({frame8}, empty_polygon(), tol);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NEAR(rows[0].shared_edge_length, 40.0, 1e-6);
  EXPECT_NEAR(rows[0].enclosed_fraction, 0.64, 1e-9);
  EXPECT_TRUE(rows[0].border);
  const Polygon frame6 = difference(square_poly(0, 0, 10, 10), square_poly(2, 2, 8, 8));
  EXPECT_FALSE(border_report({frame6}, empty_polygon(), tol)[0].border);
  // An island in the frame's hole: the frame's hull holds it.
  const auto island = border_report({frame8, square_poly(4, 4, 6, 6)}, empty_polygon(), tol);
  EXPECT_TRUE(island[0].border);
  EXPECT_DOUBLE_EQ(island[0].enclosed_fraction, 1.0);
  EXPECT_EQ(island[1].shared_edge_length, 0.0);
  EXPECT_FALSE(island[1].border);
  // Side by side: all on the edge, neither encloses the other.
  const auto pair = border_report({square_poly(0, 0, 10, 10), square_poly(30, 0, 40, 10)},
                                  square_poly(-100, -100, 100, 100), tol);
  EXPECT_NEAR(pair[0].shared_edge_length, 40.0, 1e-6);
  EXPECT_FALSE(pair[0].border || pair[1].border);
  // 5 tolerances apart the gap closes; 10 apart it stays open.
  const auto near = border_report({square_poly(0, 0, 1, 1), square_poly(1 + 5 * tol, 0, 2, 1)},
                                  empty_polygon(), tol);
  EXPECT_NEAR(near[0].shared_edge_length, 3.0, 10 * tol);  // plus the gap's ends
  const auto apart = border_report({square_poly(0, 0, 1, 1), square_poly(1 + 10 * tol, 0, 2, 1)},
                                   empty_polygon(), tol);
  EXPECT_NEAR(apart[0].shared_edge_length, 4.0, 1e-3);
  EXPECT_TRUE(border_report({}, empty_polygon(), tol).empty());
  EXPECT_TRUE(parts(empty_polygon()).empty());
  EXPECT_EQ(polygon_parts(empty_polygon()).size(), 1u);
}

TEST(BorderFeature, FrameOnAPlateSurroundingLetters) {
  // A frame standing in the middle of a larger plate, with two blocks inside it.
  const Mesh mesh = relief_plate(frame_map(20, 3, 1, {{7, 7, 9, 12}, {11, 7, 13, 9}}), 1.0, 2.0);
  const SourceAnalysis x = extract(mesh);
  ASSERT_EQ(x.polygons.size(), 3u);
  const double tol = selection_tolerance(mesh);
  const int frame = feature_at(x, {3.5, 10});
  const auto rows = border_report(x.polygons, x.backing, tol);
  for (const BorderRow& row : rows) EXPECT_EQ(row.border, row.component == frame);
  // Excluding border features leaves the frame whole as original relief.
  const SelectionPlan p = plan(x.polygons, x.footprint, x.backing, tol, true);
  EXPECT_EQ(p.pieces.size(), 2u);
  ASSERT_TRUE(p.excluded[frame].has_value());
  EXPECT_TRUE(p.excluded[frame]->same_as(x.polygons[frame]));
  EXPECT_NEAR(area(p.band), area(x.polygons[frame]), 1e-9);
  for (const SelectionPiece& piece : p.pieces) {
    EXPECT_TRUE(piece.selected);
    EXPECT_FALSE(p.excluded[piece.component].has_value());
  }
  // The rows are there without the flag too, and nothing is excluded.
  const SelectionPlan all = plan(x.polygons, x.footprint, x.backing, tol);
  EXPECT_EQ(all.runs.size(), 3u);
  EXPECT_EQ(all.pieces.size(), 3u);
  EXPECT_TRUE(all.band.is_empty());
}

TEST(RimBand, FrameWithAttachedBlock) {
  // Frame 2 cells wide, a block merged on its inner bottom side reaching 6 cells into the hole.
  const Mesh mesh = relief_plate(frame_map(24, 2, 2, {{10, 4, 14, 10}}), 1.0, 2.0);
  const SourceAnalysis x = extract(mesh);
  ASSERT_EQ(x.polygons.size(), 1u);
  const double tol = selection_tolerance(mesh);
  const RimSplit split = rim(x.polygons[0], x.polygons, tol);
  const double frame_area = 20.0 * 20.0 - 16.0 * 16.0;
  EXPECT_NEAR(area(split.band), frame_area, 1e-3);
  EXPECT_NEAR(area(split.attached), 4.0 * 6.0, 1e-3);

  const SelectionPlan p =
      plan(x.polygons, x.footprint, x.backing, tol, true, std::nullopt, {}, true);
  EXPECT_EQ(p.attached, std::vector<int>{0});
  ASSERT_EQ(p.pieces.size(), 1u);
  EXPECT_NEAR(area(p.pieces[0].polygon), 24.0, 1e-3);
  ASSERT_TRUE(p.excluded[0].has_value());
  EXPECT_NEAR(area(*p.excluded[0]), frame_area, 1e-3);  // the rim band stays
  // An include point on the rim, far from the block, selects nothing: the frame stays whole.
  const SelectionPlan rim_point =
      plan(x.polygons, x.footprint, x.backing, tol, true, std::vector<Point2>{{3, 12}}, {}, true);
  EXPECT_FALSE(rim_point.pieces[0].selected);
  EXPECT_TRUE(rim_point.excluded[0]->same_as(x.polygons[0]));
  // Locked: no piece, whole outline excluded, still listed as attached, band is the rim.
  const SelectionPlan locked =
      plan(x.polygons, x.footprint, x.backing, tol, true, std::nullopt, {0}, true);
  EXPECT_TRUE(locked.pieces.empty());
  EXPECT_EQ(locked.locked, std::vector<int>{0});
  EXPECT_EQ(locked.attached, std::vector<int>{0});
  EXPECT_NEAR(area(locked.band), frame_area, 1e-3);
}

TEST(RimBand, PlainFrameIsKeptWhole) {
  const Mesh mesh = relief_plate(frame_map(20, 2, 2, {}), 1.0, 2.0);
  const SourceAnalysis x = extract(mesh);
  const double tol = selection_tolerance(mesh);
  const RimSplit split = rim(x.polygons[0], x.polygons, tol);
  EXPECT_NEAR(area(split.band), area(x.polygons[0]), 1e-6);
  EXPECT_NEAR(area(split.attached), 0.0, 1e-9);
  const SelectionPlan p =
      plan(x.polygons, x.footprint, x.backing, tol, true, std::nullopt, {}, true);
  EXPECT_TRUE(p.attached.empty());
  EXPECT_TRUE(p.pieces.empty());
  EXPECT_NEAR(area(p.band), area(x.polygons[0]), 1e-9);
  // A feature away from the outer edge has no rim.
  const Polygon inner = square_poly(5, 5, 6, 6);
  const RimSplit none = rim(inner, {square_poly(0, 0, 20, 20), inner}, tol);
  EXPECT_TRUE(none.band.same_as(inner));
  EXPECT_TRUE(none.attached.is_empty());
}

TEST(ExactRimWidth, Groups) {
  const double tol = 0.01;
  const Geometry run = line_string({{-100, 0}, {100, 0}});
  // Five vertex distances 3 tolerances apart chain into one group; the largest wins.
  const Polygon poly = polygon(Ring{{0, 1.0}, {1, 1.03}, {2, 1.06}, {3, 1.09}, {4, 1.12}, {4, 5}});
  const auto w = exact_rim_width(poly, run, 1.0, tol);
  ASSERT_TRUE(w.has_value());
  EXPECT_NEAR(*w, 1.12, 1e-12);
  // Only the ring's first vertex in range: its closing copy makes a group of two.
  const Polygon one = polygon(Ring{{0, 1.0}, {4, 3}, {4, 5}});
  EXPECT_NEAR(*exact_rim_width(one, run, 1.0, tol), 1.0, 1e-12);
  const Polygon single = polygon(Ring{{0, 3}, {4, 1.0}, {4, 5}});
  EXPECT_FALSE(exact_rim_width(single, run, 1.0, tol).has_value());
}

TEST(SelectionPlan, IncludePoints) {
  const std::vector<Polygon> polys = {square_poly(0, 0, 10, 10), square_poly(20, 0, 30, 10)};
  const double tol = 0.01;
  // Just outside the middle of an edge, closer than the tolerance: selected.
  const SelectionPlan p =
      plan(polys, empty_polygon(), empty_polygon(), tol, false, std::vector<Point2>{{10.005, 5}});
  ASSERT_EQ(p.pieces.size(), 2u);
  EXPECT_TRUE(p.pieces[0].selected);
  EXPECT_FALSE(p.pieces[1].selected);
  EXPECT_FALSE(p.excluded[0].has_value());
  EXPECT_TRUE(p.excluded[1]->same_as(polys[1]));
  EXPECT_TRUE(covers(polys[0], point({p.pieces[0].point[0], p.pieces[0].point[1]})));
  const SelectionPlan none =
      plan(polys, empty_polygon(), empty_polygon(), tol, false, std::vector<Point2>{{10.02, 5}});
  EXPECT_FALSE(none.pieces[0].selected || none.pieces[1].selected);
  // One point between two pieces, within the tolerance of both, selects both.
  const std::vector<Polygon> close = {square_poly(0, 0, 10, 10), square_poly(10.01, 0, 20, 10)};
  const SelectionPlan both =
      plan(close, empty_polygon(), empty_polygon(), tol, false, std::vector<Point2>{{10.005, 5}});
  EXPECT_TRUE(both.pieces[0].selected && both.pieces[1].selected);
  const SelectionPlan empty_list =
      plan(polys, empty_polygon(), empty_polygon(), tol, false, std::vector<Point2>{});
  EXPECT_FALSE(empty_list.pieces[0].selected);
  const SelectionPlan nothing =
      plan({}, empty_polygon(), empty_polygon(), tol, true, std::nullopt, {3, 1});
  EXPECT_TRUE(nothing.excluded.empty() && nothing.pieces.empty() && nothing.runs.empty());
  EXPECT_EQ(nothing.locked, (std::vector<int>{1, 3}));
}

TEST(ConvertedFeatures, SlopedTopBoundaryCountsAsConverted) {
  const Mesh boxy = test::plate_with_bosses(30, 20, 2, 4, 1, {{8, 10}, {20, 10}});
  const SourceAnalysis bx = extract(boxy);
  EXPECT_TRUE(converted_features(boxy, bx.polygons, bx.base_z, bx.tolerance).empty());
  const Mesh drafted = drafted_boss_plate(20, 2, {6, 6, 14, 14}, {8, 8, 12, 12}, 3);
  const SourceAnalysis dx = extract(drafted);
  EXPECT_EQ(converted_features(drafted, dx.polygons, dx.base_z, dx.tolerance), std::set<int>{0});
  EXPECT_TRUE(converted_features(drafted, {}, dx.base_z, dx.tolerance).empty());
  // Vertical walls along exactly half of the top's boundary: not converted.
  const Mesh half = drafted_boss_plate(20, 2, {8, 6, 12, 14}, {8, 8, 12, 12}, 3);
  const SourceAnalysis hx = extract(half);
  EXPECT_TRUE(converted_features(half, hx.polygons, hx.base_z, hx.tolerance).empty());
  const Mesh less = drafted_boss_plate(20, 2, {8, 6, 12.5, 14}, {8, 8, 12, 12}, 3);
  const SourceAnalysis lx = extract(less);
  EXPECT_EQ(converted_features(less, lx.polygons, lx.base_z, lx.tolerance), std::set<int>{0});
  // A top at the base plane owns no face.
  EXPECT_TRUE(converted_features(drafted, dx.polygons, 3.0, dx.tolerance).empty());
}

}  // namespace
}  // namespace brilled
