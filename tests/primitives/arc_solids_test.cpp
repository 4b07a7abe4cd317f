// Arc models, end caps, finite arc solids, footprints and flat bridges on small outlines made
// here: rings and C-shaped arcs with 256-gon walls, and hand-made boundary-circle readings.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "primitives/brill_v2.hpp"
#include "primitives/tangent_roofs.hpp"
#include "support/arcs.hpp"
#include "support/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

constexpr double PI = std::numbers::pi;

using test::annulus;
using test::arc_points;

// The band ri..ro from angle a0 to a1 (counter-clockwise) with radial ends; 256-gon walls.
Geometry c_shape(double ri, double ro, double a0, double a1) {
  // Steps are in proportion to the span, so the chords match those of a full 256-gon: 270 degrees
  // gives 192. The inner arc runs backwards from a1 to a0, which lets the two arcs join into one
  // counter-clockwise ring whose radial ends are the joining edges.
  const int steps = static_cast<int>(std::lround((a1 - a0) / (2 * PI) * 256));
  Ring ring = arc_points({0, 0}, ro, a0, a1, steps);
  const Ring inner = arc_points({0, 0}, ri, a1, a0, steps);
  ring.insert(ring.end(), inner.begin(), inner.end());
  return polygon(ring);
}

// Every vertex of the model's solid at height z above BASE has z <= its inward distance from
// each cap line, when it lies inside that cap's frustum footprint at the floor.
void expect_capped(const Solid& s, const ArcModel& m, const std::vector<EndCap>& caps) {
  for (const EndCap& cap : caps) {
    // The vector t is the inward normal turned a quarter turn, so it runs along the cap line.
    const Point2 n = cap.inward, t{-n.y, n.x};
    for (const Vec3& v : s.to_mesh().vertices) {
      const double z = v[2] - BASE;
      const Point2 d{v[0] - cap.point.x, v[1] - cap.point.y};
      const double inward = d.x * n.x + d.y * n.y, along = d.x * t.x + d.y * t.y;
      // The tested region widens by z on every side. With height 0.5 and z = 0.3 it reaches 0.85
      // to either side along the cap, and from 0.4 outside the cap line to 0.8 inside it.
      const bool in_frustum = std::fabs(along) <= 1.1 * m.height + z &&
                              inward >= -0.2 * m.height - z && inward <= m.height + z;
      // Floor vertices are skipped because the solid may reach past the cap line at z = 0. Above
      // the floor the bound is a 45 degree slope: a vertex 0.3 high must lie at least 0.3 inside
      // the cap.
      if (in_frustum && z > 0) {
        EXPECT_LE(z, inward + 1e-9);
      }
    }
  }
}

TEST(ArcModels, RingAndCFromTheirOwnOutlines) {
  struct Case {
    const char* name;
    Geometry poly;
    double coverage;
  };
  // Coverage is not the plain share of the circle: 270 of 360 degrees would be 135/180, while the
  // C is expected to give 125/180.
  const std::vector<Case> cases{
      {"ring", annulus({0, 0}, 1.5, 2.5), 1.0},
      {"C 45..315", c_shape(1.5, 2.5, PI / 4, 7 * PI / 4), 125.0 / 180.0},
  };
  for (const Case& c : cases) {
    const auto models = arc_models(c.poly, discover(c.poly).geometry);
    ASSERT_EQ(models.size(), 1u) << c.name;
    const ArcModel& m = models[0];
    EXPECT_NEAR(m.center.x, 0, 1e-9) << c.name;
    EXPECT_NEAR(m.center.y, 0, 1e-9) << c.name;
    // The model's radius is the middle of the band, (1.5 + 2.5) / 2, and its height is half the
    // band's width.
    EXPECT_NEAR(m.radius, 2, 1e-9) << c.name;
    EXPECT_NEAR(m.height, 0.5, 1e-9) << c.name;
    EXPECT_NEAR(m.coverage, c.coverage, 1e-12) << c.name;
    EXPECT_DOUBLE_EQ(m.boundary_support, 1.0) << c.name;
  }
}

