#pragma once
// Brill solids and primitive construction: the conversions to closed solids that the roof
// builders share, the ridge-roofed line, ring and joined-strip solids on the base plane BASE,
// the tent height field of a record, the junction search, the corner mitre pairing, and the
// construction of the primitive records of one outline from its stroke candidates.
//
// Every brill solid has the same cross-section across its centre path, for width w and
// h = w / 2: eaves at (+-h, BASE), ridge at (0, BASE + h), a vertical skirt down to BASE - 0.05.

#include <array>
#include <functional>
#include <vector>

#include "platform/mesh.hpp"
#include "platform/polygons.hpp"
#include "platform/solid.hpp"
#include "primitives/brill_primitives.hpp"
#include "primitives/records.hpp"

namespace brilled {

// Depth of the vertical skirt below BASE (units), whatever the width.
inline constexpr double SKIRT_DEPTH = 0.05;

// The cross-section of a curved stroke of half width h whose ridge runs at radius r, as
// (radius, z) corners: inner eave, ridge, outer eave, outer and inner skirt foot.
inline std::array<std::array<double, 2>, 5> ring_section(double r, double h) {
  return {{{r - h, BASE},
           {r, BASE + h},
           {r + h, BASE},
           {r + h, BASE - SKIRT_DEPTH},
           {r - h, BASE - SKIRT_DEPTH}}};
}

// ---------------------------------------------------------------------------------------------
// Conversions

// The solid of a closed, consistently wound, 2-manifold mesh whose vertices are shared by index;
// nothing is welded or repaired. RuntimeError "Manifold conversion: <status>" otherwise.
Solid solid_mesh(const Mesh& mesh);

// The prism of one polygon from z0 to z1: rings oriented (exterior counter-clockwise, holes
// clockwise) first, so input winding does not matter. ValueError for anything but one
// non-empty polygon, or when z1 is not above z0.
Solid poly_solid(const Polygon& poly, double z0, double z1);

// ---------------------------------------------------------------------------------------------
// Line and ring solids, tent height field

// The tent over the segment a-b as the convex hull of ten points: ridge exactly from a to b at
// BASE + width / 2; a hipped end continues the footprint width / 2 past its end point under a
// 45-degree hip, an unhipped end stops at it with the section as a vertical face. Segments
// shorter than 1e-7 give the empty solid.
Solid line_solid(Point2 a, Point2 b, double width, bool hip_start = true, bool hip_end = true);

// The tent's hull from its four footprint corners (in ring order) and its ridge a-b at
// BASE + h: the corners at BASE - 0.05 and at BASE, the ridge ends above.
Solid tent_hull(const std::array<Point2, 4>& corners, Point2 a, Point2 b, double h);

// Steps around a ring: one per 0.14 of ridge circle, at least 96.
int ring_steps(double radius);

// The cross-section swept around the circle of ridge radius r about c (r > width / 2), with
// ring_steps(r) facets; a closed solid of genus 1. RuntimeError from solid_mesh on failure.
Solid ring_solid(Point2 c, double r, double width);

// Heights above BASE of the record's tent at each point (>= 0, in order). A circle record
// falls at 45 degrees on both sides of its ridge circle; any other type is read as a line with
// 45-degree hips past both ends, whatever its joins say. A line whose ends coincide uses its
// `direction` for the hips.
std::vector<double> roof_height(const PrimitiveRecord& q, std::span<const Point2> xy);

// ---------------------------------------------------------------------------------------------
// Joined line solids

// The strip of one line record: ten vertices (start ring 0-4, end ring 5-9, each the section
// from left eave over ridge, right eave, right and left skirt foot), ten side triangles and a
// three-triangle cap at every end without a mitre (hipped without a join, square with one).
// The start cap faces inward; joining repairs the winding. ValueError for a line without length.
Mesh line_strip_mesh(const PrimitiveRecord& q);
// The same, with the ridge of a mitred end at the mean half width of this line and its partner
// in `records`, so that partners a hair apart in width still share their mitre ring.
Mesh line_strip_mesh(const std::vector<PrimitiveRecord>& records, int index);

// One closed solid per group of lines chained through mitre partners, ordered by each group's
// lowest id. Records of other types keep their positions and seed no group; fully covered
// lines get no strip. RuntimeError "Unclosed paired corner strips: {i, j}" when a group's
// joined mesh is not closed.
std::vector<Solid> build_joined_lines(const std::vector<PrimitiveRecord>& records);

// ---------------------------------------------------------------------------------------------
// Settling line ends

// The replaceable junction search: changes the line records in place (moves ends along their
// axes and writes their search-form joins), returns nothing, adds or reorders no record.
using JunctionSearch = std::function<void(std::vector<PrimitiveRecord>&, const Polygon&)>;

// The reference search: each line end walks back along its axis to the first position where
// its whole tent cross-section lies under the roofs of its parents (the other records at least
// as wide, less 1e-5). `poly` is not read.
void solve_junctions(std::vector<PrimitiveRecord>& records, const Polygon& poly);

// Joins loose ends of equal-width lines that turn a corner: both ends move to the crossing of
// the centre lines and get a shared CornerMiter and a "paired_miter" join naming each other.
void pair_miter_corners(std::vector<PrimitiveRecord>& records, const Polygon& poly);

// ---------------------------------------------------------------------------------------------
// Primitive construction

struct ConstructOptions {
  // The junction search used by this call. Held here instead of in a module-level binding so
  // that a caller switches searches per call (the fast search plugs in with the same contract).
  JunctionSearch solve_junctions = &brilled::solve_junctions;
};

// Samples of a mid circle for clearance tests and drawing: max(96, trunc(2 pi r / 0.14))
// points over [0, 2 pi], both ends included.
std::vector<Point2> circle_path(Point2 c, double r);

// Records of one outline from its discovery candidates: merged strokes, regularised widths,
// circle records for well supported and cleared arcs, one line record per axis piece inside
// the inset outline; then the junction search, the corner mitres, and the solids and paths.
// Errors of the search, the pairing and the solid builders pass through.
ConstructedPrimitives construct_primitives(const Polygon& poly,
                                           const std::vector<OutlineCandidate>& candidates,
                                           const ConstructOptions& options = {});

}  // namespace brilled
