# Benchmarks of engine.
brilled_bench(polyfaces_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/polyfaces_bench.cpp
              LIBS engine_polyfaces)
