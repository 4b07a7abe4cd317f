# Tests of the polygon-face export.
brilled_test(engine_polyfaces_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/polyfaces_test.cpp
             LIBS engine_polyfaces)
