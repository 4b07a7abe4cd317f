# The solid facade over CGAL: closed solids, booleans, trims, slices and prisms.
add_library(platform_solid
  ${CMAKE_CURRENT_LIST_DIR}/solid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/solid_boolean.cpp
  ${CMAKE_CURRENT_LIST_DIR}/solid_slice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/solid_extrude.cpp
  ${CMAKE_CURRENT_LIST_DIR}/solid_simplify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/solid_repair.cpp
  ${CMAKE_CURRENT_LIST_DIR}/solid_patches.cpp
  ${CMAKE_CURRENT_LIST_DIR}/solid_flat_regions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/solid_floor_union.cpp
  ${CMAKE_CURRENT_LIST_DIR}/solid_plane_cut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/solid_crossings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/solid_guard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/solid_checks.cpp
)
target_link_libraries(platform_solid PUBLIC platform_mesh platform_core
                      PRIVATE platform_triangulation CGAL::CGAL)
set_target_properties(platform_solid PROPERTIES JOB_POOL_COMPILE cgal_pool)

# Raw corefinement on the same meshes, the yardstick of the solid benchmarks only.
add_library(platform_solid_reference ${CMAKE_CURRENT_LIST_DIR}/solid_reference.cpp)
target_link_libraries(platform_solid_reference PUBLIC platform_core PRIVATE CGAL::CGAL)
set_target_properties(platform_solid_reference PROPERTIES JOB_POOL_COMPILE cgal_pool)
