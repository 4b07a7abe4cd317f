# Figures of the developer plots: axes that record primitives, written as PNG images by Cairo,
# and the exact pixel canvas of the developer sketches.
add_library(platform_drawing ${CMAKE_CURRENT_LIST_DIR}/drawing.cpp ${CMAKE_CURRENT_LIST_DIR}/canvas.cpp)
target_link_libraries(platform_drawing PUBLIC platform_core PRIVATE PkgConfig::CAIRO)
