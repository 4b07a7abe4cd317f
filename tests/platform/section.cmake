# Tests of the horizontal cross-sections.
brilled_test(section_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/section_test.cpp
  LIBS platform_section)
