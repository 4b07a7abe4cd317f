# Tests of the robust least-squares facade.
brilled_test(platform_least_squares_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/least_squares_test.cpp
             LIBS platform_least_squares)
