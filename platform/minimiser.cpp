#include "platform/minimiser.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/errors.hpp"
#include "platform/json.hpp"

namespace brilled {
namespace {

double sign_or_one(double v) {
  return v < 0.0 ? -1.0 : 1.0;
}

void validate(double lower, double upper, const BoundedOptions& options) {
  if (!std::isfinite(lower) || !std::isfinite(upper)) {
    throw ValueError("The bounds of a bounded minimisation must be finite, not [" +
                     float_literal(lower) + ", " + float_literal(upper) + "].");
  }
  if (lower > upper) {
    throw ValueError("The lower bound " + float_literal(lower) + " exceeds the upper bound " +
                     float_literal(upper) + ".");
  }
  if (!(options.xatol > 0.0)) {
    throw ValueError("The position tolerance xatol must be positive, not " +
                     float_literal(options.xatol) + ".");
  }
  if (!(options.xrtol >= 0.0)) {
    throw ValueError("The relative tolerance xrtol must be at least 0, not " +
                     float_literal(options.xrtol) + ".");
  }
  if (options.max_evaluations < 1) {
    throw ValueError("A bounded minimisation needs at least 1 evaluation, not " +
                     std::to_string(options.max_evaluations) + ".");
  }
}

}  // namespace

BoundedMinimum minimize_bounded(const std::function<double(double)>& f, double lower, double upper,
                                const BoundedOptions& options) {
  validate(lower, upper, options);
  const double golden_mean = 0.5 * (3.0 - std::sqrt(5.0));
  const auto tolerance = [&](double x) {
    return options.xrtol * std::abs(x) + options.xatol / 3.0;
  };

  // [a, b] brackets the minimum; xf is the best point so far, nfc the second best and fulc
  // the previous second best (the three points of the parabolic fit).
  double a = lower;
  double b = upper;
  double fulc = a + golden_mean * (b - a);
  double nfc = fulc;
  double xf = fulc;
  double rat = 0.0;
  double e = 0.0;
  double fx = f(xf);
  std::int64_t evaluations = 1;
  double fu = fx;
  double ffulc = fx;
  double fnfc = fx;
  double xm = 0.5 * (a + b);
  double tol1 = tolerance(xf);
  double tol2 = 2.0 * tol1;
  bool settled = false;

  while (true) {
    // Done when the bracket lies within tol2 of xf on both sides.
    if (!(std::abs(xf - xm) > tol2 - 0.5 * (b - a))) {
      settled = true;
      break;
    }
    if (evaluations >= options.max_evaluations) break;
    bool golden = true;
    if (std::abs(e) > tol1) {
      golden = false;
      double r = (xf - nfc) * (fx - ffulc);
      double q = (xf - fulc) * (fx - fnfc);
      double p = (xf - fulc) * q - (xf - nfc) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) p = -p;
      q = std::abs(q);
      r = e;
      e = rat;
      // A parabolic step must shrink below half the step before last and land inside [a, b].
      if (std::abs(p) < std::abs(0.5 * q * r) && p > q * (a - xf) && p < q * (b - xf)) {
        rat = p / q;
        const double x = xf + rat;
        // Never evaluate within tol2 of the bracket's ends.
        if (x - a < tol2 || b - x < tol2) rat = tol1 * sign_or_one(xm - xf);
      } else {
        golden = true;
      }
    }
    if (golden) {
      e = xf >= xm ? a - xf : b - xf;
      rat = golden_mean * e;
    }

    // Steps shorter than tol1 tell nothing new: take at least tol1.
    const double x =
        std::clamp(xf + sign_or_one(rat) * std::max(std::abs(rat), tol1), lower, upper);
    fu = f(x);
    ++evaluations;

    if (fu <= fx) {
      if (x >= xf) {
        a = xf;
      } else {
        b = xf;
      }
      fulc = nfc, ffulc = fnfc;
      nfc = xf, fnfc = fx;
      xf = x, fx = fu;
    } else {
      if (x < xf) {
        a = x;
      } else {
        b = x;
      }
      if (fu <= fnfc || nfc == xf) {
        fulc = nfc, ffulc = fnfc;
        nfc = x, fnfc = fu;
      } else if (fu <= ffulc || fulc == xf || fulc == nfc) {
        fulc = x, ffulc = fu;
      }
    }

    xm = 0.5 * (a + b);
    tol1 = tolerance(xf);
    tol2 = 2.0 * tol1;
  }

  const bool not_a_number = std::isnan(xf) || std::isnan(fx) || std::isnan(fu);
  return {xf, fx, evaluations, settled && !not_a_number};
}

}  // namespace brilled