// A ring band whose wall circles are given by hand, so that each threshold can be met exactly.
struct Band {
  Geometry poly;
  SourceGeometry data;
};
// Only the recorded inner circle moves with inner_c; the polygon and the edges stay concentric.
// The support_scale factor shortens the recorded wall length without removing edges, so a scale of
// angle / (2 pi) gives a support of angle times radius.
Band hand_band(double ri, double ro, Point2 inner_c = {0, 0}, double support_scale = 1.0) {
  const int n = 256;
  Band b{annulus({0, 0}, ri, ro, n), {}};
  for (int i = 0; i < n; ++i) {
    const double t0 = 2 * PI * i / n, t1 = 2 * PI * (i + 1) / n;
    b.data.starts.push_back({ro * std::cos(t0), ro * std::sin(t0)});
    b.data.ends.push_back({ro * std::cos(t1), ro * std::sin(t1)});
  }
  for (int i = 0; i < n; ++i) {
    // The inner wall runs clockwise, as a hole does. Its edges follow the outer ones, so indices 0
    // to 255 are outer and 256 to 511 inner, which the edge lists below depend on.
    const double t0 = -2 * PI * i / n, t1 = -2 * PI * (i + 1) / n;
    b.data.starts.push_back({ri * std::cos(t0), ri * std::sin(t0)});
    b.data.ends.push_back({ri * std::cos(t1), ri * std::sin(t1)});
  }
  BoundaryCircle outer{{0, 0}, ro, {}, 2 * PI * ro * support_scale};
  BoundaryCircle inner{inner_c, ri, {}, 2 * PI * ri * support_scale};
  for (int i = 0; i < n; ++i) outer.edges.push_back(i);
  for (int i = n; i < 2 * n; ++i) inner.edges.push_back(i);
  b.data.circles = {outer, inner};
  return b;
}

TEST(ArcModels, ThresholdRows) {
  struct Case {
    const char* name;
    Band band;
    bool partial;
    std::size_t models;
  };
  const double w = 1.0;
  // The widths are outer minus inner radius, so 0.16 to 0.33 is 0.17 wide. Rows come in pairs on
  // either side of a limit, and the last two differ only in the partial flag, which lets the same
  // support of 0.8 rad through.
  const std::vector<Case> cases{
      {"width 0.16 never pairs", hand_band(0.16, 0.32), false, 0},
      {"width 0.17, half width 0.085", hand_band(0.16, 0.33), false, 1},
      {"width 3.8 never pairs", hand_band(3.8, 7.6), false, 0},
      {"width 3.7 pairs", hand_band(3.9, 7.6), false, 1},
      {"centre distance 0.22 w pairs", hand_band(1.5, 2.5, {0.22 * w, 0}), false, 1},
      {"centre distance past 0.22 w", hand_band(1.5, 2.5, {0.2201 * w, 0}), false, 0},
      {"support angle 1.1 pairs", hand_band(1.5, 2.5, {0, 0}, 1.1 / (2 * PI)), false, 1},
      {"support angle 0.8", hand_band(1.5, 2.5, {0, 0}, 0.8 / (2 * PI)), false, 0},
      {"support angle 0.8, partial", hand_band(1.5, 2.5, {0, 0}, 0.8 / (2 * PI)), true, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(arc_models(c.band.poly, c.band.data, c.partial).size(), c.models) << c.name;
  }
  SourceGeometry one = hand_band(1.5, 2.5).data;
  // With the inner circle gone, the outer one has nothing to pair with.
  one.circles.pop_back();
  EXPECT_TRUE(arc_models(annulus({0, 0}, 1.5, 2.5), one).empty());
}

// Robust cost of the wall fit, minimised directly by reweighted Gauss-Newton steps.
std::array<double, 4> direct_fit(const std::vector<Point2>& a, const std::vector<Point2>& b,
                                 std::array<double, 4> v) {
  // The unknowns v are the centre x and y, then the radius of wall a and the radius of wall b;
  // both walls share the centre. The loop runs a fixed 200 steps without a convergence test, so
  // the starting guess should be near the answer.
  for (int it = 0; it < 200; ++it) {
    double jtj[4][5] = {};
    auto add = [&](Point2 p, int k) {
      const double dx = p.x - v[0], dy = p.y - v[1], d = std::hypot(dx, dy);
      const double f = d - v[k];
      // This is the soft L1 weight at a loss scale of 0.01. A point 0.03 off gets 1 / sqrt(1 + 9),
      // about 0.32, while a point on the wall keeps weight 1.
      const double w = 1.0 / std::sqrt(1.0 + f * f / 1e-4);
      // Derivatives of the miss f by the four unknowns. Only the radius of the point's own wall,
      // picked by k, gets -1. A point exactly on the current centre would divide by zero.
      const double g[4] = {-dx / d, -dy / d, k == 2 ? -1.0 : 0.0, k == 3 ? -1.0 : 0.0};
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) jtj[r][c] += w * g[r] * g[c];
        // The fifth column holds the negated right-hand side, so the solution is the step to add
        // to v.
        jtj[r][4] -= w * g[r] * f;
      }
    };
    for (const Point2& p : a) add(p, 2);
    for (const Point2& p : b) add(p, 3);
    for (int col = 0; col < 4; ++col) {  // Gauss-Jordan on the 4 x 4 system
      for (int r = 0; r < 4; ++r) {
        if (r == col) continue;
        // There is no pivoting, so every diagonal entry must stay non-zero; points spread around
        // both walls ensure that here.
        const double f = jtj[r][col] / jtj[col][col];
        for (int c = 0; c < 5; ++c) jtj[r][c] -= f * jtj[col][c];
      }
    }
    // Elimination ran both above and below the diagonal, so each unknown is left with a single
    // division.
    for (int r = 0; r < 4; ++r) v[r] += jtj[r][4] / jtj[r][r];
  }
  return v;
}

