# The model-level conversion (module orientation): the union of the model's bodies, both roads,
# source-frame restore, backing registration and the planar region pick.
add_library(model_convert
  ${CMAKE_CURRENT_LIST_DIR}/model_convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source_restore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backing_registration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/planar_region.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bodies.cpp
)
target_link_libraries(model_convert PUBLIC model platform_mesh platform_core
                      PRIVATE platform_kdtree platform_solid)

