// Outline clean-up and the skeleton roof: merge rules, refusals, the symbol test, roof shape and
// figures on hand-made outlines and on the glyphs and shapes of the fixtures, and the errors of
// every step through a skeleton handed in by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <set>

#include "platform/straight_skeleton.hpp"
#include "primitives/brill_primitives.hpp"
#include "roofs/brill_roof_hierarchy.hpp"
#include "skeleton/polygon_math.hpp"
#include "skeleton/vector_math.hpp"
#include "support/errors.hpp"
#include "support/meshes.hpp"
#include "support/top_outlines.hpp"

namespace brilled {
namespace {

constexpr double A = 0.00390625;  // 2^-8: sums and halves stay exact

// The merge rule as written: recompute every length, merge the shortest, lowest index first.
Ring plain_merge(Ring p) {
  while (p.size() > 3) {
    std::size_t best = 0;
    double shortest = INFINITY;
    for (std::size_t i = 0; i < p.size(); ++i) {
      const Point2 a = p[i], b = p[(i + 1) % p.size()];
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      if (len < shortest) {
        shortest = len;
        best = i;
      }
    }
    if (shortest > 0.01) break;
    const std::size_t k = (best + 1) % p.size();
    p[best] = {(p[best].x + p[k].x) / 2, (p[best].y + p[k].y) / 2};
    p.erase(p.begin() + static_cast<std::ptrdiff_t>(k));
  }
  return p;
}

struct MergeCase {
  const char* name;
  Ring in;
  Ring out;
};

TEST(MergeShortEdges, Rules) {
  const MergeCase cases[] = {
      {"triangle kept", {{0, 0}, {0.005, 0}, {0, 1}}, {{0, 0}, {0.005, 0}, {0, 1}}},
      {"edge of exactly 0.01 merges",
       {{0, 0}, {0.01, 0}, {1, 0}, {1, 1}, {0, 1}},
       {{0.005, 0}, {1, 0}, {1, 1}, {0, 1}}},
      {"edge of 0.0100001 stays",
       {{0, 0}, {0.0100001, 0}, {1, 0}, {1, 1}, {0, 1}},
       {{0, 0}, {0.0100001, 0}, {1, 0}, {1, 1}, {0, 1}}},
      {"tie takes the lower index, then lengths are fresh",
       {{0, 0}, {1, 0}, {1, 2 * A}, {1, 4 * A}, {1, 1}, {0, 1}},
       {{0, 0}, {1, A}, {1, 4 * A}, {1, 1}, {0, 1}}},
      {"closing edge restarts the ring at its second vertex",
       {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, A}},
       {{1, 0}, {1, 1}, {0, 1}, {0, A / 2}}},
  };
  for (const MergeCase& c : cases) EXPECT_EQ(merge_short_edges(c.in), c.out) << c.name;
}

TEST(MergeShortEdges, AgreesWithThePlainLoop) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> step(0.0005, 0.02), turn(-0.4, 0.4);
  for (int trial = 0; trial < 40; ++trial) {
    // A star-shaped ring of mixed short and long edges around the origin.
    Ring ring;
    const int n = 20 + trial * 7;
    double angle = 0;
    for (int i = 0; i < n; ++i) {
      angle += 2 * M_PI / n;
      const double r = 0.3 + 0.02 * turn(rng);
      ring.push_back({r * std::cos(angle) + step(rng) * 0.1, r * std::sin(angle)});
    }
    EXPECT_EQ(merge_short_edges(ring), plain_merge(ring)) << "trial " << trial;
  }
  Ring all_short;  // every edge short: merges down to three vertices or long edges
  for (int i = 0; i < 400; ++i) {
    all_short.push_back({0.05 * std::cos(i * 2 * M_PI / 400), 0.05 * std::sin(i * 2 * M_PI / 400)});
  }
  const Ring merged = merge_short_edges(all_short);
  EXPECT_EQ(merged, plain_merge(all_short));
  EXPECT_LT(merged.size(), 40u);
}

