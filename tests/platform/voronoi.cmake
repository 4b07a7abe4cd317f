# Tests of the Voronoi diagram.
brilled_test(platform_voronoi_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/voronoi_test.cpp
             LIBS platform_voronoi platform_kdtree)
