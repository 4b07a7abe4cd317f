// Measured arc profiles, same-source bands and path-model domains on outlines made here.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "primitives/curve_profiles.hpp"
#include "primitives/junction_continuity.hpp"
#include "support/errors.hpp"

namespace brilled {
namespace {

constexpr double PI = std::numbers::pi;
// Angle of ray 0 in the measured profiles. Fixtures that aim at a particular ray build their
// geometry from it, so it has to match the value used by source_profile.
constexpr double THETA0 = 0.000137;

Ring circle_ring(Point2 c, double r, int n, bool ccw = true) {
  Ring out;
  for (int i = 0; i < n; ++i) {
    const double t = (ccw ? 1 : -1) * 2 * PI * i / n;
    out.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
  }
  return out;
}

// The inner boundary runs clockwise, as holes do here. With 512 sides the chords stray less than
// 5e-5 from a circle of radius 2.5, well inside the tolerances used below.
Geometry annulus(double ri, double ro, std::vector<Ring> more_holes = {}) {
  std::vector<Ring> holes{circle_ring({0, 0}, ri, 512, false)};
  for (Ring& h : more_holes) holes.push_back(std::move(h));
  return polygon(circle_ring({0, 0}, ro, 512), holes);
}

// The band ri..ro between the angles a0 and a1, counter-clockwise.
Geometry sector(double ri, double ro, double a0, double a1) {
  Ring ring;
  for (int i = 0; i <= 32; ++i) {
    const double t = a0 + (a1 - a0) * i / 32;
    ring.push_back({ro * std::cos(t), ro * std::sin(t)});
  }
  // Going back along the inner radius closes the band without crossing itself; the ring starts and
  // ends at angle a0.
  for (int i = 32; i >= 0; --i) {
    const double t = a0 + (a1 - a0) * i / 32;
    ring.push_back({ri * std::cos(t), ri * std::sin(t)});
  }
  return polygon(ring);
}

// Holds for models centred on the origin, as in circle() below.
double radius_at(const SourceProfile& p, std::size_t k) {
  return std::hypot(p.reference_points[k].x, p.reference_points[k].y);
}

PathModel circle(double r, double h) {
  return circle_path_model({0, 0}, r, h);
}

TEST(SourceProfile, RayCountsAndAngles) {
  // The counts fit one ray per 0.04 of arc, rounded up and kept within 180 and 720. Radius 1.146
  // needs 180.01 rays and gets 181; radius 1 would need 157 and gets 180.
  for (auto [r, n] : {std::pair{1.0, 180}, {1.146, 181}, {2.0, 315}, {4.58, 720}, {10.0, 720}}) {
    EXPECT_EQ(profile_ray_count(r), n) << r;
  }
  const SourceProfile p = source_profile(annulus(1.5, 2.5), circle(2, 0.5));
  // 315 rays plus the first one repeated to close the profile. The last angle is a full turn
  // further on, while the last point equals the first exactly.
  ASSERT_EQ(p.reference_angles.size(), 316u);
  ASSERT_EQ(p.reference_points.size(), 316u);
  EXPECT_EQ(p.reference_angles.front(), THETA0);
  EXPECT_EQ(p.reference_angles.back(), THETA0 + 2 * PI);
  EXPECT_EQ(p.reference_points.front(), p.reference_points.back());
  for (std::size_t k = 0; k < 315; ++k) EXPECT_NEAR(radius_at(p, k), 2.0, 1e-4) << k;
}

TEST(SourceProfile, MeasuredRadii) {
  // A triangular hole whose corner touches ray 0's line from its left: the stretch stays whole.
  const Point2 u{std::cos(THETA0), std::sin(THETA0)}, n{-u.y, u.x};
  const Point2 v{2 * u.x, 2 * u.y};
  const Ring notch{v,
                   {v.x + 0.1 * n.x - 0.05 * u.x, v.y + 0.1 * n.y - 0.05 * u.y},
                   {v.x + 0.1 * n.x + 0.05 * u.x, v.y + 0.1 * n.y + 0.05 * u.y}};
  // The centre on the bottom edge of a box: rays upwards start inside, with no empty stretch.
  const Geometry box = polygon(Ring{{-1, 0}, {1, 0}, {1, 1.2}, {-1, 1.2}});
  // The stretches along ray 0 have middles 0.75 and 2.25. For radius 1.6 they are 0.85 and 0.65
  // away, so the outer one wins; for 1.45 they are 0.70 and 0.80 away, so the inner one does.
  const Geometry holed_disc = polygon(circle_ring({0, 0}, 2.5, 512),
                                      {circle_ring({1.75 * u.x, 1.75 * u.y}, 0.25, 512, false)});
  struct Case {
    const char* name;
    Geometry poly;
    PathModel model;
    std::size_t ray;
    double radius;
  };
  // A ray whose stretch is rejected falls back to the nominal radius when no other ray helps: at
  // 2.65 the middle is 0.65 = 1.3 h away all round, and 2.65 remains.
  const std::vector<Case> cases{
      {"touching vertex", annulus(1.5, 2.5, {notch}), circle(2, 0.5), 0, 2.0},
      {"centre on an edge", box, circle(0.5, 0.55), 45, 0.6},
      {"centre inside", polygon(circle_ring({0, 0}, 1.0, 512)), circle(0.5, 0.5), 7, 0.5},
      // Stretch middle 2 against the nominal radius: 1.2 h away is taken, 1.3 h is not.
      {"middle 1.2 h off", annulus(1.5, 2.5), circle(2.6, 0.5), 3, 2.0},
      {"middle 1.3 h off", annulus(1.5, 2.5), circle(2.65, 0.5), 3, 2.65},
      // Stretch 1 long: widths of 0.52 h and 2.3 h are taken, 0.49 h and 2.4 h are not.
      {"width 2.3 h", annulus(1.5, 2.5), circle(2, 1 / 2.3), 3, 2.0},
      {"width 2.4 h", annulus(1.5, 2.5), circle(2, 1 / 2.4), 3, 2.0 + 0.0},
      {"width 0.52 h", annulus(1.5, 2.5), circle(2, 1 / 0.52), 3, 2.0},
      {"width 0.49 h", annulus(1.5, 2.5), circle(2, 1 / 0.49), 3, 2.0},
      // Ray 0 through a round hole 1.5..2.0 in a disc: stretches (0, 1.5) and (2.0, 2.5). The
      // middle nearer the radius wins.
      {"nearer stretch", holed_disc, circle(1.6, 0.75), 0, 2.25},
      {"the inner one nearer", holed_disc, circle(1.45, 0.75), 0, 0.75},
  };
  for (const Case& c : cases) {
    const SourceProfile p = source_profile(c.poly, c.model);
    EXPECT_NEAR(radius_at(p, c.ray), c.radius, 1e-3) << c.name;
  }
}

TEST(SourceProfile, FailedRaysAreFilled) {
  // Rays of a radius-1 model lie 2 degrees apart, the first at THETA0.
  const double step = 2 * PI / 180;
  struct Case {
    const char* name;
    Geometry poly;
    double radius;  // expected on every ray
  };
  // The band 0.85 to 1.25 has its middle at 1.05. Three measured rays are enough to carry that
  // radius round the whole circle, while the narrower sector leaves the nominal 1.0 everywhere. In
  // the open arc the gap of about 1.08 radians is filled from the measured rays.
  const std::vector<Case> cases{
      {"three rays", sector(0.85, 1.25, THETA0 + 9.5 * step, THETA0 + 12.5 * step), 1.05},
      {"two rays", sector(0.85, 1.25, THETA0 + 9.5 * step, THETA0 + 10.5 * step), 1.0},
      {"open arc", sector(0.85, 1.25, 0.3, 5.5), 1.05},
  };
  for (const Case& c : cases) {
    const SourceProfile p = source_profile(c.poly, circle(1, 0.2));
    for (std::size_t k = 0; k < 180; ++k) {
      // The tolerance covers the chords of the open arc: 32 steps over 5.2 radians stray about
      // 0.0035 from the circle.
      ASSERT_NEAR(radius_at(p, k), c.radius, 5e-3) << c.name << " ray " << k;
    }
  }
}

TEST(ProfileQueries, PointsTangentsAndTheCachedLine) {
  PathModel m = circle(2, 0.5);
  // Without a profile there is no measured line to build, and that is an error. profile_point on
  // the same model answers from the nominal circle instead.
  EXPECT_EQ(test::error_text([&] { profile_geometry(m); }),
            "KeyError: The path model has no key 'reference_points'.");
  EXPECT_NEAR(profile_point(m, PI / 2).y, 2.0, 1e-15);
  m.profile = source_profile(annulus(1.5, 2.5), m);
  const Point2 first = m.profile->reference_points.front();
  // The seam seen from both sides: the first angle, one full turn later, and a hair before it,
  // which has to wrap and not run off the table.
  for (double a : {THETA0, THETA0 + 2 * PI, THETA0 - 1e-12}) {
    const Point2 p = profile_point(m, a);
    EXPECT_NEAR(p.x, first.x, 1e-9) << a;
    EXPECT_NEAR(p.y, first.y, 1e-9) << a;
  }
  const Point2 down = profile_point(m, -PI / 2), down2 = profile_point(m, 3 * PI / 2);
  EXPECT_NEAR(down.x, down2.x, 1e-12);
  EXPECT_NEAR(down.y, down2.y, 1e-12);
  // same_as holds when both calls hand out the same geometry, so the line is built once and kept
  // in the model.
  EXPECT_TRUE(profile_geometry(m).same_as(profile_geometry(m)));
  const Point2 t = profile_tangent(m, {0, 2});
  EXPECT_NEAR(t.x, -1, 1e-4);
  // The tangent at the top may be off by half a ray step, pi / 315 = 0.00997, just under this
  // tolerance.
  EXPECT_NEAR(t.y, 0, 1e-2);  // a chord of the 315-gon
  // At the seam the difference is one-sided, and still counter-clockwise.
  const Point2 seam = profile_tangent(m, first);
  EXPECT_NEAR(seam.y, 1, 1e-4);
  PathModel thin = m;
  thin.half_width = 0;
  // The copy brought the cached line along; dropping it makes the copy build its own. With a half
  // width of zero the tangent must still come out with unit length.
  thin.profile_geometry_cache.reset();
  const Point2 tiny = profile_tangent(thin, {0, 2});
  EXPECT_NEAR(std::hypot(tiny.x, tiny.y), 1.0, 1e-9);
}

TEST(SameSourceBand, Table) {
  const Geometry band = annulus(1.5, 2.5);
  auto profiled = [&](double r, double h) {
    PathModel m = circle(r, h);
    m.profile = source_profile(band, m);
    return m;
  };
  // The nominal radii differ, but both profiles measure the same middle line at radius 2, so the
  // pair matches in either order.
  PathModel a = profiled(2, 0.5), b = profiled(2.02, 0.5);
  EXPECT_TRUE(same_source_band(band, a, b));
  EXPECT_TRUE(same_source_band(band, b, a));
  // Limited to half the circle, the same profile no longer matches the full ring, whichever of the
  // two comes first.
  PathModel half = a;
  half.spans = std::vector<AngleSpan>{{0.0, PI}};
  EXPECT_FALSE(same_source_band(band, half, b));
  EXPECT_FALSE(same_source_band(band, b, half));
  // Two bands of one outline whose centre lines lie far apart never match.
  const Geometry two = annulus(1.0, 3.4, {circle_ring({0, 0}, 2.2, 512, true)});
  PathModel inner = circle(1.3, 0.3), outer = circle(3.1, 0.3);
  inner.profile = source_profile(two, inner);
  outer.profile = source_profile(two, outer);
  EXPECT_FALSE(same_source_band(two, inner, outer));
  // Every sample too close to the boundary: nothing is counted, and the answer is no.
  PathModel wide = profiled(2, 0.9);
  EXPECT_FALSE(same_source_band(band, wide, wide));
  // A partner without a profile is asked for it at the first counted sample, and only then.
  const PathModel plain = circle(2, 0.5);
  EXPECT_EQ(test::error_text([&] { same_source_band(band, a, plain); }),
            "KeyError: The path model has no key 'reference_points'.");
  // No sample of the wide model is counted, so the missing profile of the plain one is not reached
  // and no error is raised.
  EXPECT_FALSE(same_source_band(band, wide, plain));
}

TEST(InDomain, Table) {
  const PathModel line = line_path({0, 0}, {10, 0}, 0.5);
  PathModel arc = circle(2, 0.1);
  arc.spans = std::vector<AngleSpan>{{0.5, 1.5}};
  PathModel across = circle(2, 0.1);
  across.spans = std::vector<AngleSpan>{{5.5, 7.0}};
  PathModel several = circle(2, 0.1);
  several.spans = std::vector<AngleSpan>{{0.5, 1.0}, {2.0, 2.5}};
  PathModel empty_spans = circle(2, 0.1);
  empty_spans.spans = std::vector<AngleSpan>{};
  struct Case {
    const PathModel* model;
    double t, padding;
    bool inside;
  };
  // For a line t is the distance along it, and both ends belong to the domain. For arcs t is an
  // angle taken modulo a full turn, while padding is a length: 0.2 at radius 2 widens the span by
  // 0.1 radians, so 0.45 is inside 0.4 to 1.6 and 0.35 is not. An empty span list counts as the
  // full circle.
  const std::vector<Case> cases{
      {&line, 0, 0, true},           {&line, 10, 0, true},
      {&line, -0.001, 0, false},     {&line, 10.001, 0, false},
      {&line, -0.5, 0.5, true},      {&line, 10.5, 0.5, true},
      {&empty_spans, 1e6, 0, true},  {&arc, 0.5, 0, true},
      {&arc, 1.0, 0, true},          {&arc, 1.5, 0, true},
      {&arc, 1.0 + 2 * PI, 0, true}, {&arc, 0.5 - 2 * PI, 0, true},
      {&arc, 0.4, 0, false},         {&arc, std::nextafter(0.5, 0.0), 0, false},
      {&arc, 1.5000001, 0, false},   {&arc, 0.45, 0.2, true},
      {&arc, 1.55, 0.2, true},       {&arc, 0.35, 0.2, false},
      {&arc, 1.65, 0.2, false},      {&arc, 4.0, 2 * PI, true},
      {&across, 0.3, 0, true},       {&across, -0.5, 0, true},
      {&across, 0.8, 0, false},      {&several, 0.7, 0, true},
      {&several, 2.2, 0, true},      {&several, 1.5, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(in_domain(*c.model, c.t, c.padding), c.inside) << c.t << " pad " << c.padding;
  }
  // A model with no span list at all is a full circle too.
  EXPECT_TRUE(in_domain(circle(2, 0.1), 123.0));
}

TEST(SpanEnds, Table) {
  PathModel m = circle(1, 0.125);  // margin 0.125, three margins 0.375
  struct Case {
    const char* name;
    std::vector<AngleSpan> spans;
    std::vector<double> anchors;
    std::optional<std::vector<AngleSpan>> result;
  };
  // Each end is cut back by one margin unless an anchor lies within the span and less than three
  // margins from that end; then the end goes to the anchor. So 0.05 gives a start of 0.05, while
  // 0.375 is just too far and leaves 0.125. A span of 0.25 is used up by its two margins and
  // dropped, and with no span left the result is nullopt.
  const std::vector<Case> cases{
      {"anchors near the start", {{0, 2}}, {0.05, 0.25}, std::vector<AngleSpan>{{0.05, 1.875}}},
      {"no anchors", {{0, 2}}, {}, std::vector<AngleSpan>{{0.125, 1.875}}},
      {"anchor at 3 margins", {{0, 2}}, {0.375}, std::vector<AngleSpan>{{0.125, 1.875}}},
      {"anchor at the start", {{0, 2}}, {0.0}, std::vector<AngleSpan>{{0.0, 1.875}}},
      {"anchor outside the span", {{0, 2}}, {-0.05}, std::vector<AngleSpan>{{0.125, 1.875}}},
      {"anchor a hair before the start", {{0, 2}}, {-1e-9}, std::vector<AngleSpan>{{0.125, 1.875}}},
      {"anchor near the end, wrapped",
       {{0, 2}},
       {1.95 - 2 * PI},
       std::vector<AngleSpan>{{0.125, 1.95}}},
      {"one span dropped", {{0, 0.25}, {1, 2}}, {}, std::vector<AngleSpan>{{1.125, 1.875}}},
      {"no span left", {{0, 0.25}, {1, 1.25}}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The model is shared by all cases, so its spans are set afresh each time; trimmed_spans
    // returns its result instead of storing it.
    m.spans = c.spans;
    const auto got = trimmed_spans(m, c.anchors);
    ASSERT_EQ(got.has_value(), c.result.has_value()) << c.name;
    // Both sides are empty here, since the check above has compared them.
    if (!got) continue;
    ASSERT_EQ(got->size(), c.result->size()) << c.name;
    for (std::size_t i = 0; i < got->size(); ++i) {
      EXPECT_NEAR((*got)[i][0], (*c.result)[i][0], 1e-12) << c.name;
      EXPECT_NEAR((*got)[i][1], (*c.result)[i][1], 1e-12) << c.name;
    }
  }
}

}  // namespace
}  // namespace brilled
