# Benchmarks of primitives.
brilled_bench(primitives_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/primitives_bench.cpp LIBS primitives)
