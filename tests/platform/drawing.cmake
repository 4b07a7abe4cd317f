# Tests of the glyph outlines of the drawing facade (the plots are tested with the plotter).
brilled_test(platform_drawing_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/drawing_test.cpp
             LIBS platform_drawing)
