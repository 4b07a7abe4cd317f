/*
 * Small inline helpers that take and return points by value, so geometry code can nest them
 * freely; lengths go through std::hypot, which avoids overflow from squaring large components.
 */
#pragma once
// Arithmetic on plane vectors for the stroke geometry code.

#include <cmath>

#include "platform/rings.hpp"

namespace brilled::plane_vectors {

inline double dot(Point2 a, Point2 b) {
  return a.x * b.x + a.y * b.y;
}
inline Point2 sub(Point2 a, Point2 b) {
  return {a.x - b.x, a.y - b.y};
}
inline Point2 add(Point2 a, Point2 b) {
  return {a.x + b.x, a.y + b.y};
}
inline Point2 mul(Point2 a, double s) {
  return {a.x * s, a.y * s};
}
inline double norm(Point2 a) {
  return std::hypot(a.x, a.y);
}
inline double dist(Point2 a, Point2 b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace brilled::plane_vectors