TEST(CleanBoundary, KeepsCleanOutlinesAndRefusesLargeMoves) {
  const Polygon clean = polygon(Ring{{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}});
  EXPECT_TRUE(equals_exact(clean_boundary(clean), clean));
  // A short bevel at the corner moves inward past a hole vertex: the result is invalid.
  const Polygon crossing = polygon(Ring{{0, 0.007}, {0.007, 0}, {1, 0}, {1, 1}, {0, 1}},
                                   {Ring{{0.006, 0.002}, {0.2, 0.3}, {0.3, 0.2}}});
  ASSERT_TRUE(is_valid(crossing));
  // A slot 0.004 wide and 0.05 deep drawn in steps of 0.001 zips up: its far end moves by
  // about 0.014, while the merged ring stays valid.
  Ring spike{{0, 0}};
  for (int i = 0; i <= 50; ++i) spike.push_back({0.5, 0.001 * i});
  for (int i = 1; i <= 4; ++i) spike.push_back({0.5 + 0.001 * i, 0.05});
  for (int i = 49; i >= 0; --i) spike.push_back({0.504, 0.001 * i});
  for (const Point2 p : {Point2{1, 0}, Point2{1, 1}, Point2{0, 1}}) spike.push_back(p);
  const Polygon spiky = polygon(spike);
  ASSERT_TRUE(is_valid(spiky));
  const Polygon zipped = polygon(merge_short_edges(spike));
  ASSERT_TRUE(is_valid(zipped));
  EXPECT_GT(hausdorff_distance(boundary(spiky), boundary(zipped)), 0.012);
  for (const Polygon& p : {crossing, spiky}) {
    EXPECT_EQ(test::error_text([&] { clean_boundary(p); }),
              "RuntimeError: Source boundary cleanup exceeded tolerance")
        << wkt(p) << "\n"
        << wkt(polygon(merge_short_edges(polygon_rings(p).exterior)));
  }
  const Polygon input = spiky;
  EXPECT_THROW(planar_symbol(input), RuntimeError);
  EXPECT_TRUE(equals_exact(input, polygon(spike)));  // the argument is not touched
}

Ring regular(int n, double r, Point2 c = {0, 0}, bool ccw = true) {
  Ring ring;
  for (int i = 0; i < n; ++i) {
    const double t = (ccw ? 1 : -1) * 2 * M_PI * i / n;
    ring.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
  }
  return ring;
}

