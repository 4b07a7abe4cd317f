# Linear programmes on GLPK's simplex (the largest inscribed circle of the region classification).
add_library(platform_linear_program ${CMAKE_CURRENT_LIST_DIR}/linear_program.cpp)
target_link_libraries(platform_linear_program PUBLIC platform_core PRIVATE GLPK::GLPK)
