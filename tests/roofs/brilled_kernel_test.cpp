// The roof kernel's operations around its builders: the boundary roof's fallback order (with
// stand-in solvers), the slope change, the footprint, the float32 check, the outline clean-up,
// the canonical frame helpers and the primitive envelope.

#include "roofs/brilled_kernel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/errors.hpp"
#include "roofs/brilled_kernel_detail.hpp"
#include "support/errors.hpp"

namespace brilled {
namespace {

using test::error_text;

Ring rect(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

Solid box(double x0, double y0, double z0, double x1, double y1, double z1) {
  return Solid::extrude(PolygonRings{rect(x0, y0, x1, y1), {}}, z0, z1);
}

// A tent over [0, 4] x [0, 2] standing on the floor BASE, ridge 1 above it.
Solid tent() {
  const std::vector<Vec3> pts = {{0, 0, BASE}, {4, 0, BASE},     {4, 2, BASE},
                                 {0, 2, BASE}, {1, 1, BASE + 1}, {3, 1, BASE + 1}};
  return Solid::hull(pts);
}

// ---------------------------------------------------------------------------------------------
// Boundary roof

// Solvers that fail on request and say which one built the roof by the height of a box.
struct Stubs {
  bool natural_fails = false;
  bool natural_fails_again = false;
  std::string extrusion_error;  // "value", "runtime" or empty
  bool open_extrusion = false;
  bool skeleton_fails = false;
  std::vector<std::string> calls;

  BoundarySolvers solvers() {
    BoundarySolvers s = default_boundary_solvers();
    s.natural_skeleton = [this](const Polygon&, bool complete) {
      calls.push_back(complete ? "natural complete" : "natural");
      const bool first = std::count(calls.begin(), calls.end(), "natural") == 1;
      if (!complete && natural_fails && (first || natural_fails_again)) {
        throw RuntimeError("natural failed");
      }
      return box(0, 0, BASE - 0.05, 1, 1, complete ? BASE + 3 : BASE + 1);
    };
    s.extrusion = [this](const SkeletonExtrusionInput& input) {
      calls.push_back("extrusion");
      if (extrusion_error == "value") throw ValueError("extrusion refused");
      if (extrusion_error == "runtime") throw RuntimeError("extrusion failed");
      SkeletonRoofMesh out = extrude_straight_skeleton_mesh(input);
      if (open_extrusion) out.mesh.faces.pop_back();
      return out;
    };
    s.skeleton_roof = [this](const Polygon&) {
      calls.push_back("skeleton");
      if (skeleton_fails) throw RuntimeError("skeleton failed");
      return box(0, 0, BASE - 0.05, 1, 1, BASE + 2);
    };
    return s;
  }
};

double top(const Solid& s) {
  return s.bounding_box().max[2];
}

TEST(BoundaryRoof, NaturalModeFallsBackInOrder) {
  const Geometry square = polygon(rect(-1, -1, 1, 1));
  struct Case {
    const char* name;
    Stubs stubs;
    double top;  // which solver built the roof
    int roof_edges;
    std::optional<std::string> reason;
  };
  std::vector<Case> cases;
  cases.push_back({"natural roof", {}, BASE + 1, 0, std::nullopt});
  {
    Stubs s;
    s.natural_fails = true;
    cases.push_back({"extrusion, reason none", s, BASE + 1, -1, std::nullopt});
  }
  {
    Stubs s;
    s.natural_fails = true;
    s.extrusion_error = "value";
    cases.push_back({"extrusion refused", s, BASE + 1, 0, "extrusion refused"});
  }
  {
    Stubs s;
    s.natural_fails = true;
    s.extrusion_error = "runtime";
    s.natural_fails_again = true;
    cases.push_back({"skeleton roof after the extrusion", s, BASE + 2, 0, "extrusion failed"});
  }
  {
    Stubs s;
    s.natural_fails = true;
    s.open_extrusion = true;
    s.natural_fails_again = true;
    s.skeleton_fails = true;
    cases.push_back(
        {"open extrusion, completed faces", s, BASE + 3, -1, "Manifold conversion: NotManifold"});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BoundaryRoof r = boundary_roof(square, std::nullopt, {}, nullptr, c.stubs.solvers());
    if (c.roof_edges < 0) {
      // The extrusion's own creases: 4 eaves, 4 hips, 4 floor edges of the pyramid.
      EXPECT_GT(r.roof_edges, 0);
    } else {
      EXPECT_EQ(r.roof_edges, c.roof_edges);
    }
    EXPECT_EQ(r.reason, c.reason);
    if (c.roof_edges < 0 && !c.reason) {
      // The extruded pyramid on its slab: apex 1 above BASE at the centre.
      EXPECT_NEAR(top(r.roof), BASE + 1.0, 1e-9);
      EXPECT_NEAR(r.roof.volume(), 4.0 / 3.0 + 4 * 0.05, 1e-9);
      EXPECT_TRUE(r.roof.validity().ok());
    } else {
      EXPECT_NEAR(top(r.roof), c.top, 1e-12);
    }
  }
}

TEST(BoundaryRoof, ClockwiseOutlineStillGetsTheExtrudedRoof) {
  // Overlays store outlines clockwise; the extrusion gets an oriented copy.
  const Geometry clockwise = polygon(Ring{{-1, -1}, {-1, 1}, {1, 1}, {1, -1}});
  ASSERT_FALSE(is_ccw(clockwise));
  Stubs s;
  s.natural_fails = true;
  const BoundaryRoof r = boundary_roof(clockwise, std::nullopt, {}, nullptr, s.solvers());
  EXPECT_GT(r.roof_edges, 0);
  EXPECT_FALSE(r.reason.has_value());
  EXPECT_NEAR(r.roof.volume(), 4.0 / 3.0 + 0.2, 1e-9);
}

TEST(BoundaryRoof, LastSolverFailureReachesTheCaller) {
  Stubs s;
  s.natural_fails = true;
  s.natural_fails_again = true;
  s.extrusion_error = "runtime";
  s.skeleton_fails = true;
  BoundarySolvers solvers = s.solvers();
  solvers.natural_skeleton = [](const Polygon&, bool complete) -> Solid {
    throw RuntimeError(complete ? "completed failed" : "natural failed");
  };
  EXPECT_EQ(error_text([&] { boundary_roof(polygon(rect(0, 0, 1, 1)), {}, {}, nullptr, solvers); }),
            "RuntimeError: completed failed");
}

// Fixed-height stand-ins: the roof is a box whose top says which attempt built it.
struct FixedStubs {
  int fail_first = 0;  // 1: runtime error on the first attempt
  bool fail_retry = false;
  bool flat = false;  // the repaired roof is a flat box (all flat area)
  std::vector<std::string> calls;

  BoundarySolvers solvers() {
    BoundarySolvers s = default_boundary_solvers();
    s.fixed_skeleton = [this](const Polygon&, double h, const std::vector<PathModel>& models,
                              ContinuityReport* report, bool curve_only) -> Solid {
      calls.push_back(models.empty() ? "plain" : (curve_only ? "curve only" : "first"));
      if (report != nullptr) {
        report->set("moved_events", 3);
        report->set_sites({ContinuitySite{}});
      }
      if (!models.empty() && !curve_only && fail_first) throw RuntimeError("first failed");
      if (curve_only && fail_retry) throw RuntimeError("retry failed");
      if (!models.empty() && flat) return box(0, 0, BASE - 0.05, 1, 1, BASE + h);
      return tent().scale({1, 1, 1});
    };
    s.check_mesh = [](const Mesh&, const std::vector<PathModel>&,
                      const std::vector<ContinuitySite>& sites, double, double z_tolerance) {
      EXPECT_EQ(z_tolerance, 1e-06);
      ContinuityCheck check;
      check.sites = check.passed = static_cast<int>(sites.size());
      return check;
    };
    return s;
  }
};

TEST(BoundaryRoof, FixedHeightRetriesGuardsAndFallsBack) {
  const Geometry poly = polygon(rect(0, 0, 4, 2));
  const std::vector<PathModel> lines = {line_path({0, 1}, {4, 1}, 1.0)};
  const std::vector<PathModel> arcs = {circle_path_model({0, 0}, 2.0, 0.5)};
  struct Case {
    const char* name;
    FixedStubs stubs;
    std::vector<PathModel> models;
    std::vector<std::string> calls;
    std::vector<std::string> report_keys;
  };
  std::vector<Case> cases;
  cases.push_back({"first attempt", {}, lines, {"first"}, {"moved_events", "_sites"}});
  {
    FixedStubs s;
    s.fail_first = 1;
    cases.push_back({"curve-only retry",
                     s,
                     arcs,
                     {"first", "curve only"},
                     {"moved_events", "_sites", "deferred_straight_constraints"}});
  }
  {
    FixedStubs s;
    s.fail_first = 1;
    s.fail_retry = true;
    cases.push_back(
        {"plain after a failed retry",
         s,
         arcs,
         {"first", "curve only", "plain"},
         {"sites", "passed", "failed", "review", "results", "correction_deferred", "_sites"}});
  }
  {
    FixedStubs s;
    s.flat = true;
    cases.push_back(
        {"flat-area guard",
         s,
         lines,
         {"first", "plain"},
         {"sites", "passed", "failed", "review", "results", "correction_deferred", "_sites"}});
  }
  {
    // Without models the guard is skipped, however flat the roof.
    FixedStubs s;
    s.flat = true;
    cases.push_back({"no models", s, {}, {"plain"}, {"moved_events", "_sites"}});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContinuityReport report;
    const BoundaryRoof r = boundary_roof(poly, 1.0, c.models, &report, c.stubs.solvers());
    EXPECT_EQ(c.stubs.calls, c.calls);
    EXPECT_EQ(r.roof_edges, 0);
    EXPECT_FALSE(r.reason.has_value());
    EXPECT_EQ(report.keys(), c.report_keys);
    if (report.contains("correction_deferred")) {
      EXPECT_EQ(report.value("_sites").size(), 1u);
      EXPECT_EQ(report.value("sites"), 1);
    }
  }
  // A line-only first failure is not retried.
  FixedStubs s;
  s.fail_first = 1;
  ContinuityReport report;
  EXPECT_EQ(error_text([&] { boundary_roof(poly, 1.0, lines, &report, s.solvers()); }),
            "RuntimeError: first failed");
}

TEST(BoundaryRoof, EngineSolversRoofASquare) {
  const BoundaryRoof r = boundary_roof(polygon(rect(-1, -1, 1, 1)));
  EXPECT_EQ(r.roof_edges, 0);
  EXPECT_FALSE(r.reason.has_value());
  const SolidValidity v = r.roof.validity();
  EXPECT_TRUE(v.ok());
  EXPECT_EQ(v.bodies, 1);
  EXPECT_NEAR(top(r.roof), BASE + 1.0, 1e-9);
  EXPECT_NEAR(r.roof.volume(), 4.0 / 3.0 + 0.2, 1e-9);
}

// ---------------------------------------------------------------------------------------------
// Slope, footprint, float32

TEST(Steepen, ScalesHeightsAboveTheFloorOnly) {
  const Solid roof = tent().union_with(box(0, 0, BASE - 0.05, 4, 2, BASE));
  for (double slope : {30.0, 60.0, 89.9}) {
    SCOPED_TRACE(slope);
    const double k = std::tan(slope * std::numbers::pi / 180.0);
    const Solid s = steepen(roof, slope);
    EXPECT_NEAR(top(s), BASE + k, 1e-9);
    EXPECT_NEAR(s.bounding_box().min[2], BASE - 0.05, 1e-12);
    // Tent volume (4 - 2/3 of the hips) scales with k, the slab not.
    // Tent volume 2 + 2 x 2/3 (the hips) scales with k, the slab does not.
    EXPECT_NEAR(s.volume(), 10.0 / 3.0 * k + 0.4, 1e-6 * std::max(1.0, k));
  }
  // A wall through the floor plane without a vertex on it cannot be scaled exactly.
  EXPECT_EQ(error_text([] { steepen(box(0, 0, BASE - 0.05, 1, 1, BASE + 1), 60.0); }),
            "RuntimeError: Roof triangles cross the floor plane; cannot change slope exactly");
  // Within 1e-12 of the floor is not crossing.
  EXPECT_NO_THROW(steepen(box(0, 0, BASE - 1e-12, 1, 1, BASE + 1), 60.0));
  // A foot whose top corners a few thousand roundings above the floor are on it: its walls
  // cross nothing, and nothing of it rises.
  EXPECT_EQ(steepen(box(0, 0, BASE - 0.05, 1, 1, BASE + 3e-12), 60.0).bounding_box().max[2], BASE);
}

TEST(ProjectedPolygon, FootprintsOfBoxesTubesAndIslands) {
  const Solid b = box(0, 0, 0, 4, 2, 1);
  EXPECT_NEAR(area(projected_polygon(b)), 8.0, 1e-12);
  const Solid tube = box(0, 0, 0, 6, 6, 1).difference(box(2, 2, -1, 4, 4, 2));
  const Polygon t = projected_polygon(tube);
  ASSERT_EQ(polygon_parts(t).size(), 1u);
  EXPECT_EQ(polygon_rings(polygon_parts(t)[0]).holes.size(), 1u);
  EXPECT_NEAR(area(t), 32.0, 1e-12);
  // A pin standing in the tube's hole is a second part, not subtracted with the hole.
  const Polygon pinned = projected_polygon(tube.union_with(box(2.5, 2.5, 0, 3.5, 3.5, 1)));
  EXPECT_EQ(polygon_parts(pinned).size(), 2u);
  EXPECT_NEAR(area(pinned), 33.0, 1e-12);
  EXPECT_EQ(polygon_parts(projected_polygon(b.union_with(box(10, 0, 0, 11, 1, 1)))).size(), 2u);
  EXPECT_TRUE(projected_polygon(Solid()).is_empty());
}

TEST(RoofSurvivesFloat32, ToleratesDefectsOnlyAtTheFloor) {
  const Solid closed = box(0, 0, 0, 1, 1, 1);
  EXPECT_TRUE(roof_survives_float32(closed, 0.0));
  // Two boxes meeting along a vertical edge: that edge is used four times from z 0 to 1.
  const Mesh a = box(0, 0, 0, 1, 1, 1).to_mesh();
  const Mesh b = box(1, 1, 0, 2, 2, 1).to_mesh();
  Mesh both = a;
  append_mesh(both, b);
  const Solid touching = Solid::from_mesh(both);
  ASSERT_FALSE(touching.is_empty());
  EXPECT_FALSE(roof_survives_float32(touching, 0.0));
  // Boxes 4e-6 apart merge only when rounded to 5 decimals: the unrounded trial passes.
  Mesh apart = box(0, 0, 0, 1, 1, 1).to_mesh();
  append_mesh(apart, box(1 + 4e-6, 0, 0, 2, 1, 1).to_mesh());
  EXPECT_TRUE(roof_survives_float32(Solid::from_mesh(apart), 0.0));
  // The same defect entirely below base_z + 1e-05 is tolerated.
  EXPECT_TRUE(roof_survives_float32(touching, 1.0));
  EXPECT_FALSE(roof_survives_float32(touching, 1.0 - 2e-05));
}

// ---------------------------------------------------------------------------------------------
// Outline clean-up

TEST(CleanOutlineRing, CollapsesOnlyQualifyingShortEdges) {
  struct Case {
    const char* name;
    Ring ring;
    Ring expected;
  };
  const std::vector<Case> cases = {
      {"triangle stays", {{0, 0}, {0.005, 0}, {0, 0.005}}, {{0, 0}, {0.005, 0}, {0, 0.005}}},
      {"long edges stay", rect(0, 0, 1, 1), rect(0, 0, 1, 1)},
      // A chamfer of 0.008 at corner (1, 0): its neighbours meet at the corner itself.
      {"chamfered corner",
       {{0, 0}, {1 - 0.004, 0}, {1, 0.004}, {1, 1}, {0, 1}},
       {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      // Neighbour shorter than five times the candidate.
      {"short neighbour",
       {{0, 0}, {1 - 0.004, 0}, {1, 0.004}, {1, 0.02}, {0.5, 1}, {0, 1}},
       {{0, 0}, {1 - 0.004, 0}, {1, 0.004}, {1, 0.02}, {0.5, 1}, {0, 1}}},
      // The short end of a slot with parallel sides never meets.
      {"slot end",
       {{0, 0}, {1, 0}, {1, 0.005}, {0, 0.005}, {0, 1}, {-1, 1}, {-1, -1}, {0, -1}},
       {{0, 0}, {1, 0}, {1, 0.005}, {0, 0.005}, {0, 1}, {-1, 1}, {-1, -1}, {0, -1}}},
      // Two short edges in a row, each less than five times the other: both stay.
      {"two short edges",
       {{0, 0}, {1, 0}, {1, 0.004}, {0.996, 0.008}, {0.996, 1}, {0, 1}},
       {{0, 0}, {1, 0}, {1, 0.004}, {0.996, 0.008}, {0.996, 1}, {0, 1}}},
      // A sharp spike: the neighbouring lines meet 0.42 beyond its short tip.
      {"spike tip",
       {{0, 0}, {10, 0.1}, {10, 0.108}, {0, 0.2}},
       {{0, 0}, {10, 0.1}, {10, 0.108}, {0, 0.2}}},
      // A repeated vertex between edges that turn disappears.
      {"repeated vertex",
       {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}},
       {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      // Closing edge short: the first vertex goes, the last one moves.
      {"closing edge",
       {{0, 0.004}, {0, 1}, {-1, 1}, {-1, 0}, {-0.004, 0}},
       {{0, 1}, {-1, 1}, {-1, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ring r = clean_outline_ring(c.ring);
    ASSERT_EQ(r.size(), c.expected.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
      EXPECT_NEAR(r[i].x, c.expected[i].x, 1e-12) << i;
      EXPECT_NEAR(r[i].y, c.expected[i].y, 1e-12) << i;
    }
  }
}

TEST(CleanOutline, KeepsTheOutlineWithinTolerance) {
  const Geometry chamfered = polygon(Ring{{0, 0}, {1 - 0.004, 0}, {1, 0.004}, {1, 1}, {0, 1}});
  const Polygon c = clean_outline(chamfered);
  EXPECT_NEAR(area(c), 1.0, 1e-12);
  EXPECT_LE(hausdorff_distance(boundary(c), boundary(chamfered)), 0.011);
}

// ---------------------------------------------------------------------------------------------
// Canonical frame helpers

TEST(CanonicalFrame, UnitCentreAndReferenceEdge) {
  struct Case {
    const char* name;
    Geometry poly;
    double unit;
    Point2 center;
    double theta;
  };
  Ring gon;
  for (int i = 0; i < 24; ++i) {
    const double t = 2.0 * std::numbers::pi * i / 24;
    gon.push_back({10 * std::cos(t), 10 * std::sin(t)});
  }
  const Geometry holed = polygon(gon, {Ring{{-6, -0.5}, {-6, 0.5}, {6, 0.5}, {6, -0.5}}});
  const double holed_area = area(holed);
  const std::vector<Case> cases = {
      {"square", polygon(rect(5, 5, 15, 15)), 5.0, {10, 10}, 0.0},
      {"first edge up", polygon(Ring{{0, 0}, {0, 10}, {-10, 10}, {-10, 0}}), 5.0, {-5, 5}, 90.0},
      // The hole's long edge (12) beats the 24-gon's edges (2.61): it runs (-6, 0.5) to (6, 0.5).
      {"hole edge", holed, 2.0 * holed_area / length(holed), {0, 0}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kernel::CanonicalFrame f = kernel::canonical_frame(c.poly);
    EXPECT_NEAR(f.unit, c.unit, 1e-12);
    EXPECT_NEAR(f.center.x, c.center.x, 1e-9);
    EXPECT_NEAR(f.center.y, c.center.y, 1e-9);
    EXPECT_NEAR(f.theta, c.theta, 1e-12);
    // world() undoes the move into the frame.
    const Polygon canonical = kernel::to_canonical(c.poly, f, true);
    const Ring world_ring = polygon_rings(c.poly).exterior;
    const Ring canon_ring = polygon_rings(canonical).exterior;
    for (std::size_t i = 0; i < world_ring.size(); ++i) {
      const Point2 back = kernel::world(f, canon_ring[i]);
      EXPECT_NEAR(back.x, world_ring[i].x, f.unit * 7.2e-09);
      EXPECT_NEAR(back.y, world_ring[i].y, f.unit * 7.2e-09);
    }
  }
  // The 24-gon's hole edge, clockwise or not, sets theta 0 or 180.
  const kernel::CanonicalFrame f =
      kernel::canonical_frame(polygon(gon, {Ring{{6, -0.5}, {6, 0.5}, {-6, 0.5}, {-6, -0.5}}}));
  EXPECT_NEAR(std::abs(f.theta), 180.0, 1e-12);
}

TEST(CanonicalFrame, PlainValuesSpacingsAndPrisms) {
  const Json nested = Json::parse(
      R"({"a_b": 1, "_": 2, "_x": {"k": 1}, "list": [{"_p": 1, "q": [1, 2]}], "s": "t"})");
  EXPECT_EQ(kernel::plain(nested).dump(), R"({"a_b":1,"list":[{"q":[1,2]}],"s":"t"})");
  EXPECT_EQ(kernel::plain(Json::parse(R"({"_a": 1})")), Json::object());

  const auto s = kernel::bound_spacings({-100, 0, 100, 1000});
  EXPECT_EQ(s[0], std::ldexp(1.0, -17));
  EXPECT_EQ(s[1], std::ldexp(1.0, -149));
  EXPECT_EQ(s[2], std::ldexp(1.0, -17));
  EXPECT_EQ(s[3], std::ldexp(1.0, -14));
  EXPECT_NEAR(std::max(4.0 * s[3] / 2.0, 1e-05), 1.2207e-04, 1e-8);

  const Polygon two = unite(polygon(rect(0, 0, 1, 1)), polygon(rect(3, 0, 4, 1)));
  const std::vector<Solid> prisms = kernel::plateau_prisms(polygon_parts(two), 2.0, 4.0);
  ASSERT_EQ(prisms.size(), 2u);
  for (const Solid& p : prisms) {
    EXPECT_NEAR(p.bounding_box().min[2], BASE - 0.1, 1e-12);
    EXPECT_NEAR(p.bounding_box().max[2], BASE + 0.5, 1e-12);
  }
}

// Capping by regions without intersecting the roof with the caps' union: the same solid, but
// for the hair by which each lower region grows beyond the roof's outline.
TEST(CanonicalFrame, CappedByRegionsAgreesWithTheCapsIntersection) {
  const kernel::CanonicalFrame frame;  // the world frame itself
  const std::vector<std::pair<Polygon, double>> regions = {{polygon(rect(0, 0, 2, 2)), 0.5},
                                                           {polygon(rect(2, 0, 4, 2)), 0.8}};
  std::vector<Solid> caps;
  for (const auto& [region, cap] : regions) {
    for (Solid& p : kernel::plateau_prisms({region}, cap, frame.unit)) caps.push_back(p);
  }
  const Solid expected = tent().intersection(Solid::batch_union(caps));
  const Solid capped = kernel::capped_by_regions(tent(), regions, frame, 0.8);
  const MeshValidation v = mesh_validation(capped.to_mesh());
  EXPECT_TRUE(v.watertight && v.winding_consistent && v.body_count == 1);
  EXPECT_NEAR(capped.volume(), expected.volume(), 1e-6);
  EXPECT_NEAR(capped.bounding_box().max[2], BASE + 0.8, 1e-12);
  // The left half stays at its own cap.
  const Solid left = capped.trim_by_plane({-1.0, 0.0, 0.0}, -1.9);
  EXPECT_NEAR(left.bounding_box().max[2], BASE + 0.5, 1e-12);
  // Caps above the roof's top take nothing off.
  EXPECT_NEAR(kernel::capped_by_regions(tent(), {{regions[0].first, 3.0}, {regions[1].first, 4.0}},
                                        frame, 4.0)
                  .volume(),
              tent().volume(), 1e-12);
  // One region alone at the highest cap is the plain trim.
  EXPECT_NEAR(kernel::capped_by_regions(tent(), {regions[1]}, frame, 0.8).volume(),
              tent().trim_by_plane({0.0, 0.0, -1.0}, -(BASE + 0.8)).volume(), 1e-12);
}

// ---------------------------------------------------------------------------------------------
// Envelope

PrimitiveRecord line(Point2 a, Point2 b, double width) {
  const double l = std::hypot(b.x - a.x, b.y - a.y);
  return line_record(a, b, width, 1.0, {0.0, l}, {(b.x - a.x) / l, (b.y - a.y) / l});
}

// Lines 0 and 1 (width `corner_width`) meet in a right-angled mitre at the tip (0, 0), arms
// along -x and -y; line 2 (width 1) comes from the inside of the corner along the diagonal,
// its free end `gap` short of the tip and `off` off its axis.
std::vector<PrimitiveRecord> corner_records(double corner_width, double gap, double off) {
  std::vector<PrimitiveRecord> r = {line({-4, 0}, {0, 0}, corner_width),
                                    line({0, -4}, {0, 0}, corner_width)};
  // As the mitre pairing writes them: eave crossings on the bisector, ridge at half width.
  const double h = corner_width / 2.0;
  CornerMiter m0{1, LineEnd::End, {0, 0}, {-h, -h}, {h, h}, BASE + h};
  CornerMiter m1 = m0;
  m1.partner = 0;
  r[0].end_miter = m0;
  r[1].end_miter = m1;
  r[0].end_join = JunctionJoin{JoinKind::PairedMiter, {1}, 0.0, true};
  r[1].end_join = JunctionJoin{JoinKind::PairedMiter, {0}, 0.0, true};
  const Point2 d{-std::sqrt(0.5), -std::sqrt(0.5)}, n{-d.y, d.x};
  const Point2 end{gap * d.x + off * n.x, gap * d.y + off * n.y};
  r.push_back(line({end.x + 4 * d.x, end.y + 4 * d.y}, end, 1.0));
  return r;
}

TEST(Envelope, CapsASecondaryLineAtANarrowerMitredCorner) {
  const Polygon big = polygon(rect(-8, -8, 2, 2));
  struct Case {
    const char* name;
    double corner_width;
    double gap;
    double off;
    bool capped;
  };
  const std::vector<Case> cases = {
      {"capped", 0.5, 1.4, 0.0, true},       {"width 0.97", 0.97, 1.4, 0.0, true},
      {"width 0.99", 0.99, 1.4, 0.0, false}, {"1.45 away", 0.5, 1.45, 0.0, true},
      {"1.55 away", 0.5, 1.55, 0.0, false},  {"0.07 off", 0.5, 1.4, 0.07, true},
      {"0.09 off", 0.5, 1.4, 0.09, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PrimitiveRecord> records = corner_records(c.corner_width, c.gap, c.off);
    const Envelope e = envelope(records, big);
    EXPECT_EQ(records, corner_records(c.corner_width, c.gap, c.off));
    ASSERT_EQ(e.capped.size(), c.capped ? 1u : 0u);
    EXPECT_TRUE(e.result.validity().ok());
    if (!c.capped) continue;
    const SecondaryHeightLimit& row = e.capped[0];
    EXPECT_EQ(row.primitive, 2);
    EXPECT_EQ(row.endpoint, LineEnd::End);
    EXPECT_EQ(row.parent_pair, (std::array<int, 2>{0, 1}));
    EXPECT_DOUBLE_EQ(row.height, c.corner_width / 2);
    EXPECT_DOUBLE_EQ(row.original_height, 0.5);
    EXPECT_EQ(to_json(row)["treatment"], "continue_parent_outer_roof_planes");
    // Over the moved end the solid is held to the corner's ridge height (the corner planes
    // rise at 45 degrees, so 0.01 away it may stand up to 0.02 higher; uncapped it stood at
    // 0.5).
    const Solid near_end = e.result.intersection(box(row.tip.x - 0.01, row.tip.y - 0.01, BASE - 1,
                                                     row.tip.x + 0.01, row.tip.y + 0.01, BASE + 2));
    EXPECT_LE(top(near_end), BASE + c.corner_width / 2 + 0.02 + 1e-9);
  }
  // Narrow outline: the segment from the end to the tip leaves it.
  const Polygon narrow = polygon(rect(-8, -8, -0.6, -0.6));
  EXPECT_TRUE(envelope(corner_records(0.5, 1.4, 0.0), narrow).capped.empty());
}

TEST(Envelope, LeavesLinesAloneThatDoNotRunIntoTheCorner) {
  const Polygon big = polygon(rect(-8, -8, 2, 2));
  // The free end carries a join from the junction search.
  std::vector<PrimitiveRecord> joined = corner_records(0.5, 1.4, 0.0);
  joined[2].end_join = JunctionJoin{JoinKind::Search, {0}, 0.0, true};
  EXPECT_TRUE(envelope(joined, big).capped.empty());
  // A line coming from outside the corner's angle, on an arm's axis, does not run between
  // the arms.
  std::vector<PrimitiveRecord> along = corner_records(0.5, 1.4, 0.0);
  along[2] = line({1.4 + 4, 0}, {1.4, 0}, 1.0);
  EXPECT_TRUE(envelope(along, big).capped.empty());
  // Records without any mitre: the union of their solids, nothing capped.
  const Envelope plain = envelope({line({0, 0}, {4, 0}, 1.0), line({0, 2}, {4, 2}, 1.0)}, big);
  EXPECT_TRUE(plain.capped.empty());
  EXPECT_EQ(polygon_parts(projected_polygon(plain.result)).size(), 2u);
  EXPECT_TRUE(envelope({}, big).result.is_empty());
}

// The footprint that the envelope hands back is the shadow of its result, also after it has
// plugged holes: the kernel measures the fit on it instead of projecting the result again.
TEST(Envelope, FootprintIsTheShadowOfTheResult) {
  const Polygon big = polygon(rect(-8, -8, 8, 8));
  // A ring of 140 steps round one of 96, its inside touching the smaller one's outside at
  // (-2.5, 0): next to that point their chords cross and leave two slivers inside the smaller
  // ring's analytic roof, holes that get plugged; the crescent beyond is too large to plug.
  const std::vector<PrimitiveRecord> touching_rings = {circle_record({0, 0}, 2.0, 1.0),
                                                       circle_record({0.1, 0}, 3.1, 1.0)};
  const Polygon unplugged = projected_polygon(Solid::batch_union(
      std::vector<Solid>{ring_solid({0, 0}, 2.0, 1.0), ring_solid({0.1, 0}, 3.1, 1.0)}));
  ASSERT_EQ(polygon_rings(polygon_parts(unplugged).front()).holes.size(), 4u);
  struct Case {
    const char* name;
    std::vector<PrimitiveRecord> records;
    std::size_t holes;  // of the footprint's first part
  };
  const std::vector<Case> cases = {
      {"two lines apart", {line({0, 0}, {4, 0}, 1.0), line({0, 2}, {4, 2}, 1.0)}, 0},
      {"a capped line at a mitred corner", corner_records(0.5, 1.4, 0.0), 0},
      {"one ring", {circle_record({0, 0}, 2.0, 1.0)}, 1},
      {"touching rings, plugged", touching_rings, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Envelope e = envelope(c.records, big);
    const Polygon shadow = projected_polygon(e.result);
    EXPECT_TRUE(equals_exact(e.footprint, shadow, 0.0)) << wkt(e.footprint) << "\n" << wkt(shadow);
    EXPECT_EQ(polygon_rings(polygon_parts(e.footprint).front()).holes.size(), c.holes);
  }
  EXPECT_TRUE(envelope({}, big).footprint.is_empty());
}

TEST(Envelope, ParentWithoutItsMitreEndIsAnError) {
  // Line 1 lost its mitre: the corner registered from line 0 has no end on line 1.
  std::vector<PrimitiveRecord> r = corner_records(0.5, 1.4, 0.0);
  r[1].end_miter.reset();
  r[1].end_join.reset();
  EXPECT_EQ(error_text([&] { envelope(r, polygon(rect(-8, -8, 2, 2))); }),
            "RuntimeError: Mitred parent line 1 has no mitre end at its corner.");
}

TEST(Envelope, MitreLookupsAndCappedHeights) {
  std::vector<PrimitiveRecord> r = corner_records(0.5, 1.4, 0.0);
  EXPECT_EQ(kernel::partner_miter_end(r[0], 1), LineEnd::End);
  EXPECT_EQ(kernel::partner_miter_end(r[0], 2), std::nullopt);
  EXPECT_EQ(kernel::pair_miter_end(r[1], {0, 1}), LineEnd::End);
  // A parent mitred at both ends towards the partner: the start end first.
  r[0].start_miter = r[0].end_miter;
  EXPECT_EQ(kernel::partner_miter_end(r[0], 1), LineEnd::Start);

  const std::vector<PrimitiveRecord> tents = {line({0, 0}, {4, 0}, 1.0),
                                              circle_record({0, 0}, 2.0, 1.0)};
  const std::vector<double> free = kernel::primitive_heights_at(tents, {}, {1, 0});
  EXPECT_DOUBLE_EQ(free[0], 0.5);
  EXPECT_DOUBLE_EQ(free[1], 0.0);
  const std::vector<double> capped = kernel::primitive_heights_at(tents, {{0, 0.3}}, {1, 0});
  EXPECT_DOUBLE_EQ(capped[0], 0.3);
}

}  // namespace
}  // namespace brilled
