# Horizontal cross-sections of closed meshes, on the solid facade's slicer.
add_library(platform_section ${CMAKE_CURRENT_LIST_DIR}/section.cpp)
target_link_libraries(platform_section PUBLIC platform_polygons platform_mesh platform_core
                                       PRIVATE platform_solid)
