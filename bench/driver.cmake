# Benchmarks of whole conversions through the conversion driver.
brilled_bench(driver_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/driver_bench.cpp
  LIBS conversion_driver model)
target_include_directories(driver_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
