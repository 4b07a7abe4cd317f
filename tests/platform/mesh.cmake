# Tests of the mesh facades.
brilled_test(platform_mesh_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/mesh_test.cpp LIBS platform_mesh)
