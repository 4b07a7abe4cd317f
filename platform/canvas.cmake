#The exact pixel canvas of the developer sketches : filled rings and wide lines without
#antialiasing, PNG bytes out and in, by Cairo.
add_library(platform_canvas ${CMAKE_CURRENT_LIST_DIR} / canvas.cpp)
    target_link_libraries(platform_canvas PUBLIC platform_core PRIVATE PkgConfig::CAIRO)
