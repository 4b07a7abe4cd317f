# Per-feature roof variants: narrow-stretch centre lines and pedestal walls.
brilled_bench(variants_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/variants_bench.cpp
              LIBS conversion_variants platform_voronoi)
