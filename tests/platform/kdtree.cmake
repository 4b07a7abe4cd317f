# Tests of the k-d tree and the bounded minimiser.
brilled_test(platform_kdtree_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/kdtree_test.cpp
             LIBS platform_kdtree)
brilled_test(platform_minimiser_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/minimiser_test.cpp
             LIBS platform_minimiser)
