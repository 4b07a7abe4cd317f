# Tests of the straight-skeleton extrusion.
brilled_test(platform_skeleton_extrusion_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/skeleton_extrusion_test.cpp
  LIBS platform_skeleton_extrusion platform_mesh)
