# Benchmarks of primitives.
brilled_bench(primitives_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/primitives_bench.cpp LIBS primitives)
brilled_bench(tangent_roofs_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/tangent_roofs_bench.cpp
              LIBS primitives)