TEST(ArcModels, RobustFitMatchesDirectMinimisationWithOutliers) {
  Band b = hand_band(1.5, 2.5);
  // Every tenth vertex of both walls pushed 0.03 outwards: 10 % outliers at three loss scales.
  auto push = [](Point2 p, double by) {
    const double r = std::hypot(p.x, p.y);
    return Point2{p.x * (r + by) / r, p.y * (r + by) / r};
  };
  for (std::size_t i = 0; i < b.data.starts.size(); ++i) {
    if (i % 10 == 3) b.data.starts[i] = push(b.data.starts[i], 0.03);
  }
  // Moving a start detaches it from the end of the edge before it, so all ends are rebuilt from
  // the moved starts. The wrap stays within a wall: edge 255 ends at start 0, and edge 511 at
  // start 256.
  for (std::size_t i = 0; i < b.data.starts.size(); ++i) {
    const std::size_t ring_start = i < 256 ? 0 : 256;
    b.data.ends[i] = b.data.starts[ring_start + (i - ring_start + 1) % 256];
  }
  const auto models = arc_models(b.poly, b.data);
  ASSERT_EQ(models.size(), 1u);
  // Starts and ends both go in, so every wall vertex counts twice. Doubling all points alike
  // scales the cost but leaves its minimum where it was.
  std::vector<Point2> pa, pb;
  for (int e : b.data.circles[0].edges) pa.push_back(b.data.starts[e]);
  for (int e : b.data.circles[0].edges) pa.push_back(b.data.ends[e]);
  for (int e : b.data.circles[1].edges) pb.push_back(b.data.starts[e]);
  for (int e : b.data.circles[1].edges) pb.push_back(b.data.ends[e]);
  const auto v = direct_fit(pa, pb, {0, 0, 2.5, 1.5});
  EXPECT_NEAR(models[0].center.x, v[0], 1e-7);
  EXPECT_NEAR(models[0].center.y, v[1], 1e-7);
  // The direct fit returns two wall radii; the model stores their mean as radius and half their
  // difference as height.
  EXPECT_NEAR(models[0].radius, (v[2] + v[3]) / 2, 1e-7);
  EXPECT_NEAR(models[0].height, (v[2] - v[3]) / 2, 1e-7);
  EXPECT_GT(models[0].fit_error, 0.02);  // the outliers are seen, and stay within 0.04
}

