# Tests of the capped plane slices (the fixtures are read through the model files).
brilled_test(platform_mesh_slice_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/mesh_slice_test.cpp
             LIBS platform_mesh_slice model)
