# The straight skeleton extruded into a 45-degree roof, as polygon faces or a closed mesh, with
# the input checks the skeleton library skips in release builds.
add_library(platform_skeleton_extrusion ${CMAKE_CURRENT_LIST_DIR}/skeleton_extrusion.cpp)
target_link_libraries(platform_skeleton_extrusion
  PUBLIC platform_mesh platform_core
  PRIVATE platform_straight_skeleton platform_polygons platform_triangulation)
set_target_properties(platform_skeleton_extrusion PROPERTIES JOB_POOL_COMPILE cgal_pool)
