#pragma once
// Sampling counts and tolerances of the junction search, one set for the reference search and
// the fast one so that both find the same ends.

namespace brilled::junction_search_limits {

inline constexpr int SECTION_SAMPLES = 81;       // across a line's tent cross-section
inline constexpr int RANGE_SAMPLES = 100;        // along the searched stretch of the axis
inline constexpr double PARENT_SLACK = 1e-5;     // a parent may be this much narrower
inline constexpr double COVERED = 1e-7;          // largest gap that counts as covered
inline constexpr double COUNTED_TENT = 1e-5;     // lowest tent sample that names a parent
inline constexpr double PARALLEL_DENOM = 1e-10;  // axis and parent line counted as parallel
inline constexpr double WIDER_BY = 0.02;         // "strictly larger" margin on widths
inline constexpr int REFINE_STEPS = 40;          // bisection steps on the first covered position

}  // namespace brilled::junction_search_limits
