# Capped plane slices of meshes that need not be closed: GEOS nesting, CGAL triangulation.
add_library(platform_mesh_slice ${CMAKE_CURRENT_LIST_DIR}/mesh_slice.cpp)
target_link_libraries(platform_mesh_slice PUBLIC platform_mesh platform_core
                                          PRIVATE platform_polygons platform_triangulation)
