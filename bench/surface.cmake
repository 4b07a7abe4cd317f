# Benchmarks of surface/ and of the fast junction search.
brilled_bench(surface_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/surface_bench.cpp LIBS surface)
brilled_bench(junction_search_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/junction_search_bench.cpp
              LIBS primitives)
