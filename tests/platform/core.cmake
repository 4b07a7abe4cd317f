# Tests of the JSON writer and reader.
brilled_test(platform_json_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_test.cpp LIBS platform_core)
