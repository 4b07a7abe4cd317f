# Figures of the developer plots and raster pictures, written as PNG images by Cairo. The
# skeleton plotter and the engine's before-and-after picture link it.
add_library(platform_drawing ${CMAKE_CURRENT_LIST_DIR}/drawing.cpp)
target_link_libraries(platform_drawing PUBLIC platform_core PRIVATE PkgConfig::CAIRO)
