// The soft-L1 least-squares facade: it reaches the minimum of the robust cost, the loss acts
// per residual, and bad calls raise whole sentences.
#include "platform/least_squares.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/errors.hpp"

namespace brilled {
namespace {

// Line y = x[0] t + x[1] through points, with a gradient.
struct LineData {
  std::vector<double> t, y;
  double operator()(int i, std::span<const double> x, std::span<double> g) const {
    g[0] = t[i];
    g[1] = 1.0;
    return x[0] * t[i] + x[1] - y[i];
  }
};

// d/dx of 1/2 sum rho(f^2) with the soft-L1 loss of scale a.
std::vector<double> robust_gradient(const LineData& d, const std::vector<double>& x, double a) {
  std::vector<double> total(2, 0.0), g(2);
  for (std::size_t i = 0; i < d.t.size(); ++i) {
    const double f = d(static_cast<int>(i), x, g);
    const double w = 1.0 / std::sqrt(1.0 + f * f / (a * a));  // rho'(f^2)
    for (int k = 0; k < 2; ++k) total[k] += w * f * g[k];
  }
  return total;
}

TEST(SoftL1LeastSquares, ReachesTheRobustMinimumAndResistsOutliers) {
  LineData d;
  for (int i = 0; i < 20; ++i) {
    d.t.push_back(i * 0.1);
    d.y.push_back(2.0 * i * 0.1 + 0.5 + ((i % 3) - 1) * 1e-3);
  }
  d.y[4] += 3.0;  // two gross outliers
  d.y[15] -= 2.0;
  const std::vector<double> start{0.0, 0.0};
  const auto x = soft_l1_least_squares(start, 20, d, {.loss_scale = 0.01});
  const auto g = robust_gradient(d, x, 0.01);
  EXPECT_NEAR(g[0], 0.0, 1e-7);
  EXPECT_NEAR(g[1], 0.0, 1e-7);
  // The outliers barely move the line; plain least squares would shift it by about 0.05.
  EXPECT_NEAR(x[0], 2.0, 2e-3);
  EXPECT_NEAR(x[1], 0.5, 2e-3);
}

TEST(SoftL1LeastSquares, NoResidualsGiveTheStart) {
  const std::vector<double> start{1.5, -2.0};
  EXPECT_EQ(soft_l1_least_squares(start, 0, LineData{}), start);
}

TEST(SoftL1LeastSquares, BadCallsRaiseSentences) {
  const LineData d{{0.0, 1.0}, {0.0, 1.0}};
  const std::vector<double> start{0.0, 0.0};
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"empty start", [&] { soft_l1_least_squares({}, 2, d); },
       "ValueError: A least-squares fit needs at least one parameter."},
      {"zero scale", [&] { soft_l1_least_squares(start, 2, d, {.loss_scale = 0.0}); },
       "ValueError: A least-squares fit needs a positive loss scale."},
      {"residual raises",
       [&] {
         soft_l1_least_squares(start, 2,
                               [](int, std::span<const double>, std::span<double>) -> double {
                                 throw KeyError("Residual 0 has no data.");
                               });
       },
       "KeyError: Residual 0 has no data."},
  };
  for (const auto& c : cases) EXPECT_EQ(test::error_text(c.call), c.expected) << c.name;
  // A residual that is never finite makes the solver fail.
  const auto text = test::error_text([&] {
    soft_l1_least_squares(start, 2, [](int, std::span<const double>, std::span<double> g) {
      g[0] = g[1] = 0.0;
      return std::nan("");
    });
  });
  EXPECT_EQ(text.rfind("RuntimeError: The least-squares fit failed", 0), 0u) << text;
}

}  // namespace
}  // namespace brilled