TEST(ModelCaps, CHasTwoRadialCapsAndARingNone) {
  const Geometry c = c_shape(1.5, 2.5, PI / 4, 7 * PI / 4);
  const SourceGeometry data = discover(c).geometry;
  const auto models = arc_models(c, data);
  ASSERT_EQ(models.size(), 1u);
  const auto caps = model_caps(c, models[0], data);
  ASSERT_EQ(caps.size(), 2u);
  const double s = std::sqrt(0.5);
  // The edge order puts the cap at 315 degrees (inner wall back to outer) after the one at 45.
  std::vector<std::array<double, 4>> got;
  for (const EndCap& q : caps) got.push_back({q.point.x, q.point.y, q.inward.x, q.inward.y});
  // Sorting by falling y puts the cap at 45 degrees first, whatever order the caps were found in.
  std::sort(got.begin(), got.end(), [](auto& a, auto& b) { return a[1] > b[1]; });
  // The cap points lie on the middle circle of radius 2 at 45 and 315 degrees, so their
  // coordinates are 2s up to sign. The normals are tangents to that circle pointing into the band.
  const std::array<std::array<double, 4>, 2> want{{{2 * s, 2 * s, -s, s}, {2 * s, -2 * s, -s, -s}}};
  for (int i = 0; i < 2; ++i) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[i][k], want[i][k], 1e-5) << i << " " << k;
  }
  const Geometry ring = annulus({0, 0}, 1.5, 2.5);
  const SourceGeometry rd = discover(ring).geometry;
  EXPECT_TRUE(model_caps(ring, arc_models(ring, rd)[0], rd).empty());
}

TEST(FiniteArcSolid, StepCountsAndClosedSolids) {
  struct Case {
    double r;
    std::size_t ridge;
  };
  // A closed ridge repeats its first vertex at the end, so 97 vertices are 96 steps and 136 are
  // 135. The empty cap list is what asks for a full ring.
  for (const Case& c : {Case{2.0, 97}, Case{3.0, 136}}) {
    ArcModel m;
    m.radius = c.r;
    m.height = 0.5;
    const Solid s = finite_arc_solid(annulus({0, 0}, c.r - 0.5, c.r + 0.5), m, {});
    EXPECT_EQ(m.ridge().size(), c.ridge) << c.r;
    EXPECT_EQ(m.ridge().front(), m.ridge().back()) << c.r;
    EXPECT_TRUE(test::valid_solid(s.to_mesh())) << c.r;
  }
  struct ArcCase {
    double r, span;
    std::size_t samples, triangles;
  };
  // Each sample contributes five vertices. That gives ten triangles per interval and three to
  // close each five-sided end: 13 samples make 12 * 10 + 6 = 126, and 28 make 27 * 10 + 6 = 276.
  for (const ArcCase& c : {ArcCase{1.0, 0.5, 13, 126}, ArcCase{1.0, PI / 2, 28, 276}}) {
    const Mesh mesh = open_arc_mesh({0, 0}, c.r, 0.3, 0.2, c.span);
    EXPECT_EQ(mesh.vertices.size(), 5 * c.samples) << c.span;
    EXPECT_EQ(mesh.faces.size(), c.triangles) << c.span;
    // Vertices are merged and the winding turned outwards first, so the raw mesh itself is not
    // held to either.
    EXPECT_TRUE(test::valid_solid(outward_wound(merge_vertices(mesh)))) << c.span;
  }
}

TEST(FiniteArcSolid, CIsCutAtBothCaps) {
  const Geometry c = c_shape(1.5, 2.5, PI / 4, 7 * PI / 4);
  const SourceGeometry data = discover(c).geometry;
  // Not const, because finite_arc_solid writes the ridge into the model it is given.
  auto models = arc_models(c, data);
  const auto caps = model_caps(c, models[0], data);
  const Solid s = finite_arc_solid(c, models[0], caps);
  EXPECT_EQ(models[0].ridge().size(), 159u);
  EXPECT_TRUE(test::valid_solid(s.to_mesh()));
  expect_capped(s, models[0], caps);
  // The footprint keeps the skirt beyond the caps and matches the C closely.
  const Polygon foot = projected(s);
  EXPECT_LT(area(symmetric_difference(foot, c)) / area(c), 0.01);
}

