#pragma once
// Measured centre paths of curved strokes that are not true circles, the queries on them, and
// the test whether two circle path models follow one source band. Lengths in the outline's
// units (the canonical width unit when the roof kernel asks); angles in radians,
// counter-clockwise from +x about a model's centre.

#include "platform/polygons.hpp"
#include "primitives/junction_continuity.hpp"

namespace brilled {

// Rays of a measured profile for ridge radius r: one per 0.04 of arc, between 180 and 720.
int profile_ray_count(double radius);

// The stroke's centre path measured along `profile_ray_count` rays from the model's centre (the
// first at 0.000137 rad): on each ray the inside stretch whose middle lies nearest the nominal
// radius, within 1.25 half widths of it and 0.5 to 2.35 half widths long; rays without one are
// filled by periodic interpolation, or all set to the nominal radius when fewer than 3 succeed.
// Crossings are counted by the half-open rule, so a ray through a touching vertex keeps its
// stretch whole. Reads `center`, `radius`, `half_width`; raises nothing of its own.
SourceProfile source_profile(const Polygon& poly, const PathModel& model);

// The line string through the model's reference points, built on first use and kept in the
// model. KeyError when the model has no profile and nothing is kept.
const Geometry& profile_geometry(const PathModel& model);

// The centre path at a polar angle (any real): the circle for a plain model, the profile
// interpolated over its angles for a profiled one.
Point2 profile_point(const PathModel& model, double angle);

// Unit tangent of the measured path near `point`, counter-clockwise, from a central difference of
// max(1e-7, 0.02 half_width) along the polyline (one-sided at its seam); zero for a polyline
// without length. KeyError as profile_geometry.
Point2 profile_tangent(const PathModel& model, Point2 point);

// Whether two profiled circle models follow one band of `poly`: in both directions at least 0.8
// of the 120 samples of one path (inside its spans, inside the outline, 0.6 half widths clear
// of its boundary) find the other path within 0.12 of the smaller half width through a segment
// inside the outline, at an angle inside the other's spans.
bool same_source_band(const Polygon& poly, const PathModel& a, const PathModel& b);

}  // namespace brilled
