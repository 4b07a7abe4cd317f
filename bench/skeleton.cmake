# Benchmarks of skeleton.
# The engine's straight skeleton against CGAL's on the same random polygons.
brilled_bench(skeleton_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/skeleton_bench.cpp
  LIBS skeleton platform_straight_skeleton)
