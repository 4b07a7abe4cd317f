# Voronoi diagram of 2-D points (reentrant Qhull C API; its headers stay in voronoi.cpp).
add_library(platform_voronoi ${CMAKE_CURRENT_LIST_DIR}/voronoi.cpp)
target_link_libraries(platform_voronoi PUBLIC platform_core PRIVATE Qhull::qhull_r)
