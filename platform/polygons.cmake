# Targets of the geometry facades.
# 2-D polygons, lines and points over GEOS: construction from rings, overlays, buffers,
# precision, predicates, distances, prepared geometries and the STR tree.
add_library(platform_polygons ${CMAKE_CURRENT_LIST_DIR}/polygons.cpp)
target_link_libraries(platform_polygons PUBLIC platform_core PRIVATE GEOS::geos_c)

# Constrained triangulation of planar straight-line graphs over CGAL (the one CGAL unit here).
add_library(platform_triangulation ${CMAKE_CURRENT_LIST_DIR}/triangulation.cpp)
target_link_libraries(platform_triangulation PUBLIC platform_core PRIVATE CGAL::CGAL)
set_target_properties(platform_triangulation PROPERTIES JOB_POOL_COMPILE cgal_pool)
