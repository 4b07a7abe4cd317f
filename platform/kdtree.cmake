# k-d tree over points (nanoflann) and the bounded scalar minimiser.
add_library(platform_kdtree ${CMAKE_CURRENT_LIST_DIR}/kdtree.cpp)
target_link_libraries(platform_kdtree PUBLIC platform_core PRIVATE nanoflann::nanoflann)

add_library(platform_minimiser ${CMAKE_CURRENT_LIST_DIR}/minimiser.cpp)
target_link_libraries(platform_minimiser PUBLIC platform_core)
