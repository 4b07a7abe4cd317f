# Targets of the mesh facades.
# Index meshes: edges, merging, clean-up, topology checks and float32 helpers (no library).
add_library(platform_mesh ${CMAKE_CURRENT_LIST_DIR}/mesh.cpp)
target_link_libraries(platform_mesh PUBLIC platform_core)
