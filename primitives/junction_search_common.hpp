#pragma once
// Sampling counts, tolerances and the closing bisection of the junction search, one set for the
// reference search and the fast one so that both find the same ends.

#include <cstddef>
#include <optional>
#include <vector>

namespace brilled::junction_search_common {

inline constexpr int SECTION_SAMPLES = 81;       // across a line's tent cross-section
inline constexpr int RANGE_SAMPLES = 100;        // along the searched stretch of the axis
inline constexpr double PARENT_SLACK = 1e-5;     // a parent may be this much narrower
inline constexpr double COVERED = 1e-7;          // largest gap that counts as covered
inline constexpr double COUNTED_TENT = 1e-5;     // lowest tent sample that names a parent
inline constexpr double PARALLEL_DENOM = 1e-10;  // axis and parent line counted as parallel
inline constexpr double WIDER_BY = 0.02;         // "strictly larger" margin on widths
inline constexpr int REFINE_STEPS = 40;          // bisection steps on the first covered position

// The last sample position below u whose gap is above the covered limit, if any.
inline std::optional<double> last_uncovered_below(const std::vector<double>& samples,
                                                  const std::vector<double>& gaps, double u) {
  std::optional<double> lo;
  for (std::size_t i = 0; i < samples.size() && samples[i] < u; ++i) {
    if (gaps[i] > COVERED) lo = samples[i];
  }
  return lo;
}

// Halves [a, u] REFINE_STEPS times toward the first covered position, keeping u covered.
template <class Gap>
double first_covered(double a, double u, Gap gap) {
  for (int step = 0; step < REFINE_STEPS; ++step) {
    const double mid = (a + u) / 2.0;
    if (gap(mid) <= COVERED) {
      u = mid;
    } else {
      a = mid;
    }
  }
  return u;
}

}  // namespace brilled::junction_search_common