TEST(FiniteArcSolid, RefusedCapListsLeaveTheRidge) {
  // A pie wedge from the centre covering the first 87 or 88 of the 90 test angles of the run
  // from the cap at angle 0 to the cap at angle pi.
  auto wedge = [](int covered) {
    // The 90 angles run evenly from 0.01 pi to 0.99 pi, which makes 89 gaps. The wedge stops half
    // a gap past the last covered angle, so rounding cannot decide whether the next one is inside.
    const double step = 0.98 * PI / 89;
    const double last = 0.01 * PI + (covered - 1) * step, stop = last + step / 2;
    Ring ring{{0, 0}};
    // Radius 5 is well beyond the ridge at radius 2, and starting at -0.1 keeps angle 0 inside, so
    // only the far end of the wedge limits the coverage.
    for (const Point2& p : arc_points({0, 0}, 5.0, -0.1, stop, 400)) ring.push_back(p);
    return polygon(ring);
  };
  const std::vector<EndCap> two{{{2, 0}, {0, 1}}, {{-2, 0}, {0, -1}}};
  ArcModel m;
  m.radius = 2;
  m.height = 0.5;
  // This point lies on no ridge of radius 2 about the origin, so any write to the ridge before the
  // error would show.
  const std::vector<Point2> sentinel{{9, 9}};
  struct Case {
    const char* name;
    std::vector<EndCap> caps;
    int covered;
    std::string error;
  };
  // The rows with a wrong cap count ask for all 90 angles, which leaves the cap list as the only
  // reason to refuse.
  const std::vector<Case> cases{
      {"one cap", {two[0]}, 90, "ValueError: An open arc needs two supported source endcaps"},
      {"three caps",
       {two[0], two[1], two[0]},
       90,
       "ValueError: An open arc needs two supported source endcaps"},
      {"87 of 90", two, 87, "ValueError: No supported continuous arc between the source caps"},
  };
  for (const Case& c : cases) {
    m.set_ridge(sentinel);
    EXPECT_EQ(test::error_text([&] { finite_arc_solid(wedge(c.covered), m, c.caps); }), c.error)
        << c.name;
    EXPECT_EQ(m.ridge(), sentinel) << c.name;
  }
  // One more angle than the refused case is enough: 88 of 90 is accepted, and the ridge then
  // replaces the sentinel and runs from cap to cap.
  const Solid s = finite_arc_solid(wedge(88), m, two);
  EXPECT_TRUE(test::valid_solid(s.to_mesh()));
  EXPECT_NEAR(m.ridge().front().x, 2, 1e-12);
  EXPECT_NEAR(m.ridge().back().x, -2, 1e-12);
}

TEST(Projected, KeepsARingInsideAnotherRingsHole) {
  // The last argument is the band's width: the outer ring spans 1.5 to 2.5 and the inner one 0.4
  // to 1.0, so a gap of 0.5 separates them.
  const Solid both = ring_solid({0, 0}, 2, 1).union_with(ring_solid({0, 0}, 0.7, 0.6));
  const Polygon foot = projected(both);
  const double n1 = ring_steps(2), n2 = ring_steps(0.7);
  auto ngon = [](double r, double n) { return 0.5 * n * r * r * std::sin(2 * PI / n); };
  // The expected area uses the polygons the rings are built from, not circles. Filling either
  // hole, or dropping the inner ring, would change it.
  const double want = ngon(2.5, n1) - ngon(1.5, n1) + ngon(1.0, n2) - ngon(0.4, n2);
  EXPECT_NEAR(area(foot), want, 1e-9);
  EXPECT_TRUE(projected(Solid()).is_empty());
}

