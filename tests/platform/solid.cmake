# Tests of the solid facade.
brilled_test(solid_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/solid_test.cpp ${CMAKE_CURRENT_LIST_DIR}/solid_degenerate_test.cpp
  LIBS platform_solid platform_mesh)
