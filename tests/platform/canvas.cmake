# Tests of the sketch canvas.
brilled_test(canvas_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/canvas_test.cpp
  LIBS platform_canvas)