TEST(PlanarSymbol, CountsEveryRingAndNeedsLongEdges) {
  const Ring hole = regular(4, 0.3, {0, 0}, false);
  const struct {
    const char* name;
    Polygon poly;
    bool symbol;
  } cases[] = {
      {"30 edges", polygon(regular(30, 2)), true},
      {"31 edges", polygon(regular(31, 2)), false},
      {"shortest edge exactly 0.12", polygon(Ring{{0, 0}, {0.12, 0}, {0.12, 1}, {0, 1}}), false},
      {"shortest edge 0.125", polygon(Ring{{0, 0}, {0.125, 0}, {0.125, 1}, {0, 1}}), true},
      {"26 + 4 hole edges", polygon(regular(26, 2), {hole}), true},
      {"27 + 4 hole edges", polygon(regular(27, 2), {hole}), false},
      {"short hole edge", polygon(regular(12, 2), {regular(40, 0.5, {0, 0}, false)}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(planar_symbol(c.poly), c.symbol) << c.name;
}

// ---------------------------------------------------------------------------------------------
// Skeleton roof

// Closed, wound, one body; eaves at BASE, bottom at BASE - 0.05, facets at 45 degrees, every
// roof vertex at BASE + the time of a skeleton node at its position.
void expect_roof_shape(const Polygon& poly, const SkeletonRoof& roof, const std::string& name) {
  const Mesh mesh = roof.solid.to_mesh();
  EXPECT_TRUE(test::valid_solid(mesh)) << name;
  const SkeletonFaceGraph graph = engine_skeleton(polygon_rings(orient(clean_boundary(poly))));
  const std::vector<Vec3> normals = face_normals(mesh);
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    if (normals[f][2] > 1e-6) {
      EXPECT_NEAR(normals[f][2], std::sqrt(0.5), 1e-9) << name << f;
    }
  }
  for (const Vec3& v : mesh.vertices) {
    if (std::fabs(v[2] - (BASE - 0.05)) < 1e-12) continue;
    bool on_node = false;
    for (const auto& n : graph.nodes) {
      on_node |= std::hypot(v[0] - n[0], v[1] - n[1]) < 1e-7 && v[2] == BASE + n[2];
    }
    EXPECT_TRUE(on_node) << name << " vertex " << v[0] << " " << v[1] << " " << v[2];
  }
}

TEST(SkeletonRoof, TableOfOutlines) {
  const struct {
    const char* name;
    Polygon poly;
    int faces;
    double top;
    double volume;
  } cases[] = {
      {"square", polygon(Ring{{0, 0}, {2, 0}, {2, 2}, {0, 2}}), 4, 1.0, 4.0 / 3 + 0.2},
      {"rectangle", polygon(Ring{{0, 0}, {2, 0}, {2, 1}, {0, 1}}), 4, 0.5, 5.0 / 12 + 0.1},
      {"L", polygon(Ring{{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}}), 6, 0.5, 7.0 / 6 + 0.25},
      {"T", polygon(Ring{{0, 2}, {2, 2}, {2, 0}, {3, 0}, {3, 2}, {5, 2}, {5, 3}, {0, 3}}), 8, 0.5,
       5.0 / 3 + 0.35},
      {"frame",
       polygon(Ring{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {Ring{{1, 1}, {1, 3}, {3, 3}, {3, 1}}}), 8,
       0.5, 3.6},
  };
  for (const auto& c : cases) {
    const SkeletonRoof roof = skeleton_roof(c.poly);
    EXPECT_EQ(roof.stats.boundary_roof_faces, c.faces) << c.name;
    EXPECT_NEAR(roof.solid.volume(), c.volume, 1e-9) << c.name;
    EXPECT_NEAR(roof.solid.bounding_box().max[2], BASE + c.top, 1e-12) << c.name;
    EXPECT_NEAR(roof.solid.bounding_box().min[2], BASE - 0.05, 1e-12) << c.name;
    expect_roof_shape(c.poly, roof, c.name);
    // Reversed rings (exterior clockwise, holes counter-clockwise) give the same roof.
    PolygonRings rings = polygon_rings(c.poly);
    std::reverse(rings.exterior.begin(), rings.exterior.end());
    for (Ring& h : rings.holes) std::reverse(h.begin(), h.end());
    const SkeletonRoof flipped = skeleton_roof(polygon(rings));
    EXPECT_NEAR(flipped.solid.volume(), c.volume, 1e-9) << c.name;
    EXPECT_EQ(flipped.stats, roof.stats) << c.name;
  }
  EXPECT_EQ(json_text(to_json(skeleton_roof(cases[0].poly).stats), JsonStyle::Compact),
            R"({"boundary_roof_faces": 4, "skeleton_nodes": 5})");
}

// The skeleton of the 2 x 1 rectangle by hand: ridge nodes 4 and 5.
SkeletonFaceGraph rectangle_graph() {
  return {{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}, {0.5, 0.5, 0.5}, {1.5, 0.5, 0.5}},
          {{0, 1, 5, 4, 0}, {1, 2, 5, 1}, {2, 3, 4, 5}, {3, 0, 4}}};
}

TEST(SkeletonRoof, HandMadeSkeletons) {
  const Polygon rect = polygon(Ring{{0, 0}, {2, 0}, {2, 1}, {0, 1}});
  const auto with = [&](SkeletonFaceGraph g) {
    return test::error_text([&] { skeleton_roof(rect, [g](const PolygonRings&) { return g; }); });
  };
  EXPECT_EQ(with(rectangle_graph()), "no error");  // with and without the repeated first id
  SkeletonFaceGraph g = rectangle_graph();
  g.nodes[5][2] += 1e-6;  // a hair off plane passes
  EXPECT_EQ(with(g), "no error");
  g.nodes[5][2] += 0.01;
  EXPECT_EQ(with(g), "RuntimeError: Nonplanar skeleton face");
  g = rectangle_graph();
  g.faces[3] = {3, 0, 3};
  EXPECT_EQ(with(g), "RuntimeError: Invalid straight-skeleton face; no automatic repair");
  g = rectangle_graph();
  g.nodes[4] = {0.0, 0.5, 0.5};  // the short-side face becomes a sliver of no area
  EXPECT_EQ(with(g), "RuntimeError: Invalid straight-skeleton face; no automatic repair");
  g = rectangle_graph();
  g.faces.pop_back();
  EXPECT_EQ(with(g), "RuntimeError: Boundary-plane roof is not closed");
}

TEST(SkeletonRoof, OtherErrorsOfTheSkeletonBecomeRuntimeErrors) {
  const Polygon square = polygon(Ring{{0, 0}, {2, 0}, {2, 2}, {0, 2}});
  const struct {
    std::function<void()> raise;
    const char* text;
  } cases[] = {
      {[] { throw skeleton::ZeroDivisionError("float division by zero"); },
       "RuntimeError: Straight skeleton roof failed: ZeroDivisionError: float division by zero."},
      {[] { throw ValueError("Zero time is not a valid event time."); },
       "RuntimeError: Straight skeleton roof failed: ValueError: Zero time is not a valid event "
       "time."},
      {[] { throw skeleton::VertexNotComputedError(); },
       "RuntimeError: Straight skeleton roof failed: VertexNotComputedError."},
      {[] { throw skeleton::DegenerateLAVError("Degenerate LAV"); },
       "RuntimeError: Straight skeleton roof failed: DegenerateLAVError: Degenerate LAV."},
      {[] { throw skeleton::IndexError("Attempted to get from empty priority queue."); },
       "RuntimeError: Straight skeleton roof failed: IndexError: Attempted to get from empty "
       "priority queue."},
      {[] { throw RuntimeError("Infinite loop in LAV. Visited 3 vertices."); },
       "RuntimeError: Infinite loop in LAV. Visited 3 vertices."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test::error_text([&] {
                skeleton_roof(square, [&](const PolygonRings&) -> SkeletonFaceGraph {
                  c.raise();
                  return {};
                });
              }),
              c.text);
  }
}

// ---------------------------------------------------------------------------------------------
// Fixtures

// CGAL's skeleton in the roof's own terms, for the volume comparison.
SkeletonFaceGraph cgal_skeleton(const PolygonRings& working) {
  const StraightSkeletonGraph g = interior_straight_skeleton(working);
  SkeletonFaceGraph out;
  for (const auto& n : g.nodes) out.nodes.push_back({n.x, n.y, n.time});
  for (const auto& f : g.faces) out.faces.push_back(f.nodes);
  return out;
}

int genus(const Mesh& mesh) {
  const auto e = static_cast<long>(unique_edges(mesh).edges.size());
  const long chi =
      static_cast<long>(mesh.vertices.size()) - e + static_cast<long>(mesh.faces.size());
  return static_cast<int>((2 - chi) / 2);
}

// Smallest altitude of a triangle: twice its area over its longest side.
double smallest_altitude(const Vec3& a, const Vec3& b, const Vec3& c) {
  const double area2 = vec_norm(vec_cross(vec_sub(b, a), vec_sub(c, a)));
  const double longest =
      std::max({vec_norm(vec_sub(b, a)), vec_norm(vec_sub(c, b)), vec_norm(vec_sub(a, c))});
  return area2 / longest;
}

TEST(SkeletonRoofFixtures, GlyphsOfThePlateText) {
  const std::string path = test::fixtures_folder() + "/plate_text.stl";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "fixture missing: " << path;
  const std::vector<Geometry> glyphs = test::top_outlines(test::read_stl(path), 3.0);
  ASSERT_EQ(glyphs.size(), 7u);
  std::multiset<int> genera;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    for (int unit = 0; unit < 2; ++unit) {  // in mm, then at unit characteristic width
      const Geometry g = unit ? test::canonical_outline(glyphs[i]) : glyphs[i];
      const SkeletonRoof roof = skeleton_roof(g);
      const Mesh mesh = roof.solid.to_mesh();
      ASSERT_TRUE(test::valid_solid(mesh)) << i;
      // CGAL's skeleton of the same cleaned outline, roofed the same way, skirt included.
      const double expected = skeleton_roof(g, &cgal_skeleton).solid.volume();
      EXPECT_NEAR(roof.solid.volume(), expected, 1e-5 * expected) << i;
      // Facets of real size stand at 45 degrees; slivers at skeleton nodes a hair apart tilt.
      const std::vector<Vec3> normals = face_normals(mesh);
      double worst_slope = 0;
      int upward = 0;
      for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const Tri& t = mesh.faces[f];
        if (normals[f][2] <= 1e-6 || smallest_altitude(mesh.vertices[t[0]], mesh.vertices[t[1]],
                                                       mesh.vertices[t[2]]) < 0.01) {
          continue;
        }
        ++upward;
        worst_slope =
            std::max(worst_slope, std::fabs(std::acos(normals[f][2]) * 180 / M_PI - 45.0));
      }
      EXPECT_GT(upward, 4) << i;
      EXPECT_LT(worst_slope, 0.05) << i;
      if (unit == 0) genera.insert(genus(mesh));
    }
  }
  EXPECT_EQ(genera, (std::multiset<int>{0, 0, 0, 0, 1, 1, 2}));  // I L L 2, R 4, B
}

TEST(SkeletonRoofFixtures, ShapesOfThePlate) {
  const std::string path = test::fixtures_folder() + "/plate_shapes.stl";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "fixture missing: " << path;
  const Mesh mesh = test::read_stl(path);
  int seen = 0;
  for (double z : {4.2, 3.8, 5.0}) {
    for (const Geometry& g : test::top_outlines(mesh, z)) {
      const SkeletonRoof roof = skeleton_roof(g);
      EXPECT_TRUE(test::valid_solid(roof.solid.to_mesh())) << z;
      const Box3 box = roof.solid.bounding_box();
      if (z == 5.0) {  // the 8 x 8 block
        EXPECT_NEAR(box.max[2], BASE + 4, 1e-9);
        EXPECT_NEAR(roof.solid.volume(), 256.0 / 3 + 3.2, 1e-6);
      } else if (z == 3.8) {  // the 40 x 1.6 bar
        EXPECT_NEAR(box.max[2], BASE + 0.8, 1e-9);
        EXPECT_NEAR(roof.solid.volume(), 25.258667 + 3.2, 1e-5);
      }
      ++seen;
    }
  }
  EXPECT_EQ(seen, 5);  // L, ring, star, bar, block
}

}  // namespace
}  // namespace brilled
