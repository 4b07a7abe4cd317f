# Benchmarks of roofs.
# The straight-skeleton extrusion and the natural skeleton roof, stage by stage.
brilled_bench(roofs_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/roofs_bench.cpp
  LIBS roofs conversion model platform_straight_skeleton platform_skeleton_extrusion)
# The roof kernel's entry per glyph and on rings of growing size.
brilled_bench(roof_kernel_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/roof_kernel_bench.cpp
  LIBS roofs conversion model)
# The skeleton roof beside the bare skeleton, and the outline clean-up beside its floor.
brilled_bench(roof_hierarchy_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/roof_hierarchy_bench.cpp
              LIBS roofs)
# The ridge-graph roof on the skeleton roof's fallback graph against the natural skeleton roof.
brilled_bench(graph_roof_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/graph_roof_bench.cpp
              LIBS roofs fixed_height conversion model)
