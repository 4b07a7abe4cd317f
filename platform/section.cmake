# Horizontal cross-sections of meshes: a plain cut of the triangles, polygonised with GEOS.
add_library(platform_section ${CMAKE_CURRENT_LIST_DIR}/section.cpp)
target_link_libraries(platform_section PUBLIC platform_polygons platform_mesh platform_core)
