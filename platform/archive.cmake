# ZIP archives in memory and the NPZ layout of debug dumps, on libzip.
add_library(platform_archive ${CMAKE_CURRENT_LIST_DIR}/archive.cpp)
target_link_libraries(platform_archive PUBLIC platform_mesh platform_core PRIVATE PkgConfig::LIBZIP)
