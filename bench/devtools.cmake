# Benchmarks of the developer tools.
brilled_bench(stroke_tracer_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/stroke_tracer_bench.cpp
              LIBS devtools model primitives)
brilled_bench(brill_pipeline_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/brill_pipeline_bench.cpp
              LIBS devtools primitives)
