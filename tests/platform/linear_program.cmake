# Tests of the linear-programming facade.
brilled_test(platform_linear_program_test
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/linear_program_test.cpp
             LIBS platform_linear_program)
