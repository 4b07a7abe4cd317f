# The polygon-face export of roof meshes.
add_library(engine_polyfaces ${CMAKE_CURRENT_LIST_DIR}/polyfaces.cpp)
target_link_libraries(engine_polyfaces PUBLIC platform_core PRIVATE platform_kdtree)
