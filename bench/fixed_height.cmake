# Benchmarks of fixed_height.
# The continuity check against its literal form, and the dual roofs against their triangulation.
brilled_bench(fixed_height_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fixed_height_bench.cpp
  LIBS fixed_height platform_triangulation)
