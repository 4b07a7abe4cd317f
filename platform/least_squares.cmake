# Robust non-linear least squares (Ceres), for the arc fits of the curved stroke roofs.
add_library(platform_least_squares ${CMAKE_CURRENT_LIST_DIR}/least_squares.cpp)
target_link_libraries(platform_least_squares PUBLIC platform_core PRIVATE Ceres::ceres)