TEST(FlatConnector, FrustumVolumes) {
  struct Case {
    const char* name;
    Point2 p1, p2, t;
    double h, half, volume;
  };
  // Volumes follow the prismatoid rule, h / 6 * (top + 4 * middle + base). The plateau row has a 1
  // x 2 top, a 1.5 x 2.5 middle and a 2 x 3 base: 0.5 / 6 * (2 + 15 + 6) = 23/12. Ends only 5e-10
  // apart count as coincident and give no volume.
  const std::vector<Case> cases{
      {"plateau", {0, 0}, {1, 0}, {0, 1}, 0.5, 1.0, 23.0 / 12.0},
      // No plateau: top is the segment; 1 x 0 grown by 0.5 on every side.
      {"no plateau", {0, 0}, {1, 0}, {0, 1}, 0.5, 0.0, 0.5 / 6 * (0 + 4 * 1.5 * 0.5 + 2 * 1)},
      {"coincident ends", {0, 0}, {5e-10, 0}, {0, 1}, 0.5, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    const Solid s = flat_connector(c.p1, c.p2, c.t, c.h, c.half);
    EXPECT_NEAR(s.volume(), c.volume, 1e-12) << c.name;
    if (!s.is_empty()) {
      EXPECT_TRUE(test::valid_solid(s.to_mesh())) << c.name;
      EXPECT_NEAR(s.bounding_box().max[2], BASE + c.h, 1e-12) << c.name;
      EXPECT_NEAR(s.bounding_box().min[2], BASE, 1e-12) << c.name;
    }
  }
}

TEST(CurvedFlatConnector, KnotsAndAStraightSlab) {
  // The expected counts fit one interval per 0.04 of the two arguments' sum, with a floor of 16:
  // 0.5 + 0.5 gives 25 and 2 + 2 gives 100, while 0.3 + 0.3 would give only 15. There is one knot
  // more than there are intervals.
  for (auto [end, intervals] : {std::pair{0.3, 16}, {0.32, 16}, {0.5, 25}, {2.0, 100}}) {
    EXPECT_EQ(bridge_knots(end, end, {}).size(), static_cast<std::size_t>(intervals + 1)) << end;
  }
  // Knots a hair apart collapse onto the first.
  const std::vector<double> near{0.1, 0.1 + 4e-8, 0.1 + 9e-8};
  const auto knots = bridge_knots(1.0, 0.5, near);
  EXPECT_EQ(
      std::count_if(knots.begin(), knots.end(), [](double y) { return std::fabs(y - 0.1) < 1e-6; }),
      1);
  ArcModel a, b;
  // Straight parallel ridges 0.2 apart keep the slab's width constant, so its volume can be stated
  // as a plain number.
  a.set_ridge({{-0.1, -2}, {-0.1, 2}});
  b.set_ridge({{0.1, -2}, {0.1, 2}});
  const Solid slab = curved_flat_connector(a, b, {0, 0}, {1, 0}, {0, 1}, 0.5, 1.0);
  EXPECT_TRUE(test::valid_solid(slab.to_mesh()));
  EXPECT_NEAR(slab.volume(), 0.256, 1e-9);
  // Ridges that end inside the span of the bridge give fewer than two rows: empty.
  a.set_ridge({{-0.1, 5}, {-0.1, 6}});
  EXPECT_TRUE(curved_flat_connector(a, b, {0, 0}, {1, 0}, {0, 1}, 0.5, 1.0).is_empty());
}

TEST(CurvedFlatConnector, RingsSideBySideMakeAClosedBridge) {
  // Rings side by side on the x axis: three knots near y = 0 (the even knot and two ridge
  // vertices) that would otherwise weld into a non-manifold mesh.
  ArcModel a, b;
  // The ridges come closest at x = -0.15 and x = 0.15, leaving a gap of 0.3 at y = 0 that widens
  // away from the axis.
  a.center = {-2.15, 0};
  b.center = {2.15, 0};
  a.radius = b.radius = 2;
  a.height = b.height = 0.5;
  // Both calls are made for the ridge they store in the model, and their solids are dropped. They
  // must come before the connector, which reads those ridges.
  finite_arc_solid(annulus(a.center, 1.5, 2.5), a, {});
  finite_arc_solid(annulus(b.center, 1.5, 2.5), b, {});
  const Solid s = curved_flat_connector(a, b, {0, 0}, {1, 0}, {0, 1}, 0.5, 0.68);
  EXPECT_TRUE(test::valid_solid(s.to_mesh()));
  EXPECT_GT(s.volume(), 0.0);
}

}  // namespace
}  // namespace brilled
