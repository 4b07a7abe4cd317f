/*
 * Supplies the plane geometry under the skeleton code: vector operations, a four-way
 * classification of directions, intersections of rays and lines, and number text for messages.
 * Cross products do most of the work, as their sign tells left from right and their size measures
 * how far two directions are from parallel. Intersections return an empty optional when there is
 * no usable point, whereas dividing by zero or normalizing a zero vector throws. Distances along
 * rays and lines come out in multiples of the direction's length, so they are true distances for
 * unit directions.
 */
#include "skeleton/vector_math.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace brilled::skeleton {
namespace {

constexpr double DEGREES_PER_RADIAN = 180.0 / std::numbers::pi;

double radians(double degrees) {
  return degrees * (std::numbers::pi / 180.0);
}

// Beyond this angle from the reference line, on either side and either way, no tolerance up to
// TIGHT_COLLINEARITY_EPSILON_DEGS can make two directions aligned or opposite.
constexpr double FAST_SIDE_DEGREES = 0.3;

// The sine and cosine of the default tolerance are needed on every intersection.
double sin_of_degrees(double degrees) {
  // Function-local statics are computed once, on first use; the exact comparisons below pick them
  // when a caller passes the constant itself, and other tolerances pay for a fresh sine.
  static const double tight = std::sin(radians(TIGHT_COLLINEARITY_EPSILON_DEGS));
  static const double fast = std::sin(radians(FAST_SIDE_DEGREES));
  if (degrees == TIGHT_COLLINEARITY_EPSILON_DEGS) return tight;
  if (degrees == FAST_SIDE_DEGREES) return fast;
  return std::sin(radians(degrees));
}

double cos_of_degrees(double degrees) {
  static const double tight = std::cos(radians(TIGHT_COLLINEARITY_EPSILON_DEGS));
  return degrees == TIGHT_COLLINEARITY_EPSILON_DEGS ? tight : std::cos(radians(degrees));
}

}  // namespace

std::string float_repr(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same double, so
  // 0.1 becomes "1e-01". NaN and infinity are gone by now, so an 'e' is certain to be found below.
  const auto result =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific);
  std::string text(buffer, result.ptr);
  // Split "-d.ddde+XX" into sign, digits and decimal exponent.
  std::string out;
  std::size_t start = 0;
  if (text[0] == '-') {
    out.push_back('-');
    start = 1;
  }
  const std::size_t e = text.find('e');
  std::string digits;
  for (std::size_t i = start; i < e; ++i) {
    if (text[i] != '.') digits.push_back(text[i]);
  }
  // For -125.0 the text "-1.25e+02" yields the sign, the digits "125" and exponent 2; the layouts
  // below only place the point among those digits.
  const int exponent = std::atoi(text.c_str() + e + 1);
  // Exponents from -4 to 15 are written plainly: 0.0001 stays "0.0001", while 0.00001 becomes
  // "1e-05" and 1e16 becomes "1e+16".
  if (exponent < -4 || exponent >= 16) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    char exp_text[16];
    std::snprintf(exp_text, sizeof(exp_text), "e%c%02d", exponent < 0 ? '-' : '+',
                  std::abs(exponent));
    out.append(exp_text);
    return out;
  }
  if (exponent < 0) {
    out.append("0.");
    // 0.00125 has digits "125" and exponent -3, so two zeros follow the point.
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits);
    return out;
  }
  const std::size_t int_digits = static_cast<std::size_t>(exponent) + 1;
  // Too few digits to reach the point: 1200 has digits "12" but needs four places, so it is padded
  // to "1200" and gets ".0". Zero takes this path too and gives "0.0".
  if (digits.size() <= int_digits) {
    out.append(digits);
    out.append(int_digits - digits.size(), '0');
    out.append(".0");
    return out;
  }
  out.append(digits, 0, int_digits);
  out.push_back('.');
  out.append(digits, int_digits, std::string::npos);
  return out;
}

double Vector2::operator[](int index) const {
  // Negative indices count from the end, so -1 is y and -2 is x.
  if (index == 0 || index == -2) return x;
  if (index == 1 || index == -1) return y;
  throw IndexError("tuple index out of range");
}

