# Benchmarks of source analysis and feature selection.
brilled_bench(conversion_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/conversion_bench.cpp
  LIBS conversion)
target_include_directories(conversion_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
