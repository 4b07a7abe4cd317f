# Tests of the geometry facades.
brilled_test(platform_polygons_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/polygons_test.cpp
             LIBS platform_polygons)
brilled_test(platform_triangulation_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/triangulation_test.cpp
             LIBS platform_triangulation)
