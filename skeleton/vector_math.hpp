#pragma once
// 2-D vectors, orientation tests, rays and lines of the straight-skeleton package, in plain
// double arithmetic with the package's absolute tolerances.

#include <optional>
#include <string>
#include <utility>

#include "platform/errors.hpp"
#include "skeleton/constants.hpp"

namespace brilled::skeleton {

// A division by zero, also the normalisation of a zero-length vector.
class ZeroDivisionError : public Error {
 public:
  using Error::Error;
  std::string_view kind() const noexcept override { return "ZeroDivisionError"; }
};

// An index or element that does not exist (vector index, empty queue).
class IndexError : public Error {
 public:
  using Error::Error;
  std::string_view kind() const noexcept override { return "IndexError"; }
};

// Shortest decimal text that reads back as the same double, positional for decimal exponents
// from -4 to 15 ("2.0", "0.125"), otherwise with an exponent ("1e-05", "1e+16").
std::string float_repr(double value);

// A point or a direction. Equality is tolerant: each coordinate within DISTANCE_EPSILON.
struct Vector2 {
  double x = 0.0;
  double y = 0.0;

  Vector2() = default;
  Vector2(double x_value, double y_value) : x(x_value), y(y_value) {}

  // 0 gives x, 1 gives y, -1 and -2 count from the end; anything else raises IndexError.
  double operator[](int index) const;
  std::pair<double, double> coords() const { return {x, y}; }
  // "Vector2(x, y)" with three decimals per coordinate.
  std::string text() const;

  Vector2 operator+(const Vector2& other) const { return {x + other.x, y + other.y}; }
  Vector2 operator-(const Vector2& other) const { return {x - other.x, y - other.y}; }
  Vector2 operator*(double s) const { return {x * s, y * s}; }
  Vector2 operator/(double s) const;  // ZeroDivisionError for s == 0
  Vector2 floor_div(double s) const;  // ZeroDivisionError for s == 0
  Vector2 operator-() const { return {-x, -y}; }
  double dot(const Vector2& other) const { return x * other.x + y * other.y; }
  double cross(const Vector2& other) const { return x * other.y - y * other.x; }
  double length() const;
  Vector2 normalized() const;  // ZeroDivisionError for a zero-length vector
};

// Strictly within DISTANCE_EPSILON on both axes; a NaN coordinate equals nothing.
bool operator==(const Vector2& a, const Vector2& b);

// Side of a vector seen along a reference direction.
class Orientation {
 public:
  enum class Value { LEFT = 0, RIGHT = 1, ALIGNED = 2, OPPOSITE = 3 };

  // Normalises both vectors (vec first; ZeroDivisionError for a zero vector) and classifies the
  // signed angle from `wrt` to `vec` against `collinearity_epsilon_degrees`, compared strictly.
  static Orientation of_vec_with_respect_to(
      const Vector2& vec, const Vector2& wrt,
      double collinearity_epsilon_degrees = TIGHT_COLLINEARITY_EPSILON_DEGS);
  // The same test on vectors the caller has normalised already (normalized() of each), for loops
  // that compare many vectors against one.
  static Orientation of_unit_vectors(
      const Vector2& unit_vec, const Vector2& unit_wrt,
      double collinearity_epsilon_degrees = TIGHT_COLLINEARITY_EPSILON_DEGS);

  bool is_left_exclusive() const { return value_ == Value::LEFT; }
  bool is_left_inclusive(bool allow_aligned = true, bool allow_opposite = true) const;
  bool is_right_exclusive() const { return value_ == Value::RIGHT; }
  bool is_right_inclusive(bool allow_aligned = true, bool allow_opposite = true) const;
  bool is_aligned() const { return value_ == Value::ALIGNED; }
  bool is_opposite() const { return value_ == Value::OPPOSITE; }
  bool is_collinear() const { return is_aligned() || is_opposite(); }
  Value value() const { return value_; }
  friend bool operator==(const Orientation&, const Orientation&) = default;

 private:
  explicit Orientation(Value value) : value_(value) {}
  Value value_;
};

// Options of Ray2::intersection_with_ray.
struct RayIntersectionOptions {
  bool allow_forward_collinear = true;
  bool allow_backward_collinear = true;
  double dist_epsilon = DISTANCE_EPSILON;
  double collinearity_epsilon_deg = TIGHT_COLLINEARITY_EPSILON_DEGS;
};

// A half-line from `origin` along the unit `direction`.
struct Ray2 {
  Vector2 origin;
  Vector2 direction;

  Ray2(const Vector2& origin_point, const Vector2& direction_vector)
      : origin(origin_point), direction(direction_vector.normalized()) {}

  // Crossing point (up to dist_epsilon behind either origin), the start of the common part of
  // two collinear rays pointing the same way, or no value.
  std::optional<Vector2> intersection_with_ray(const Ray2& other,
                                               const RayIntersectionOptions& options = {}) const;
};

// An infinite line through `point` along the unit `direction`.
struct Line2 {
  Vector2 point;
  Vector2 direction;

  Line2(const Vector2& line_point, const Vector2& direction_vector)
      : point(line_point), direction(direction_vector.normalized()) {}

  // Where the ray meets the line, or no value when they are parallel within the tolerance or the
  // line lies behind the ray.
  std::optional<Vector2> intersection_with_ray(
      const Ray2& ray, double collinearity_epsilon_deg = TIGHT_COLLINEARITY_EPSILON_DEGS) const;
  std::optional<Vector2> intersection_with_line(
      const Line2& line, double collinearity_epsilon_deg = TIGHT_COLLINEARITY_EPSILON_DEGS) const;
  // Positive on the left of the direction, negative on the right.
  double signed_distance(const Vector2& p) const;
  // Distance travelled along `vector` that changes the distance from the line by `min_distance`,
  // and the point reached; ValueError when `vector` is parallel to the line.
  std::pair<double, Vector2> find_point_with_min_distance_along_vector(
      const Vector2& from, const Vector2& vector, double min_distance,
      double collinearity_epsilon_deg = TIGHT_COLLINEARITY_EPSILON_DEGS) const;
};

}  // namespace brilled::skeleton