std::string Vector2::text() const {
  char buffer[128];
  std::snprintf(buffer, sizeof(buffer), "Vector2(%.3f, %.3f)", x, y);
  return buffer;
}

Vector2 Vector2::operator/(double s) const {
  if (s == 0.0) throw ZeroDivisionError("float division by zero");
  return {x / s, y / s};
}

Vector2 Vector2::floor_div(double s) const {
  if (s == 0.0) throw ZeroDivisionError("float divmod()");
  return {std::floor(x / s), std::floor(y / s)};
}

double Vector2::length() const {
  return std::sqrt(x * x + y * y);
}

Vector2 Vector2::normalized() const {
  const double len = length();
  if (len == 0.0) throw ZeroDivisionError("float division by zero");
  return {x / len, y / len};
}

bool operator==(const Vector2& a, const Vector2& b) {
  // Equality is a tolerance on each axis, so it is not transitive: x values of 0, 0.6 and 1.2
  // epsilons match in neighbouring pairs, but the outer two differ. NaN equals nothing.
  if (!(std::abs(a.x - b.x) < DISTANCE_EPSILON)) return false;
  return std::abs(a.y - b.y) < DISTANCE_EPSILON;
}

Orientation Orientation::of_vec_with_respect_to(const Vector2& vec, const Vector2& wrt,
                                                double collinearity_epsilon_degrees) {
  const Vector2 v = vec.normalized();
  const Vector2 w = wrt.normalized();
  return of_unit_vectors(v, w, collinearity_epsilon_degrees);
}

Orientation Orientation::of_unit_vectors(const Vector2& v, const Vector2& w,
                                         double collinearity_epsilon_degrees) {
  // For unit vectors d is the cosine and c the sine of the angle from w to v; c is positive when v
  // points to the left of w.
  const double d = w.dot(v);
  const double c = w.cross(v);
  // Away from the tolerance bands the side is the sign of the cross product, as atan2 would say;
  // only directions near the reference line need the angle itself.
  const double eps = collinearity_epsilon_degrees;
  // With zero tolerance the strict comparisons further down cannot yield ALIGNED or OPPOSITE. An
  // exactly parallel pair has c equal to 0 and falls through to the angle, where 0 degrees gives
  // RIGHT.
  if (eps == 0.0) {
    if (c > 0.0) return Orientation(Value::LEFT);
    if (c < 0.0) return Orientation(Value::RIGHT);
  } else if (eps > 0.0 && eps <= TIGHT_COLLINEARITY_EPSILON_DEGS &&
             std::abs(c) > sin_of_degrees(FAST_SIDE_DEGREES)) {
    // A sine above about 0.0052 puts the angle more than 0.3 degrees from both 0 and 180, so its
    // sign settles the side without atan2.
    return Orientation(c > 0.0 ? Value::LEFT : Value::RIGHT);
  }
  const double angle = std::atan2(c, d) * DEGREES_PER_RADIAN;
  if (std::abs(angle) < eps) return Orientation(Value::ALIGNED);
  // The angle runs from -180 to 180, so directions just short of opposite appear at either end;
  // taking the absolute value first treats 179.9999 and -179.9999 alike.
  if (std::abs(180.0 - std::abs(angle)) < eps) return Orientation(Value::OPPOSITE);
  if (angle > 0.0) return Orientation(Value::LEFT);
  return Orientation(Value::RIGHT);
}

bool Orientation::is_left_inclusive(bool allow_aligned, bool allow_opposite) const {
  switch (value_) {
    case Value::LEFT:
      return true;
    case Value::ALIGNED:
      return allow_aligned;
    case Value::OPPOSITE:
      return allow_opposite;
    case Value::RIGHT:
      return false;
  }
  return false;
}

bool Orientation::is_right_inclusive(bool allow_aligned, bool allow_opposite) const {
  switch (value_) {
    case Value::RIGHT:
      return true;
    case Value::ALIGNED:
      return allow_aligned;
    case Value::OPPOSITE:
      return allow_opposite;
    case Value::LEFT:
      return false;
  }
  return false;
}

