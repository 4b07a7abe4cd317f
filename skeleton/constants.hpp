#pragma once
// Tolerances of the straight-skeleton package. All are absolute: they do not scale with the
// size or position of the input.

namespace brilled::skeleton {

// Two positions are the same point when each coordinate differs by strictly less than this.
inline constexpr double DISTANCE_EPSILON = 1e-05;
// Time is offset distance, so two times compare with the same bound.
inline constexpr double TIME_EPSILON = DISTANCE_EPSILON;
// Directions within this angle (degrees) count as aligned or opposite.
inline constexpr double TIGHT_COLLINEARITY_EPSILON_DEGS = 0.26;
// With 0 degrees no pair of directions is aligned or opposite: only left or right.
inline constexpr double NONCOLLINEARITY_EPSILON_DEGS = 0.0;
// Vertices that reach an event's point this close at its time take part in the event together.
// Far below DISTANCE_EPSILON: it stands for rounding, not for nearby events, which stay apart.
inline constexpr double COINCIDENT_EVENT_EPSILON = 1e-9;
// Events whose points lie this close and whose rounded times differ by at most GROUP_TIME_EPSILON
// are one event of several vertices and edges: the points come from different formulas.
inline constexpr double GROUP_EVENT_EPSILON = 1e-7;
inline constexpr double GROUP_TIME_EPSILON = 2e-6;
// Bound on the cross product of two unit directions below which rays are parallel.
inline constexpr double DET_EPSILON = 1e-05;

}  // namespace brilled::skeleton
