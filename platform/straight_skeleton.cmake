# Targets of the straight_skeleton facades.
# CGAL's interior straight skeleton of a polygon with holes as plain records.
add_library(platform_straight_skeleton ${CMAKE_CURRENT_LIST_DIR}/straight_skeleton.cpp)
target_link_libraries(platform_straight_skeleton PUBLIC platform_core PRIVATE CGAL::CGAL)
set_target_properties(platform_straight_skeleton PROPERTIES JOB_POOL_COMPILE cgal_pool)