std::optional<Vector2> Ray2::intersection_with_ray(const Ray2& other,
                                                   const RayIntersectionOptions& options) const {
  const double det = direction.cross(other.direction);
  if (std::abs(det) > DET_EPSILON) {
    // Solves origin + direction * t = other.origin + other.direction * u; crossing with one
    // direction removes its unknown. From (0,0) along (1,0) against (2,-1) along (0,1), det is 1,
    // t is 2 and u is 1, so they meet at (2,0).
    const Vector2 diff = other.origin - origin;
    const double t = diff.cross(other.direction) / det;
    const double u = diff.cross(direction) / det;
    // The slack admits a meeting point slightly behind either origin; the point is returned as
    // computed, not moved onto the origin.
    if (t >= -options.dist_epsilon && u >= -options.dist_epsilon) return origin + direction * t;
    return std::nullopt;
  }
  if (!options.allow_forward_collinear && !options.allow_backward_collinear) return std::nullopt;
  // Has to precede the normalized call below, which would throw for a zero difference.
  if (origin == other.origin) return std::nullopt;
  const Orientation ori = Orientation::of_vec_with_respect_to(other.direction, direction,
                                                              options.collinearity_epsilon_deg);
  if (ori.is_aligned()) {
    const double cos_epsilon = cos_of_degrees(options.collinearity_epsilon_deg);
    // Cosine between this ray's direction and the way to the other origin. From (0,0) along (1,0),
    // an origin at (3,0) gives 1 and is returned as the first shared point; (-3,0) gives -1, so
    // the shared part starts at this ray's own origin; (0,3) gives 0, a parallel ray beside this
    // one with nothing shared.
    const double c = (other.origin - origin).normalized().dot(direction);
    const bool forward = c >= cos_epsilon;
    const bool backward = c <= -cos_epsilon;
    if (options.allow_forward_collinear && forward) return other.origin;
    if (options.allow_backward_collinear && backward) return origin;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Vector2> Line2::intersection_with_ray(const Ray2& ray,
                                                    double collinearity_epsilon_deg) const {
  const double s = sin_of_degrees(collinearity_epsilon_deg);
  const double det = direction.cross(ray.direction);
  if (std::abs(det) <= s) return std::nullopt;
  const Vector2 diff = ray.origin - point;
  // Only the ray's parameter is needed, since the line has no ends. For the x axis and a ray from
  // (2,3) along (0,-1), det is -1 and u is -3 / -1 = 3, giving (2,0). Unlike the test between two
  // rays, this one has no slack behind the origin.
  const double u = diff.cross(direction) / det;
  if (u >= 0.0) return ray.origin + ray.direction * u;
  return std::nullopt;
}

std::optional<Vector2> Line2::intersection_with_line(const Line2& line,
                                                     double collinearity_epsilon_deg) const {
  const double s = sin_of_degrees(collinearity_epsilon_deg);
  const double det = direction.cross(line.direction);
  if (std::abs(det) <= s) return std::nullopt;
  const Vector2 diff = line.point - point;
  const double t = diff.cross(line.direction) / det;
  return point + direction * t;
}

double Line2::signed_distance(const Vector2& p) const {
  // The direction turned 90 degrees to the left, so points left of the line get a positive
  // distance: for the x axis, (5,2) gives 2.
  const Vector2 perp(-direction.y, direction.x);
  return perp.dot(p - point);
}

std::pair<double, Vector2> Line2::find_point_with_min_distance_along_vector(
    const Vector2& from, const Vector2& vector, double min_distance,
    double collinearity_epsilon_deg) const {
  const Vector2 v = vector.normalized();
  if (Orientation::of_vec_with_respect_to(v, direction, collinearity_epsilon_deg).is_collinear()) {
    throw ValueError("The vector and the line direction are parallel; cannot achieve MIN_D.");
  }
  const double sin_theta = std::abs(direction.cross(v));
  // Protects the division below when the tolerance test lets an exactly parallel vector by, as a
  // tolerance of zero can.
  if (sin_theta == 0.0) throw ZeroDivisionError("float division by zero");
  // A step d along v moves d * sin_theta away from the line's direction, so at 30 degrees a
  // min_distance of 1 needs d = 2. The gain is counted from `from`; any distance it already has
  // from the line is not considered.
  const double d = min_distance / sin_theta;
  return {d, from + v * d};
}

}  // namespace brilled::skeleton
