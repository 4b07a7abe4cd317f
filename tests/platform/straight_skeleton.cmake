# Tests of the straight_skeleton facades.
brilled_test(platform_straight_skeleton_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/straight_skeleton_test.cpp
  LIBS platform_straight_skeleton)
