# Benchmarks of platform.
brilled_bench(solid_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/solid_bench.cpp
  LIBS platform_solid platform_solid_reference)
