# Errors, JSON, k-d tree and the bounded minimiser: no geometry library needed.
add_library(platform_core
  ${CMAKE_CURRENT_LIST_DIR}/errors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interrupt.cpp
)
target_link_libraries(platform_core PUBLIC nlohmann_json::nlohmann_json)
