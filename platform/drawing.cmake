# Figures of the developer plots: axes that record primitives, written as PNG images by Cairo.
# Only the skeleton plotter links it.
add_library(platform_drawing ${CMAKE_CURRENT_LIST_DIR}/drawing.cpp)
target_link_libraries(platform_drawing PUBLIC platform_core PRIVATE PkgConfig::CAIRO)
