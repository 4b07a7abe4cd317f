#pragma once
// The plane shapes of the soak's plates: circles, boxes and rounded boxes as a CAD user types
// them, and the feature shapes drawn at random (lettering in real fonts, strokes, discs,
// rings, arcs, gears, dots, polygons convex and concave and with holes, bars), each centred on
// the origin.

#include <string>

#include "platform/polygons.hpp"
#include "soak/soak_random.hpp"

namespace brilled::soak {

// One drawn feature shape: its kind ("text", "disc", ...), what was drawn in words, and where.
struct Shape {
  std::string kind;
  std::string label;
  Polygon region;
};

// Positions and sizes as a CAD user types them: on a 1e-4 mm grid.
double typed(double v);
Point2 typed(Point2 p);

// A regular polygon of `segments` sides inscribed in the circle, its first corner at `phase`
// radians.
Polygon disc(Point2 centre, double radius, int segments, double phase = 0.0);
// A w x h rectangle centred on the origin, turned by `degrees`.
Polygon box(double w, double h, double degrees = 0.0);
// A w x h rectangle centred on the origin whose corners are rounded with radius r (an offset of
// a smaller one, `segments` to a full circle).
Polygon rounded_box(double w, double h, double r, int segments);
// `g` turned by `degrees` about the origin, then moved to `at`.
Polygon placed(const Polygon& g, Point2 at, double degrees = 0.0);
// The centre of the bounding box.
Point2 centre_of(const Polygon& g);

// Buffer settings: round joins and caps with `segments` to a full circle; mitre joins with flat
// caps.
BufferOptions round_joins(int segments);
BufferOptions mitre_joins();

// A segment count for a full circle, as CAD exports use them.
int segments(Random& r);
// "1.234 mm".
std::string mm(double v);

// A feature of `kind` (any of the kinds above but the plate-wide "rim" and "hole ring") of
// about the size `s` (mm), centred on the origin.
Shape feature_shape(Random& r, const std::string& kind, double s);

}  // namespace brilled::soak
