# Tests of the in-memory ZIP and NPZ writers.
brilled_test(platform_archive_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive_test.cpp
             LIBS platform_archive PkgConfig::LIBZIP)
