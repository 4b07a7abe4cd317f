# Tests of the solid facade.
brilled_test(solid_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/solid_test.cpp ${CMAKE_CURRENT_LIST_DIR}/solid_degenerate_test.cpp
  LIBS platform_solid platform_mesh)

# The checks on triangle meshes beside the solid facade.
brilled_test(solid_checks_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/solid_checks_test.cpp
  LIBS platform_solid platform_mesh)

# Library steps in a child process.
brilled_test(solid_guard_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/solid_guard_test.cpp
  LIBS platform_solid)

# Trims by vertex planes against the capped slice in doubles (the fixtures are read through the
# model files).
brilled_test(solid_trim_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/solid_trim_test.cpp
  LIBS platform_solid platform_mesh_slice model)

# Crossing faces over the rounds of a repair.
brilled_test(solid_crossings_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/solid_crossings_test.cpp
  LIBS platform_solid)

# Parts standing on a plate's floor, joined without a boolean where they stand apart.
brilled_test(solid_floor_union_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/solid_floor_union_test.cpp
  LIBS platform_solid platform_mesh platform_triangulation model)
